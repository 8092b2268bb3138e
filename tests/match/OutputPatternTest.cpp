/*
 * Checks how output file name patterns with an optional scene number are validated, expanded and
 * matched backwards against an existing name. Three tables of cases drive three parameterized
 * tests: accepted patterns go through Validate and then Expand with scene 7, rejected ones through
 * Validate alone, and pairs of pattern and file name through CanExpandTo. The cases share no
 * state, so a new rule is covered by adding a row to the matching table.
 */
#include "app/match/OutputPattern.h"

#include <string>

#include <gtest/gtest.h>

namespace {

struct ExpandCase {
    const char* name;
    const char* pattern;
    bool hasNumber;
    const char* sceneSeven;  // the file name for scene 7
};

class ValidPattern : public testing::TestWithParam<ExpandCase> {};

TEST_P(ValidPattern, ExpandsTheSceneNumber) {
    const ExpandCase& c = GetParam();
    // Starts as the opposite of the expected value, so a Validate that succeeds without setting
    // the flag fails the comparison below.
    bool hasNumber = !c.hasNumber;
    std::string reason;
    ASSERT_TRUE(OutputPattern::Validate(c.pattern, &hasNumber, &reason)) << reason;
    EXPECT_EQ(hasNumber, c.hasNumber);
    EXPECT_EQ(OutputPattern::Expand(c.pattern, 7), c.sceneSeven);
}

// The last argument turns each row's name into the test's name, so names must be unique within a
// table and hold only characters googletest accepts there, with no spaces or dashes.
INSTANTIATE_TEST_SUITE_P(
    Patterns, ValidPattern,
    testing::Values(ExpandCase{"Plain", "out.png", false, "out.png"},
                    ExpandCase{"Number", "out-%d.png", true, "out-7.png"},
                    ExpandCase{"ZeroPadded", "out-%03d.png", true, "out-007.png"},
                    ExpandCase{"SpacePadded", "out-%3d.png", true, "out-  7.png"},
                    ExpandCase{"WidthBelowDigits", "%01d.png", true, "7.png"},
                    ExpandCase{"TwoDigitWidth", "f%012d.ppm", true, "f000000000007.ppm"},
                    ExpandCase{"Percent", "100%%-%d.png", true, "100%-7.png"},
                    ExpandCase{"OnlyPercent", "a%%b.bmp", false, "a%b.bmp"},
                    ExpandCase{"NumberInFolder", "run%02d/out.png", true, "run07/out.png"}),
    [](const testing::TestParamInfo<ExpandCase>& param) { return param.param.name; });

// The width is a minimum: 12345 has five digits, so %02d adds no padding and drops no digit.
TEST(OutputPattern, WideNumbersAreNotCut) {
    EXPECT_EQ(OutputPattern::Expand("f%02d.png", 12345), "f12345.png");
}

struct InvalidCase {
    const char* name;
    const char* pattern;
    const char* reason;
};

class InvalidPattern : public testing::TestWithParam<InvalidCase> {};

TEST_P(InvalidPattern, IsRejectedWithReason) {
    const InvalidCase& c = GetParam();
    // A rejected pattern must leave the caller's flag as it was; starting from true reveals a
    // Validate that clears it before failing.
    bool hasNumber = true;
    std::string reason;
    EXPECT_FALSE(OutputPattern::Validate(c.pattern, &hasNumber, &reason));
    // The reason is compared as a whole, so rewording a message in Validate means changing the
    // table too.
    EXPECT_EQ(reason, c.reason);
    EXPECT_TRUE(hasNumber);
}

const char kOnlyD[] = "only %d, %Nd, %0Nd and %% may follow a % sign";

INSTANTIATE_TEST_SUITE_P(
    Patterns, InvalidPattern,
    testing::Values(
        InvalidCase{"Empty", "", "the file name is empty"},
        InvalidCase{"TwoNumbers", "%d-%d.png", "more than one scene number conversion"},
        InvalidCase{"String", "out-%s.png", kOnlyD}, InvalidCase{"Pointer", "%p.png", kOnlyD},
        InvalidCase{"Store", "%n.png", kOnlyD}, InvalidCase{"Long", "%ld.png", kOnlyD},
        InvalidCase{"Precision", "%.3d.png", kOnlyD}, InvalidCase{"Star", "%*d.png", kOnlyD},
        InvalidCase{"LeftJustified", "%-3d.png", kOnlyD}, InvalidCase{"Hex", "%x.png", kOnlyD},
        InvalidCase{"TrailingPercent", "out.png%", kOnlyD},
        InvalidCase{"WideField", "%100d.png",
                    "the field width of the scene number has more than two digits"}),
    [](const testing::TestParamInfo<InvalidCase>& param) { return param.param.name; });

struct ReachCase {
    const char* name;
    const char* pattern;
    const char* file;
    bool reached;  // some number from 1 up expands the pattern to the file's name
};

class PatternReach : public testing::TestWithParam<ReachCase> {};

TEST_P(PatternReach, TellsWhetherANumberGivesTheName) {
    const ReachCase& c = GetParam();
    EXPECT_EQ(OutputPattern::CanExpandTo(c.pattern, c.file), c.reached);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, PatternReach,
    testing::Values(ReachCase{"PlainNumber", "t%d.bmp", "t1.bmp", true},
                    ReachCase{"LargeNumber", "t%d.bmp", "t2147483647.bmp", true},
                    ReachCase{"BeyondTheNumbers", "t%d.bmp", "t2147483648.bmp", false},
                    ReachCase{"Zero", "t%d.bmp", "t0.bmp", false},
                    ReachCase{"LeadingZeroWithoutThePadding", "t%d.bmp", "t01.bmp", false},
                    ReachCase{"ZeroPadded", "t%03d.bmp", "t007.bmp", true},
                    ReachCase{"ZeroPaddedTooShort", "t%03d.bmp", "t7.bmp", false},
                    ReachCase{"WiderThanThePadding", "t%03d.bmp", "t1234.bmp", true},
                    ReachCase{"SpacePadded", "t%3d.bmp", "t  5.bmp", true},
                    ReachCase{"DigitsInTheSuffix", "f%d1.png", "f121.png", true},
                    ReachCase{"PercentSign", "100%%-%d.png", "100%-3.png", true},
                    ReachCase{"OtherPrefix", "t%d.bmp", "s1.bmp", false},
                    ReachCase{"OtherSuffix", "t%d.bmp", "t1.png", false},
                    ReachCase{"NoNumber", "out.png", "out.png", true},
                    ReachCase{"NoNumberOtherName", "out.png", "out1.png", false}),
    [](const testing::TestParamInfo<ReachCase>& param) { return param.param.name; });

}  // namespace
