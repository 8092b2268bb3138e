/*
 * Checks how the matcher's command line becomes a MatchOptions, by handing argument lists to the
 * parser inside the test process. A small helper adds the program name and builds the argv array,
 * and the tests then look at the returned result, the filled options and the message. Accepted
 * lines cover defaults, range ends, decimal integers and presets; refused ones sit in a table that
 * drives one parameterised test. That test also holds the parser to leaving the caller's options
 * alone when it reports an error.
 */
#include "app/match/MatchOptions.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using MatchCommandLine::ParseResult;

// Takes the list by value so that the program name can be put in front without changing the
// caller's copy. The insertion has to come before the pointers are collected, because it moves the
// strings. The pointers refer to this local copy and die on return, so the parser must not keep
// them in the options. No null pointer closes the array; the parser has to rely on the count.
ParseResult ParseArguments(std::vector<std::string> arguments, MatchOptions* options,
                           std::string* message) {
    arguments.insert(arguments.begin(), "harrissift-match");
    std::vector<const char*> argv;
    argv.reserve(arguments.size());
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    return MatchCommandLine::Parse(static_cast<int>(argv.size()), argv.data(), options, message);
}

TEST(MatchOptions, DefaultsAreTheDemos) {
    MatchOptions options;
    std::string message;
    ASSERT_EQ(ParseArguments({"t.bmp", "s.bmp"}, &options, &message), ParseResult::Run);
    // Exact comparison works because the expected value is the float nearest to 0.01; a default
    // computed in another way could differ in the last bit and fail.
    EXPECT_EQ(options.recognition.qualityThreshold, 0.01f);
    EXPECT_EQ(options.recognition.matchingThreshold, 0.5f);
    EXPECT_EQ(options.recognition.kdTreeLeaves, 70);
    EXPECT_EQ(options.recognition.trainingQualityThreshold, 0.01f);
    EXPECT_EQ(options.recognition.ransacIterations, 500);
    EXPECT_EQ(options.recognition.ransacMaxErrorPixels, 5.0f);
    // Compared with the named constant, so a new default needs no edit here, unlike the literal
    // values around it.
    EXPECT_EQ(options.recognition.minMatches, RecognitionParameters::kDefaultMinMatches);
    EXPECT_EQ(options.threads, 0);  // every core
    EXPECT_TRUE(options.recognition.ransac);
    EXPECT_EQ(options.reportFormat, "");
    EXPECT_TRUE(options.outputPattern.empty());
    EXPECT_EQ(options.training, "t.bmp");
    EXPECT_EQ(options.scenes, std::vector<std::string>{"s.bmp"});
}

TEST(MatchOptions, EveryOptionIsRead) {
    MatchOptions options;
    std::string message;
    // Mixes the accepted spellings: a value as the next argument, a value joined with an equals
    // sign, and bare switches. Pictures come last, the first being the training picture and the
    // others scenes. After "--" nothing is read as an option, which lets "-c.bmp" be a scene. With
    // three scenes the output pattern needs its number conversion, or the line would be refused.
    ASSERT_EQ(ParseArguments({"--quality",
                              "0.025",
                              "--training-quality",
                              "0.5",
                              "--matching=0.75",
                              "--leaves",
                              "1",
                              "--no-ransac",
                              "--hypotheses",
                              "40",
                              "--max-error",
                              "2.5",
                              "--min-matches",
                              "4",
                              "--threads",
                              "3",
                              "--json",
                              "--output",
                              "o-%02d.ppm",
                              "t.png",
                              "a.jpg",
                              "b.pgm",
                              "--",
                              "-c.bmp"},
                             &options, &message),
              ParseResult::Run)
        << message;
    EXPECT_EQ(options.recognition.qualityThreshold, 0.025f);
    EXPECT_EQ(options.recognition.matchingThreshold, 0.75f);
    EXPECT_EQ(options.recognition.kdTreeLeaves, 1);
    EXPECT_EQ(options.recognition.trainingQualityThreshold, 0.5f);
    EXPECT_EQ(options.recognition.ransacIterations, 40);
    EXPECT_EQ(options.recognition.ransacMaxErrorPixels, 2.5f);
    // 4 is the smallest count accepted; the table of bad lines has 3 refused.
    EXPECT_EQ(options.recognition.minMatches, 4);
    EXPECT_EQ(options.threads, 3);
    EXPECT_FALSE(options.recognition.ransac);
    EXPECT_EQ(options.reportFormat, "json");
    EXPECT_EQ(options.outputPattern, "o-%02d.ppm");
    // Set because the pattern holds %02d.
    EXPECT_TRUE(options.outputHasNumber);
    EXPECT_EQ(options.training, "t.png");
    EXPECT_EQ(options.scenes, (std::vector<std::string>{"a.jpg", "b.pgm", "-c.bmp"}));
}

