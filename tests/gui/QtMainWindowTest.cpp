// The Qt main window on the offscreen platform, beside the window contract that every backend
// meets (MainWindowContractTest.cpp): what only Qt shows (geometry, title and visibility, the
// pane under the pointer during a drag, characters of keys, focus, Qt's own controls and
// their signals, whole UTF-8 characters in a cut text) and the release of the widgets.

#include "GuiTestSupport.h"
#include "QtTestEvents.h"
#include "gui/GuiFactory.h"
#include "gui/qt6/QtImagePane.h"
#include "gui/qt6/QtMainWindow.h"
#include "image/PixelImage.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QString>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Events = std::vector<std::string>;

// Unchecked: valid only for widgets of the Qt backend, whose nativeWindow is a QWidget.
QWidget* Native(const Widget* widget) { return static_cast<QWidget*>(widget->nativeWindow); }

// A gray image of width x height, every pixel value.
std::unique_ptr<CPixelImage> GrayImage(int width, int height, unsigned char value) {
    auto image = std::make_unique<CPixelImage>(width, height, ImageType::Gray8);
    // Gray8 takes one byte per pixel; the cast comes first so that the product is computed in
    // size_t and not in int.
    std::memset(image->pixels, value, static_cast<size_t>(width) * height);
    return image;
}

// Gives each test a hidden 320 x 240 window whose events go to the receiver. Tests that depend on
// visibility or focus show the window themselves with ShowWidget(nullptr).
class QtMainWindowTest : public testing::Test {
protected:
    void SetUp() override {
        window.reset(new CQtMainWindow(0, 0, 320, 240, "Test Window"));
        window->SetEventReceiver(&receiver);
    }
    void TearDown() override {
        // The window goes first, and the pump then clears what is still queued, so that nothing
        // reaches the next test.
        window.reset();
        PumpAll();
    }

    // Declared before the window, which holds its address, so that it is destroyed after it.
    CRecordingReceiver receiver;
    std::unique_ptr<CQtMainWindow> window;
};

TEST_F(QtMainWindowTest, ChildOfAnotherWidgetSitsInsideIt) {
    Widget* pane = window->CreateImagePane(10, 10, 100, 100, nullptr);
    Widget* button = window->CreateButton(5, 5, 40, 20, "In", pane);
    ASSERT_NE(button, nullptr);
    // The Qt parent decides what a position is relative to: the button's (5, 5) counts from the
    // pane's corner and not from the window's.
    EXPECT_EQ(Native(button)->parentWidget(), Native(pane));
    EXPECT_EQ(Native(pane)->parentWidget(), window->TopLevelWindow());
    EXPECT_EQ(Native(pane)->geometry(), QRect(10, 10, 100, 100));
}

TEST_F(QtMainWindowTest, WindowHasTheClientSizeAndTitleAndStartsHidden) {
    QWidget* top = window->TopLevelWindow();
    EXPECT_EQ(top->size(), QSize(320, 240));
    // Minimum and maximum both equal the size, which keeps the user from resizing the window.
    EXPECT_EQ(top->minimumSize(), QSize(320, 240));
    EXPECT_EQ(top->maximumSize(), QSize(320, 240));
    EXPECT_EQ(top->windowTitle(), QString("Test Window"));
    EXPECT_FALSE(top->isVisible());
    window->ShowWidget(nullptr);
    EXPECT_TRUE(top->isVisible());
    window->HideWidget(nullptr);
    EXPECT_FALSE(top->isVisible());
}

TEST_F(QtMainWindowTest, ShowAndHideWidget) {
    Widget* label = window->CreateLabel(0, 0, 50, 20, "Text", nullptr);
    // Qt calls a child visible only while its window is visible too, so the window has to be shown
    // before the label can be checked.
    window->ShowWidget(nullptr);
    EXPECT_TRUE(Native(label)->isVisible());
    window->HideWidget(label);
    EXPECT_FALSE(Native(label)->isVisible());
    window->ShowWidget(label);
    EXPECT_TRUE(Native(label)->isVisible());
}

