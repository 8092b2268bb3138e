// The demo's Run with the fake window system: window set-up, training failures, the labels
// and images of the recognition loop, slider and check box events, and closing.

#include "app/HarrisSIFTDemo.h"
#include "capture/VideoCaptureInterface.h"
#include "image/PixelImage.h"
#include "tests/app/FakeWindowSystem.h"
#include "tests/app/TestPictures.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using FakeWindowSystem::FakeWidget;
using FakeWindowSystem::Session;

constexpr const char* kRansacTooFew =
    "error: at least 3 match candidates must be provided for "
    "RANSAC::RANSACAffineTransformation (0 provided)\n";

// Widget positions in the demo's window, in creation order.
enum DemoWidget {
    kLeftPane = 0,
    kRightPane,
    kRansacBox,
    kQualityLabel,
    kQualitySlider,
    kMatchingLabel,
    kMatchingSlider,
    kLeavesLabel,
    kLeavesSlider,
    kCalculationTimeLabel,
    kMatchingTimeLabel,
    kMatchCountLabel,
    kWidgetCount
};

// Runs the demo in a temporary working directory holding the two pictures.
class DemoTest : public testing::Test {
protected:
    void SetUp() override {
        folder = TestPictures::MakeTemporaryFolder();
        ASSERT_FALSE(folder.empty());
        char buffer[4096];
        ASSERT_NE(getcwd(buffer, sizeof(buffer)), nullptr);
        previousFolder = buffer;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    void UseBundledSamples() {
        for (const char* name : {"scene_left.bmp", "training_image.bmp"}) {
            std::filesystem::copy_file(std::string(HARRISSIFT_DATA_DIR) + "/" + name,
                                       folder + "/" + name);
        }
    }
    void UsePictures(const TestPictures::RgbPicture& camera,
                     const TestPictures::RgbPicture& training) {
        ASSERT_TRUE(TestPictures::WriteBmp24(folder + "/scene_left.bmp", camera));
        ASSERT_TRUE(TestPictures::WriteBmp24(folder + "/training_image.bmp", training));
    }
    // Small pictures with plenty of corners, for tests that do not look at the matches.
    void UseSmallPictures() {
        UsePictures(TestPictures::Blocks(320, 240, 3), TestPictures::Blocks(320, 240, 3));
    }

    // Runs demo.Run() with the script and returns its result; the standard output goes to
    // output.
    int Run(CHarrisSIFTDemo& demo, Session& session) {
        EXPECT_EQ(chdir(folder.c_str()), 0);
        testing::internal::CaptureStdout();
        const int result = demo.Run();
        output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(chdir(previousFolder.c_str()), 0);
        EXPECT_FALSE(session.windowAlive);
        return result;
    }

    // A script that quits at the pump call after `passes` passes.
    static std::function<bool(int, Session&)> QuitAfter(int passes) {
        return [passes](int n, Session&) { return n > passes; };
    }

    std::string folder;
    std::string previousFolder;
    std::string output;
};

// Whether text is prefix, a number with exactly two decimals and " ms".
bool IsTimeText(const std::string& text, const std::string& prefix) {
    if (text.compare(0, prefix.size(), prefix) != 0) return false;
    size_t at = prefix.size();
    const size_t digits = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) at++;
    if (at == digits || at + 6 != text.size() || text[at] != '.') return false;
    return std::isdigit(static_cast<unsigned char>(text[at + 1])) &&
           std::isdigit(static_cast<unsigned char>(text[at + 2])) && text.substr(at + 3) == " ms";
}

// The number of "N matches", or -1 when text has another form.
int MatchCountOf(const std::string& text) {
    int count = -1;
    int end = 0;
    if (std::sscanf(text.c_str(), "%d matches%n", &count, &end) != 1 ||
        end != static_cast<int>(text.size())) {
        return -1;
    }
    return count;
}

int CountOccurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        count++;
    }
    return count;
}

