#pragma once

// The ways a test can run the fast paths, for tests that check every way gives the plain bits.

#include "numerics/Execution.h"

#include <string>
#include <vector>

// One way of running the fast paths: the plain paths forced, or the fast paths capped at a
// vector path (see Execution::ActiveSimdPath) on a number of threads.
struct ExecutionWay {
    std::string name;
    bool plainForced;
    int simdPath;
    int threads;
};

// Every way this processor offers: the plain paths, then every vector path of the capability
// list that the processor runs (path 0, the fast paths without vector instructions, first);
// each at 1, 2 and all threads (each count once: a two-processor machine has no third). Under
// an emulator (HARRISSIFT_TESTS_UNDER_EMULATION) only the widest path runs on more threads.
inline std::vector<ExecutionWay> AvailableWays() {
    const int all = Execution::AvailableProcessors();
    int widest = 0;
    for (int path = 0; path < Execution::SimdPathCount(); path++) {
        if (Execution::ProcessorRunsSimdPath(path)) widest = path;
    }
    std::vector<ExecutionWay> ways = {{"plain", true, 0, 1}};
    for (int path = 0; path <= widest; path++) {
        if (!Execution::ProcessorRunsSimdPath(path)) continue;
        const std::string name = path == 0 ? "scalar" : Execution::SimdPathName(path);
#ifdef HARRISSIFT_TESTS_UNDER_EMULATION
        const bool threaded = path == widest;
#else
        const bool threaded = true;
#endif
        std::vector<int> counts = {1};
        if (threaded) counts.push_back(2);
        if (threaded && all > 2) counts.push_back(all);
        for (int threads : counts) {
            ways.push_back({name + " x" + std::to_string(threads), false, path, threads});
        }
    }
    return ways;
}

// Puts one way in force for its lifetime, then the defaults back.
class ScopedWay {
public:
    explicit ScopedWay(const ExecutionWay& way) {
        Execution::SetPlainPathsForced(way.plainForced);
        Execution::SetMaxSimdPath(way.simdPath);
        Execution::SetThreadCount(way.threads);
    }
    ~ScopedWay() {
        Execution::SetPlainPathsForced(false);
        Execution::SetMaxSimdPath(Execution::kWidestSimdPath);
        Execution::SetThreadCount(0);
    }
    ScopedWay(const ScopedWay&) = delete;
    ScopedWay& operator=(const ScopedWay&) = delete;
};
