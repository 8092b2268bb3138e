// The processor's side of the capability list (see SimdDispatch.h): the names of the paths,
// the questions that tell whether the processor runs them, and the path the fast kernels take
// now (Execution's vector settings). __builtin_cpu_supports also
// checks that the operating system saves the wider registers (XSAVE state), so a path it
// accepts is safe to take.

#include "numerics/SimdDispatch.h"

#include "numerics/Execution.h"

#include <atomic>

namespace {

bool AskProcessor(int path) {
    switch (path) {
        case SimdDispatch::kPlain:
            return true;
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
        case SimdDispatch::kAvx2:
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        case SimdDispatch::kAvx512:
            return AskProcessor(SimdDispatch::kAvx2) && __builtin_cpu_supports("avx512f") &&
                   __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
                   __builtin_cpu_supports("avx512vl");
#elif defined(__aarch64__) || defined(_M_ARM64)
        case SimdDispatch::kNeon:
            // Part of every 64-bit ARM processor (ARMv8-A) and of the compiler's baseline there.
            return true;
#endif
        default:
            return false;
    }
}

std::atomic<int> maxPath{Execution::kWidestSimdPath};

struct ProcessorPaths {
    bool runs[SimdDispatch::kPathCount];
    ProcessorPaths() {
        for (int path = 0; path < SimdDispatch::kPathCount; path++) runs[path] = AskProcessor(path);
    }
};

}  // namespace

namespace SimdDispatch {

const char* PathName(int path) {
    switch (path) {
        case kPlain:
            return "plain";
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
        case kAvx2:
            return "avx2";
        case kAvx512:
            return "avx512";
#elif defined(__aarch64__) || defined(_M_ARM64)
        case kNeon:
            return "neon";
#endif
        default:
            return "";
    }
}

bool ProcessorRuns(int path) {
    static const ProcessorPaths paths;
    return path >= 0 && path < kPathCount && paths.runs[path];
}

}  // namespace SimdDispatch

namespace Execution {

int SimdPathCount() { return SimdDispatch::kPathCount; }

const char* SimdPathName(int path) { return SimdDispatch::PathName(path); }

bool ProcessorRunsSimdPath(int path) { return SimdDispatch::ProcessorRuns(path); }

void SetMaxSimdPath(int path) { maxPath.store(path > 0 ? path : 0); }

int ActiveSimdPath() {
    if (PlainPathsForced()) return SimdDispatch::kPlain;
    const int cap = maxPath.load();
    int path = cap < SimdDispatch::kPathCount - 1 ? cap : SimdDispatch::kPathCount - 1;
    while (path > SimdDispatch::kPlain && !SimdDispatch::ProcessorRuns(path)) path--;
    return path;
}

}  // namespace Execution
