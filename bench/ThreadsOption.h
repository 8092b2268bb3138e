#pragma once

// The --threads option of the Google Benchmark programs: `--threads N` or `--threads=N` sets
// Execution's thread count (0 or absent: one per processor this program may use) and is
// removed from the arguments, so that the benchmark library sees only its own.

#include "numerics/Execution.h"

#include <cstdlib>
#include <cstring>

inline void TakeThreadsOption(int* argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < *argc; i++) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < *argc) {
            Execution::SetThreadCount(std::atoi(argv[++i]));
        } else if (std::strncmp(argv[i], "--threads=", 10) == 0) {
            Execution::SetThreadCount(std::atoi(argv[i] + 10));
        } else {
            argv[kept++] = argv[i];
        }
    }
    *argc = kept;
    argv[kept] = nullptr;
}

// main() of a Google Benchmark program with the --threads option.
#define HARRISSIFT_BENCHMARK_MAIN()                                       \
    int main(int argc, char** argv) {                                     \
        TakeThreadsOption(&argc, argv);                                   \
        benchmark::Initialize(&argc, argv);                               \
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1; \
        benchmark::RunSpecifiedBenchmarks();                              \
        benchmark::Shutdown();                                            \
        return 0;                                                         \
    }
