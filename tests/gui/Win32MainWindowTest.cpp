// The Win32 main window with real windows (under Wine on an X server): control ids, the
// controls' values, the slider's custom-draw reports, messages posted to the windows and
// their routing, close and quit, the image pane's bitmap section and the OpenGL pane.

#include "GuiTestSupport.h"
#include "gui/win32/Win32MainWindow.h"
#include "gui/win32/Win32Widgets.h"
#include "image/PixelImage.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <GL/gl.h>
#include <commctrl.h>
#include <gtest/gtest.h>
#include <windows.h>

namespace {

HWND Handle(const Widget* widget) { return static_cast<HWND>(widget->nativeWindow); }

LPARAM Point(int x, int y) { return MAKELPARAM(x, y); }

// Real input of the routing tests may leave the pointer anywhere: it is put far from the
// windows of these tests, which then see only the messages posted to them.
void MovePointerAway() {
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
}

// Pumps until a call finds the queue empty without quitting; the results of all calls or'ed.
bool PumpUntilIdle() {
    bool quit = false;
    for (int i = 0; i < 10; ++i) quit = PumpAll() || quit;
    return quit;
}

class Win32MainWindowTest : public testing::Test {
protected:
    void SetUp() override {
        MovePointerAway();
        window = std::make_unique<CWin32MainWindow>(0, 0, 200, 100, "Test");
        ASSERT_NE(window->WindowHandle(), nullptr);
        window->SetEventReceiver(&receiver);
    }
    void TearDown() override {
        window.reset();
        PumpUntilIdle();
    }

