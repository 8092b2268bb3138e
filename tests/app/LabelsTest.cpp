/*
 * Checks the exact text FormatPassLabels writes for a pass: the thresholds, the leaf count, two
 * times given in microseconds and shown in milliseconds, and the match count.
 */
#include "app/Labels.h"

#include <gtest/gtest.h>

namespace {

TEST(LabelsTest, DefaultsGiveTheStartValues) {
    Labels::PassLabels labels;
    Labels::FormatPassLabels(0.01f, 0.5f, 70, 12346, 4000, 31, &labels);
    EXPECT_STREQ(labels.quality, "Quality threshold = 0.010");
    EXPECT_STREQ(labels.matching, "Matching threshold = 0.50");
    EXPECT_STREQ(labels.leaves, "kd-tree leaves = 70");
    // 12346 us = 12.346 ms, shown with two decimals.
    EXPECT_STREQ(labels.calculationTime, "HarrisSIFT calculation: 12.35 ms");
    EXPECT_STREQ(labels.matchingTime, "Matching (NN only): 4.00 ms");
    EXPECT_STREQ(labels.matchCount, "31 matches");
}

// Zero and near-limit inputs: 999 us is 0.999 ms, which two decimals round up to 1.00.
TEST(LabelsTest, SliderExtremes) {
    Labels::PassLabels labels;
    Labels::FormatPassLabels(0.1f, 0.0f, 1, 0, 999, 0, &labels);
    EXPECT_STREQ(labels.quality, "Quality threshold = 0.100");
    EXPECT_STREQ(labels.matching, "Matching threshold = 0.00");
    EXPECT_STREQ(labels.leaves, "kd-tree leaves = 1");
    EXPECT_STREQ(labels.calculationTime, "HarrisSIFT calculation: 0.00 ms");
    EXPECT_STREQ(labels.matchingTime, "Matching (NN only): 1.00 ms");
    EXPECT_STREQ(labels.matchCount, "0 matches");
}

TEST(LabelsTest, TimesAreUnsignedCounts) {
    // A negative 32-bit difference is shown as the unsigned count it wraps to.
    Labels::PassLabels labels;
    // 4294967290 is 2^32 - 6, what a difference of -6 wraps to. Divided by 1000 it is 4294967.290,
    // more digits than a float can hold, so single precision would fail here.
    Labels::FormatPassLabels(0.01f, 0.5f, 70, 4294967290u, 0, 0, &labels);
    EXPECT_STREQ(labels.calculationTime, "HarrisSIFT calculation: 4294967.29 ms");
}

}  // namespace
