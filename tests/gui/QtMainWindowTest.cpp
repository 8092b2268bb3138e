#include "GuiTestSupport.h"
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
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Events = std::vector<std::string>;

QWidget* Native(const Widget* widget) { return static_cast<QWidget*>(widget->nativeWindow); }

// A gray image of width x height, every pixel value.
std::unique_ptr<CPixelImage> GrayImage(int width, int height, unsigned char value) {
    auto image = std::make_unique<CPixelImage>(width, height, ImageType::Gray8);
    std::memset(image->pixels, value, static_cast<size_t>(width) * height);
    return image;
}

class QtMainWindowTest : public testing::Test {
protected:
    void SetUp() override {
        window.reset(new CQtMainWindow(0, 0, 320, 240, "Test Window"));
        window->SetEventReceiver(&receiver);
    }
    void TearDown() override {
        window.reset();
        PumpAll();
    }

    // An image pane at (0, 0) of 64 x 64 showing a 40 x 40 gray image.
    Widget* PaneWithImage() {
        Widget* pane = window->CreateImagePane(0, 0, 64, 64, nullptr);
        image = GrayImage(40, 40, 100);
        EXPECT_TRUE(window->SetImage(pane, image.get()));
        return pane;
    }

    void Press(Widget* pane, int x, int y, Qt::MouseButton button = Qt::LeftButton) {
        PostMouse(Native(pane), QEvent::MouseButtonPress, button, {x, y}, button);
    }
    void Release(Widget* pane, int x, int y, Qt::MouseButton button = Qt::LeftButton) {
        PostMouse(Native(pane), QEvent::MouseButtonRelease, button, {x, y}, Qt::NoButton);
    }
    void Move(Widget* pane, int x, int y) {
        PostMouse(Native(pane), QEvent::MouseMove, Qt::NoButton, {x, y}, Qt::LeftButton);
    }

    CRecordingReceiver receiver;
    std::unique_ptr<CQtMainWindow> window;
    std::unique_ptr<CPixelImage> image;
};

TEST_F(QtMainWindowTest, FirstControlGetsIndexZeroAndIdOne) {
    Widget* button = window->CreateButton(0, 0, 50, 20, "Go", nullptr);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->kind, WidgetKind::Button);
    EXPECT_EQ(button->index, 0);
    EXPECT_EQ(window->FindControl(1), button);
    EXPECT_EQ(Native(button)->property("controlId").toInt(), 1);
    EXPECT_EQ(window->FindControl(0), nullptr);
    EXPECT_EQ(window->FindControl(2), nullptr);
}

TEST_F(QtMainWindowTest, PanesCountInTheListButHaveNoControlId) {
    Widget* left = window->CreateImagePane(0, 100, 10, 10, nullptr);
    Widget* right = window->CreateImagePane(10, 100, 10, 10, nullptr);
    Widget* label = window->CreateLabel(0, 0, 50, 20, "Text", nullptr);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(left->index, 0);
    EXPECT_EQ(right->index, 1);
    EXPECT_EQ(label->index, 2);
    EXPECT_EQ(window->FindControl(3), label);
    EXPECT_EQ(Native(label)->property("controlId").toInt(), 3);
    EXPECT_EQ(window->FindControl(1), nullptr);
    EXPECT_FALSE(Native(left)->property("controlId").isValid());
}

TEST_F(QtMainWindowTest, ChildOfAnotherWidgetSitsInsideIt) {
    Widget* pane = window->CreateImagePane(10, 10, 100, 100, nullptr);
    Widget* button = window->CreateButton(5, 5, 40, 20, "In", pane);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(Native(button)->parentWidget(), Native(pane));
    EXPECT_EQ(Native(pane)->parentWidget(), window->TopLevelWindow());
    EXPECT_EQ(Native(pane)->geometry(), QRect(10, 10, 100, 100));
}

