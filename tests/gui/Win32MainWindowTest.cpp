// The Win32 main window with real windows (under Wine on an X server), beside the window
// contract that every backend meets (MainWindowContractTest.cpp): what only Win32 messages
// show (control ids found back, the slider's custom-draw reports, commands, the quit
// message's place in the queue, signed coordinates), the image pane's bitmap section, the
// OpenGL pane, the window classes and the release of every widget.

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

// Ids and values as such are part of the window contract; here the Win32 side of them.
TEST_F(Win32MainWindowTest, ControlsAreFoundByIdAndLabelsShowAnAmpersand) {
    Widget* first = window->CreateButton(0, 0, 40, 20, "b", nullptr);
    Widget* pane = window->CreateImagePane(0, 30, 10, 10, nullptr);
    Widget* label = window->CreateLabel(40, 30, 40, 20, "a & b", nullptr);
    ASSERT_TRUE(first && pane && label);
    EXPECT_EQ(window->WidgetById(1), first);
    EXPECT_EQ(window->WidgetById(3), label);
    EXPECT_EQ(window->WidgetById(4), nullptr);
    EXPECT_NE(GetWindowLongA(Handle(label), GWL_STYLE) & SS_NOPREFIX, 0);
    EXPECT_EQ(GetParent(Handle(pane)), window->WindowHandle());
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

// The routing of pane input is part of the window contract; here what only messages show:
// coordinates are signed 16-bit values, input to windows that are no panes gives no
// callback, and a press gives the pane the focus.
TEST_F(Win32MainWindowTest, InputOutsidePanesIsNotReportedAndCoordinatesAreSigned) {
    Widget* pane = window->CreateImagePane(0, 0, 60, 60, nullptr);
    Widget* button = window->CreateButton(100, 0, 40, 20, "Go", nullptr);
    ASSERT_TRUE(pane && button);
    window->ShowWidget(nullptr);
    PumpUntilIdle();
    receiver.events.clear();
    HWND h = Handle(pane);
    PostMessageA(h, WM_RBUTTONDOWN, MK_RBUTTON, Point(-3, 2));
    PostMessageA(h, WM_RBUTTONUP, 0, Point(-3, 2));
    PostMessageA(window->WindowHandle(), WM_LBUTTONDOWN, MK_LBUTTON, Point(150, 50));
    PostMessageA(window->WindowHandle(), WM_KEYDOWN, 'A', 1);
    PostMessageA(Handle(button), WM_MOUSEMOVE, 0, Point(1, 1));
    PumpUntilIdle();
    EXPECT_EQ(receiver.events,
              (std::vector<std::string>{"MouseDown(w0,1,-3,2)", "MouseUp(w0,1,-3,2)"}));
    EXPECT_EQ(GetFocus(), h);
}

// What panes paint is part of the window contract; here the section behind it.
TEST_F(Win32MainWindowTest, SectionIsReusedForTheSameSizeAndRecreatedForAnother) {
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

// Close and quit are part of the window contract; here the window classes, which exist from
// the first main window to the last.
TEST(Win32MainWindowLifetime, WindowClassesLiveFromTheFirstWindowToTheLast) {
    MovePointerAway();
    PumpUntilIdle();
    auto first = std::make_unique<CWin32MainWindow>(0, 0, 100, 50, "First");
    auto second = std::make_unique<CWin32MainWindow>(120, 0, 100, 50, "Second");
    CMessageRecorder messages;
    WNDCLASSA windowClass;
    first.reset();
    EXPECT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), "MainWindow", &windowClass));
    EXPECT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), "ImageWindow", &windowClass));
    second.reset();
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

}  // namespace