TEST(MatchOptions, BoundaryValuesAreAccepted) {
    MatchOptions options;
    std::string message;
    // Both ends of the quality range belong to it: 0 here and 1 in the next call. Matching has
    // only a lower end, which is also included.
    EXPECT_EQ(ParseArguments({"--quality", "0", "--matching", "0", "t", "s"}, &options, &message),
              ParseResult::Run);
    EXPECT_EQ(ParseArguments({"--quality", "1", "t", "s"}, &options, &message), ParseResult::Run);
    EXPECT_EQ(ParseArguments({"--leaves", "2147483647", "t", "s"}, &options, &message),
              ParseResult::Run);
    // The largest 32-bit signed integer must arrive unchanged; one more is refused in the table
    // below.
    EXPECT_EQ(options.recognition.kdTreeLeaves, 2147483647);
    // 0 leaves: the exact search.
    EXPECT_EQ(ParseArguments({"--leaves", "0", "--hypotheses", "1", "--max-error", "1e-30",
                              "--training-quality", "1", "t", "s"},
                             &options, &message),
              ParseResult::Run);
    EXPECT_EQ(options.recognition.kdTreeLeaves, 0);
    EXPECT_EQ(options.recognition.ransacIterations, 1);
}

// Integer options are decimal: a leading zero makes no octal number.
TEST(MatchOptions, IntegersAreDecimalWithLeadingZeros) {
    MatchOptions options;
    std::string message;
    // Each value would go wrong if a leading zero meant octal: "025" would be 21, "010" would be
    // 8, "01024" would be 532, and "0009" has a digit that octal lacks. 1024 is also the highest
    // thread count allowed, so the limit has to be applied to the decimal value.
    ASSERT_EQ(ParseArguments({"--min-matches", "025", "--leaves", "010", "--hypotheses", "0009",
                              "--threads", "01024", "t", "s"},
                             &options, &message),
              ParseResult::Run)
        << message;
    EXPECT_EQ(options.recognition.minMatches, 25);
    EXPECT_EQ(options.recognition.kdTreeLeaves, 10);
    EXPECT_EQ(options.recognition.ransacIterations, 9);
    EXPECT_EQ(options.threads, 1024);
    // With --video the training picture alone is enough, so no scene follows "t". The frame limit
    // is the largest 64-bit signed integer; reading it through a double would round it up by one
    // and lose the exact value.
    ASSERT_EQ(ParseArguments(
                  {"--video", "v.mp4", "--every", "010", "--frames", "9223372036854775807", "t"},
                  &options, &message),
              ParseResult::Run)
        << message;
    EXPECT_EQ(options.every, 10);
    EXPECT_EQ(options.maxFrames, 9223372036854775807LL);
}

TEST(MatchOptions, HelpAndVersionWinOverMissingPictures) {
    MatchOptions options;
    std::string message;
    // No picture is given, which would otherwise be an error, so the parser has to settle help and
    // version before it checks for pictures.
    EXPECT_EQ(ParseArguments({"--help"}, &options, &message), ParseResult::Help);
    EXPECT_EQ(ParseArguments({"-h"}, &options, &message), ParseResult::Help);
    EXPECT_EQ(ParseArguments({"--version"}, &options, &message), ParseResult::Version);
    EXPECT_EQ(MatchCommandLine::VersionText().rfind("harrissift-match ", 0), 0u);
    // The line feed in front lets the first heading be found like the others. Each heading must
    // fill a whole line from its first column: the search is for "\nNAME\n", so a mention within a
    // sentence does not count.
    std::string usage = "\n" + MatchCommandLine::UsageText();
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS"}) {
        EXPECT_NE(usage.find(std::string("\n") + section + "\n"), std::string::npos) << section;
    }
}

// One refused command line. The name becomes the last part of the test's name, so it must be
// unique in the table and hold only letters, digits or underscores.
struct BadCase {
    const char* name;
    std::vector<std::string> arguments;
    // The expected line without the hint that follows it; null where the option parser words
    // the message itself, whose wording is not ours to pin: then only the program's prefix is
    // checked.
    const char* message;
};

// Adds no state of its own; it only ties the test below to its parameter type.
class BadCommandLine : public testing::TestWithParam<BadCase> {};

