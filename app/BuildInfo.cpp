/*
 * Lists the build's SIMD path names, then the active path and the processor count, asking
 * Execution afresh on each call.
 */
#include "app/BuildInfo.h"

#include "numerics/Execution.h"

namespace BuildInfo {

std::string Text() {
    std::string paths;
    for (int path = 0; path < Execution::SimdPathCount(); path++) {
        // The separator waits until a name is there, so none leads or trails.
        if (!paths.empty()) paths += ", ";
        paths += Execution::SimdPathName(path);
    }
    return "SIMD paths: " + paths +
           " (this processor: " + Execution::SimdPathName(Execution::ActiveSimdPath()) + ")\n" +
           "threads: the project's worker pool on std::thread, " +
           std::to_string(Execution::AvailableProcessors()) + " processors available\n";
}

}  // namespace BuildInfo
