/*
 * Turns one pass's parameters, times and match count into label texts; snprintf cuts each to its
 * buffer and always terminates it.
 */
#include "app/Labels.h"

#include <cstdio>

namespace Labels {

namespace {

// Being a double, it keeps the integer microseconds' fraction: 1234 gives 1.234, shown as 1.23 ms.
constexpr double kMicrosecondsPerMillisecond = 1000.0;

}  // namespace

void FormatPassLabels(float qualityThreshold, float matchingThreshold, int kdTreeLeaves,
                      uint32_t calculationMicroseconds, uint32_t matchingMicroseconds,
                      int matchCount, PassLabels* labels) {
    // Three decimals here and two for matching resolve single slider steps, 1/1000 and 1/100.
    std::snprintf(labels->quality, kTextSize, "Quality threshold = %.3f", qualityThreshold);
    std::snprintf(labels->matching, kTextSize, "Matching threshold = %.2f", matchingThreshold);
    std::snprintf(labels->leaves, kTextSize, "kd-tree leaves = %i", kdTreeLeaves);
    std::snprintf(labels->calculationTime, kTextSize, "HarrisSIFT calculation: %.2f ms",
                  calculationMicroseconds / kMicrosecondsPerMillisecond);
    std::snprintf(labels->matchingTime, kTextSize, "Matching (NN only): %.2f ms",
                  matchingMicroseconds / kMicrosecondsPerMillisecond);
    std::snprintf(labels->matchCount, kTextSize, "%d matches", matchCount);
}

}  // namespace Labels
