// The factories of the Qt backend.

#include "diagnostics/Diagnostics.h"
#include "gui/GuiFactory.h"
#include "gui/qt6/QtApplicationHandler.h"
#include "gui/qt6/QtDisplayCheck.h"
#include "gui/qt6/QtMainWindow.h"

#include <new>

// Creates the Qt application handler and then main windows, in that order: a second handler is
// refused while one exists, and a window is refused until one does.
CApplicationHandlerInterface* CreateApplicationHandler() {
    if (CQtApplicationHandler::Exists()) {
        Diagnostics::Print(
            "error: an application handler exists already for CreateApplicationHandler\n");
        return nullptr;
    }
    if (!QtDisplayCheck::WindowSystemReachable()) {
        // No message here, since the check has already printed its cause.
        return nullptr;
    }
    CApplicationHandlerInterface* handler = new (std::nothrow) CQtApplicationHandler();
    // Runs even when the allocation gave null, so a kept X connection never outlives this call.
    QtDisplayCheck::ReleaseCheckConnection();
    return handler;
}

CMainWindowInterface* CreateMainWindow(int x, int y, int width, int height, const char* title) {
    if (!CQtApplicationHandler::Exists()) {
        Diagnostics::Print("error: no application handler for CreateMainWindow\n");
        return nullptr;
    }
    // A null title becomes an empty one; the result is null when the window object cannot be
    // allocated.
    return new (std::nothrow) CQtMainWindow(x, y, width, height, title != nullptr ? title : "");
}
