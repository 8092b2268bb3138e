#include "gui/win32/Win32ApplicationHandler.h"

#include <algorithm>
#include <vector>

#include <windows.h>
// commctrl.h needs the types of windows.h.
#include <commctrl.h>

CWin32ApplicationHandler::CWin32ApplicationHandler() { InitCommonControls(); }

bool CWin32ApplicationHandler::PumpMessages() {
    for (int round = 0; round < kMaxPumpRounds; ++round) {
        // Windows painted in this round. The queue hands out WM_PAINT for a window as long as
        // its update region is not empty, and PM_REMOVE does not take it away; a paint asked
        // for again by what this round delivered (a slider position set from a callback)
        // starts the next round.
        std::vector<HWND> painted;
        for (;;) {
            MSG message;
            if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                return false;
            }
            if (message.message == WM_QUIT) {
                return true;
            }
            if (message.message == WM_PAINT) {
                if (std::find(painted.begin(), painted.end(), message.hwnd) != painted.end()) {
                    break;
                }
                painted.push_back(message.hwnd);
            }
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    return false;
}

void CWin32ApplicationHandler::Initialize() {}
