#pragma once

// The process-wide pseudo-random sequence that RANSAC draws its samples from. It is never
// seeded: every run of the program sees the same sequence, which continues from one call (and
// one frame) to the next unless Restart puts it back to its start. It is not safe to draw from
// several threads.

namespace Random {

// Largest value Draw returns.
constexpr int kMaxDraw = 32767;

// The next number of the sequence, 0 .. kMaxDraw. A linear congruential generator: the 32-bit
// state starts at 1 and becomes state * 214013 + 2531011 (mod 2^32) on each draw; the result
// is bits 16 to 30 of the new state. First draws: 41, 18467, 6334, 26500.
int Draw();

// Puts the sequence back to its initial state: the next Draw returns 41 again. A caller that
// wants results independent of earlier draws (each scene of a batch on its own) restarts first.
void Restart();

}  // namespace Random
