#pragma once

#include <cstdint>

// The texts of the demo's six result labels, rewritten after every pass.
namespace Labels {

// Room for the longest label text and its terminating zero.
constexpr int kTextSize = 128;

struct PassLabels {
    char quality[kTextSize];          // "Quality threshold = %.3f"
    char matching[kTextSize];         // "Matching threshold = %.2f"
    char leaves[kTextSize];           // "kd-tree leaves = %i"
    char calculationTime[kTextSize];  // "HarrisSIFT calculation: %.2f ms", microseconds / 1000
    char matchingTime[kTextSize];     // "Matching (NN only): %.2f ms", microseconds / 1000
    char matchCount[kTextSize];       // "%d matches"
};

// Formats the six texts from the parameters a pass used, its two times in microseconds and
// the number of matches it kept.
void FormatPassLabels(float qualityThreshold, float matchingThreshold, int kdTreeLeaves,
                      uint32_t calculationMicroseconds, uint32_t matchingMicroseconds,
                      int matchCount, PassLabels* labels);

}  // namespace Labels
