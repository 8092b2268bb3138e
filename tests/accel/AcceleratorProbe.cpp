// Prints "main" as the first thing main() does, then the number of bound accelerator slots.
// A test runs it to see what the accelerator binding printed before main() started.

#include "accel/AcceleratorLibrary.h"

#include <cstdio>

int main() {
    std::printf("main\n");
    int bound = 0;
    for (int i = 0; i < Accelerator::kEntryCount; ++i)
        bound += Accelerator::IsEntryBound(i) ? 1 : 0;
    std::printf("bound: %d\n", bound);
    return 0;
}
