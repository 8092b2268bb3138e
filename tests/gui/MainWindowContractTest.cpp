// The window contract (MainWindowContract.h), run by the test program of every backend.

#include "GuiTestSupport.h"
#include "MainWindowContract.h"
#include "image/PixelImage.h"

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Events = std::vector<std::string>;
using Mouse = CContractBackendInterface::Mouse;

// The colour of the selection outline, in the 0xRRGGBB form that PaintedPicture returns.
constexpr uint32_t kBlue = 0x0000ff;

// Delivers what is queued, including what the delivery itself queues (repaints, reports);
// true when the quit request came.
bool Deliver() {
    // Collects the result over all rounds: a quit request seen in an early round must survive the
    // later ones that return false.
    bool quit = false;
    // PumpAll stands on the left of || so that it still runs after quit has become true; the other
    // way round, the first quit would end the pumping and leave input queued. The fixed count
    // keeps a window that repaints endlessly from hanging the test.
    for (int i = 0; i < 10; ++i) quit = PumpAll() || quit;
    return quit;
}

// Gray8 takes one byte per pixel and the rows follow each other without padding, so width * height
// bytes fill the image.
std::unique_ptr<CPixelImage> GrayImage(int width, int height, unsigned char value) {
    auto image = std::make_unique<CPixelImage>(width, height, ImageType::Gray8);
    std::memset(image->pixels, value, static_cast<size_t>(width) * height);
    return image;
}

// Each part must lie in 0..255, or it would spill into its neighbour. Rgb(1, 8, 15) is 0x01080f.
uint32_t Rgb(int red, int green, int blue) {
    return (static_cast<uint32_t>(red) << 16) | (static_cast<uint32_t>(green) << 8) |
           static_cast<uint32_t>(blue);
}

// Gives each test a new window, so widget indices start at 0 again and a test can name its widgets
// w0, w1 and so on in the expected log.
class MainWindowContract : public testing::Test {
protected:
    void SetUp() override {
        backend = ContractBackend();
        window.reset(backend->NewWindow(320, 240));
        // A fatal failure here makes the test framework skip the test body, so the tests use
        // window without checking it again.
        ASSERT_NE(window, nullptr);
        window->SetEventReceiver(&receiver);
    }
    // The window goes first and the queue is drained afterwards. All tests share one application
    // handler, so input or a quit request left over here would reach the next test.
    void TearDown() override {
        window.reset();
        Deliver();
    }

    // A drag on pane from one point to another, delivered; the button stays down.
    void Drag(Widget* pane, int fromX, int fromY, int toX, int toY) {
        backend->PostMouse(pane, Mouse::Press, 0, fromX, fromY);
        backend->PostMouse(pane, Mouse::Move, 0, toX, toY);
        Deliver();
    }
    // Ends what Drag began. Inside the fixtures this member hides the free function Release
    // further down, which builds an InputStep and takes a pane number instead of a widget.
    void Release(Widget* pane, int x, int y) {
        backend->PostMouse(pane, Mouse::Release, 0, x, y);
        Deliver();
    }

    // Borrowed from ContractBackend(); the fixture does not delete it.
    CContractBackendInterface* backend = nullptr;
    CRecordingReceiver receiver;
    std::unique_ptr<CMainWindowInterface> window;
};

// Panes take a place in the list but have no control id, so ids have gaps: the button at index 0
// has id 1, the panes at 1 and 2 have none, and the label at index 3 has id 4, not 2.
TEST_F(MainWindowContract, IndexIsTheListPositionAndControlIdsAreIndexPlusOne) {
    Widget* button = window->CreateButton(0, 0, 40, 20, "b", nullptr);
    Widget* pane0 = window->CreateImagePane(0, 30, 10, 10, nullptr);
    Widget* pane1 = window->CreateImagePane(20, 30, 10, 10, nullptr);
    Widget* label = window->CreateLabel(40, 30, 40, 20, "a & b", nullptr);
    ASSERT_TRUE(button && pane0 && pane1 && label);
    EXPECT_EQ(button->kind, WidgetKind::Button);
    EXPECT_EQ(button->index, 0);
    EXPECT_EQ(pane0->index, 1);
    EXPECT_EQ(pane1->index, 2);
    EXPECT_EQ(label->index, 3);
    EXPECT_EQ(backend->ControlId(window.get(), button), 1);
    EXPECT_EQ(backend->ControlId(window.get(), label), 4);
    EXPECT_EQ(backend->ControlId(window.get(), pane0), 0);
    // The ampersand must come back single and in place, even where a window system treats it as a
    // mark for a shortcut key.
    char text[16];
    ASSERT_TRUE(window->GetText(label, text, sizeof(text)));
    EXPECT_STREQ(text, "a & b");
}

