// The factories of the Win32 backend.

#include "gui/GuiFactory.h"
#include "gui/win32/Win32ApplicationHandler.h"
#include "gui/win32/Win32MainWindow.h"

#include <new>

CApplicationHandlerInterface* CreateApplicationHandler() {
    return new (std::nothrow) CWin32ApplicationHandler();
}

CMainWindowInterface* CreateMainWindow(int x, int y, int width, int height, const char* title) {
    return new (std::nothrow) CWin32MainWindow(x, y, width, height, title != nullptr ? title : "");
}
