#pragma once

// The one way the toolkit shows a message to the user: a modal message box with no owner
// window. Creation failures are captioned "ERROR" with the warning icon, failures while
// releasing resources "SHUTDOWN ERROR" with the information icon. Tests and runs without a
// user replace the function so that nothing ever waits for a click. Everything here is shared
// by every backend; a window-system backend defines ShowModal only.

enum class MessageBoxIcon : int {
    Warning = 0,      // exclamation mark
    Information = 1,  // "i"
};

// Shows text with caption and icon; returns when the message has been handled.
using MessageBoxFunction = void (*)(const char* text, const char* caption, MessageBoxIcon icon);

namespace GuiMessage {

// The window system's modal message box with no owner window, defined by the backend.
void ShowModal(const char* text, const char* caption, MessageBoxIcon icon);

// The function in force; null means ShowModal. One for the whole program.
inline MessageBoxFunction currentFunction = nullptr;

// Shows the message through the current function.
inline void Show(const char* text, const char* caption, MessageBoxIcon icon) {
    (currentFunction != nullptr ? currentFunction : ShowModal)(text, caption, icon);
}

// Replaces the current function and returns the previous one; null restores the backend's
// modal message box.
inline MessageBoxFunction SetFunction(MessageBoxFunction function) {
    MessageBoxFunction previous = currentFunction != nullptr ? currentFunction : ShowModal;
    currentFunction = function;
    return previous;
}

// The captions.
inline constexpr char kErrorCaption[] = "ERROR";
inline constexpr char kShutdownErrorCaption[] = "SHUTDOWN ERROR";

// The texts, byte for byte as users and scripts see them (their capitalisation is fixed
// output, not a slip). A backend shows those that its window system can produce.
// Creating a main window.
inline constexpr char kRegisterMainWindowClassFailed[] = "Failed To Register The MainWindow Class.";
inline constexpr char kRegisterImageWindowClassFailed[] =
    "Failed To Register The Image Window Class.";
inline constexpr char kCreateWindowFailed[] = "Couldn't create window.";
// Creating controls.
inline constexpr char kCreateButtonFailed[] = "Couldn't create button.";
inline constexpr char kCreateLabelFailed[] = "Couldn't create label.";
inline constexpr char kCreateCheckBoxFailed[] = "Couldn't create check box.";
inline constexpr char kCreateTextEditFailed[] = "Couldn't create text edit.";
inline constexpr char kCreateSliderFailed[] = "Couldn't create slider.";
inline constexpr char kCreateComboBoxFailed[] = "Couldn't create combo box.";
// Creating panes and showing images.
inline constexpr char kCreateImageWindowFailed[] = "Couldn't create image window.";
inline constexpr char kCreateDeviceContextFailed[] = "Couldn't create device context.";
inline constexpr char kCreateCompatibleDeviceContextFailed[] =
    "Couldn't create compatible device context.";
inline constexpr char kCreateDibFailed[] = "Couldn't create DIB.";
inline constexpr char kSelectObjectFailed[] = "Couldn't Select Object.";
inline constexpr char kSetPixelFormatFailed[] = "ERROR: SetPixelFormat failed";
inline constexpr char kCreateGLContextFailed[] = "ERROR: couldn't allocate HGLRC";
// Destroying a main window.
inline constexpr char kReleaseCompatibleDeviceContextFailed[] =
    "Release Compatible Device Context Failed.";
inline constexpr char kReleaseDeviceContextFailed[] = "Release Device Context Failed.";
inline constexpr char kReleaseWindowFailed[] = "Could Not Release hWnd.";
inline constexpr char kUnregisterClassFailed[] = "Could Not Unregister Class.";

// A failure while creating a window or widget: caption "ERROR", warning icon.
inline void ShowCreationError(const char* text) {
    Show(text, kErrorCaption, MessageBoxIcon::Warning);
}

// A failure while releasing resources: caption "SHUTDOWN ERROR", information icon.
inline void ShowShutdownError(const char* text) {
    Show(text, kShutdownErrorCaption, MessageBoxIcon::Information);
}

}  // namespace GuiMessage