// Which operations serve which kinds.
struct KindCase {
    // Becomes the last part of the test's name, so it must be unique among the rows and made of
    // letters and digits.
    const char* name;
    WidgetKind kind;
    bool hasText;
    bool hasValue;
};

class MainWindowKindContract : public MainWindowContract,
                               public testing::WithParamInterface<KindCase> {
protected:
    // Makes a widget of the given kind whose state differs from what the test sets later: texts
    // start as "text" and values as 0 or false. The slider range 0..10 and the two combo box
    // entries make 1 a valid value for each kind that has one.
    Widget* Create(WidgetKind kind) {
        const char* texts[] = {"a", "b"};
        switch (kind) {
            case WidgetKind::ImagePane:
                return window->CreateImagePane(0, 0, 10, 10, nullptr);
            case WidgetKind::Button:
                return window->CreateButton(0, 0, 10, 10, "text", nullptr);
            case WidgetKind::Label:
                return window->CreateLabel(0, 0, 10, 10, "text", nullptr);
            case WidgetKind::CheckBox:
                return window->CreateCheckBox(0, 0, 10, 10, "text", false, nullptr);
            case WidgetKind::TextEdit:
                return window->CreateTextEdit(0, 0, 10, 10, "text", nullptr);
            case WidgetKind::Slider:
                return window->CreateSlider(0, 0, 10, 10, 0, 10, 1, 0, nullptr);
            case WidgetKind::ComboBox:
                return window->CreateComboBox(0, 0, 10, 10, 2, texts, 0, nullptr);
            case WidgetKind::GLPane:
                return window->CreateGLPane(0, 0, 16, 16, nullptr);
        }
        // Reached for a value outside the enumeration; the caller's ASSERT_NE then ends the test.
        return nullptr;
    }
};

// Calls each operation on one widget of each kind. An operation that does not serve the kind must
// return false and also leave the caller's output as it was.
TEST_P(MainWindowKindContract, OperationsServeOnlyTheirKinds) {
    const KindCase& c = GetParam();
    // GTEST_SKIP returns from the test, so no GL pane is created where creation would fail.
    if (c.kind == WidgetKind::GLPane && !backend->HasOpenGL()) {
        GTEST_SKIP() << "no OpenGL on this platform";
    }
    Widget* widget = Create(c.kind);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->kind, c.kind);
    // A marker that no widget holds: if GetText refuses, the buffer must still read "untouched".
    char text[16] = "untouched";
    EXPECT_EQ(window->SetText(widget, "new"), c.hasText);
    EXPECT_EQ(window->GetText(widget, text, sizeof(text)), c.hasText);
    EXPECT_STREQ(text, c.hasText ? "new" : "untouched");
    // The same idea for values: -7 is neither a start value nor the value set below, so a write by
    // a refused GetValue shows up.
    int value = -7;
    EXPECT_EQ(window->SetValue(widget, 1), c.hasValue);
    EXPECT_EQ(window->GetValue(widget, &value), c.hasValue);
    EXPECT_EQ(value, c.hasValue ? 1 : -7);
    auto gray = GrayImage(2, 2, 9);
    EXPECT_EQ(window->SetImage(widget, gray.get()), c.kind == WidgetKind::ImagePane);
    EXPECT_EQ(window->MakeGLCurrent(widget), c.kind == WidgetKind::GLPane);
    EXPECT_EQ(window->SwapGLBuffers(widget), c.kind == WidgetKind::GLPane);
}