TEST_P(BadCommandLine, GivesOneLineAndError) {
    const BadCase& c = GetParam();
    MatchOptions options;
    // A marker that is neither the default of 70 nor a value used in the table. If the parser
    // wrote into the caller's options before finding the error, as it might with the first
    // --leaves of a line that gives it twice, the last check would see it.
    options.recognition.kdTreeLeaves = 12345;
    std::string message;
    ASSERT_EQ(ParseArguments(c.arguments, &options, &message), ParseResult::Error);
    const std::string hint = " (try 'harrissift-match --help')";
    if (c.message != nullptr) {
        EXPECT_EQ(message, std::string(c.message) + hint);
    } else {
        EXPECT_EQ(message.rfind("harrissift-match: ", 0), 0u) << message;
        // Must stop the test on failure: with a message shorter than the hint the subtraction
        // below would wrap round and substr would throw.
        ASSERT_GT(message.size(), hint.size());
        EXPECT_EQ(message.substr(message.size() - hint.size()), hint) << message;
    }
    // Also covers the messages worded by the option parser, which therefore have to reach the user
    // as one line.
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    EXPECT_EQ(options.recognition.kdTreeLeaves, 12345) << "options must stay untouched";
}

// Range errors repeat the value read, while text that is no decimal integer or does not fit is
// quoted. "nan" needs care: it compares false with everything, so a check for below 0 or above 1
// alone would let it through. "-0.1" and "-1" must be taken as values, not as options. An output
// name without a number is refused only with several scenes: "o.png" fails with s1 and s2. The
// function at the end supplies the test names, giving for example
// Cases/BadCommandLine.GivesOneLineAndError/NoScene.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadCommandLine,
    testing::Values(
        BadCase{"UnknownPreset",
                {"--preset", "fastest", "t", "s"},
                "harrissift-match: --preset must be accurate, not 'fastest'"},
        BadCase{"UnknownModel",
                {"--model", "projective", "t", "s"},
                "harrissift-match: --model must be affine or homography, not 'projective'"},
        BadCase{"RatioAboveOne",
                {"--ratio", "1.5", "t", "s"},
                "harrissift-match: --ratio must lie above 0 and at most 1, or be 0 for no ratio "
                "test, not 1.5"},
        BadCase{"QualityAboveOne",
                {"--quality", "1.5", "t", "s"},
                "harrissift-match: --quality must lie between 0 and 1, not 1.5"},
        BadCase{"QualityNegative",
                {"--quality", "-0.1", "t", "s"},
                "harrissift-match: --quality must lie between 0 and 1, not -0.1"},
        BadCase{"QualityNotANumber",
                {"--quality", "nan", "t", "s"},
                "harrissift-match: --quality must lie between 0 and 1, not nan"},
        BadCase{"TrainingQualityAboveOne",
                {"--training-quality", "2", "t", "s"},
                "harrissift-match: --training-quality must lie between 0 and 1, not 2"},
        BadCase{"MatchingNegative",
                {"--matching", "-1", "t", "s"},
                "harrissift-match: --matching must be a finite number of at least 0, not -1"},
        BadCase{"MatchingInfinite",
                {"--matching", "inf", "t", "s"},
                "harrissift-match: --matching must be a finite number of at least 0, not inf"},
        BadCase{"LeavesNegative",
                {"--leaves", "-1", "t", "s"},
                "harrissift-match: --leaves must be at least 0, not -1"},
        BadCase{"ThreadsZero",
                {"--threads", "0", "t", "s"},
                "harrissift-match: --threads must be at least 1, not 0"},
        BadCase{"ThreadsAboveTheBound",
                {"--threads", "268435456", "t", "s"},
                "harrissift-match: --threads must be at most 1024, not 268435456"},
        BadCase{"EveryHexadecimal",
                {"--video", "v.mp4", "--every", "0x10", "t"},
                "harrissift-match: --every: '0x10' is not a decimal integer"},
        BadCase{"HypothesesWithExponent",
                {"--hypotheses", "1e3", "t", "s"},
                "harrissift-match: --hypotheses: '1e3' is not a decimal integer"},
        BadCase{"FramesAboveTheLargest",
                {"--video", "v.mp4", "--frames", "9223372036854775808", "t"},
                "harrissift-match: --frames: '9223372036854775808' is out of range (at most "
                "9223372036854775807)"},
        BadCase{"LeavesAboveTheLargest",
                {"--leaves", "2147483648", "t", "s"},
                "harrissift-match: --leaves: '2147483648' is out of range (at most 2147483647)"},
        BadCase{"HypothesesZero",
                {"--hypotheses", "0", "t", "s"},
                "harrissift-match: --hypotheses must be at least 1, not 0"},
        BadCase{"MaxErrorZero",
                {"--max-error", "0", "t", "s"},
                "harrissift-match: --max-error must be a finite number above 0, not 0"},
        BadCase{"MaxErrorInfinite",
                {"--max-error", "inf", "t", "s"},
                "harrissift-match: --max-error must be a finite number above 0, not inf"},
        BadCase{"MinMatchesThree",
                {"--min-matches", "3", "t", "s"},
                "harrissift-match: --min-matches must be at least 4, not 3"},
        BadCase{"NoPictures",
                {},
                "harrissift-match: a training picture and at least one scene are needed"},
        BadCase{"NoScene", {"t"}, "harrissift-match: at least one scene picture is needed"},
        BadCase{"OutputTwoNumbers",
                {"--output", "%d%d.png", "t", "s"},
                "harrissift-match: --output '%d%d.png': more than one scene number conversion"},
        BadCase{
            "OutputConversion",
            {"--output", "%s.png", "t", "s"},
            "harrissift-match: --output '%s.png': only %d, %Nd, %0Nd and %% may follow a % sign"},
        BadCase{"OutputWithoutNumber",
                {"--output", "o.png", "t", "s1", "s2"},
                "harrissift-match: --output 'o.png' needs a scene number such as %03d for several "
                "scenes"},
        BadCase{"OutputExtension",
                {"--output", "o.jpg", "t", "s"},
                "harrissift-match: --output 'o.jpg': the file name must end in .png, .bmp or .ppm"},
        BadCase{"OutputEmpty",
                {"--output", "", "t", "s"},
                "harrissift-match: --output '': the file name is empty"},
        BadCase{"QualityText", {"--quality", "low", "t", "s"}, nullptr},
        BadCase{"QualityMissing", {"t", "s", "--quality"}, nullptr},
        BadCase{"LeavesFraction", {"--leaves", "2.5", "t", "s"}, nullptr},
        BadCase{"LeavesTooLarge", {"--leaves", "99999999999", "t", "s"}, nullptr},
        BadCase{"HypothesesText", {"--hypotheses", "many", "t", "s"}, nullptr},
        BadCase{"UnknownOption", {"--fast", "t", "s"}, nullptr},
        BadCase{"TwiceGiven", {"--leaves", "3", "--leaves", "4", "t", "s"}, nullptr}),
    [](const testing::TestParamInfo<BadCase>& param) { return param.param.name; });

}  // namespace

