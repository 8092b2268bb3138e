#pragma once

#include <string>

// What a program's --version says about its build beside the version: the vector instruction
// paths the build has and the one this processor takes, and how the parallel work is run.
namespace BuildInfo {

// Two lines, each with its line feed, for example
//   "SIMD paths: plain, avx2, avx512 (this processor: avx512)\n"
//   "threads: the project's worker pool on std::thread, 15 processors available\n"
std::string Text();

}  // namespace BuildInfo