TEST_F(QtMainWindowTest, WindowHasTheClientSizeAndTitleAndStartsHidden) {
    QWidget* top = window->TopLevelWindow();
    EXPECT_EQ(top->size(), QSize(320, 240));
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
    window->ShowWidget(nullptr);
    EXPECT_TRUE(Native(label)->isVisible());
    window->HideWidget(label);
    EXPECT_FALSE(Native(label)->isVisible());
    window->ShowWidget(label);
    EXPECT_TRUE(Native(label)->isVisible());
}

TEST_F(QtMainWindowTest, PaneMouseEventsReachTheReceiverWithButtonNumbers) {
    Widget* pane = window->CreateImagePane(0, 0, 64, 64, nullptr);
    Press(pane, 3, 4, Qt::RightButton);
    Release(pane, 3, 4, Qt::RightButton);
    Press(pane, 5, 6, Qt::MiddleButton);
    Release(pane, 5, 6, Qt::MiddleButton);
    Move(pane, 7, 8);
    Press(pane, 9, 10);
    Release(pane, 11, 12);
    EXPECT_FALSE(PumpAll());
    EXPECT_EQ(receiver.events,
              (Events{"MouseDown(w0,1,3,4)", "MouseUp(w0,1,3,4)", "MouseDown(w0,2,5,6)",
                      "MouseUp(w0,2,5,6)", "MouseMove(w0,7,8)", "MouseDown(w0,0,9,10)",
                      "MouseUp(w0,0,11,12)"}));
}

TEST_F(QtMainWindowTest, MouseEventsOutsideThePaneAreDropped) {
    Widget* pane = window->CreateImagePane(0, 0, 64, 64, nullptr);
    Press(pane, 64, 10);
    Move(pane, -1, 10);
    Release(pane, 10, 64);
    EXPECT_FALSE(PumpAll());
    EXPECT_TRUE(receiver.events.empty());
}

TEST_F(QtMainWindowTest, MouseOnControlsAndTheWindowGivesNoPaneEvents) {
    Widget* label = window->CreateLabel(100, 100, 50, 20, "Text", nullptr);
    PostMouse(Native(label), QEvent::MouseButtonPress, Qt::LeftButton, {2, 2}, Qt::LeftButton);
    PostMouse(window->TopLevelWindow(), QEvent::MouseButtonPress, Qt::LeftButton, {2, 2},
              Qt::LeftButton);
    EXPECT_FALSE(PumpAll());
    EXPECT_TRUE(receiver.events.empty());
}

TEST_F(QtMainWindowTest, KeysReportTheirCharacter) {
    Widget* first = window->CreateImagePane(0, 0, 64, 64, nullptr);
    Widget* second = window->CreateImagePane(64, 0, 64, 64, nullptr);
    PostKey(Native(second), QEvent::KeyPress, Qt::Key_A, "a");
    PostKey(Native(second), QEvent::KeyRelease, Qt::Key_A, "a");
    PostKey(Native(first), QEvent::KeyPress, Qt::Key_Eacute, QString(QChar(0xe9)));
    PostKey(Native(first), QEvent::KeyPress, Qt::Key_Shift, "");
    PostKey(Native(first), QEvent::KeyPress, Qt::Key_A, "ab");
    PostKey(Native(first), QEvent::KeyPress, Qt::Key_unknown, QString(QChar(0x20ac)));
    EXPECT_FALSE(PumpAll());
    EXPECT_EQ(receiver.events, (Events{"KeyDown(w1,97)", "KeyUp(w1,97)", "KeyDown(w0,-23)",
                                       "KeyDown(w0,0)", "KeyDown(w0,0)", "KeyDown(w0,0)"}));
}

TEST_F(QtMainWindowTest, HeldKeyRepeatsOnlyItsKeyDown) {
    Widget* pane = window->CreateImagePane(0, 0, 64, 64, nullptr);
    PostKey(Native(pane), QEvent::KeyPress, Qt::Key_A, "a");
    PostKey(Native(pane), QEvent::KeyRelease, Qt::Key_A, "a", true);
    PostKey(Native(pane), QEvent::KeyPress, Qt::Key_A, "a", true);
    PostKey(Native(pane), QEvent::KeyRelease, Qt::Key_A, "a");
    EXPECT_FALSE(PumpAll());
    EXPECT_EQ(receiver.events, (Events{"KeyDown(w0,97)", "KeyDown(w0,97)", "KeyUp(w0,97)"}));
}