// Number of pixels of exactly this colour in an RGB24 image, within columns [x0, x1).
int CountColour(const FakeWindowSystem::ShownImage& image, unsigned char r, unsigned char g,
                unsigned char b, int x0, int x1) {
    int count = 0;
    for (int y = 0; y < image.height; y++) {
        for (int x = x0; x < x1; x++) {
            const unsigned char* p = &image.pixels[3 * (y * image.width + x)];
            if (p[0] == r && p[1] == g && p[2] == b) count++;
        }
    }
    return count;
}

TEST_F(DemoTest, StartsWithTheDefaultParameters) {
    CHarrisSIFTDemo demo;
    EXPECT_FLOAT_EQ(demo.GetQualityThreshold(), 0.01f);
    EXPECT_EQ(demo.GetQualityThreshold(), 0.01f);
    EXPECT_EQ(demo.GetMatchingThreshold(), 0.5f);
    EXPECT_EQ(demo.GetKdTreeLeaves(), 70);
}

TEST_F(DemoTest, AnEventWithoutAWidgetChangesNothing) {
    // Before the window exists the slider handles are null; a null widget is not a slider.
    CHarrisSIFTDemo demo;
    demo.OnValueChanged(nullptr, 25);
    EXPECT_EQ(demo.GetQualityThreshold(), 0.01f);
    EXPECT_EQ(demo.GetMatchingThreshold(), 0.5f);
    EXPECT_EQ(demo.GetKdTreeLeaves(), 70);

    // After the loop the handles went with the window: late events change nothing either.
    UseSmallPictures();
    Session& session = FakeWindowSystem::NewSession();
    session.onPump = QuitAfter(1);
    ASSERT_EQ(Run(demo, session), 0);
    demo.OnValueChanged(nullptr, 100);
    EXPECT_EQ(demo.GetQualityThreshold(), 0.01f);
    EXPECT_EQ(demo.GetMatchingThreshold(), 0.5f);
    EXPECT_EQ(demo.GetKdTreeLeaves(), 70);
}

TEST_F(DemoTest, SetsUpTheWindowThenTrainsAndQuitsOnTheFirstPump) {
    UsePictures(TestPictures::Blocks(320, 240, 3), TestPictures::Blocks(200, 150, 4));
    Session& session = FakeWindowSystem::NewSession();
    session.onPump = QuitAfter(0);
    CHarrisSIFTDemo demo;

    EXPECT_EQ(Run(demo, session), 0);
    EXPECT_EQ(output, "");
    // A 320 x 240 camera gives a 640 x 340 client area and 320 x 240 panes, whatever the
    // training picture's size; the controls keep their fixed places (the check box lies
    // beyond the window's width).
    const std::vector<std::string> expected = {
        "CreateApplicationHandler",
        "Initialize",
        "CreateMainWindow 0 0 640 340 \"HarrisSIFT Demo\"",
        "SetEventReceiver demo",
        "CreateImagePane 0 100 320 240 null",
        "CreateImagePane 320 100 320 240 null",
        "CreateCheckBox 950 10 200 20 \"RANSAC\" 1 null",
        "CreateLabel 10 10 200 30 \"Quality threshold\" null",
        "CreateSlider 10 35 200 40 0 100 5 10 null",
        "CreateLabel 230 10 200 30 \"Matching threshold\" null",
        "CreateSlider 230 35 200 40 0 100 5 50 null",
        "CreateLabel 460 10 200 30 \"kd-tree leaves\" null",
        "CreateSlider 460 35 200 40 1 200 5 70 null",
        "CreateLabel 700 10 200 20 \"HarrisSIFT calculation: 0 ms\" null",
        "CreateLabel 700 40 200 20 \"Matching (kd-tree): 0 ms\" null",
        "CreateLabel 700 70 200 20 \"0 matches\" null",
        "ShowWidget null",
        "PumpMessages",
        "~MainWindow",
        "~ApplicationHandler",
    };
    EXPECT_EQ(session.calls, expected);
}