    // The receiver outlives the window.
    CRecordingReceiver receiver;
    std::unique_ptr<CWin32MainWindow> window;
};

TEST_F(Win32MainWindowTest, ControlIdsFollowTheListPositionAndPanesHaveNone) {
    Widget* first = window->CreateButton(0, 0, 40, 20, "b", nullptr);
    Widget* pane0 = window->CreateImagePane(0, 30, 10, 10, nullptr);
    Widget* pane1 = window->CreateImagePane(20, 30, 10, 10, nullptr);
    Widget* label = window->CreateLabel(40, 30, 40, 20, "a & b", nullptr);
    ASSERT_TRUE(first && pane0 && pane1 && label);
    EXPECT_EQ(first->index, 0);
    EXPECT_EQ(GetDlgCtrlID(Handle(first)), 1);
    EXPECT_EQ(label->index, 3);
    EXPECT_EQ(GetDlgCtrlID(Handle(label)), 4);
    EXPECT_EQ(GetDlgCtrlID(Handle(pane0)), 0);
    EXPECT_EQ(window->WidgetById(4), label);
    EXPECT_EQ(window->WidgetById(5), nullptr);
    char text[16];
    ASSERT_TRUE(window->GetText(label, text, sizeof(text)));
    EXPECT_STREQ(text, "a & b");
    EXPECT_NE(GetWindowLongA(Handle(label), GWL_STYLE) & SS_NOPREFIX, 0);
    EXPECT_EQ(GetParent(Handle(pane0)), window->WindowHandle());
}

TEST_F(Win32MainWindowTest, ControlsHoldTheirValuesAndRefuseOtherKinds) {
    Widget* slider = window->CreateSlider(0, 0, 150, 30, 0, 100, 5, 10, nullptr);
    Widget* box = window->CreateCheckBox(0, 40, 80, 20, "RANSAC", true, nullptr);
    const char* const texts[] = {"one", "two", "three"};
    Widget* combo = window->CreateComboBox(100, 40, 60, 20, 3, texts, 1, nullptr);
    Widget* label = window->CreateLabel(0, 70, 40, 20, "x", nullptr);
    ASSERT_TRUE(slider && box && combo && label);
    int value = -7;
    EXPECT_TRUE(window->GetValue(slider, &value));
    EXPECT_EQ(value, 10);
    EXPECT_EQ(SendMessageA(Handle(slider), TBM_GETRANGEMIN, 0, 0), 0);
    EXPECT_EQ(SendMessageA(Handle(slider), TBM_GETRANGEMAX, 0, 0), 100);
    EXPECT_EQ(SendMessageA(Handle(slider), TBM_GETPAGESIZE, 0, 0), 5);
    EXPECT_TRUE(window->GetValue(box, &value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(window->SetValue(box, 0));
    EXPECT_TRUE(window->GetValue(box, &value));
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(window->GetValue(combo, &value));
    EXPECT_EQ(value, 1);

    char text[8];
    EXPECT_FALSE(window->GetText(slider, text, sizeof(text)));
    EXPECT_FALSE(window->GetText(combo, text, sizeof(text)));
    EXPECT_FALSE(window->SetText(slider, "x"));
    value = -7;
    EXPECT_FALSE(window->GetValue(label, &value));
    EXPECT_EQ(value, -7);
    EXPECT_FALSE(window->SetValue(label, 1));
    EXPECT_FALSE(window->SetImage(label, nullptr));
    EXPECT_FALSE(window->SwapGLBuffers(label));
    EXPECT_FALSE(window->MakeGLCurrent(label));
}

TEST_F(Win32MainWindowTest, SliderReportsOnEveryRepaintAndAfterSetValue) {
    Widget* slider = window->CreateSlider(0, 0, 150, 30, 0, 100, 5, 10, nullptr);
    ASSERT_NE(slider, nullptr);
    window->ShowWidget(nullptr);
    PumpUntilIdle();
    ASSERT_FALSE(receiver.events.empty());
    for (const std::string& line : receiver.events) EXPECT_EQ(line, "ValueChanged(w0,10)");

    // A repaint without any change reports the same position again.
    receiver.events.clear();
    InvalidateRect(Handle(slider), nullptr, FALSE);
    PumpUntilIdle();
    EXPECT_EQ(receiver.events, std::vector<std::string>{"ValueChanged(w0,10)"});

    receiver.events.clear();
    ASSERT_TRUE(window->SetValue(slider, 40));
    EXPECT_TRUE(receiver.events.empty());
    PumpUntilIdle();
    EXPECT_EQ(receiver.events, std::vector<std::string>{"ValueChanged(w0,40)"});
}

TEST_F(Win32MainWindowTest, CommandsReachTheReceiverByControlId) {
    Widget* button = window->CreateButton(0, 0, 40, 20, "Go", nullptr);
    Widget* box = window->CreateCheckBox(50, 0, 60, 20, "Tick", false, nullptr);
    Widget* field = window->CreateTextEdit(0, 30, 80, 20, "", nullptr);
    ASSERT_TRUE(button && box && field);
    HWND main = window->WindowHandle();
    PostMessageA(main, WM_COMMAND, MAKEWPARAM(1, BN_CLICKED),
                 reinterpret_cast<LPARAM>(Handle(button)));
    window->SetValue(box, 1);
    PostMessageA(main, WM_COMMAND, MAKEWPARAM(2, BN_CLICKED),
                 reinterpret_cast<LPARAM>(Handle(box)));
    // Ids 0 and above the widget count are passed on without a callback.
    PostMessageA(main, WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), 0);
    PostMessageA(main, WM_COMMAND, MAKEWPARAM(9, BN_CLICKED), 0);
    PumpUntilIdle();
    // Setting the text of a field is a change like typing: reported with -1.
    ASSERT_TRUE(window->SetText(field, "abc"));
    EXPECT_EQ(receiver.events, (std::vector<std::string>{"ButtonPushed(w0)", "ValueChanged(w1,1)",
                                                         "ValueChanged(w2,-1)"}));
}

TEST_F(Win32MainWindowTest, QuitComesAfterTheMessagesPostedAroundIt) {
    Widget* button = window->CreateButton(0, 0, 40, 20, "Go", nullptr);
    ASSERT_NE(button, nullptr);
    HWND main = window->WindowHandle();
    PumpUntilIdle();
    receiver.events.clear();
    PostMessageA(main, WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), 0);
    PostQuitMessage(0);
    PostMessageA(main, WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), 0);
    EXPECT_TRUE(PumpAll());
    EXPECT_EQ(receiver.events, (std::vector<std::string>{"ButtonPushed(w0)", "ButtonPushed(w0)"}));
    EXPECT_FALSE(PumpAll());
    EXPECT_FALSE(PumpAll());
}