TEST_F(QtMainWindowTest, MouseOnControlsAndTheWindowGivesNoPaneEvents) {
    Widget* label = window->CreateLabel(100, 100, 50, 20, "Text", nullptr);
    PostMouse(Native(label), QEvent::MouseButtonPress, Qt::LeftButton, {2, 2}, Qt::LeftButton);
    PostMouse(window->TopLevelWindow(), QEvent::MouseButtonPress, Qt::LeftButton, {2, 2},
              Qt::LeftButton);
    // The pump must come before the check: the presses are only queued until then, and the log
    // would be empty in any case.
    EXPECT_FALSE(PumpAll());
    EXPECT_TRUE(receiver.events.empty());
}

// A drag that starts in one window and ends over a pane of another is reported to the other
// window's receiver, with that pane's number and in its pixels.
TEST_F(QtMainWindowTest, DragEndsOverAPaneOfAnotherWindow) {
    Widget* pane = window->CreateImagePane(0, 0, 64, 64, nullptr);
    CQtMainWindow other(400, 0, 100, 100, "Other");
    CRecordingReceiver otherReceiver;
    other.SetEventReceiver(&otherReceiver);
    // The label takes number 0 in the other window, so its pane becomes w1 and cannot be mistaken
    // in the log for the pane w0 that got the press.
    other.CreateLabel(0, 70, 50, 20, "x", nullptr);
    Widget* otherPane = other.CreateImagePane(10, 0, 64, 64, nullptr);
    window->ShowWidget(nullptr);
    other.ShowWidget(nullptr);
    PostMouse(Native(pane), QEvent::MouseButtonPress, Qt::LeftButton, {10, 10}, Qt::LeftButton);
    // Points of the other pane, in pixels of the pane that got the press.
    auto over = [&](int x, int y) {
        // Going through screen coordinates gives the right offset wherever the two windows really
        // lie.
        return Native(pane)->mapFromGlobal(Native(otherPane)->mapToGlobal(QPoint(x, y)));
    };
    // Move and release are posted to the pane of the press, as Qt does during a drag; finding the
    // pane under the pointer is left to the window.
    PostMouse(Native(pane), QEvent::MouseMove, Qt::NoButton, over(5, 5), Qt::LeftButton);
    PostMouse(Native(pane), QEvent::MouseButtonRelease, Qt::LeftButton, over(10, 6), Qt::NoButton);
    EXPECT_FALSE(PumpAll());
    EXPECT_EQ(receiver.events, (Events{"MouseDown(w0,0,10,10)"}));
    EXPECT_EQ(otherPane->index, 1);
    EXPECT_EQ(otherReceiver.events, (Events{"MouseMove(w1,5,5)", "MouseUp(w1,0,10,6)"}));
}