TEST_F(QtMainWindowTest, TabIsAKeyOfTheFocusedPane) {
    Widget* first = window->CreateImagePane(0, 0, 64, 64, nullptr);
    Widget* second = window->CreateImagePane(64, 0, 64, 64, nullptr);
    window->CreateButton(0, 70, 50, 20, "Go", nullptr);
    window->ShowWidget(nullptr);
    Native(first)->setFocus();
    PostKey(Native(first), QEvent::KeyPress, Qt::Key_Tab, "\t");
    PostKey(Native(first), QEvent::KeyPress, Qt::Key_Backtab, "");
    EXPECT_FALSE(PumpAll());
    EXPECT_EQ(receiver.events, (Events{"KeyDown(w0,9)", "KeyDown(w0,0)"}));
    EXPECT_EQ(window->TopLevelWindow()->focusWidget(), Native(first));
    EXPECT_NE(second, nullptr);
}

TEST_F(QtMainWindowTest, LabelTextIsShownAsWritten) {
    Widget* label = window->CreateLabel(0, 0, 100, 20, "<b>5</b> matches", nullptr);
    auto* qtLabel = static_cast<QLabel*>(Native(label));
    EXPECT_EQ(qtLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(qtLabel->text(), QString("<b>5</b> matches"));
    ASSERT_TRUE(window->SetText(label, "<i>x</i>"));
    EXPECT_EQ(qtLabel->textFormat(), Qt::PlainText);
}

TEST_F(QtMainWindowTest, PressGivesThePaneTheFocus) {
    Widget* first = window->CreateImagePane(0, 0, 64, 64, nullptr);
    Widget* second = window->CreateImagePane(64, 0, 64, 64, nullptr);
    window->ShowWidget(nullptr);
    Press(second, 1, 1, Qt::RightButton);
    PumpAll();
    EXPECT_EQ(window->TopLevelWindow()->focusWidget(), Native(second));
    Press(first, 1, 1, Qt::MiddleButton);
    PumpAll();
    EXPECT_EQ(window->TopLevelWindow()->focusWidget(), Native(first));
}

TEST_F(QtMainWindowTest, EventsWithoutReceiverAreDroppedButSelectionRuns) {
    Widget* pane = PaneWithImage();
    window->SetEventReceiver(nullptr);
    Press(pane, 1, 2);
    Move(pane, 5, 6);
    EXPECT_FALSE(PumpAll());
    EXPECT_TRUE(window->ImagePane(pane)->Selecting());
    window->SetEventReceiver(&receiver);
    EXPECT_FALSE(PumpAll());
    EXPECT_TRUE(receiver.events.empty());
    Release(pane, 5, 6);
    PumpAll();
    EXPECT_EQ(receiver.events, (Events{"RectangleSelected(w0,1,2,5,6)", "MouseUp(w0,0,5,6)"}));
}

TEST_F(QtMainWindowTest, DragReportsTheOrderedRectangle) {
    Widget* pane = PaneWithImage();
    Press(pane, 10, 20);
    Move(pane, 5, 30);
    Release(pane, 5, 30);
    PumpAll();
    EXPECT_EQ(receiver.events, (Events{"MouseDown(w0,0,10,20)", "MouseMove(w0,5,30)",
                                       "RectangleSelected(w0,5,20,10,30)", "MouseUp(w0,0,5,30)"}));
    EXPECT_FALSE(window->ImagePane(pane)->Selecting());
}

TEST_F(QtMainWindowTest, ClickReportsThePoint) {
    Widget* pane = PaneWithImage();
    Press(pane, 7, 8);
    Release(pane, 7, 8);
    PumpAll();
    EXPECT_EQ(receiver.events,
              (Events{"MouseDown(w0,0,7,8)", "PointClicked(w0,7,8)", "MouseUp(w0,0,7,8)"}));
}

TEST_F(QtMainWindowTest, PressOutsideTheImageStartsNoSelection) {
    Widget* pane = PaneWithImage();
    Press(pane, 45, 5);  // the image is 40 wide, the pane 64
    Move(pane, 10, 10);
    Release(pane, 10, 10);
    PumpAll();
    EXPECT_EQ(receiver.events,
              (Events{"MouseDown(w0,0,45,5)", "MouseMove(w0,10,10)", "MouseUp(w0,0,10,10)"}));
}

TEST_F(QtMainWindowTest, PaneWithoutImageStartsNoSelection) {
    Widget* pane = window->CreateImagePane(0, 0, 64, 64, nullptr);
    Press(pane, 1, 1);
    PumpAll();
    EXPECT_FALSE(window->ImagePane(pane)->Selecting());
    EXPECT_EQ(receiver.events, (Events{"MouseDown(w0,0,1,1)"}));
}

TEST_F(QtMainWindowTest, SecondPressCancelsTheSelection) {
    Widget* pane = PaneWithImage();
    Press(pane, 1, 1);
    Move(pane, 3, 3);
    Press(pane, 5, 5);
    PumpAll();
    EXPECT_FALSE(window->ImagePane(pane)->Selecting());
    Release(pane, 5, 5);
    PumpAll();
    EXPECT_EQ(receiver.events, (Events{"MouseDown(w0,0,1,1)", "MouseMove(w0,3,3)",
                                       "MouseDown(w0,0,5,5)", "MouseUp(w0,0,5,5)"}));
}

TEST_F(QtMainWindowTest, ReleaseOutsideTheImageReportsTheLastPointInside) {
    Widget* pane = PaneWithImage();
    Press(pane, 10, 10);
    Move(pane, 20, 25);
    Move(pane, 50, 25);  // beyond the image's width, inside the pane
    Release(pane, 50, 25);
    PumpAll();
    EXPECT_EQ(receiver.events,
              (Events{"MouseDown(w0,0,10,10)", "MouseMove(w0,20,25)", "MouseMove(w0,50,25)",
                      "RectangleSelected(w0,10,10,20,25)", "MouseUp(w0,0,50,25)"}));
}

TEST_F(QtMainWindowTest, ReleaseOutsideThePaneKeepsTheSelection) {
    Widget* pane = PaneWithImage();
    Press(pane, 10, 10);
    Move(pane, 12, 12);
    Release(pane, 70, 12);  // over another window
    PumpAll();
    EXPECT_TRUE(window->ImagePane(pane)->Selecting());
    Press(pane, 3, 3);  // cancels
    PumpAll();
    EXPECT_FALSE(window->ImagePane(pane)->Selecting());
    EXPECT_EQ(receiver.events,
              (Events{"MouseDown(w0,0,10,10)", "MouseMove(w0,12,12)", "MouseDown(w0,0,3,3)"}));
}

TEST_F(QtMainWindowTest, SelectionUsesTheSizeOfTheLatestImage) {
    Widget* pane = PaneWithImage();
    Press(pane, 10, 10);
    PumpAll();
    auto small = GrayImage(15, 15, 50);
    ASSERT_TRUE(window->SetImage(pane, small.get()));
    Move(pane, 20, 12);  // inside the old image, outside the new one
    Move(pane, 14, 14);
    Release(pane, 14, 14);
    PumpAll();
    EXPECT_EQ(receiver.events,
              (Events{"MouseDown(w0,0,10,10)", "MouseMove(w0,20,12)", "MouseMove(w0,14,14)",
                      "RectangleSelected(w0,10,10,14,14)", "MouseUp(w0,0,14,14)"}));
}

TEST_F(QtMainWindowTest, ButtonClickIsReported) {
    Widget* button = window->CreateButton(0, 0, 60, 30, "Push", nullptr);
    window->ShowWidget(nullptr);
    QTest::mouseClick(Native(button), Qt::LeftButton);
    EXPECT_EQ(receiver.events, (Events{"ButtonPushed(w0)"}));
}

TEST_F(QtMainWindowTest, CheckBoxClickReportsTheNewState) {
    Widget* box = window->CreateCheckBox(0, 0, 100, 20, "RANSAC", true, nullptr);
    window->ShowWidget(nullptr);
    QTest::mouseClick(Native(box), Qt::LeftButton, {}, QPoint(5, 10));
    QTest::mouseClick(Native(box), Qt::LeftButton, {}, QPoint(5, 10));
    EXPECT_EQ(receiver.events, (Events{"ValueChanged(w0,0)", "ValueChanged(w0,1)"}));
    EXPECT_TRUE(window->SetValue(box, 0));
    EXPECT_EQ(receiver.events.size(), 2u);
}

TEST_F(QtMainWindowTest, TextFieldReportsMinusOneOnEveryChange) {
    Widget* field = window->CreateTextEdit(0, 0, 100, 20, "", nullptr);
    window->ShowWidget(nullptr);
    QTest::keyClicks(Native(field), "ab");
    EXPECT_TRUE(window->SetText(field, "xyz"));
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
    QTest::keyClick(Native(box), Qt::Key_Down);
    EXPECT_EQ(receiver.events, (Events{"ValueChanged(w0,1)"}));
    EXPECT_TRUE(window->SetValue(box, 2));
    EXPECT_EQ(receiver.events.size(), 1u);
}

TEST_F(QtMainWindowTest, SliderReportsItsPositionWhenItChanges) {
    Widget* slider = window->CreateSlider(0, 0, 200, 40, 0, 100, 5, 10, nullptr);
    window->ShowWidget(nullptr);
    QTest::keyClick(Native(slider), Qt::Key_PageUp);
    EXPECT_EQ(receiver.events, (Events{"ValueChanged(w0,15)"}));
    // A position set by the program is reported during the next pump, not inside SetValue.
    EXPECT_TRUE(window->SetValue(slider, 42));
    EXPECT_EQ(receiver.events.size(), 1u);
    PumpAll();
    EXPECT_EQ(receiver.events, (Events{"ValueChanged(w0,15)", "ValueChanged(w0,42)"}));
}

TEST_F(QtMainWindowTest, SliderHasRangeTicksPageStepAndPosition) {
    Widget* slider = window->CreateSlider(10, 35, 200, 40, 0, 100, 5, 10, nullptr);
    auto* qtSlider = static_cast<QSlider*>(Native(slider));
    EXPECT_EQ(qtSlider->minimum(), 0);
    EXPECT_EQ(qtSlider->maximum(), 100);
    EXPECT_EQ(qtSlider->tickInterval(), 5);
    EXPECT_EQ(qtSlider->pageStep(), 5);
    EXPECT_NE(qtSlider->tickPosition(), QSlider::NoTicks);
    EXPECT_EQ(qtSlider->orientation(), Qt::Horizontal);
    int value = -7;
    ASSERT_TRUE(window->GetValue(slider, &value));
    EXPECT_EQ(value, 10);
    ASSERT_TRUE(window->SetValue(slider, 30));
    ASSERT_TRUE(window->GetValue(slider, &value));
    EXPECT_EQ(value, 30);
}

TEST_F(QtMainWindowTest, CheckBoxAndComboBoxValues) {
    Widget* box = window->CreateCheckBox(0, 0, 100, 20, "RANSAC", true, nullptr);
    const char* texts[] = {"one", "two", "three"};
    Widget* combo = window->CreateComboBox(0, 30, 100, 20, 3, texts, 1, nullptr);
    int value = -7;
    ASSERT_TRUE(window->GetValue(box, &value));
    EXPECT_EQ(value, 1);
    ASSERT_TRUE(window->SetValue(box, 0));
    ASSERT_TRUE(window->GetValue(box, &value));
    EXPECT_EQ(value, 0);
    ASSERT_TRUE(window->SetValue(box, 5));
    ASSERT_TRUE(window->GetValue(box, &value));
    EXPECT_EQ(value, 1);
    ASSERT_TRUE(window->GetValue(combo, &value));
    EXPECT_EQ(value, 1);
    EXPECT_EQ(static_cast<QComboBox*>(Native(combo))->currentText(), QString("two"));
    ASSERT_TRUE(window->SetValue(combo, 2));
    ASSERT_TRUE(window->GetValue(combo, &value));
    EXPECT_EQ(value, 2);
    ASSERT_TRUE(window->SetValue(combo, -1));
    ASSERT_TRUE(window->GetValue(combo, &value));
    EXPECT_EQ(value, -1);
}

TEST_F(QtMainWindowTest, TextIsTruncatedToTheBuffer) {
    Widget* label = window->CreateLabel(0, 0, 100, 20, "Quality threshold", nullptr);
    char text[8];
    std::memset(text, 'x', sizeof(text));
    ASSERT_TRUE(window->GetText(label, text, 8));
    EXPECT_STREQ(text, "Quality");
    ASSERT_TRUE(window->GetText(label, text, 1));
    EXPECT_STREQ(text, "");
    EXPECT_FALSE(window->GetText(label, text, 0));
    EXPECT_FALSE(window->GetText(label, nullptr, 8));
}

TEST_F(QtMainWindowTest, TruncatedTextKeepsWholeCharacters) {
    // "Äpfel" in UTF-8: the first character takes two bytes.
    Widget* label = window->CreateLabel(0, 0, 100, 20, "\xc3\x84pfel", nullptr);
    char text[8];
    ASSERT_TRUE(window->GetText(label, text, 2));
    EXPECT_STREQ(text, "");
    ASSERT_TRUE(window->GetText(label, text, 3));
    EXPECT_STREQ(text, "\xc3\x84");
    ASSERT_TRUE(window->GetText(label, text, 4));
    EXPECT_STREQ(text, "\xc3\x84p");
    ASSERT_TRUE(window->GetText(label, text, 8));
    EXPECT_STREQ(text, "\xc3\x84pfel");
}

// Which operations serve which kinds.
struct KindCase {
    const char* name;
    WidgetKind kind;
    bool hasText;
    bool hasValue;
};

class QtMainWindowKindTest : public QtMainWindowTest, public testing::WithParamInterface<KindCase> {
protected:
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
                break;
        }
        return nullptr;
    }
};

