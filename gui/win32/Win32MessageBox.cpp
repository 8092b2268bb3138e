// The backend's message box: MessageBoxA with no owner window. Every message of the toolkit
// passes through GuiMessage::Show so a test can replace the modal box, which would otherwise
// wait for a user.

#include "gui/GuiMessage.h"

#include <windows.h>

namespace {

void ShowModalMessageBox(const char* text, const char* caption, MessageBoxIcon icon) {
    const UINT iconStyle =
        icon == MessageBoxIcon::Warning ? MB_ICONEXCLAMATION : MB_ICONINFORMATION;
    MessageBoxA(nullptr, text, caption, MB_OK | iconStyle);
}

MessageBoxFunction currentFunction = ShowModalMessageBox;

}  // namespace

namespace GuiMessage {

void Show(const char* text, const char* caption, MessageBoxIcon icon) {
    currentFunction(text, caption, icon);
}

MessageBoxFunction SetFunction(MessageBoxFunction function) {
    MessageBoxFunction previous = currentFunction;
    currentFunction = function != nullptr ? function : ShowModalMessageBox;
    return previous;
}

}  // namespace GuiMessage
