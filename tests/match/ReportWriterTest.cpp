// The report writers behind the runners' one seam: what each format writes for each event,
// for picture runs and video runs, and the list of formats the command line offers.

#include "app/match/MatchOptions.h"
#include "app/match/MatchReport.h"
#include "app/match/ReportWriter.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// What a writer wrote, read back from a temporary file.
std::string Written(std::FILE* file) {
    // A stream that has been written must be flushed or repositioned before it is read. The rewind
    // also makes the loop start at the first byte. The file stays open; closing it is left to the
    // caller.
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    return text;
}

// Gives the same values on each call, so a test can build its expected text from a second call
// instead of sharing an object with the writer.
TrainingResult Trained() {
    TrainingResult training;
    training.file = "training.bmp";
    training.trained = true;
    training.width = 64;
    training.height = 48;
    training.features = 120;
    return training;
}

// A scene that was not processed carries only its number, file name and error; its sizes and
// counts keep their defaults. The file name follows from the number: scene 2 is "scene2.png".
SceneResult Scene(int number, bool processed) {
    SceneResult scene;
    scene.number = number;
    scene.file = "scene" + std::to_string(number) + ".png";
    scene.processed = processed;
    if (!processed) {
        scene.error = "cannot read picture: No such file or directory";
        return scene;
    }
    scene.width = 64;
    scene.height = 48;
    scene.features = 90;
    scene.matchesBelowThreshold = 12;
    scene.matchesKept = 1;
    // One pair of points, in step with matchesKept = 1 above.
    scene.keptMatches = {{{1.0f, 2.0f}, {3.0f, 4.0f}}};
    return scene;
}

// The totals are fixed and do not depend on the frames a test hands to VideoRun: 3 frames read and
// 2 processed, whatever the list holds.
VideoResult Video() {
    VideoResult video;
    video.source = "clip.mp4";
    video.width = 64;
    video.height = 48;
    video.framesPerSecond = 25.0;
    video.framesRead = 3;
    video.framesProcessed = 2;
    video.seconds = 0.5;
    return video;
}

// Runs a whole run through the writer of format and returns what it wrote.
std::string PictureRun(const std::string& format, const std::vector<SceneResult>& scenes) {
    MatchOptions options;
    options.reportFormat = format;
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    // The writer is still in scope when the file is read and closed below. The whole text must
    // therefore be written by the end of Summary; anything a writer kept back for its destructor
    // would be missing from the result.
    const auto writer = MakeReportWriter(options, file);
    writer->Begin(Trained(), nullptr);
    for (const SceneResult& scene : scenes) writer->Result(scene);
    // A null video, here and in Begin, marks a picture run.
    writer->Summary(nullptr);
    std::string text = Written(file);
    std::fclose(file);
    return text;
}

std::string VideoRun(const std::string& format, const std::vector<SceneResult>& frames) {
    MatchOptions options;
    options.reportFormat = format;
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    const auto writer = MakeReportWriter(options, file);
    const VideoResult video = Video();
    // The same video goes to Begin and to Summary, so the header already sees the final totals,
    // and the expected text can be built from one object.
    writer->Begin(Trained(), &video);
    for (const SceneResult& frame : frames) writer->Result(frame);
    writer->Summary(&video);
    std::string text = Written(file);
    std::fclose(file);
    return text;
}

std::string ErrorRun(const std::string& format, const TrainingResult& training,
                     const VideoResult* video) {
    MatchOptions options;
    options.reportFormat = format;
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    // The writer is a temporary that is gone before the file is read. Error is its only call: a
    // run that cannot start has neither Begin nor Summary.
    MakeReportWriter(options, file)->Error(training, video);
    std::string text = Written(file);
    std::fclose(file);
    return text;
}

// An empty format name selects the text report. Scene 2 failed and leaves no trace in it: the text
// goes straight from scene 1 to scene 3.
TEST(ReportWriter, TextShowsTheTrainingAndEveryProcessedScene) {
    const MatchOptions options;
    EXPECT_EQ(PictureRun("", {Scene(1, true), Scene(2, false), Scene(3, true)}),
              MatchReport::TrainingText(Trained()) +
                  MatchReport::SceneText(options, Scene(1, true)) +
                  MatchReport::SceneText(options, Scene(3, true)));
}