TEST_F(Win32MainWindowTest, MouseAndKeysOfPanesOnlyAndTheSelectionIsReported) {
    Widget* pane = window->CreateImagePane(0, 0, 60, 60, nullptr);
    Widget* button = window->CreateButton(100, 0, 40, 20, "Go", nullptr);
    ASSERT_TRUE(pane && button);
    CPixelImage image(40, 40, ImageType::Gray8);
    std::memset(image.pixels, 128, 40 * 40);
    ASSERT_TRUE(window->SetImage(pane, &image));
    window->ShowWidget(nullptr);
    PumpUntilIdle();
    receiver.events.clear();
    HWND h = Handle(pane);
    // Press at (10, 20), move to (5, 30), release; the same pixel; then a press outside the
    // image (no selection), a right click, keys, and input to windows that are no panes.
    PostMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, Point(10, 20));
    PostMessageA(h, WM_MOUSEMOVE, MK_LBUTTON, Point(5, 30));
    PostMessageA(h, WM_LBUTTONUP, 0, Point(5, 30));
    PostMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, Point(7, 7));
    PostMessageA(h, WM_LBUTTONUP, 0, Point(7, 7));
    PostMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, Point(50, 50));
    PostMessageA(h, WM_LBUTTONUP, 0, Point(50, 50));
    PostMessageA(h, WM_RBUTTONDOWN, MK_RBUTTON, Point(-3, 2));
    PostMessageA(h, WM_RBUTTONUP, 0, Point(-3, 2));
    PostMessageA(h, WM_KEYDOWN, 'A', 1);
    PostMessageA(h, WM_KEYUP, 'A', 1);
    PostMessageA(window->WindowHandle(), WM_LBUTTONDOWN, MK_LBUTTON, Point(150, 50));
    PostMessageA(window->WindowHandle(), WM_KEYDOWN, 'A', 1);
    PostMessageA(Handle(button), WM_MOUSEMOVE, 0, Point(1, 1));
    PumpUntilIdle();
    EXPECT_EQ(receiver.events,
              (std::vector<std::string>{
                  "MouseDown(w0,0,10,20)", "MouseMove(w0,5,30)", "RectangleSelected(w0,5,20,10,30)",
                  "MouseUp(w0,0,5,30)", "MouseDown(w0,0,7,7)", "PointClicked(w0,7,7)",
                  "MouseUp(w0,0,7,7)", "MouseDown(w0,0,50,50)", "MouseUp(w0,0,50,50)",
                  "MouseDown(w0,1,-3,2)", "MouseUp(w0,1,-3,2)", "KeyDown(w0,97)", "KeyUp(w0,97)"}));
    EXPECT_EQ(GetFocus(), h);
}

TEST_F(Win32MainWindowTest, SectionIsReusedForTheSameSizeAndOutlinedDuringASelection) {
    Widget* widget = window->CreateImagePane(0, 0, 60, 60, nullptr);
    ASSERT_NE(widget, nullptr);
    ImagePaneWidget* pane = window->ImagePane(widget);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->section, nullptr);
    CPixelImage red(2, 2, ImageType::RGB24);
    std::memset(red.pixels, 0, 12);
    red.pixels[0] = 255;
    ASSERT_TRUE(window->SetImage(widget, &red));
    ASSERT_NE(pane->sectionPixels, nullptr);
    // The top-left pixel starts the last row (stride 8) as blue, green, red.
    EXPECT_EQ(pane->sectionPixels[8], 0);
    EXPECT_EQ(pane->sectionPixels[9], 0);
    EXPECT_EQ(pane->sectionPixels[10], 255);
    HBITMAP first = pane->section;
    ASSERT_TRUE(window->SetImage(widget, &red));
    EXPECT_EQ(pane->section, first);

    CPixelImage gray(5, 4, ImageType::Gray8);
    std::memset(gray.pixels, 100, 20);
    ASSERT_TRUE(window->SetImage(widget, &gray));
    EXPECT_EQ(pane->imageWidth, 5);
    EXPECT_EQ(pane->imageHeight, 4);
    BITMAP bitmap;
    ASSERT_EQ(GetObjectA(pane->section, sizeof(bitmap), &bitmap), static_cast<int>(sizeof(bitmap)));
    EXPECT_EQ(bitmap.bmWidthBytes, 16);
    EXPECT_EQ(bitmap.bmBitsPixel, 24);

    window->ShowWidget(nullptr);
    PumpUntilIdle();
    HWND h = Handle(widget);
    const size_t size = Win32Pixels::Stride(5) * 4;
    PostMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, Point(1, 0));
    PostMessageA(h, WM_MOUSEMOVE, MK_LBUTTON, Point(4, 3));
    PumpUntilIdle();
    // Painted with the outline of columns 1 to 3 and rows 0 to 2 (the bottom-right corner
    // is limited to the image); the saved copy stays clean.
    std::vector<unsigned char> expected(pane->savedCopy, pane->savedCopy + size);
    Win32Pixels::DrawSelectionOutline(expected.data(), 5, 4, 1, 0, 4, 3);
    EXPECT_NE(std::memcmp(expected.data(), pane->savedCopy, size), 0);
    EXPECT_EQ(std::memcmp(pane->sectionPixels, expected.data(), size), 0);
    PostMessageA(h, WM_LBUTTONUP, 0, Point(4, 3));
    PumpUntilIdle();
    EXPECT_EQ(std::memcmp(pane->sectionPixels, pane->savedCopy, size), 0);
    EXPECT_EQ(receiver.events.back(), "MouseUp(w0,0,4,3)");
}