TEST_F(DemoTest, OnePassOnTheSamplesWritesTheLabelsAndShowsBothImages) {
    UseBundledSamples();
    Session& session = FakeWindowSystem::NewSession();
    session.onPump = QuitAfter(1);
    CHarrisSIFTDemo demo;

    ASSERT_EQ(Run(demo, session), 0);
    EXPECT_EQ(output, "");

    // One pass: the check box is read after the matching, the six labels are rewritten in
    // their order, then the left and the right pane get their images.
    const int pass = session.FindCall("PumpMessages");
    std::vector<std::string> passCalls(session.calls.begin() + pass, session.calls.end());
    ASSERT_EQ(passCalls.size(), 13u);
    EXPECT_EQ(passCalls[1], "GetValue 2");
    const int labels[6] = {kQualityLabel,         kMatchingLabel,     kLeavesLabel,
                           kCalculationTimeLabel, kMatchingTimeLabel, kMatchCountLabel};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(passCalls[2 + i], "SetText " + std::to_string(labels[i]) + " \"" +
                                        session.widgets[labels[i]].text + "\"");
    }
    EXPECT_EQ(passCalls[8], "SetImage 0");
    EXPECT_EQ(passCalls[9], "SetImage 1");
    EXPECT_EQ(passCalls[10], "PumpMessages");
    EXPECT_EQ(passCalls[11], "~MainWindow");
    EXPECT_EQ(passCalls[12], "~ApplicationHandler");

    EXPECT_EQ(session.widgets[kQualityLabel].text, "Quality threshold = 0.010");
    EXPECT_EQ(session.widgets[kMatchingLabel].text, "Matching threshold = 0.50");
    EXPECT_EQ(session.widgets[kLeavesLabel].text, "kd-tree leaves = 70");
    EXPECT_TRUE(IsTimeText(session.widgets[kCalculationTimeLabel].text, "HarrisSIFT calculation: "))
        << session.widgets[kCalculationTimeLabel].text;
    EXPECT_TRUE(IsTimeText(session.widgets[kMatchingTimeLabel].text, "Matching (NN only): "))
        << session.widgets[kMatchingTimeLabel].text;
    EXPECT_GE(MatchCountOf(session.widgets[kMatchCountLabel].text), 20)
        << session.widgets[kMatchCountLabel].text;

    // Both panes show 640 x 480 colour images with red crosses; the match lines are green.
    for (int pane : {kLeftPane, kRightPane}) {
        ASSERT_EQ(session.widgets[pane].images.size(), 1u);
        const FakeWindowSystem::ShownImage& image = session.widgets[pane].images[0];
        EXPECT_EQ(image.width, 640);
        EXPECT_EQ(image.height, 480);
        EXPECT_EQ(image.type, ImageType::RGB24);
        EXPECT_GT(CountColour(image, 255, 0, 0, 0, 640), 100) << pane;
        EXPECT_GT(CountColour(image, 0, 255, 0, 0, 640), 100) << pane;
    }
}

struct SliderCase {
    const char* name;
    int widget;
    int value;
    float quality;
    float matching;
    int leaves;
    const char* qualityText;
    const char* matchingText;
    const char* leavesText;
};

class DemoSliderTest : public DemoTest, public testing::WithParamInterface<SliderCase> {};

TEST_P(DemoSliderTest, AnEventBeforeAPassSetsTheParameterThePassUses) {
    const SliderCase& c = GetParam();
    UseSmallPictures();
    Session& session = FakeWindowSystem::NewSession();
    session.onPump = [&c](int n, Session& s) {
        if (n == 1) s.receiver->OnValueChanged(&s.widgets[c.widget], c.value);
        return n > 1;
    };
    CHarrisSIFTDemo demo;

    ASSERT_EQ(Run(demo, session), 0);
    EXPECT_EQ(demo.GetQualityThreshold(), c.quality);
    EXPECT_EQ(demo.GetMatchingThreshold(), c.matching);
    EXPECT_EQ(demo.GetKdTreeLeaves(), c.leaves);
    EXPECT_EQ(session.widgets[kQualityLabel].text, c.qualityText);
    EXPECT_EQ(session.widgets[kMatchingLabel].text, c.matchingText);
    EXPECT_EQ(session.widgets[kLeavesLabel].text, c.leavesText);
}