// Unlike the text report, the JSON document also lists the scene that failed. The writer's output
// over several calls must equal what Json gives for the whole list at once.
TEST(ReportWriter, JsonGivesOneDocumentWithEveryScene) {
    MatchOptions options;
    options.reportFormat = "json";
    EXPECT_EQ(PictureRun("json", {Scene(1, true), Scene(2, false)}),
              MatchReport::Json(options, Trained(), {Scene(1, true), Scene(2, false)}));
}

// The failed frame adds no line in either format: two frames go in, and one frame's text stands
// between the header and the summary.
TEST(ReportWriter, VideoRunsGiveTheirLinesAsTheyGo) {
    MatchOptions options;
    const VideoResult video = Video();
    SceneResult first = Scene(1, true);
    first.videoFrame = true;
    SceneResult failed = Scene(2, false);
    failed.videoFrame = true;
    EXPECT_EQ(VideoRun("", {first, failed}),
              MatchReport::TrainingText(Trained()) + MatchReport::VideoText(video) +
                  MatchReport::SceneText(options, first) + MatchReport::VideoSummaryText(video));
    // The text expectations above used the default options; from here the expected lines are built
    // with the JSON format set, as VideoRun sets it for the writer.
    options.reportFormat = "json";
    EXPECT_EQ(VideoRun("json", {first, failed}),
              MatchReport::VideoHeaderJsonLine(options, Trained(), video) +
                  MatchReport::FrameJsonLine(options, first) +
                  MatchReport::VideoSummaryJsonLine(video));
}

// Covers both ways a run can fail to start: the training picture is unusable, or the training went
// well and the video did not open. The text format writes nothing for either. JSON gives a
// document with an empty scene list for the first and the video header line alone for the second.
TEST(ReportWriter, ARunThatCannotStartGivesOnlyTheJsonError) {
    TrainingResult untrained;
    untrained.file = "training.bmp";
    untrained.error = "training image does not contain any features";
    VideoResult unopened;
    unopened.source = "missing.mp4";
    unopened.error = "No such file or directory";
    MatchOptions options;
    options.reportFormat = "json";
    EXPECT_EQ(ErrorRun("", untrained, nullptr), "");
    EXPECT_EQ(ErrorRun("", Trained(), &unopened), "");
    EXPECT_EQ(ErrorRun("json", untrained, nullptr), MatchReport::Json(options, untrained, {}));
    EXPECT_EQ(ErrorRun("json", Trained(), &unopened),
              MatchReport::VideoHeaderJsonLine(options, Trained(), unopened));
}

// Ties each entry of the format list to the command line: its name is unique, its option is the
// name after two hyphens ("json" gives "--json"), its help stands word for word in the usage text,
// and parsing the option selects it.
TEST(ReportWriter, EveryFormatHasItsOptionAndHelp) {
    std::set<std::string> names;
    for (const ReportFormat& format : ReportFormats()) {
        EXPECT_TRUE(names.insert(format.name).second) << format.name;
        EXPECT_EQ(std::string(format.option), std::string("--") + format.name);
        const std::string help = format.help;
        // With a start position of 0, rfind can only match at the very beginning, so this is a
        // prefix test.
        EXPECT_EQ(help.rfind(std::string("    ") + format.option + "\n", 0), 0u) << help;
        EXPECT_EQ(help.back(), '\n');
        EXPECT_NE(MatchCommandLine::UsageText().find(help), std::string::npos) << format.name;

        const char* argv[] = {"harrissift-match", format.option, "t.bmp", "s.bmp"};
        MatchOptions options;
        std::string message;
        // Ends the test on a failed parse, since the format checked next would then say nothing
        // about the option.
        ASSERT_EQ(MatchCommandLine::Parse(4, argv, &options, &message),
                  MatchCommandLine::ParseResult::Run)
            << message;
        EXPECT_EQ(options.reportFormat, format.name);
    }
    // An empty format list would pass the loop without a single check; this makes sure that at
    // least "json" was in it.
    EXPECT_EQ(names.count("json"), 1u);
}

}  // namespace