// Stands outside the unnamed namespace but can still call the helper, which is visible in the
// whole source file.
TEST(MatchOptions, APresetGivesWhatTheCommandLineDoesNotName) {
    MatchOptions options;
    std::string message;
    ASSERT_EQ(ParseArguments({"--preset", "accurate", "--min-matches", "25", "t", "s"}, &options,
                             &message),
              ParseResult::Run)
        << message;
    // The expected values come from applying the preset to fresh default parameters, so the test
    // follows the preset when its numbers are tuned. Only the model is pinned directly.
    RecognitionParameters accurate;
    ASSERT_TRUE(RecognitionPresets::Apply("accurate", &accurate));
    EXPECT_EQ(options.recognition.model, PoseModel::Homography);
    EXPECT_EQ(options.recognition.trainingViews, accurate.trainingViews);
    EXPECT_EQ(options.recognition.ransacIterations, accurate.ransacIterations);
    EXPECT_EQ(options.recognition.ratio, accurate.ratio);
    EXPECT_EQ(options.recognition.guidedMatching, accurate.guidedMatching);
    // Guards the next check: if the preset itself gave 25, finding 25 would not show that the
    // explicit option won over it.
    EXPECT_NE(accurate.minMatches, 25);
    EXPECT_EQ(options.recognition.minMatches, 25);
    EXPECT_EQ(options.preset, "accurate");

    // A fresh object, so that nothing the preset set above can make these checks pass. Here each
    // setting is named on the command line without a preset.
    MatchOptions explicitOptions;
    ASSERT_EQ(ParseArguments({"--ratio", "0.8", "--model", "homography", "--adaptive", "--views",
                              "--guided", "t", "s"},
                             &explicitOptions, &message),
              ParseResult::Run)
        << message;
    EXPECT_EQ(explicitOptions.recognition.ratio, 0.8f);
    EXPECT_EQ(explicitOptions.recognition.model, PoseModel::Homography);
    EXPECT_TRUE(explicitOptions.recognition.adaptiveRansac);
    EXPECT_TRUE(explicitOptions.recognition.trainingViews);
    EXPECT_TRUE(explicitOptions.recognition.guidedMatching);
}
