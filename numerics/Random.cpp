#include "numerics/Random.h"

#include <cstdint>

namespace Random {

namespace {

// Multiplier and increment of the linear congruential step.
constexpr uint32_t kMultiplier = 214013u;
constexpr uint32_t kIncrement = 2531011u;
// The draw is the state shifted down by kShift, masked to 15 bits.
constexpr int kShift = 16;

constexpr uint32_t kInitialState = 1u;

uint32_t state = kInitialState;

}  // namespace

int Draw() {
    state = state * kMultiplier + kIncrement;
    return static_cast<int>((state >> kShift) & static_cast<uint32_t>(kMaxDraw));
}

void Restart() { state = kInitialState; }

}  // namespace Random