TEST_F(Win32MainWindowTest, GLPaneRendersIntoItsOwnContext) {
    Widget* image = window->CreateImagePane(0, 0, 10, 10, nullptr);
    Widget* pane = window->CreateGLPane(20, 0, 16, 16, nullptr);
    ASSERT_TRUE(image && pane);
    EXPECT_FALSE(window->SwapGLBuffers(image));
    EXPECT_FALSE(window->MakeGLCurrent(image));
    window->ShowWidget(nullptr);
    PumpUntilIdle();
    ASSERT_TRUE(window->MakeGLCurrent(pane));
    GLPaneWidget* record = window->GLPane(pane);
    ASSERT_NE(record, nullptr);
    PIXELFORMATDESCRIPTOR format = {};
    DescribePixelFormat(record->windowContext, GetPixelFormat(record->windowContext),
                        sizeof(format), &format);
    EXPECT_NE(format.dwFlags & PFD_DOUBLEBUFFER, 0u);
    EXPECT_GE(format.cDepthBits, 24);
    // The screen of the X server shows OpenGL child windows black: the pixels are read back.
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    unsigned char pixel[4] = {};
    glReadPixels(8, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[1], 0);
    EXPECT_EQ(pixel[2], 0);
    EXPECT_TRUE(window->SwapGLBuffers(pane));
}

TEST(Win32MainWindowLifetime, ClosingTheFirstOfTwoHidesItAndTheSecondQuits) {
    MovePointerAway();
    PumpUntilIdle();
    auto first = std::make_unique<CWin32MainWindow>(0, 0, 100, 50, "First");
    auto second = std::make_unique<CWin32MainWindow>(120, 0, 100, 50, "Second");
    EXPECT_EQ(CWin32MainWindow::OpenWindowCount(), 2);
    first->ShowWidget(nullptr);
    second->ShowWidget(nullptr);
    EXPECT_FALSE(PumpUntilIdle());

    PostMessageA(first->WindowHandle(), WM_CLOSE, 0, 0);
    PostMessageA(first->WindowHandle(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(PumpUntilIdle());
    EXPECT_TRUE(first->Closed());
    EXPECT_FALSE(IsWindowVisible(first->WindowHandle()));
    EXPECT_TRUE(IsWindow(first->WindowHandle()));
    // A window closed twice counts once.
    EXPECT_EQ(CWin32MainWindow::ClosedWindowCount(), 1);

    PostMessageA(second->WindowHandle(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpAll());
    EXPECT_TRUE(IsWindowVisible(second->WindowHandle()));

    CMessageRecorder messages;
    first.reset();
    EXPECT_EQ(CWin32MainWindow::OpenWindowCount(), 1);
    EXPECT_EQ(CWin32MainWindow::ClosedWindowCount(), 1);
    WNDCLASSA windowClass;
    EXPECT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), "ImageWindow", &windowClass));
    second.reset();
    EXPECT_EQ(CWin32MainWindow::OpenWindowCount(), 0);
    EXPECT_EQ(CWin32MainWindow::ClosedWindowCount(), 0);
    EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), "MainWindow", &windowClass));
    EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), "ImageWindow", &windowClass));
    EXPECT_TRUE(CMessageRecorder::Messages().empty());
    PumpUntilIdle();
}