TEST_F(QtMainWindowTest, LabelTextIsShownAsWritten) {
    Widget* label = window->CreateLabel(0, 0, 100, 20, "<b>5</b> matches", nullptr);
    auto* qtLabel = static_cast<QLabel*>(Native(label));
    // With Qt's default, AutoText, the tags would be taken for markup and the label would show a
    // bold 5.
    EXPECT_EQ(qtLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(qtLabel->text(), QString("<b>5</b> matches"));
    ASSERT_TRUE(window->SetText(label, "<i>x</i>"));
    // A new text must not bring the detection of markup back.
    EXPECT_EQ(qtLabel->textFormat(), Qt::PlainText);
}

// Gestures on panes as Qt's event queue delivers them: each row posts input events to the
// panes of a shown window and names the receiver log it must produce. Pane w0 lies at (0, 0)
// and pane w1 at (64, 0), both 64 x 64; w0 shows a 40 x 40 image when the row says so. A
// push button (w2) lies below them, so that a Tab that moved the focus would have somewhere
// to go. Steps other than input see the input before them delivered, and probes add lines to
// the log: "Selecting(w0,1)" while w0's selection is in progress, "Focus(w1)" for the pane
// with the focus.
struct GestureStep {
    enum class Action {
        Press,        // button down at (x, y) of the pane
        Release,      // button up
        Move,         // move with the left button held
        DoubleClick,  // Qt's double-click event, which a widget gets for a second press
        KeyPress,     // key with text to the pane
        KeyRelease,
        SmallImage,   // w0 is given a 15 x 15 image
        ReceiverOff,  // SetEventReceiver(null)
        ReceiverOn,
        ProbeSelecting,
        ProbeFocus,
    };
    // The only field without a default, so GestureStep{action} is a complete step. Fields that an
    // action does not use keep their defaults, and pane 0 is a valid index for program steps too.
    Action action;
    int pane = 0;
    int x = 0;
    int y = 0;
    Qt::MouseButton button = Qt::LeftButton;
    int key = 0;
    QString text = QString();
    bool autoRepeat = false;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

// Each row gets a window of its own from the fixture, so the log starts empty and no selection or
// focus carries over from another row.
struct GestureRow {
    const char* name;
    bool image;  // w0 shows a 40 x 40 image (the pane is 64 x 64)
    std::vector<GestureStep> steps;
    Events expected;
};

using Gesture = GestureStep::Action;

// Coordinates are pixels of the pane that gets the event, even where they lie outside it. Pane w1
// starts 64 pixels to the right of w0, so a move to (70, 5) of w0 is expected as
// "MouseMove(w1,6,5)", since 70 - 64 = 6. A y of 64 or more is below both panes and over the
// background.
GestureStep Mouse(Gesture action, int pane, int x, int y, Qt::MouseButton button = Qt::LeftButton) {
    GestureStep step{action};
    step.pane = pane;
    step.x = x;
    step.y = y;
    step.button = button;
    return step;
}
// The expected code is the key's text as one signed char: "a" gives 97, and the character 0xe9
// gives 233 - 256 = -23. Text that is empty, longer than one character or beyond one byte, such as
// 0x20ac, gives 0.
GestureStep Key(Gesture action, int pane, int key, const QString& text, bool autoRepeat = false,
                Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    GestureStep step{action};
    step.pane = pane;
    step.key = key;
    step.text = text;
    step.autoRepeat = autoRepeat;
    step.modifiers = modifiers;
    return step;
}
// A step of the program or a probe, which needs nothing but its action.
GestureStep Program(Gesture action) { return GestureStep{action}; }

// Has to stand above INSTANTIATE_TEST_SUITE_P, which copies the rows during static initialisation;
// within one file that runs from top to bottom. Input alone decides the log, except for the probe
// lines, which the test adds itself at the place where the probe stands in the steps.
const GestureRow kGestureRows[] = {
    // Buttons other than left, right and middle give no callback (the numbered ones are in
    // the window contract).
    {"OtherButtonsAreIgnored",
     false,
     {Mouse(Gesture::Press, 0, 1, 1, Qt::BackButton),
      Mouse(Gesture::Release, 0, 1, 1, Qt::BackButton)},
     {}},
    // Outside the pane and over no other pane: the window's background, beside the screen.
    {"OutsideEveryPaneIsDropped",
     false,
     {Mouse(Gesture::Press, 0, 10, 64), Mouse(Gesture::Move, 0, -1, 10),
      Mouse(Gesture::Release, 0, 10, 64)},
     {}},
    // Qt sends the events of a drag to the pane of the press; they belong to the pane under
    // the pointer.
    {"DragOntoTheOtherPane",
     true,
     {Mouse(Gesture::Press, 0, 10, 10), Mouse(Gesture::Move, 0, 70, 5),
      Mouse(Gesture::Release, 0, 75, 6), Program(Gesture::ProbeSelecting)},
     {"MouseDown(w0,0,10,10)", "MouseMove(w1,6,5)", "MouseUp(w1,0,11,6)", "Selecting(w0,1)"}},
    {"DoubleClickIsASecondPress",
     true,
     {Mouse(Gesture::Press, 0, 7, 8), Mouse(Gesture::Release, 0, 7, 8),
      Mouse(Gesture::DoubleClick, 0, 7, 8), Mouse(Gesture::Release, 0, 7, 8)},
     {"MouseDown(w0,0,7,8)", "PointClicked(w0,7,8)", "MouseUp(w0,0,7,8)", "MouseDown(w0,0,7,8)",
      "PointClicked(w0,7,8)", "MouseUp(w0,0,7,8)"}},
    {"KeysReportTheirCharacter",
     false,
     {Key(Gesture::KeyPress, 1, Qt::Key_A, "a"), Key(Gesture::KeyRelease, 1, Qt::Key_A, "a"),
      Key(Gesture::KeyPress, 0, Qt::Key_Eacute, QString(QChar(0xe9))),
      Key(Gesture::KeyPress, 0, Qt::Key_Shift, ""), Key(Gesture::KeyPress, 0, Qt::Key_A, "ab"),
      Key(Gesture::KeyPress, 0, Qt::Key_unknown, QString(QChar(0x20ac)))},
     {"KeyDown(w1,97)", "KeyUp(w1,97)", "KeyDown(w0,-23)", "KeyDown(w0,0)", "KeyDown(w0,0)",
      "KeyDown(w0,0)"}},
    {"HeldKeyRepeatsOnlyItsKeyDown",
     false,
     {Key(Gesture::KeyPress, 0, Qt::Key_A, "a"), Key(Gesture::KeyRelease, 0, Qt::Key_A, "a", true),
      Key(Gesture::KeyPress, 0, Qt::Key_A, "a", true), Key(Gesture::KeyRelease, 0, Qt::Key_A, "a")},
     {"KeyDown(w0,97)", "KeyDown(w0,97)", "KeyUp(w0,97)"}},
    // F10, Alt and keys with Alt held belong to the window system; Ctrl+Alt is AltGr.
    {"SystemKeysAreNotReported",
     false,
     {Key(Gesture::KeyPress, 0, Qt::Key_F10, ""), Key(Gesture::KeyRelease, 0, Qt::Key_F10, ""),
      Key(Gesture::KeyPress, 0, Qt::Key_Alt, "", false, Qt::AltModifier),
      Key(Gesture::KeyPress, 0, Qt::Key_A, "a", false, Qt::AltModifier),
      Key(Gesture::KeyRelease, 0, Qt::Key_A, "a", false, Qt::AltModifier),
      Key(Gesture::KeyRelease, 0, Qt::Key_Alt, ""),
      Key(Gesture::KeyPress, 0, Qt::Key_E, QString(QChar(0xe9)), false,
          Qt::AltModifier | Qt::ControlModifier),
      Key(Gesture::KeyPress, 0, Qt::Key_A, "A", false, Qt::ShiftModifier)},
     {"KeyDown(w0,-23)", "KeyDown(w0,65)"}},
    {"PressGivesThePaneTheFocus",
     false,
     {Mouse(Gesture::Press, 1, 1, 1, Qt::RightButton), Program(Gesture::ProbeFocus),
      Mouse(Gesture::Press, 0, 1, 1, Qt::MiddleButton), Program(Gesture::ProbeFocus)},
     {"MouseDown(w1,1,1,1)", "Focus(w1)", "MouseDown(w0,2,1,1)", "Focus(w0)"}},
    {"TabIsAKeyOfTheFocusedPane",
     false,
     {Mouse(Gesture::Press, 0, 1, 1, Qt::RightButton), Key(Gesture::KeyPress, 0, Qt::Key_Tab, "\t"),
      Key(Gesture::KeyPress, 0, Qt::Key_Backtab, ""), Program(Gesture::ProbeFocus)},
     {"MouseDown(w0,1,1,1)", "KeyDown(w0,9)", "KeyDown(w0,0)", "Focus(w0)"}},
    {"WithoutReceiverEventsAreDroppedButSelectionRuns",
     true,
     {Program(Gesture::ReceiverOff), Mouse(Gesture::Press, 0, 1, 2), Mouse(Gesture::Move, 0, 5, 6),
      Program(Gesture::ProbeSelecting), Program(Gesture::ReceiverOn),
      Mouse(Gesture::Release, 0, 5, 6)},
     {"Selecting(w0,1)", "RectangleSelected(w0,1,2,5,6)", "MouseUp(w0,0,5,6)"}},
    // Released over the window's background: no pane gets it, and the next press on the
    // pane cancels the selection.
    {"ReleaseOutsideThePaneKeepsTheSelection",
     true,
     {Mouse(Gesture::Press, 0, 10, 10), Mouse(Gesture::Move, 0, 12, 12),
      Mouse(Gesture::Release, 0, 12, 66), Program(Gesture::ProbeSelecting),
      Mouse(Gesture::Press, 0, 3, 3), Program(Gesture::ProbeSelecting)},
     {"MouseDown(w0,0,10,10)", "MouseMove(w0,12,12)", "Selecting(w0,1)", "MouseDown(w0,0,3,3)",
      "Selecting(w0,0)"}},
    {"SelectionUsesTheSizeOfTheLatestImage",
     true,
     {Mouse(Gesture::Press, 0, 10, 10), Program(Gesture::SmallImage),
      Mouse(Gesture::Move, 0, 20, 12), Mouse(Gesture::Move, 0, 14, 14),
      Mouse(Gesture::Release, 0, 14, 14)},
     {"MouseDown(w0,0,10,10)", "MouseMove(w0,20,12)", "MouseMove(w0,14,14)",
      "RectangleSelected(w0,10,10,14,14)", "MouseUp(w0,0,14,14)"}},
};

// Takes window and receiver from the plain fixture and adds only the row as its parameter.
class QtMainWindowGestureTest : public QtMainWindowTest,
                                public testing::WithParamInterface<GestureRow> {};

// Plays the steps of one row on a fresh window and compares the whole log, so a missing, extra or
// misplaced event fails the row.
TEST_P(QtMainWindowGestureTest, ReceiverGetsTheRowsLog) {
    // Numbers follow the order of creation, and a braced list is evaluated from left to right, so
    // these are w0 and w1 and the button after them is w2.
    Widget* panes[2] = {window->CreateImagePane(0, 0, 64, 64, nullptr),
                        window->CreateImagePane(64, 0, 64, 64, nullptr)};
    window->CreateButton(0, 70, 50, 20, "Go", nullptr);
    const auto image = GrayImage(40, 40, 100);
    // At 15 x 15 the point (20, 12), which lies inside the first image, is outside this one, while
    // (14, 14) is its last pixel. The row can thus tell which size the selection goes by.
    const auto smallImage = GrayImage(15, 15, 50);
    if (GetParam().image) {
        ASSERT_TRUE(window->SetImage(panes[0], image.get()));
    }
    window->ShowWidget(nullptr);
    // Lets the events of showing the window pass before the first step is posted.
    PumpAll();
    for (const GestureStep& step : GetParam().steps) {
        QWidget* target = Native(panes[step.pane]);
        const QPoint at(step.x, step.y);
        // Input steps are only posted and leave by continue, so several in a row wait in the queue
        // together, as quick input does. The other steps break out to the pump below.
        switch (step.action) {
            case Gesture::Press:
                // The last argument is the set of buttons held after the event: the pressed one
                // here, none after a release.
                PostMouse(target, QEvent::MouseButtonPress, step.button, at, step.button);
                continue;
            case Gesture::Release:
                PostMouse(target, QEvent::MouseButtonRelease, step.button, at, Qt::NoButton);
                continue;
            case Gesture::Move:
                PostMouse(target, QEvent::MouseMove, Qt::NoButton, at, Qt::LeftButton);
                continue;
            case Gesture::DoubleClick:
                // Posted events do not pass through Qt's own detection of double clicks, so two
                // posted presses would stay two presses; the double click has to be posted as
                // such.
                PostMouse(target, QEvent::MouseButtonDblClick, step.button, at, step.button);
                continue;
            case Gesture::KeyPress:
            case Gesture::KeyRelease:
                PostKey(target,
                        step.action == Gesture::KeyPress ? QEvent::KeyPress : QEvent::KeyRelease,
                        step.key, step.text, step.autoRepeat, step.modifiers);
                continue;
            default:
                break;
        }
        // Delivers the input posted so far, so that a new image, a changed receiver or a probe
        // takes effect exactly at its place in the row.
        EXPECT_FALSE(PumpAll());
        switch (step.action) {
            case Gesture::SmallImage:
                ASSERT_TRUE(window->SetImage(panes[0], smallImage.get()));
                break;
            case Gesture::ReceiverOff:
                window->SetEventReceiver(nullptr);
                break;
            case Gesture::ReceiverOn:
                window->SetEventReceiver(&receiver);
                break;
            case Gesture::ProbeSelecting:
                // Asks the pane itself and writes into the log directly, which also works while
                // the window has no receiver.
                receiver.events.push_back(std::string("Selecting(w0,") +
                                          (window->ImagePane(panes[0])->Selecting() ? "1" : "0") +
                                          ")");
                break;
            case Gesture::ProbeFocus: {
                // The window's own focusWidget names the child that has its focus even if the
                // window is not the active one, which the application-wide focus would depend on.
                QWidget* focus = window->TopLevelWindow()->focusWidget();
                receiver.events.push_back(focus == Native(panes[0])   ? "Focus(w0)"
                                          : focus == Native(panes[1]) ? "Focus(w1)"
                                                                      : "Focus(other)");
                break;
            }
            default:
                break;
        }
    }
    // Delivers the input behind the last program step or probe; without it, rows that end with
    // input would lack their last events.
    EXPECT_FALSE(PumpAll());
    EXPECT_EQ(receiver.events, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, QtMainWindowGestureTest, testing::ValuesIn(kGestureRows),
                         [](const testing::TestParamInfo<GestureRow>& row) {
                             // The row's name becomes part of the test's name, so it must be
                             // unique and made of letters, digits and underscores.
                             return std::string(row.param.name);
                         });

TEST_F(QtMainWindowTest, ButtonClickIsReported) {
    Widget* button = window->CreateButton(0, 0, 60, 30, "Push", nullptr);
    window->ShowWidget(nullptr);
    // QTest delivers press and release at once, so the log is complete without a pump.
    QTest::mouseClick(Native(button), Qt::LeftButton);
    EXPECT_EQ(receiver.events, (Events{"ButtonPushed(w0)"}));
}

TEST_F(QtMainWindowTest, CheckBoxClickReportsTheNewState) {
    Widget* box = window->CreateCheckBox(0, 0, 100, 20, "RANSAC", true, nullptr);
    window->ShowWidget(nullptr);
    // Near the left edge and at half the height, where the box itself is drawn; the widget's
    // centre, the default, may lie beyond the text and then does nothing.
    QTest::mouseClick(Native(box), Qt::LeftButton, {}, QPoint(5, 10));
    QTest::mouseClick(Native(box), Qt::LeftButton, {}, QPoint(5, 10));
    EXPECT_EQ(receiver.events, (Events{"ValueChanged(w0,0)", "ValueChanged(w0,1)"}));
    EXPECT_TRUE(window->SetValue(box, 0));
    // A state set by the program is not reported, so the log keeps its two entries.
    EXPECT_EQ(receiver.events.size(), 2u);
}

TEST_F(QtMainWindowTest, TextFieldReportsMinusOneOnEveryChange) {
    Widget* field = window->CreateTextEdit(0, 0, 100, 20, "", nullptr);
    window->ShowWidget(nullptr);
    QTest::keyClicks(Native(field), "ab");
    EXPECT_TRUE(window->SetText(field, "xyz"));
    // Two typed characters give one report each and SetText gives the third: a text set by the
    // program is reported, unlike the value of a check box.
    EXPECT_EQ(receiver.events,
              (Events{"ValueChanged(w0,-1)", "ValueChanged(w0,-1)", "ValueChanged(w0,-1)"}));
    char text[16];
    ASSERT_TRUE(window->GetText(field, text, sizeof(text)));
    EXPECT_STREQ(text, "xyz");
}

TEST_F(QtMainWindowTest, ComboBoxReportsTheUsersSelection) {
    const char* texts[] = {"one", "two", "three"};
    Widget* box = window->CreateComboBox(0, 0, 100, 20, 3, texts, 0, nullptr);
    window->ShowWidget(nullptr);
    // The key moves the selection from entry 0 to entry 1, as a user would.
    QTest::keyClick(Native(box), Qt::Key_Down);
    EXPECT_EQ(receiver.events, (Events{"ValueChanged(w0,1)"}));
    EXPECT_TRUE(window->SetValue(box, 2));
    // The program's own choice of entry 2 adds nothing to the log.
    EXPECT_EQ(receiver.events.size(), 1u);
}

TEST_F(QtMainWindowTest, SliderReportsItsPositionWhenItChanges) {
    Widget* slider = window->CreateSlider(0, 0, 200, 40, 0, 100, 5, 10, nullptr);
    window->ShowWidget(nullptr);
    QTest::keyClick(Native(slider), Qt::Key_PageUp);
    // Page Up moves the slider by one page to 15, and this is reported during the key event
    // itself, with no pump in between.
    EXPECT_EQ(receiver.events, (Events{"ValueChanged(w0,15)"}));
    // A position set by the program is reported during the next pump, not inside SetValue.
    EXPECT_TRUE(window->SetValue(slider, 42));
    EXPECT_EQ(receiver.events.size(), 1u);
    PumpAll();
    EXPECT_EQ(receiver.events, (Events{"ValueChanged(w0,15)", "ValueChanged(w0,42)"}));
}

TEST_F(QtMainWindowTest, TruncatedTextKeepsWholeCharacters) {
    // "Äpfel" in UTF-8: the first character takes two bytes.
    Widget* label = window->CreateLabel(0, 0, 100, 20, "\xc3\x84pfel", nullptr);
    char text[8];
    // Size 2 leaves one byte beside the terminating null. The first character needs two, so it is
    // dropped whole and the text is empty, yet the call succeeds.
    ASSERT_TRUE(window->GetText(label, text, 2));
    EXPECT_STREQ(text, "");
    // Two bytes and the null fit exactly.
    ASSERT_TRUE(window->GetText(label, text, 3));
    EXPECT_STREQ(text, "\xc3\x84");
    ASSERT_TRUE(window->GetText(label, text, 4));
    EXPECT_STREQ(text, "\xc3\x84p");
    // The whole text takes 2 + 4 = 6 bytes and the null a seventh, so 8 cut nothing off.
    ASSERT_TRUE(window->GetText(label, text, 8));
    EXPECT_STREQ(text, "\xc3\x84pfel");
}

// Relies on a platform without OpenGL, as the offscreen one is expected to be here; where a
// context can be made, the pane would be created and the test would fail.
TEST_F(QtMainWindowTest, GLPaneWithoutOpenGLShowsItsMessageAndReturnsNull) {
    CMessageRecorder recorder;
    EXPECT_EQ(window->CreateGLPane(0, 0, 64, 64, nullptr), nullptr);
    // Must hold before the checks below index the first message.
    ASSERT_EQ(CMessageRecorder::Messages().size(), 1u);
    EXPECT_EQ(CMessageRecorder::Messages()[0].text, "ERROR: couldn't allocate HGLRC");
    EXPECT_EQ(CMessageRecorder::Messages()[0].caption, "ERROR");
    EXPECT_EQ(CMessageRecorder::Messages()[0].icon, MessageBoxIcon::Warning);
    // The failed pane used up no number, so the next widget is still the window's first.
    EXPECT_EQ(window->CreateButton(0, 0, 10, 10, "x", nullptr)->index, 0);
}

TEST_F(QtMainWindowTest, SliderIsHorizontalWithItsTicksShown) {
    Widget* slider = window->CreateSlider(10, 35, 200, 40, 0, 100, 5, 10, nullptr);
    auto* qtSlider = static_cast<QSlider*>(Native(slider));
    // A plain QSlider is vertical and has no ticks, so both properties show that CreateSlider set
    // them.
    EXPECT_NE(qtSlider->tickPosition(), QSlider::NoTicks);
    EXPECT_EQ(qtSlider->orientation(), Qt::Horizontal);
}

TEST_F(QtMainWindowTest, ModifierKeysAreNoneWithoutInput) {
    EXPECT_EQ(window->GetModifierKeys(), 0);
}

TEST_F(QtMainWindowTest, DestructionDeletesEveryWidgetAndTheWindow) {
    // A QPointer turns null when its object is destroyed, which lets the test look at the widgets
    // after the window is gone.
    QPointer<QWidget> pane = Native(window->CreateImagePane(0, 0, 10, 10, nullptr));
    QPointer<QWidget> label = Native(window->CreateLabel(0, 0, 10, 10, "x", nullptr));
    QPointer<QWidget> top = window->TopLevelWindow();
    // Compared as a difference, so the check does not depend on how many windows are open.
    const int open = CQtMainWindow::OpenWindowCount();
    window.reset();
    // No pump runs after the reset, so the widgets must be deleted at once and not by a deferred
    // event.
    EXPECT_TRUE(pane.isNull());
    EXPECT_TRUE(label.isNull());
    EXPECT_TRUE(top.isNull());
    EXPECT_EQ(CQtMainWindow::OpenWindowCount(), open - 1);
}

}  // namespace
