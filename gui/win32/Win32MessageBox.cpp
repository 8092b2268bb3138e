// The backend's message box: MessageBoxA with no owner window (GuiMessage.h routes every
// message of the toolkit here unless a test has replaced the function).

#include "gui/GuiMessage.h"

#include <windows.h>

void GuiMessage::ShowModal(const char* text, const char* caption, MessageBoxIcon icon) {
    const UINT iconStyle =
        icon == MessageBoxIcon::Warning ? MB_ICONEXCLAMATION : MB_ICONINFORMATION;
    MessageBoxA(nullptr, text, caption, MB_OK | iconStyle);
}