INSTANTIATE_TEST_SUITE_P(Kinds, MainWindowKindContract,
                         testing::Values(KindCase{"ImagePane", WidgetKind::ImagePane, false, false},
                                         KindCase{"Button", WidgetKind::Button, true, false},
                                         KindCase{"Label", WidgetKind::Label, true, false},
                                         KindCase{"CheckBox", WidgetKind::CheckBox, true, true},
                                         KindCase{"TextEdit", WidgetKind::TextEdit, true, false},
                                         KindCase{"Slider", WidgetKind::Slider, false, true},
                                         KindCase{"ComboBox", WidgetKind::ComboBox, false, true},
                                         KindCase{"GLPane", WidgetKind::GLPane, false, false}),
                         [](const testing::TestParamInfo<KindCase>& row) {
                             return std::string(row.param.name);
                         });

TEST_F(MainWindowContract, SliderHasItsRangeTicksPageStepAndPosition) {
    // Position (10, 35), size 200 x 40, range 0 to 100, step 5, start value 10. The single step
    // argument serves twice: the checks below expect it both as page step and as tick interval.
    Widget* slider = window->CreateSlider(10, 35, 200, 40, 0, 100, 5, 10, nullptr);
    ASSERT_NE(slider, nullptr);
    const CContractBackendInterface::SliderSetup setup = backend->Slider(window.get(), slider);
    EXPECT_EQ(setup.minimum, 0);
    EXPECT_EQ(setup.maximum, 100);
    EXPECT_EQ(setup.pageStep, 5);
    EXPECT_EQ(setup.tickInterval, 5);
    int value = -7;
    ASSERT_TRUE(window->GetValue(slider, &value));
    EXPECT_EQ(value, 10);
    ASSERT_TRUE(window->SetValue(slider, 30));
    ASSERT_TRUE(window->GetValue(slider, &value));
    EXPECT_EQ(value, 30);
}

// Both controls share the integer value interface but treat numbers differently: the check box
// reduces them to 0 or 1, while the combo box keeps the index.
TEST_F(MainWindowContract, CheckBoxAndComboBoxValues) {
    Widget* box = window->CreateCheckBox(0, 0, 100, 20, "RANSAC", true, nullptr);
    const char* texts[] = {"one", "two", "three"};
    Widget* combo = window->CreateComboBox(0, 30, 100, 20, 3, texts, 1, nullptr);
    ASSERT_TRUE(box && combo);
    int value = -7;
    ASSERT_TRUE(window->GetValue(box, &value));
    EXPECT_EQ(value, 1);
    ASSERT_TRUE(window->SetValue(box, 0));
    ASSERT_TRUE(window->GetValue(box, &value));
    EXPECT_EQ(value, 0);
    // Any nonzero value checks the box, and reading gives 1, not the 5 that was set.
    ASSERT_TRUE(window->SetValue(box, 5));
    ASSERT_TRUE(window->GetValue(box, &value));
    EXPECT_EQ(value, 1);
    ASSERT_TRUE(window->GetValue(combo, &value));
    EXPECT_EQ(value, 1);
    ASSERT_TRUE(window->SetValue(combo, 2));
    ASSERT_TRUE(window->GetValue(combo, &value));
    EXPECT_EQ(value, 2);
    // -1 is accepted as a value outside the entries 0 to 2 and reads back as -1, so callers must
    // be ready for it before using the value as an index.
    ASSERT_TRUE(window->SetValue(combo, -1));
    ASSERT_TRUE(window->GetValue(combo, &value));
    EXPECT_EQ(value, -1);
}

TEST_F(MainWindowContract, TextIsTruncatedToTheBuffer) {
    Widget* label = window->CreateLabel(0, 0, 100, 20, "Quality threshold", nullptr);
    ASSERT_NE(label, nullptr);
    char text[8];
    // Filled with a character other than zero so that the terminator found below must have been
    // written by GetText.
    std::memset(text, 'x', sizeof(text));
    // The size counts the terminator: 8 bytes hold the seven letters of "Quality" and the zero.
    // Truncation still counts as success.
    ASSERT_TRUE(window->GetText(label, text, 8));
    EXPECT_STREQ(text, "Quality");
    // One byte has room for the terminator alone, so the result is an empty string and still a
    // success. With size 0 there is no room even for that, and the call fails.
    ASSERT_TRUE(window->GetText(label, text, 1));
    EXPECT_STREQ(text, "");
    EXPECT_FALSE(window->GetText(label, text, 0));
    EXPECT_FALSE(window->GetText(label, nullptr, 8));
}