TEST(Win32MainWindowLifetime, ReleasingPanesAndControlsShowsNoShutdownMessage) {
    CMessageRecorder messages;
    {
        CWin32MainWindow window(0, 0, 100, 80, "Release");
        CPixelImage image(3, 3, ImageType::RGB24);
        std::memset(image.pixels, 7, 27);
        Widget* pane = window.CreateImagePane(0, 0, 10, 10, nullptr);
        ASSERT_TRUE(window.SetImage(pane, &image));
        ASSERT_NE(window.CreateGLPane(20, 0, 10, 10, nullptr), nullptr);
        ASSERT_NE(window.CreateLabel(40, 0, 30, 10, "x", pane), nullptr);
    }
    EXPECT_TRUE(CMessageRecorder::Messages().empty());
    PumpUntilIdle();
}

// Destroying a child window sends messages to it and to its parent, and their routing scans
// the widget list. The test program runs on a checking allocator (Win32CheckingAllocator.cpp),
// so a record released while it is still listed stops the program here.
TEST(Win32MainWindowLifetime, DestructionRoutesNoMessageThroughAReleasedRecord) {
    CMessageRecorder messages;
    {
        CWin32MainWindow window(0, 0, 200, 140, "Many widgets");
        // The demo's kinds and more: two panes, labels, sliders, a check box, and a label
        // inside a pane.
        Widget* pane = window.CreateImagePane(0, 60, 60, 60, nullptr);
        ASSERT_NE(window.CreateImagePane(60, 60, 60, 60, nullptr), nullptr);
        for (int i = 0; i < 3; ++i) {
            ASSERT_NE(window.CreateLabel(0, 20 * i, 60, 20, "label", nullptr), nullptr);
            ASSERT_NE(window.CreateSlider(60, 20 * i, 80, 20, 0, 100, 5, 10, nullptr), nullptr);
        }
        ASSERT_NE(window.CreateCheckBox(140, 0, 60, 20, "RANSAC", true, nullptr), nullptr);
        ASSERT_NE(window.CreateLabel(0, 0, 30, 10, "in", pane), nullptr);
        window.ShowWidget(nullptr);
        PumpUntilIdle();
    }
    EXPECT_TRUE(CMessageRecorder::Messages().empty());
    PumpUntilIdle();
}

TEST(Win32MainWindowLifetime, CreationFailuresShowTheirMessageAndReturnNull) {
    CWin32MainWindow window(0, 0, 100, 80, "Failures");
    CWin32MainWindow other(0, 0, 100, 80, "Other");
    Widget* foreign = other.CreateButton(0, 0, 10, 10, "f", nullptr);
    ASSERT_NE(foreign, nullptr);
    CMessageRecorder messages;
    EXPECT_EQ(window.CreateButton(0, 0, 10, 10, "b", foreign), nullptr);
    EXPECT_EQ(window.CreateImagePane(0, 0, 10, 10, foreign), nullptr);
    EXPECT_EQ(window.CreateLabel(0, 0, 10, 10, nullptr, nullptr), nullptr);
    ASSERT_EQ(CMessageRecorder::Messages().size(), 3u);
    EXPECT_EQ(CMessageRecorder::Messages()[0].text, "Couldn't create button.");
    EXPECT_EQ(CMessageRecorder::Messages()[1].text, "Couldn't create image window.");
    EXPECT_EQ(CMessageRecorder::Messages()[2].text, "Couldn't create label.");
    for (const CMessageRecorder::Message& message : CMessageRecorder::Messages()) {
        EXPECT_EQ(message.caption, "ERROR");
        EXPECT_EQ(message.icon, MessageBoxIcon::Warning);
    }
    // The ids of later controls are unaffected by the failures.
    Widget* button = window.CreateButton(0, 0, 10, 10, "b", nullptr);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(GetDlgCtrlID(Handle(button)), 1);
}

}  // namespace