TEST_P(QtMainWindowKindTest, OperationsServeOnlyTheirKinds) {
    Widget* widget = Create(GetParam().kind);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->kind, GetParam().kind);
    char text[16] = "untouched";
    EXPECT_EQ(window->SetText(widget, "new"), GetParam().hasText);
    EXPECT_EQ(window->GetText(widget, text, sizeof(text)), GetParam().hasText);
    EXPECT_STREQ(text, GetParam().hasText ? "new" : "untouched");
    int value = -7;
    EXPECT_EQ(window->SetValue(widget, 1), GetParam().hasValue);
    EXPECT_EQ(window->GetValue(widget, &value), GetParam().hasValue);
    EXPECT_EQ(value, GetParam().hasValue ? 1 : -7);
    auto gray = GrayImage(2, 2, 9);
    EXPECT_EQ(window->SetImage(widget, gray.get()), GetParam().kind == WidgetKind::ImagePane);
    EXPECT_FALSE(window->SwapGLBuffers(widget));
    EXPECT_FALSE(window->MakeGLCurrent(widget));
}

INSTANTIATE_TEST_SUITE_P(Kinds, QtMainWindowKindTest,
                         testing::Values(KindCase{"ImagePane", WidgetKind::ImagePane, false, false},
                                         KindCase{"Button", WidgetKind::Button, true, false},
                                         KindCase{"Label", WidgetKind::Label, true, false},
                                         KindCase{"CheckBox", WidgetKind::CheckBox, true, true},
                                         KindCase{"TextEdit", WidgetKind::TextEdit, true, false},
                                         KindCase{"Slider", WidgetKind::Slider, false, true},
                                         KindCase{"ComboBox", WidgetKind::ComboBox, false, true}),
                         [](const testing::TestParamInfo<KindCase>& row) {
                             return std::string(row.param.name);
                         });

