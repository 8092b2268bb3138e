#pragma once

// The one way the toolkit shows a message to the user: a modal message box with no owner
// window. Creation failures are captioned "ERROR" with the warning icon, failures while
// releasing resources "SHUTDOWN ERROR" with the information icon. Tests and runs without a
// user replace the function so that nothing ever waits for a click. The window-system
// backend defines these functions.

enum class MessageBoxIcon : int {
    Warning = 0,      // exclamation mark
    Information = 1,  // "i"
};

// Shows text with caption and icon; returns when the message has been handled.
using MessageBoxFunction = void (*)(const char* text, const char* caption, MessageBoxIcon icon);

namespace GuiMessage {

// Shows the message through the current function.
void Show(const char* text, const char* caption, MessageBoxIcon icon);

// Replaces the current function and returns the previous one; null restores the backend's
// modal message box.
MessageBoxFunction SetFunction(MessageBoxFunction function);

}  // namespace GuiMessage