// foreign and own have the same kind and the same index 0 in their windows. A window that looked
// at kind or index alone would take the foreign one for its own and change the wrong control.
TEST_F(MainWindowContract, NullAndForeignWidgetsAreRejected) {
    std::unique_ptr<CMainWindowInterface> other(backend->NewWindow(100, 100));
    ASSERT_NE(other, nullptr);
    Widget* foreign = other->CreateCheckBox(0, 0, 10, 10, "x", true, nullptr);
    Widget* own = window->CreateCheckBox(0, 0, 10, 10, "y", true, nullptr);
    ASSERT_TRUE(foreign && own);
    int value = -7;
    EXPECT_FALSE(window->GetValue(foreign, &value));
    EXPECT_FALSE(window->GetValue(nullptr, &value));
    EXPECT_FALSE(window->GetValue(own, nullptr));
    EXPECT_FALSE(window->SetValue(foreign, 0));
    EXPECT_FALSE(window->SetText(nullptr, "a"));
    EXPECT_FALSE(window->SetImage(nullptr, nullptr));
    // One check for all the refused reads above: none of them may have written to value.
    EXPECT_EQ(value, -7);
    // The widget is valid in the window that made it, so the refusals above came from the window
    // asked and not from the widget.
    ASSERT_TRUE(other->SetValue(foreign, 0));
    ASSERT_TRUE(other->GetValue(foreign, &value));
    EXPECT_EQ(value, 0);
}

TEST_F(MainWindowContract, CreationFailuresShowTheirMessageAndLeaveTheListAlone) {
    std::unique_ptr<CMainWindowInterface> other(backend->NewWindow(100, 100));
    ASSERT_NE(other, nullptr);
    Widget* foreign = other->CreateImagePane(0, 0, 10, 10, nullptr);
    ASSERT_NE(foreign, nullptr);
    const char* texts[] = {"a"};
    // Must exist before the first failing call: the message function installed by main reports any
    // message box as a test failure.
    CMessageRecorder recorder;
    // The parent belongs to another window, which makes each of these creations fail. The GL pane
    // needs no HasOpenGL check here, since failure is the expected result with or without OpenGL.
    EXPECT_EQ(window->CreateButton(0, 0, 10, 10, "x", foreign), nullptr);
    EXPECT_EQ(window->CreateLabel(0, 0, 10, 10, "x", foreign), nullptr);
    EXPECT_EQ(window->CreateCheckBox(0, 0, 10, 10, "x", true, foreign), nullptr);
    EXPECT_EQ(window->CreateTextEdit(0, 0, 10, 10, "x", foreign), nullptr);
    EXPECT_EQ(window->CreateSlider(0, 0, 10, 10, 0, 10, 1, 0, foreign), nullptr);
    EXPECT_EQ(window->CreateComboBox(0, 0, 10, 10, 1, texts, 0, foreign), nullptr);
    EXPECT_EQ(window->CreateImagePane(0, 0, 10, 10, foreign), nullptr);
    EXPECT_EQ(window->CreateGLPane(0, 0, 10, 10, foreign), nullptr);
    // The parent is valid this time; the null text alone makes the creation fail.
    EXPECT_EQ(window->CreateLabel(0, 0, 10, 10, nullptr, nullptr), nullptr);
    // In the order of the calls above. Image pane and GL pane share one message, hence the
    // repeated entry.
    const std::vector<std::string> expected = {
        "Couldn't create button.",       "Couldn't create label.",
        "Couldn't create check box.",    "Couldn't create text edit.",
        "Couldn't create slider.",       "Couldn't create combo box.",
        "Couldn't create image window.", "Couldn't create image window.",
        "Couldn't create label."};
    // Fatal on purpose: the loop below indexes the recorded messages by the size of expected.
    ASSERT_EQ(CMessageRecorder::Messages().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(CMessageRecorder::Messages()[i].text, expected[i]);
        EXPECT_EQ(CMessageRecorder::Messages()[i].caption, "ERROR");
        EXPECT_EQ(CMessageRecorder::Messages()[i].icon, MessageBoxIcon::Warning);
    }
    // The next control is still the first, with control id 1.
    Widget* label = window->CreateLabel(0, 0, 10, 10, "ok", nullptr);
    // A failed creation that used up a list position or an id would show here as an index above 0.
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->index, 0);
    EXPECT_EQ(backend->ControlId(window.get(), label), 1);
}

