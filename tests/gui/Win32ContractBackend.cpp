// The Win32 backend's side of the window contract: messages posted to the windows, the
// bitmap section read back as the picture a pane paints.

#include "MainWindowContract.h"
#include "gui/GuiFactory.h"
#include "gui/win32/Win32MainWindow.h"
#include "gui/win32/Win32Widgets.h"

#include <commctrl.h>
#include <windows.h>

namespace {

HWND Handle(const Widget* widget) { return static_cast<HWND>(widget->nativeWindow); }

CWin32MainWindow* Win32Window(CMainWindowInterface* window) {
    return static_cast<CWin32MainWindow*>(window);
}

class CWin32ContractBackend : public CContractBackendInterface {
public:
    CMainWindowInterface* NewWindow(int width, int height) override {
        // Real input of the routing tests may have left the pointer anywhere: it is put far
        // from the windows, which then see only the messages posted to them.
        SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
        return CreateMainWindow(0, 0, width, height, "Contract");
    }
    int ControlId(CMainWindowInterface* /*window*/, const Widget* widget) override {
        return GetDlgCtrlID(Handle(widget));
    }
    SliderSetup Slider(CMainWindowInterface* /*window*/, const Widget* slider) override {
        HWND h = Handle(slider);
        SliderSetup setup{};
        setup.minimum = static_cast<int>(SendMessageA(h, TBM_GETRANGEMIN, 0, 0));
        setup.maximum = static_cast<int>(SendMessageA(h, TBM_GETRANGEMAX, 0, 0));
        setup.pageStep = static_cast<int>(SendMessageA(h, TBM_GETPAGESIZE, 0, 0));
        // A trackbar tells the number of its ticks, the first and the last included.
        const int ticks = static_cast<int>(SendMessageA(h, TBM_GETNUMTICS, 0, 0));
        setup.tickInterval = ticks > 1 ? (setup.maximum - setup.minimum) / (ticks - 1) : 0;
        return setup;
    }
    bool HasOpenGL() override { return true; }
    void PostMouse(const Widget* pane, Mouse action, int button, int x, int y) override {
        static const UINT kDown[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
        static const UINT kUp[3] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
        static const WPARAM kHeld[3] = {MK_LBUTTON, MK_RBUTTON, MK_MBUTTON};
        const LPARAM point = MAKELPARAM(x, y);
        switch (action) {
            case Mouse::Press:
                PostMessageA(Handle(pane), kDown[button], kHeld[button], point);
                break;
            case Mouse::Release:
                PostMessageA(Handle(pane), kUp[button], 0, point);
                break;
            case Mouse::Move:
                PostMessageA(Handle(pane), WM_MOUSEMOVE, MK_LBUTTON, point);
                break;
        }
    }
    void PostKeyA(const Widget* pane, bool down) override {
        PostMessageA(Handle(pane), down ? WM_KEYDOWN : WM_KEYUP, 'A', 1);
    }
    std::vector<uint32_t> PaintedPicture(CMainWindowInterface* window, Widget* pane, int width,
                                         int height) override {
        const ImagePaneWidget* record = Win32Window(window)->ImagePane(pane);
        std::vector<uint32_t> picture;
        if (record == nullptr || record->sectionPixels == nullptr || record->imageWidth != width ||
            record->imageHeight != height) {
            return picture;
        }
        // A paint still due happens now; the section then holds what was painted.
        UpdateWindow(Handle(pane));
        GdiFlush();
        const size_t stride = Win32Pixels::Stride(width);
        for (int y = 0; y < height; ++y) {
            const unsigned char* row = record->sectionPixels + (height - 1 - y) * stride;
            for (int x = 0; x < width; ++x) {
                const unsigned char* pixel = row + 3 * x;
                picture.push_back((static_cast<uint32_t>(pixel[2]) << 16) |
                                  (static_cast<uint32_t>(pixel[1]) << 8) | pixel[0]);
            }
        }
        return picture;
    }
    void RequestClose(CMainWindowInterface* window) override {
        PostMessageA(Win32Window(window)->WindowHandle(), WM_CLOSE, 0, 0);
    }
    bool IsShown(CMainWindowInterface* window) override {
        return IsWindowVisible(Win32Window(window)->WindowHandle()) != FALSE;
    }
    int OpenWindowCount() override { return CWin32MainWindow::OpenWindowCount(); }
    int ClosedWindowCount() override { return CWin32MainWindow::ClosedWindowCount(); }
};

}  // namespace

CContractBackendInterface* ContractBackend() {
    static CWin32ContractBackend backend;
    return &backend;
}