INSTANTIATE_TEST_SUITE_P(
    Events, DemoSliderTest,
    testing::Values(
        SliderCase{"Quality25", kQualitySlider, 25, 0.025f, 0.5f, 70, "Quality threshold = 0.025",
                   "Matching threshold = 0.50", "kd-tree leaves = 70"},
        SliderCase{"Matching100", kMatchingSlider, 100, 0.01f, 1.0f, 70,
                   "Quality threshold = 0.010", "Matching threshold = 1.00", "kd-tree leaves = 70"},
        SliderCase{"Leaves1", kLeavesSlider, 1, 0.01f, 0.5f, 1, "Quality threshold = 0.010",
                   "Matching threshold = 0.50", "kd-tree leaves = 1"},
        // The check box and the labels change no parameter.
        SliderCase{"CheckBox", kRansacBox, 0, 0.01f, 0.5f, 70, "Quality threshold = 0.010",
                   "Matching threshold = 0.50", "kd-tree leaves = 70"},
        SliderCase{"Label", kMatchCountLabel, 42, 0.01f, 0.5f, 70, "Quality threshold = 0.010",
                   "Matching threshold = 0.50", "kd-tree leaves = 70"}),
    [](const testing::TestParamInfo<SliderCase>& param) { return param.param.name; });

TEST_F(DemoTest, RepeatedSliderReportsKeepTheValue) {
    UseSmallPictures();
    Session& session = FakeWindowSystem::NewSession();
    session.onPump = [](int n, Session& s) {
        s.receiver->OnValueChanged(&s.widgets[kLeavesSlider], 33);
        return n > 2;
    };
    CHarrisSIFTDemo demo;
    ASSERT_EQ(Run(demo, session), 0);
    EXPECT_EQ(demo.GetKdTreeLeaves(), 33);
    EXPECT_EQ(session.widgets[kLeavesLabel].textHistory,
              std::vector<std::string>(2, "kd-tree leaves = 33"));
}

// Number of matches the match-count label showed after each pass.
std::vector<int> ShownMatchCounts(const Session& session) {
    std::vector<int> counts;
    for (const std::string& text : session.widgets[kMatchCountLabel].textHistory) {
        counts.push_back(MatchCountOf(text));
    }
    return counts;
}

TEST_F(DemoTest, TheCheckBoxSwitchesRansacPerPass) {
    UseBundledSamples();
    Session& session = FakeWindowSystem::NewSession();
    // Pass 1 ticked (the start-up state), pass 2 cleared, pass 3 ticked again.
    session.onPump = [](int n, Session& s) {
        if (n == 2 || n == 3) {
            s.widgets[kRansacBox].value = n == 2 ? 0 : 1;
            s.receiver->OnValueChanged(&s.widgets[kRansacBox], s.widgets[kRansacBox].value);
        }
        return n > 3;
    };
    CHarrisSIFTDemo demo;
    ASSERT_EQ(Run(demo, session), 0);
    EXPECT_EQ(output, "");

    const std::vector<int> counts = ShownMatchCounts(session);
    ASSERT_EQ(counts.size(), 3u);
    // Without RANSAC every match below the threshold counts; RANSAC drops the outliers.
    EXPECT_GE(counts[0], 20);
    EXPECT_GT(counts[1], counts[0]);
    EXPECT_GE(counts[2], 20);
    EXPECT_LT(counts[2], counts[1]);
}