// Input posted to the panes of a shown window, as the window system delivers it, and the log
// the receiver must get. Pane w0 lies at (0, 0) and pane w1 at (64, 0), both 64 x 64; w0
// shows a 40 x 40 image when the row says so; a push button (w2) lies below them.
struct InputStep {
    // Pointer steps use mouse, button, x and y and ignore down; KeyA steps use down and ignore
    // those four. The helpers below fill the unused members with placeholders.
    enum class Action { Pointer, KeyA };
    Action action;
    int pane;
    Mouse mouse;
    int button;
    int x;
    int y;
    bool down;
};

InputStep Press(int pane, int x, int y, int button = 0) {
    return {InputStep::Action::Pointer, pane, Mouse::Press, button, x, y, true};
}
InputStep Release(int pane, int x, int y, int button = 0) {
    return {InputStep::Action::Pointer, pane, Mouse::Release, button, x, y, false};
}
InputStep Move(int pane, int x, int y) {
    return {InputStep::Action::Pointer, pane, Mouse::Move, 0, x, y, false};
}
InputStep KeyA(int pane, bool down) {
    return {InputStep::Action::KeyA, pane, Mouse::Press, 0, 0, 0, down};
}

// One scenario: the steps to post and the complete log expected. The log is compared as a whole,
// so an extra, missing or reordered event fails the row.
struct InputRow {
    const char* name;
    bool image;
    std::vector<InputStep> steps;
    Events expected;
};

// A selection starts inside the 40 x 40 image, not merely inside the pane: x = 45 starts none. Its
// corners are sorted, so a drag from (10, 20) to (5, 30) gives 5,20,10,30, and it is reported just
// before the MouseUp that ends it. Equal start and end give PointClicked instead. A move to (50,
// 25) leaves the image, so the corner stays at (20, 25). A second press ends the selection without
// a report. In the key row a right click gives the focus, and 97 is 'a'.
const InputRow kInputRows[] = {
    {"ButtonNumbers",
     false,
     {Press(0, 3, 4, 1), Release(0, 3, 4, 1), Press(0, 5, 6, 2), Release(0, 5, 6, 2), Move(0, 7, 8),
      Press(0, 9, 10), Release(0, 11, 12)},
     {"MouseDown(w0,1,3,4)", "MouseUp(w0,1,3,4)", "MouseDown(w0,2,5,6)", "MouseUp(w0,2,5,6)",
      "MouseMove(w0,7,8)", "MouseDown(w0,0,9,10)", "MouseUp(w0,0,11,12)"}},
    {"DragReportsTheOrderedRectangle",
     true,
     {Press(0, 10, 20), Move(0, 5, 30), Release(0, 5, 30)},
     {"MouseDown(w0,0,10,20)", "MouseMove(w0,5,30)", "RectangleSelected(w0,5,20,10,30)",
      "MouseUp(w0,0,5,30)"}},
    {"ClickReportsThePoint",
     true,
     {Press(0, 7, 8), Release(0, 7, 8)},
     {"MouseDown(w0,0,7,8)", "PointClicked(w0,7,8)", "MouseUp(w0,0,7,8)"}},
    {"PressOutsideTheImageStartsNoSelection",
     true,
     {Press(0, 45, 5), Move(0, 10, 10), Release(0, 10, 10)},
     {"MouseDown(w0,0,45,5)", "MouseMove(w0,10,10)", "MouseUp(w0,0,10,10)"}},
    {"PaneWithoutImageStartsNoSelection",
     false,
     {Press(0, 1, 1), Release(0, 1, 1)},
     {"MouseDown(w0,0,1,1)", "MouseUp(w0,0,1,1)"}},
    {"SecondPressCancelsTheSelection",
     true,
     {Press(0, 1, 1), Move(0, 3, 3), Press(0, 5, 5), Release(0, 5, 5)},
     {"MouseDown(w0,0,1,1)", "MouseMove(w0,3,3)", "MouseDown(w0,0,5,5)", "MouseUp(w0,0,5,5)"}},
    {"ReleaseOutsideTheImageReportsTheLastPointInside",
     true,
     {Press(0, 10, 10), Move(0, 20, 25), Move(0, 50, 25), Release(0, 50, 25)},
     {"MouseDown(w0,0,10,10)", "MouseMove(w0,20,25)", "MouseMove(w0,50,25)",
      "RectangleSelected(w0,10,10,20,25)", "MouseUp(w0,0,50,25)"}},
    {"KeysGoToThePaneWithTheFocus",
     false,
     {Press(1, 1, 1, 1), Release(1, 1, 1, 1), KeyA(1, true), KeyA(1, false)},
     {"MouseDown(w1,1,1,1)", "MouseUp(w1,1,1,1)", "KeyDown(w1,97)", "KeyUp(w1,97)"}},
};