TEST_F(QtMainWindowTest, NullAndForeignWidgetsAreRejected) {
    CQtMainWindow other(0, 0, 100, 100, "Other");
    Widget* foreign = other.CreateCheckBox(0, 0, 10, 10, "x", true, nullptr);
    Widget* own = window->CreateCheckBox(0, 0, 10, 10, "y", true, nullptr);
    ASSERT_NE(own, nullptr);
    int value = -7;
    EXPECT_FALSE(window->GetValue(foreign, &value));
    EXPECT_FALSE(window->GetValue(nullptr, &value));
    EXPECT_FALSE(window->GetValue(own, nullptr));
    EXPECT_FALSE(window->SetValue(foreign, 0));
    EXPECT_FALSE(window->SetText(nullptr, "a"));
    EXPECT_FALSE(window->SetImage(nullptr, nullptr));
    EXPECT_EQ(value, -7);
    other.SetValue(foreign, 0);
    ASSERT_TRUE(other.GetValue(foreign, &value));
    EXPECT_EQ(value, 0);
}

TEST_F(QtMainWindowTest, CreationWithAForeignParentFailsWithItsMessage) {
    CMessageRecorder recorder;
    CQtMainWindow other(0, 0, 100, 100, "Other");
    Widget* foreign = other.CreateImagePane(0, 0, 10, 10, nullptr);
    EXPECT_EQ(window->CreateButton(0, 0, 10, 10, "x", foreign), nullptr);
    EXPECT_EQ(window->CreateLabel(0, 0, 10, 10, "x", foreign), nullptr);
    EXPECT_EQ(window->CreateCheckBox(0, 0, 10, 10, "x", true, foreign), nullptr);
    EXPECT_EQ(window->CreateTextEdit(0, 0, 10, 10, "x", foreign), nullptr);
    EXPECT_EQ(window->CreateImagePane(0, 0, 10, 10, foreign), nullptr);
    ASSERT_EQ(CMessageRecorder::Messages().size(), 5u);
    const char* expected[] = {"Couldn't create button.", "Couldn't create label.",
                              "Couldn't create check box.", "Couldn't create text edit.",
                              "Couldn't create image window."};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(CMessageRecorder::Messages()[i].text, expected[i]);
        EXPECT_EQ(CMessageRecorder::Messages()[i].caption, "ERROR");
        EXPECT_EQ(CMessageRecorder::Messages()[i].icon, MessageBoxIcon::Warning);
    }
    // The failures leave the list alone: the next control is still the first.
    EXPECT_EQ(window->CreateLabel(0, 0, 10, 10, "ok", nullptr)->index, 0);
}

