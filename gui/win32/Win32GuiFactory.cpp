// The factories of the Win32 backend.

#include "diagnostics/Diagnostics.h"
#include "gui/GuiFactory.h"
#include "gui/win32/Win32ApplicationHandler.h"
#include "gui/win32/Win32MainWindow.h"

#include <new>

#include <windows.h>

namespace {

// Whether this session can create windows at all: a hidden top-level window of a system class
// is made and destroyed again. Where no window system stands behind the Win32 calls (under
// Wine without an X display, every CreateWindowEx fails), a program would otherwise run its
// loop with no window that a user could ever close.
bool WindowCanBeCreated() {
    HWND probe = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    if (probe == nullptr) {
        return false;
    }
    DestroyWindow(probe);
    return true;
}

}  // namespace

CApplicationHandlerInterface* CreateApplicationHandler() {
    if (!WindowCanBeCreated()) {
        Diagnostics::Print(
            "error: no window system, a window cannot be created, for CreateApplicationHandler\n");
        return nullptr;
    }
    return new (std::nothrow) CWin32ApplicationHandler();
}

CMainWindowInterface* CreateMainWindow(int x, int y, int width, int height, const char* title) {
    auto* window =
        new (std::nothrow) CWin32MainWindow(x, y, width, height, title != nullptr ? title : "");
    // A window whose creation failed has shown its message box; without a native window
    // nobody could close it, so the caller gets none.
    if (window != nullptr && window->WindowHandle() == nullptr) {
        delete window;
        return nullptr;
    }
    return window;
}