class MainWindowInputContract : public MainWindowContract,
                                public testing::WithParamInterface<InputRow> {};

// The order of creation fixes the names in the log: the panes become w0 and w1, the button w2.
TEST_P(MainWindowInputContract, ReceiverGetsTheRowsLog) {
    Widget* panes[2] = {window->CreateImagePane(0, 0, 64, 64, nullptr),
                        window->CreateImagePane(64, 0, 64, 64, nullptr)};
    ASSERT_TRUE(panes[0] && panes[1]);
    ASSERT_NE(window->CreateButton(0, 70, 50, 20, "Go", nullptr), nullptr);
    // Made for each row but set on w0 when the row asks for it; it lives until the end of the
    // test, past the last delivery.
    const auto image = GrayImage(40, 40, 100);
    if (GetParam().image) {
        ASSERT_TRUE(window->SetImage(panes[0], image.get()));
    }
    window->ShowWidget(nullptr);
    Deliver();
    // Showing the window may itself cause events, for example a mouse move if the pointer happens
    // to be over a pane; these do not belong to the row's log.
    receiver.events.clear();
    for (const InputStep& step : GetParam().steps) {
        if (step.action == InputStep::Action::Pointer) {
            // Pointer steps are queued without delivery in between, so a whole drag can reach the
            // window in one batch.
            backend->PostMouse(panes[step.pane], step.mouse, step.button, step.x, step.y);
        } else {
            // A key goes to the pane once the click before it has given the pane the focus.
            Deliver();
            backend->PostKeyA(panes[step.pane], step.down);
        }
    }
    // Delivers the remaining steps, and none of them may ask the program to quit.
    EXPECT_FALSE(Deliver());
    EXPECT_EQ(receiver.events, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, MainWindowInputContract, testing::ValuesIn(kInputRows),
                         [](const testing::TestParamInfo<InputRow>& row) {
                             return std::string(row.param.name);
                         });

// What image panes paint: the picture unchanged, and during a selection its outline, which
// the end of the selection removes.
class MainWindowPictureContract : public MainWindowContract {
protected:
    // The base fixture has to run first because it makes the window that the pane goes into.
    // Showing the window and delivering the queue gets the first painting done before a test sets
    // its image.
    void SetUp() override {
        MainWindowContract::SetUp();
        pane = window->CreateImagePane(0, 0, 64, 64, nullptr);
        ASSERT_NE(pane, nullptr);
        window->ShowWidget(nullptr);
        Deliver();
    }

    // The picture of a gray image of value 100 with the pixels of blue in blue.
    static std::vector<uint32_t> GrayWith(int width, int height,
                                          const std::set<std::pair<int, int>>& blue) {
        std::vector<uint32_t> picture(static_cast<size_t>(width) * height, Rgb(100, 100, 100));
        // Pairs are (x, y) and the picture is stored row by row: (2, 3) at width 10 is element 32.
        // The pixels must lie inside the picture, as nothing is clipped here.
        for (const auto& pixel : blue) picture[pixel.second * width + pixel.first] = kBlue;
        return picture;
    }

    // The border of the block x0 .. x1 - 1 by y0 .. y1 - 1.
    static std::set<std::pair<int, int>> Frame(int x0, int y0, int x1, int y1) {
        // x1 and y1 are exclusive. Frame(2, 3, 6, 8) covers columns 2 and 5 and rows 3 and 7, 14
        // pixels in all; corners that both loops reach are kept once by the set. The block needs
        // at least one row and one column, or y1 - 1 falls above y0.
        std::set<std::pair<int, int>> pixels;
        for (int x = x0; x < x1; ++x) {
            pixels.insert({x, y0});
            pixels.insert({x, y1 - 1});
        }
        for (int y = y0 + 1; y <= y1 - 1; ++y) {
            pixels.insert({x0, y});
            pixels.insert({x1 - 1, y});
        }
        return pixels;
    }

    Widget* pane = nullptr;
};

TEST_F(MainWindowPictureContract, DragOutlinesTheBlockAndReleaseRestores) {
    const auto image = GrayImage(10, 10, 100);
    ASSERT_TRUE(window->SetImage(pane, image.get()));
    // The end point (6, 8) itself stays outside the outline, as the far corner is exclusive.
    Drag(pane, 2, 3, 6, 8);
    // Columns 2 to 5 and rows 3 to 7.
    EXPECT_EQ(backend->PaintedPicture(window.get(), pane, 10, 10),
              GrayWith(10, 10, Frame(2, 3, 6, 8)));
    // The picture must be plain gray again, which shows that the outline was not left in what the
    // pane paints.
    Release(pane, 6, 8);
    EXPECT_EQ(backend->PaintedPicture(window.get(), pane, 10, 10), GrayWith(10, 10, {}));
}

// With start and end both in row 0, the lower edge y1 - 1 would be row -1. The upper edge alone
// remains, columns 2 to 5. Frame would produce that row -1 too, so the expected pixels are listed
// by hand.
TEST_F(MainWindowPictureContract, FlatSelectionAtTheTopDrawsNoRowAboveTheImage) {
    const auto image = GrayImage(10, 10, 100);
    ASSERT_TRUE(window->SetImage(pane, image.get()));
    Drag(pane, 2, 0, 6, 0);
    EXPECT_EQ(backend->PaintedPicture(window.get(), pane, 10, 10),
              GrayWith(10, 10, {{2, 0}, {3, 0}, {4, 0}, {5, 0}}));
}

TEST_F(MainWindowPictureContract, OutlineIsLimitedToASmallerLaterImage) {
    const auto image = GrayImage(10, 10, 100);
    ASSERT_TRUE(window->SetImage(pane, image.get()));
    Drag(pane, 2, 2, 8, 8);
    // The button is still down, so the selection from (2, 2) to (8, 8) is alive when the image
    // shrinks to 6 x 6 and now reaches beyond it.
    const auto smaller = GrayImage(6, 6, 100);
    ASSERT_TRUE(window->SetImage(pane, smaller.get()));
    Deliver();
    // x1 and y1 are limited to 5, so the outline frames the block 2..4 by 2..4.
    EXPECT_EQ(backend->PaintedPicture(window.get(), pane, 6, 6), GrayWith(6, 6, Frame(2, 2, 5, 5)));
}

// Every pixel of a colour picture of an odd and an even width (rows of 15 and 18 bytes in a
// 24-bit layout), through conversion, outline and restore.
class MainWindowWidthContract : public MainWindowPictureContract,
                                public testing::WithParamInterface<int> {};

TEST_P(MainWindowWidthContract, EveryPixelIsShownAsItIs) {
    const int width = GetParam();
    const int height = 9;
    CPixelImage image(width, height, ImageType::RGB24);
    // The step 7 is odd, so values repeat after 256 bytes at the earliest, and the image has 135
    // or 162. With all bytes different, a swapped channel or a shifted row changes the picture.
    // The first pixel is 1, 8, 15.
    for (int i = 0; i < width * height * 3; ++i) {
        image.pixels[i] = static_cast<unsigned char>(7 * i + 1);
    }
    std::vector<uint32_t> clean;
    for (int i = 0; i < width * height; ++i) {
        // Three bytes per pixel in the order red, green, blue, with no padding between rows, so
        // the pixel number alone gives the address.
        const unsigned char* p = image.pixels + 3 * i;
        clean.push_back(Rgb(p[0], p[1], p[2]));
    }
    ASSERT_TRUE(window->SetImage(pane, &image));
    Deliver();
    EXPECT_EQ(backend->PaintedPicture(window.get(), pane, width, height), clean);
    // Leaves a margin around the outline. At width 5 the drag ends at (4, 8), which puts the
    // outline on columns 1 and 3 and rows 2 and 7; at width 6 the right column is 4.
    Drag(pane, 1, 2, width - 1, height - 1);
    std::vector<uint32_t> outlined = clean;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Worked out here without Frame: the row test takes the corners, so the column test
            // can start at row 3.
            const bool row = (y == 2 || y == height - 2) && x >= 1 && x <= width - 2;
            const bool column = (x == 1 || x == width - 2) && y >= 3 && y <= height - 2;
            if (row || column) outlined[y * width + x] = kBlue;
        }
    }
    EXPECT_EQ(backend->PaintedPicture(window.get(), pane, width, height), outlined);
    Release(pane, width - 1, height - 1);
    // Equal to the picture before the drag, so the pixels under the outline and beside it must
    // come back exactly.
    EXPECT_EQ(backend->PaintedPicture(window.get(), pane, width, height), clean);
}