TEST_F(QtMainWindowTest, GLPaneWithoutOpenGLShowsItsMessageAndReturnsNull) {
    CMessageRecorder recorder;
    EXPECT_EQ(window->CreateGLPane(0, 0, 64, 64, nullptr), nullptr);
    ASSERT_EQ(CMessageRecorder::Messages().size(), 1u);
    EXPECT_EQ(CMessageRecorder::Messages()[0].text, "ERROR: couldn't allocate HGLRC");
    EXPECT_EQ(CMessageRecorder::Messages()[0].caption, "ERROR");
    EXPECT_EQ(CMessageRecorder::Messages()[0].icon, MessageBoxIcon::Warning);
    EXPECT_EQ(window->CreateButton(0, 0, 10, 10, "x", nullptr)->index, 0);
}

TEST_F(QtMainWindowTest, ModifierKeysAreNoneWithoutInput) {
    EXPECT_EQ(window->GetModifierKeys(), 0);
}

TEST_F(QtMainWindowTest, DestructionDeletesEveryWidgetAndTheWindow) {
    QPointer<QWidget> pane = Native(window->CreateImagePane(0, 0, 10, 10, nullptr));
    QPointer<QWidget> label = Native(window->CreateLabel(0, 0, 10, 10, "x", nullptr));
    QPointer<QWidget> top = window->TopLevelWindow();
    const int open = CQtMainWindow::OpenWindowCount();
    window.reset();
    EXPECT_TRUE(pane.isNull());
    EXPECT_TRUE(label.isNull());
    EXPECT_TRUE(top.isNull());
    EXPECT_EQ(CQtMainWindow::OpenWindowCount(), open - 1);
}

}  // namespace