TEST_F(DemoTest, MatchingThresholdZeroKeepsNoMatchAndTheLoopGoesOn) {
    UseSmallPictures();
    Session& session = FakeWindowSystem::NewSession();
    session.onPump = [](int n, Session& s) {
        if (n == 1) s.receiver->OnValueChanged(&s.widgets[kMatchingSlider], 0);
        return n > 3;
    };
    CHarrisSIFTDemo demo;
    ASSERT_EQ(Run(demo, session), 0);

    // RANSAC reports its own error in every pass, and the loop carries on.
    EXPECT_EQ(CountOccurrences(output, kRansacTooFew), 3);
    EXPECT_EQ(output.size(), 3 * std::string(kRansacTooFew).size());
    EXPECT_EQ(session.widgets[kMatchCountLabel].textHistory,
              std::vector<std::string>(3, "0 matches"));
    EXPECT_EQ(session.widgets[kMatchingLabel].text, "Matching threshold = 0.00");
    EXPECT_EQ(session.widgets[kLeftPane].images.size(), 3u);
}

TEST_F(DemoTest, ATrainingPictureOfAnotherSizeLeavesTheRightPaneBlackWithItsDrawing) {
    UsePictures(TestPictures::Blocks(320, 240, 3), TestPictures::Blocks(200, 150, 3));
    Session& session = FakeWindowSystem::NewSession();
    session.onPump = QuitAfter(2);
    CHarrisSIFTDemo demo;
    ASSERT_EQ(Run(demo, session), 0);

    // The training display cannot be converted into in any pass; the pass goes on.
    const std::string mismatch =
        "error: input and output image do not match for ImageProcessor::ConvertImage\n";
    EXPECT_EQ(CountOccurrences(output, mismatch), 2);
    ASSERT_EQ(session.widgets[kRightPane].images.size(), 2u);
    const FakeWindowSystem::ShownImage& right = session.widgets[kRightPane].images[1];
    ASSERT_EQ(right.width, 320);
    ASSERT_EQ(right.height, 240);
    const int black = CountColour(right, 0, 0, 0, 0, 320);
    const int red = CountColour(right, 255, 0, 0, 0, 320);
    const int green = CountColour(right, 0, 255, 0, 0, 320);
    EXPECT_GT(red, 0);
    EXPECT_EQ(black + red + green, 320 * 240);
}

TEST_F(DemoTest, AUniformTrainingPictureEndsWithItsMessageAndOne) {
    UsePictures(TestPictures::Blocks(320, 240, 3), TestPictures::Uniform(320, 240, 90, 90, 90));
    Session& session = FakeWindowSystem::NewSession();
    session.onPump = QuitAfter(5);
    CHarrisSIFTDemo demo;

    EXPECT_EQ(Run(demo, session), 1);
    EXPECT_EQ(output, "error: training image does not contain any features\n");
    // The window had been shown; the loop never started.
    EXPECT_GE(session.FindCall("ShowWidget null"), 0);
    EXPECT_EQ(session.pumpCalls, 0);
    EXPECT_LT(session.FindCall("~MainWindow"), session.FindCall("~ApplicationHandler"));
}

TEST_F(DemoTest, ClosingTheWindowAfterSomePassesEndsWithZero) {
    UseSmallPictures();
    Session& session = FakeWindowSystem::NewSession();
    session.onPump = QuitAfter(3);
    CHarrisSIFTDemo demo;

    EXPECT_EQ(Run(demo, session), 0);
    EXPECT_EQ(session.pumpCalls, 4);
    EXPECT_EQ(session.widgets[kLeftPane].images.size(), 3u);
    EXPECT_EQ(session.widgets[kRightPane].images.size(), 3u);
    const int lastPump = static_cast<int>(session.calls.size()) - 3;
    EXPECT_EQ(session.calls[lastPump], "PumpMessages");
    EXPECT_EQ(session.calls[lastPump + 1], "~MainWindow");
    EXPECT_EQ(session.calls[lastPump + 2], "~ApplicationHandler");
    // Identical frames give identical pictures in every pass: the previous pass's drawing is
    // wiped by the fresh conversions.
    EXPECT_EQ(session.widgets[kLeftPane].images[0].pixels,
              session.widgets[kLeftPane].images[2].pixels);
    EXPECT_EQ(session.widgets[kRightPane].images[0].pixels,
              session.widgets[kRightPane].images[2].pixels);
}

