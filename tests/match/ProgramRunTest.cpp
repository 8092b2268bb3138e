// The quoting of a Windows command line: each argument as the C runtime's parser needs it to
// give the argument back unchanged. (That the parser does is shown under Wine by the program
// tests, whose file names with blanks and quotes come back in the program's messages.)

#include "tests/match/MatchTestSupport.h"

#include <string>

#include <gtest/gtest.h>

namespace {

struct QuoteCase {
    const char* name;
    const char* argument;
    const char* quoted;
};

class WindowsArgument : public testing::TestWithParam<QuoteCase> {};

TEST_P(WindowsArgument, IsQuotedByTheRuntimesRules) {
    EXPECT_EQ(MatchTestSupport::QuoteWindowsArgument(GetParam().argument), GetParam().quoted);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, WindowsArgument,
    testing::Values(QuoteCase{"Plain", "--json", "--json"}, QuoteCase{"Empty", "", "\"\""},
                    QuoteCase{"Blank", "two words", "\"two words\""},
                    QuoteCase{"Tab", "a\tb", "\"a\tb\""},
                    QuoteCase{"Quotes", "say \"hi\"", "\"say \\\"hi\\\"\""},
                    // Backslashes mean themselves unless a double quote follows them.
                    QuoteCase{"BackslashesAlone", "C:\\data\\x.png", "C:\\data\\x.png"},
                    QuoteCase{"BackslashesInBlanks", "\\\\host\\a folder\\x.png",
                              "\"\\\\host\\a folder\\x.png\""},
                    QuoteCase{"BackslashBeforeTheClosingQuote", "a folder\\", "\"a folder\\\\\""},
                    QuoteCase{"BackslashesBeforeAQuote", "a\\\\\"b", "\"a\\\\\\\\\\\"b\""}),
    [](const testing::TestParamInfo<QuoteCase>& param) { return param.param.name; });

}  // namespace