// The odd width gives rows of 15 bytes, which a layout with rows aligned to 4 bytes has to pad to
// 16; 18 bytes become 20.
INSTANTIATE_TEST_SUITE_P(Widths, MainWindowWidthContract, testing::Values(5, 6),
                         [](const testing::TestParamInfo<int>& row) {
                             return "Width" + std::to_string(row.param);
                         });

// Closing the first of two main windows hides it; closing the second posts the quit request.
// A window closed twice counts once; deleting a closed window lowers both counters.
TEST(MainWindowLifetimeContract, ClosingTheFirstOfTwoHidesItAndTheSecondQuits) {
    CContractBackendInterface* backend = ContractBackend();
    Deliver();
    // The counters belong to the whole process, so the test compares with their values at the
    // start and does not expect zero.
    const int open = backend->OpenWindowCount();
    const int closed = backend->ClosedWindowCount();
    std::unique_ptr<CMainWindowInterface> first(backend->NewWindow(100, 50));
    std::unique_ptr<CMainWindowInterface> second(backend->NewWindow(100, 50));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(backend->OpenWindowCount(), open + 2);
    first->ShowWidget(nullptr);
    second->ShowWidget(nullptr);
    EXPECT_FALSE(Deliver());

    // Both requests are made before anything is delivered. The second must neither raise the
    // closed counter again nor count as the close of the other window.
    backend->RequestClose(first.get());
    backend->RequestClose(first.get());
    EXPECT_FALSE(Deliver());
    EXPECT_FALSE(backend->IsShown(first.get()));
    EXPECT_EQ(backend->ClosedWindowCount(), closed + 1);

    backend->RequestClose(second.get());
    // A single pump, not Deliver: the quit request must be reported by the very call that delivers
    // the close.
    EXPECT_TRUE(PumpAll());
    // Unlike the first window, the last one stays visible after its close; the quit request takes
    // the place of hiding it.
    EXPECT_TRUE(backend->IsShown(second.get()));
    EXPECT_EQ(backend->ClosedWindowCount(), closed + 2);

    // Deleting a closed window takes it out of both counters. Counted from the start values, open
    // and closed go from 2 and 2 to 1 and 1, and then to 0 and 0.
    first.reset();
    EXPECT_EQ(backend->OpenWindowCount(), open + 1);
    EXPECT_EQ(backend->ClosedWindowCount(), closed + 1);
    second.reset();
    EXPECT_EQ(backend->OpenWindowCount(), open);
    EXPECT_EQ(backend->ClosedWindowCount(), closed);
    // Clears what the closing and deleting left in the queue before the next test uses the shared
    // handler.
    Deliver();
}

}  // namespace