TEST_F(DemoTest, WithoutAWindowSystemTheDemoEndsWithOne) {
    UseSmallPictures();
    Session& session = FakeWindowSystem::NewSession();
    session.failHandler = true;
    CHarrisSIFTDemo demo;

    EXPECT_EQ(Run(demo, session), 1);
    EXPECT_EQ(output, "error: no display for CreateApplicationHandler\n");
    EXPECT_EQ(session.calls, std::vector<std::string>{"CreateApplicationHandler"});
}

// A source of small frames that counts its captures and says how long until its next frame
// is due (a large figure: a very slow clip).
class CCountingCapture : public CVideoCaptureInterface {
public:
    explicit CCountingCapture(double secondsToNextFrame) : wait(secondsToNextFrame) {
        const TestPictures::RgbPicture blocks = TestPictures::Blocks(160, 120, 5);
        std::memcpy(frame.pixels, blocks.rgb.data(), blocks.rgb.size());
    }
    bool OpenCamera() override { return true; }
    void CloseCamera() override {}
    bool CaptureImage(CPixelImage** images) override {
        captures++;
        std::memcpy(images[0]->pixels, frame.pixels, 160 * 120 * 3);
        return true;
    }
    int GetWidth() override { return 160; }
    int GetHeight() override { return 120; }
    int GetType() override { return static_cast<int>(ImageType::RGB24); }
    int GetCameraCount() override { return 1; }

    int captures = 0;
    double wait;

private:
    CPixelImage frame{160, 120, ImageType::RGB24};
};

// A window over a source whose next frame is far off closes at the first pump after the
// close; the player keys pause (no capture while paused), resume and close.
TEST(DemoPlaybackTest, TheWindowClosesWhileWaitingAndFollowsThePlayerKeys) {
    const TestPictures::RgbPicture blocks = TestPictures::Blocks(120, 90, 6);
    CPixelImage training(120, 90, ImageType::RGB24);
    std::memcpy(training.pixels, blocks.rgb.data(), blocks.rgb.size());

    // A clip of one frame per day: the window's close at the third pump ends the run there.
    {
        CCountingCapture slow(86400.0);
        Session& session = FakeWindowSystem::NewSession();
        session.onPump = [](int n, Session&) { return n >= 3 || n > 50; };
        DemoPlayback playback;
        playback.secondsUntilNextFrame = [&slow] { return slow.wait; };
        CHarrisSIFTDemo demo;
        testing::internal::CaptureStdout();
        EXPECT_EQ(demo.RunWindow(&slow, &training, playback), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(session.pumpCalls, 3);
        EXPECT_EQ(slow.captures, 1);
    }

    // A source always due: space at pump 2 pauses, at pump 6 resumes, q at pump 9 closes.
    CCountingCapture source(0.0);
    std::vector<int> capturesAtPump;
    Session& session = FakeWindowSystem::NewSession();
    session.onPump = [&](int n, Session& current) {
        capturesAtPump.push_back(source.captures);
        if (n == 2 || n == 6) current.receiver->OnKeyDown(nullptr, ' ');
        if (n == 9) current.receiver->OnKeyDown(nullptr, 'q');
        return n > 50;
    };
    DemoPlayback playback;
    playback.playerKeys = true;
    CHarrisSIFTDemo demo;
    testing::internal::CaptureStdout();
    EXPECT_EQ(demo.RunWindow(&source, &training, playback), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(session.pumpCalls, 9);
    ASSERT_EQ(capturesAtPump.size(), 9u);
    // Paused after the pass of pump 2: pumps 3 to 6 see no new capture, pump 7 sees one.
    EXPECT_EQ(capturesAtPump[2], capturesAtPump[5]);
    EXPECT_EQ(capturesAtPump[6], capturesAtPump[5] + 1);
    EXPECT_EQ(capturesAtPump[8], capturesAtPump[6] + 2);
}

}  // namespace
