// Real input for the routing table on Win32: SendInput, the way a mouse and a keyboard reach
// the system's input queue (under Wine: the X server's pointer is moved along).

#include "PaneRoutingTable.h"

#include <windows.h>

namespace {

// SendInput's absolute coordinates span the primary screen as 0 .. 65535.
constexpr LONG kAbsoluteRange = 65535;

class CWin32TestInput : public CTestInputInterface {
public:
    void MovePointer(const Widget* pane, int x, int y) override {
        POINT point = {x, y};
        ClientToScreen(static_cast<HWND>(pane->nativeWindow), &point);
        const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
        const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
        INPUT input = {};
        input.type = INPUT_MOUSE;
        // The centre of the target pixel, so that the rounding of the scaled value stays on it.
        input.mi.dx = static_cast<LONG>((2 * point.x + 1) * kAbsoluteRange / (2 * screenWidth));
        input.mi.dy = static_cast<LONG>((2 * point.y + 1) * kAbsoluteRange / (2 * screenHeight));
        input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        SendInput(1, &input, sizeof(INPUT));
    }
    void PressButton(int button) override { SendButton(button, true); }
    void ReleaseButton(int button) override { SendButton(button, false); }
    void PressKey(TestKey key) override { SendKey(key, true); }
    void ReleaseKey(TestKey key) override { SendKey(key, false); }

private:
    static void SendButton(int button, bool down) {
        static const DWORD kDown[3] = {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_RIGHTDOWN,
                                       MOUSEEVENTF_MIDDLEDOWN};
        static const DWORD kUp[3] = {MOUSEEVENTF_LEFTUP, MOUSEEVENTF_RIGHTUP, MOUSEEVENTF_MIDDLEUP};
        INPUT input = {};
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = down ? kDown[button] : kUp[button];
        SendInput(1, &input, sizeof(INPUT));
    }
    static void SendKey(TestKey key, bool down) {
        const WORD virtualKey = key == TestKey::A ? 'A' : key == TestKey::Alt ? VK_MENU : VK_F10;
        INPUT input = {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = virtualKey;
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(virtualKey, MAPVK_VK_TO_VSC));
        input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
        SendInput(1, &input, sizeof(INPUT));
    }
};

}  // namespace

std::unique_ptr<CTestInputInterface> CreateTestInput(std::string* why) {
    if (GetSystemMetrics(SM_CXSCREEN) <= 0) {
        *why = "no screen";
        return nullptr;
    }
    return std::make_unique<CWin32TestInput>();
}
