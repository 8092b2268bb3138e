#pragma once

// The capability list: every vector instruction set the fast kernels have twins for, in one
// place. Kernel files and the small functions that pick a kernel set for a path include this
// header; everything else knows the paths only by number, through numerics/Execution.h, so
// that a new instruction set adds an entry here, its detection in SimdDispatch.cpp, and kernel
// files of its own.
//
// Path 0 is the plain code on every processor. The other paths of a processor family are
// ordered so that a processor running path p also runs every path below it, and a kernel
// family without a twin for some path uses its twin for the nearest path below.

namespace SimdDispatch {

enum Path : int {
    kPlain = 0,
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
    kAvx2,    // AVX2 with FMA (256-bit lanes)
    kAvx512,  // AVX-512 F, BW, DQ and VL with AVX2 and FMA (512-bit lanes)
#elif defined(__aarch64__) || defined(_M_ARM64)
    kNeon,  // Advanced SIMD of 64-bit ARM (128-bit lanes, IEEE double lanes included)
#endif
    kPathCount
};

// Short lower-case name of a path ("plain", "avx2", "avx512", "neon"), "" outside the list.
const char* PathName(int path);

// Whether this processor (and its operating system) runs the instructions of path; the plain
// path always. Asked once and remembered.
bool ProcessorRuns(int path);

}  // namespace SimdDispatch
