#pragma once

// The ways a test can run the fast paths, for tests that check every way gives the plain bits.

#include "numerics/Execution.h"

#include <string>
#include <vector>

// One way of running the fast paths: the plain paths forced, or the fast paths capped at a
// vector instruction level on a number of threads.
struct ExecutionWay {
    std::string name;
    bool plainForced;
    Execution::SimdLevel simd;
    int threads;
};

// Every way this processor offers: the plain paths, the fast paths without vector
// instructions and, where present, with AVX2 + FMA; each at 1, 2 and all threads.
inline std::vector<ExecutionWay> AvailableWays() {
    const int all = Execution::AvailableProcessors();
    std::vector<ExecutionWay> ways = {{"plain", true, Execution::SimdLevel::Plain, 1}};
    std::vector<Execution::SimdLevel> levels = {Execution::SimdLevel::Plain};
    if (Execution::ProcessorHasAvx2()) levels.push_back(Execution::SimdLevel::Avx2);
    for (Execution::SimdLevel level : levels) {
        for (int threads : {1, 2, all}) {
            ways.push_back({std::string(level == Execution::SimdLevel::Avx2 ? "avx2" : "scalar") +
                                " x" + std::to_string(threads),
                            false, level, threads});
        }
    }
    return ways;
}

// Puts one way in force for its lifetime, then the defaults back.
class ScopedWay {
public:
    explicit ScopedWay(const ExecutionWay& way) {
        Execution::SetPlainPathsForced(way.plainForced);
        Execution::SetMaxSimd(way.simd);
        Execution::SetThreadCount(way.threads);
    }
    ~ScopedWay() {
        Execution::SetPlainPathsForced(false);
        Execution::SetMaxSimd(Execution::SimdLevel::Avx2);
        Execution::SetThreadCount(0);
    }
    ScopedWay(const ScopedWay&) = delete;
    ScopedWay& operator=(const ScopedWay&) = delete;
};
