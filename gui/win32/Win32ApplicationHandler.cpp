/*
 * Drains the thread's message queue without waiting, so a caller's loop keeps running while no
 * input arrives.
 */
#include "gui/win32/Win32ApplicationHandler.h"

#include <windows.h>
// commctrl.h needs the types of windows.h.
#include <commctrl.h>

CWin32ApplicationHandler::CWin32ApplicationHandler() { InitCommonControls(); }

bool CWin32ApplicationHandler::PumpMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        // WM_QUIT belongs to no window, so DispatchMessageA could not deliver it to a window
        // procedure.
        if (message.message == WM_QUIT) {
            return true;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return false;
}

void CWin32ApplicationHandler::Initialize() {}
