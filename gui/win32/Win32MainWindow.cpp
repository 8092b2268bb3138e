// Main window over Win32: window classes, the shared window procedure, the routing of window
// messages to widget logic and to the receiver, the standard controls, the rubber-band
// selection of image panes, close and quit, and destruction.
//
// Routing (h = the window a message is for; source = the widget whose window is h; receiver
// calls only while a receiver is set; "pass on" = DefWindowProcA afterwards):
//   WM_ACTIVATE                  return 0
//   WM_PAINT                     image pane with a section: paint it, return 0
//   WM_CLOSE                     close logic below, return 0
//   WM_SYSCOMMAND SC_KEYMENU     return 0 (no system menu loop from the keyboard)
//   WM_NOTIFY  slider id         NM_CUSTOMDRAW: OnValueChanged(slider, TBM_GETPOS); return 0
//   WM_KEYDOWN / WM_KEYUP        pane: OnKeyDown / OnKeyUp(pane, character) (not for the
//                                release of Alt); pass on. System keys (WM_SYSKEY*) only
//                                pass on.
//   WM_COMMAND control id        button: OnButtonPushed; check box: OnValueChanged(0 / 1);
//                                text field EN_CHANGE: OnValueChanged(-1); combo box
//                                CBN_SELCHANGE: OnValueChanged(CB_GETCURSEL); return 0
//   WM_MOUSEMOVE                 image pane: selection update; pane: OnMouseMove; pass on
//   WM_xBUTTONDOWN               left on an image pane: selection start; pane: OnMouseDown
//                                (0 left, 1 right, 2 middle), then the focus; pass on
//   WM_xBUTTONUP                 left on an image pane: selection end; pane: OnMouseUp; pass on
// A slider reports on every repaint (each custom-draw notification), not only when moved.
//
// Close and quit: closing a window counts it once as closed; while fewer main windows are
// closed than exist, it is hidden; otherwise the quit message is posted for PumpMessages.
// A window is never destroyed by closing.

#include "gui/win32/Win32MainWindow.h"

#include "gui/GuiMessage.h"
#include "gui/win32/Win32Widgets.h"

#include <cstdint>
#include <cstring>

#include <commctrl.h>

namespace {

// Modifier bits of GetModifierKeys.
constexpr int kShiftBit = 1;
constexpr int kControlBit = 2;
constexpr int kAltBit = 4;

// Window extra bytes of both classes (room for one pointer).
constexpr int kWindowExtraBytes = 8;

// The styles of the main window: caption, system menu and minimise box; no maximise box and
// no sizing border, so the size stays fixed.
constexpr DWORD kMainWindowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kMainWindowExtendedStyle = WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;

// The low four bits of a WM_SYSCOMMAND code are the system's own.
constexpr WPARAM kSystemCommandMask = 0xFFF0;

// Mouse button numbers of the event interface.
constexpr int kLeftButton = 0;
constexpr int kRightButton = 1;
constexpr int kMiddleButton = 2;

int openWindowCount = 0;
int closedWindowCount = 0;

LRESULT CALLBACK WindowProcedure(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        // A pointer needs the pointer-sized slot: GWL_USERDATA would keep only 32 bits of it
        // in a 64-bit program.
        SetWindowLongPtrA(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
        return 0;
    }
    auto* owner = reinterpret_cast<CWin32MainWindow*>(GetWindowLongPtrA(h, GWLP_USERDATA));
    if (owner == nullptr) {
        return DefWindowProcA(h, message, wParam, lParam);
    }
    const LRESULT result = owner->HandleMessage(h, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(h, GWLP_USERDATA, 0);
    }
    return result;
}

bool RegisterWindowClass(HINSTANCE module, const char* name, UINT style, HBRUSH background) {
    WNDCLASSA windowClass = {};
    windowClass.style = style;
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = kWindowExtraBytes;
    windowClass.hInstance = module;
    windowClass.hIcon = LoadIconA(nullptr, IDI_WINLOGO);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = background;
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = name;
    return RegisterClassA(&windowClass) != 0;
}

// Coordinates of a mouse message: the low and high words of lParam as signed 16-bit values.
int MouseX(LPARAM lParam) { return static_cast<int16_t>(LOWORD(lParam)); }
int MouseY(LPARAM lParam) { return static_cast<int16_t>(HIWORD(lParam)); }

// The one character that the virtual key produces with the current keyboard state, as a
// signed 8-bit value widened to int; 0 for none or more than one.
int KeyCharacter(WPARAM virtualKey) {
    BYTE keyboard[256];
    if (!GetKeyboardState(keyboard)) {
        return 0;
    }
    const UINT key = static_cast<UINT>(virtualKey);
    const UINT scanCode = MapVirtualKeyA(key, MAPVK_VK_TO_VSC);
    WORD characters = 0;
    if (ToAscii(key, scanCode, keyboard, &characters, 0) != 1) {
        return 0;
    }
    return static_cast<signed char>(characters & 0xff);
}

bool IsPane(const Widget* widget) {
    return widget != nullptr &&
           (widget->kind == WidgetKind::ImagePane || widget->kind == WidgetKind::GLPane);
}

bool HasText(WidgetKind kind) {
    return kind == WidgetKind::Button || kind == WidgetKind::Label ||
           kind == WidgetKind::CheckBox || kind == WidgetKind::TextEdit;
}

HWND NativeWindow(const Widget* widget) { return static_cast<HWND>(widget->nativeWindow); }

// Check boxes are ticked and read by control id through their parent window.
bool IsChecked(const Widget* box) {
    return IsDlgButtonChecked(GetParent(NativeWindow(box)), box->index + 1) == BST_CHECKED;
}

void SetChecked(const Widget* box, bool checked) {
    CheckDlgButton(GetParent(NativeWindow(box)), box->index + 1,
                   checked ? BST_CHECKED : BST_UNCHECKED);
}

}  // namespace

CWin32MainWindow::CWin32MainWindow(int x, int y, int width, int height, const char* title) {
    module = GetModuleHandleA(nullptr);
    if (openWindowCount == 0) {
        if (!RegisterWindowClass(module, kMainWindowClass, CS_HREDRAW | CS_VREDRAW,
                                 GetSysColorBrush(COLOR_BTNFACE))) {
            GuiMessage::ShowCreationError(GuiMessage::kRegisterMainWindowClassFailed);
            return;
        }
        if (!RegisterWindowClass(module, kImageWindowClass, CS_OWNDC | CS_HREDRAW | CS_VREDRAW,
                                 nullptr)) {
            GuiMessage::ShowCreationError(GuiMessage::kRegisterImageWindowClassFailed);
            // Registered again by the next main window.
            UnregisterClassA(kMainWindowClass, module);
            return;
        }
    }
    ++openWindowCount;
    counted = true;

    RECT outer = {x, y, x + width, y + height};
    AdjustWindowRectEx(&outer, kMainWindowStyle, FALSE, kMainWindowExtendedStyle);
    if (outer.top < 0) {
        outer.bottom -= outer.top;
        outer.top = 0;
    }
    if (outer.left < 0) {
        outer.right -= outer.left;
        outer.left = 0;
    }
    window = CreateWindowExA(kMainWindowExtendedStyle, kMainWindowClass, title,
                             WS_CLIPSIBLINGS | WS_CLIPCHILDREN | kMainWindowStyle, outer.left,
                             outer.top, outer.right - outer.left, outer.bottom - outer.top, nullptr,
                             nullptr, module, this);
    if (window == nullptr) {
        GuiMessage::ShowCreationError(GuiMessage::kCreateWindowFailed);
        return;
    }
    SetForegroundWindow(window);
    SetFocus(window);
}

CWin32MainWindow::~CWin32MainWindow() {
    // Each record leaves the list before it is released: destroying its window sends messages
    // (WM_DESTROY to it, WM_PARENTNOTIFY to its parent) whose routing scans the list, which
    // must then hold live records only.
    while (!widgets.empty()) {
        Widget* widget = widgets.back();
        widgets.pop_back();
        ReleaseWidget(widget);
    }
    if (window != nullptr && !DestroyWindow(window)) {
        GuiMessage::ShowShutdownError(GuiMessage::kReleaseWindowFailed);
    }
    window = nullptr;
    if (!counted) {
        return;
    }
    --openWindowCount;
    if (closed) {
        --closedWindowCount;
    }
    if (openWindowCount == 0) {
        if (!UnregisterClassA(kMainWindowClass, module) ||
            !UnregisterClassA(kImageWindowClass, module)) {
            GuiMessage::ShowShutdownError(GuiMessage::kUnregisterClassFailed);
        }
    }
}

void CWin32MainWindow::ReleaseWidget(Widget* widget) {
    HWND h = NativeWindow(widget);
    if (widget->kind == WidgetKind::ImagePane) {
        auto* pane = static_cast<ImagePaneWidget*>(widget);
        delete[] pane->savedCopy;
        pane->savedCopy = nullptr;
        if (pane->section != nullptr) {
            SelectObject(pane->memoryContext, pane->previousBitmap);
            DeleteObject(pane->section);
            pane->section = nullptr;
        }
        if (pane->memoryContext != nullptr && !DeleteDC(pane->memoryContext)) {
            GuiMessage::ShowShutdownError(GuiMessage::kReleaseCompatibleDeviceContextFailed);
        }
        pane->memoryContext = nullptr;
        if (pane->windowContext != nullptr && !ReleaseDC(h, pane->windowContext)) {
            GuiMessage::ShowShutdownError(GuiMessage::kReleaseDeviceContextFailed);
        }
        pane->windowContext = nullptr;
    } else if (widget->kind == WidgetKind::GLPane) {
        auto* pane = static_cast<GLPaneWidget*>(widget);
        wglMakeCurrent(nullptr, nullptr);
        if (pane->renderingContext != nullptr && !wglDeleteContext(pane->renderingContext)) {
            GuiMessage::ShowShutdownError(GuiMessage::kReleaseDeviceContextFailed);
        }
        pane->renderingContext = nullptr;
        if (pane->windowContext != nullptr && !ReleaseDC(h, pane->windowContext)) {
            GuiMessage::ShowShutdownError(GuiMessage::kReleaseDeviceContextFailed);
        }
        pane->windowContext = nullptr;
    }
    if (h != nullptr && !DestroyWindow(h)) {
        GuiMessage::ShowShutdownError(GuiMessage::kReleaseWindowFailed);
    }
    switch (widget->kind) {
        case WidgetKind::ImagePane:
            delete static_cast<ImagePaneWidget*>(widget);
            break;
        case WidgetKind::GLPane:
            delete static_cast<GLPaneWidget*>(widget);
            break;
        default:
            delete widget;
            break;
    }
}

bool CWin32MainWindow::Owns(const Widget* widget) const {
    return widget != nullptr && widget->index >= 0 &&
           widget->index < static_cast<int>(widgets.size()) && widgets[widget->index] == widget;
}

HWND CWin32MainWindow::ParentFor(Widget* parent) const {
    if (parent == nullptr) {
        return window;
    }
    return Owns(parent) ? NativeWindow(parent) : nullptr;
}

Widget* CWin32MainWindow::FindWidget(HWND h) const {
    for (Widget* widget : widgets) {
        if (NativeWindow(widget) == h) {
            return widget;
        }
    }
    return nullptr;
}

Widget* CWin32MainWindow::WidgetById(int id) const {
    if (id < 1 || id > static_cast<int>(widgets.size())) {
        return nullptr;
    }
    return widgets[id - 1];
}

ImagePaneWidget* CWin32MainWindow::ImagePane(Widget* widget) const {
    return Owns(widget) && widget->kind == WidgetKind::ImagePane
               ? static_cast<ImagePaneWidget*>(widget)
               : nullptr;
}

GLPaneWidget* CWin32MainWindow::GLPane(Widget* widget) const {
    return Owns(widget) && widget->kind == WidgetKind::GLPane ? static_cast<GLPaneWidget*>(widget)
                                                              : nullptr;
}

HWND CWin32MainWindow::CreateControlWindow(const char* windowClass, const char* text, DWORD style,
                                           DWORD extendedStyle, int x, int y, int width, int height,
                                           Widget* parent, const char* failureMessage) {
    HWND parentWindow = ParentFor(parent);
    HWND h = nullptr;
    if (parentWindow != nullptr && text != nullptr) {
        const INT_PTR id = static_cast<INT_PTR>(widgets.size()) + 1;
        h = CreateWindowExA(extendedStyle, windowClass, text, style, x, y, width, height,
                            parentWindow, reinterpret_cast<HMENU>(id), module, this);
    }
    if (h == nullptr) {
        GuiMessage::ShowCreationError(failureMessage);
        return nullptr;
    }
    // Controls start with the system font; the dialog font is the one controls are drawn for.
    SendMessageA(h, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    return h;
}

Widget* CWin32MainWindow::AppendControl(WidgetKind kind, HWND h) {
    SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    auto* record = new Widget{kind, static_cast<int>(widgets.size()), h};
    widgets.push_back(record);
    return record;
}

Widget* CWin32MainWindow::CreateButton(int x, int y, int width, int height, const char* text,
                                       Widget* parent) {
    HWND h = CreateControlWindow("button", text, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, x, y,
                                 width, height, parent, GuiMessage::kCreateButtonFailed);
    return h != nullptr ? AppendControl(WidgetKind::Button, h) : nullptr;
}

Widget* CWin32MainWindow::CreateLabel(int x, int y, int width, int height, const char* text,
                                      Widget* parent) {
    // SS_NOPREFIX: the text is shown as written, an '&' is not taken as a mnemonic marker.
    HWND h =
        CreateControlWindow("STATIC", text, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | SS_NOPREFIX,
                            0, x, y, width, height, parent, GuiMessage::kCreateLabelFailed);
    return h != nullptr ? AppendControl(WidgetKind::Label, h) : nullptr;
}

Widget* CWin32MainWindow::CreateCheckBox(int x, int y, int width, int height, const char* text,
                                         bool checked, Widget* parent) {
    HWND h = CreateControlWindow("button", text, WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 0, x, y,
                                 width, height, parent, GuiMessage::kCreateCheckBoxFailed);
    if (h == nullptr) {
        return nullptr;
    }
    Widget* record = AppendControl(WidgetKind::CheckBox, h);
    SetChecked(record, checked);
    return record;
}

Widget* CWin32MainWindow::CreateTextEdit(int x, int y, int width, int height, const char* text,
                                         Widget* parent) {
    HWND h = CreateControlWindow("Edit", text, WS_CHILD | WS_VISIBLE | WS_BORDER, WS_EX_STATICEDGE,
                                 x, y, width, height, parent, GuiMessage::kCreateTextEditFailed);
    return h != nullptr ? AppendControl(WidgetKind::TextEdit, h) : nullptr;
}

Widget* CWin32MainWindow::CreateSlider(int x, int y, int width, int height, int minimum,
                                       int maximum, int tickStep, int value, Widget* parent) {
    HWND h = CreateControlWindow(TRACKBAR_CLASSA, "Trackbar", WS_CHILD | WS_VISIBLE | TBS_AUTOTICKS,
                                 0, x, y, width, height, parent, GuiMessage::kCreateSliderFailed);
    if (h == nullptr) {
        return nullptr;
    }
    SendMessageA(h, TBM_SETRANGE, TRUE, MAKELPARAM(minimum, maximum));
    SendMessageA(h, TBM_SETPAGESIZE, 0, tickStep);
    SendMessageA(h, TBM_SETTICFREQ, static_cast<WPARAM>(tickStep), 0);
    SendMessageA(h, TBM_SETPOS, TRUE, value);
    return AppendControl(WidgetKind::Slider, h);
}

Widget* CWin32MainWindow::CreateComboBox(int x, int y, int width, int /*height*/, int count,
                                         const char* const* texts, int selected, Widget* parent) {
    const bool validTexts = count >= 0 && (count == 0 || texts != nullptr);
    // The height of a drop-down list is that of its opened list: twice the width.
    HWND h = CreateControlWindow("combobox", validTexts ? "ComboBox" : nullptr,
                                 WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, 0, x, y,
                                 width, 2 * width, parent, GuiMessage::kCreateComboBoxFailed);
    if (h == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        SendMessageA(h, CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(texts[i] != nullptr ? texts[i] : ""));
    }
    SendMessageA(h, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    return AppendControl(WidgetKind::ComboBox, h);
}

bool CWin32MainWindow::GetText(Widget* widget, char* buffer, int maxLength) {
    if (!Owns(widget) || !HasText(widget->kind) || buffer == nullptr || maxLength < 1) {
        return false;
    }
    buffer[0] = '\0';
    GetWindowTextA(NativeWindow(widget), buffer, maxLength);
    return true;
}

bool CWin32MainWindow::SetText(Widget* widget, const char* text) {
    if (!Owns(widget) || !HasText(widget->kind) || text == nullptr) {
        return false;
    }
    SetWindowTextA(NativeWindow(widget), text);
    return true;
}

bool CWin32MainWindow::GetValue(Widget* widget, int* value) {
    if (!Owns(widget) || value == nullptr) {
        return false;
    }
    switch (widget->kind) {
        case WidgetKind::CheckBox:
            *value = IsChecked(widget) ? 1 : 0;
            return true;
        case WidgetKind::Slider:
            *value = static_cast<int>(SendMessageA(NativeWindow(widget), TBM_GETPOS, 0, 0));
            return true;
        case WidgetKind::ComboBox:
            *value = static_cast<int>(SendMessageA(NativeWindow(widget), CB_GETCURSEL, 0, 0));
            return true;
        default:
            return false;
    }
}

bool CWin32MainWindow::SetValue(Widget* widget, int value) {
    if (!Owns(widget)) {
        return false;
    }
    switch (widget->kind) {
        case WidgetKind::CheckBox:
            SetChecked(widget, value != 0);
            return true;
        case WidgetKind::Slider:
            SendMessageA(NativeWindow(widget), TBM_SETPOS, TRUE, value);
            return true;
        case WidgetKind::ComboBox:
            SendMessageA(NativeWindow(widget), CB_SETCURSEL, static_cast<WPARAM>(value), 0);
            return true;
        default:
            return false;
    }
}

void CWin32MainWindow::ShowWidget(Widget* widget) {
    HWND h = widget == nullptr ? window : (Owns(widget) ? NativeWindow(widget) : nullptr);
    if (h != nullptr) {
        ShowWindow(h, SW_SHOW);
        InvalidateRect(h, nullptr, FALSE);
    }
}

void CWin32MainWindow::HideWidget(Widget* widget) {
    HWND h = widget == nullptr ? window : (Owns(widget) ? NativeWindow(widget) : nullptr);
    if (h != nullptr) {
        ShowWindow(h, SW_HIDE);
    }
}

int CWin32MainWindow::GetModifierKeys() {
    int keys = 0;
    if (GetAsyncKeyState(VK_SHIFT) < 0) {
        keys |= kShiftBit;
    }
    if (GetAsyncKeyState(VK_CONTROL) < 0) {
        keys |= kControlBit;
    }
    if (GetAsyncKeyState(VK_MENU) < 0) {
        keys |= kAltBit;
    }
    return keys;
}

void CWin32MainWindow::SetEventReceiver(CMainWindowEventInterface* eventReceiver) {
    receiver = eventReceiver;
}

void CWin32MainWindow::HandleClose() {
    // A window the user closes twice counts once: the counter holds windows, not requests.
    if (!closed) {
        closed = true;
        ++closedWindowCount;
    }
    if (closedWindowCount < openWindowCount) {
        ShowWindow(window, SW_HIDE);
    } else {
        PostQuitMessage(0);
    }
}

LRESULT CWin32MainWindow::HandleMessage(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    Widget* source = FindWidget(h);
    ImagePaneWidget* imagePane = source != nullptr && source->kind == WidgetKind::ImagePane
                                     ? static_cast<ImagePaneWidget*>(source)
                                     : nullptr;
    const bool pane = IsPane(source);
    switch (message) {
        case WM_ACTIVATE:
            return 0;
        case WM_PAINT:
            if (imagePane != nullptr && imagePane->section != nullptr) {
                PaintImagePane(imagePane);
                return 0;
            }
            break;
        case WM_CLOSE:
            HandleClose();
            return 0;
        case WM_SYSCOMMAND:
            // Alt or F10 alone would open the system menu's modal loop inside PumpMessages,
            // which then waits for the user; keyboard access to that menu is left out.
            if ((wParam & kSystemCommandMask) == SC_KEYMENU) {
                return 0;
            }
            break;
        case WM_NOTIFY: {
            Widget* control = WidgetById(static_cast<int>(wParam));
            if (control != nullptr && control->kind == WidgetKind::Slider) {
                const auto* header = reinterpret_cast<const NMHDR*>(lParam);
                if (receiver != nullptr && header->code == static_cast<UINT>(NM_CUSTOMDRAW)) {
                    const int position =
                        static_cast<int>(SendMessageA(NativeWindow(control), TBM_GETPOS, 0, 0));
                    receiver->OnValueChanged(control, position);
                }
                return 0;
            }
            break;
        }
        case WM_KEYDOWN:
        case WM_KEYUP:
            // Alt is a system key: it goes down as WM_SYSKEYDOWN (no callback), but after
            // Alt + another key its release comes as WM_KEYUP; that release is not reported
            // either, so that no key-up arrives without its key-down.
            if (pane && receiver != nullptr && !(message == WM_KEYUP && wParam == VK_MENU)) {
                const int character = KeyCharacter(wParam);
                if (message == WM_KEYDOWN) {
                    receiver->OnKeyDown(source, character);
                } else {
                    receiver->OnKeyUp(source, character);
                }
            }
            break;
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            const int code = HIWORD(wParam);
            Widget* control = WidgetById(id);
            if (control == nullptr) {
                break;
            }
            switch (control->kind) {
                case WidgetKind::Button:
                    if (receiver != nullptr) receiver->OnButtonPushed(control);
                    return 0;
                case WidgetKind::CheckBox:
                    if (receiver != nullptr) receiver->OnValueChanged(control, IsChecked(control));
                    return 0;
                case WidgetKind::TextEdit:
                    if (code != EN_CHANGE) break;
                    if (receiver != nullptr) receiver->OnValueChanged(control, -1);
                    return 0;
                case WidgetKind::ComboBox:
                    if (code != CBN_SELCHANGE) break;
                    if (receiver != nullptr) {
                        receiver->OnValueChanged(
                            control, static_cast<int>(
                                         SendMessageA(NativeWindow(control), CB_GETCURSEL, 0, 0)));
                    }
                    return 0;
                default:
                    break;
            }
            break;
        }
        case WM_MOUSEMOVE:
            if (imagePane != nullptr) {
                UpdateSelection(imagePane, MouseX(lParam), MouseY(lParam));
            }
            if (pane && receiver != nullptr) {
                receiver->OnMouseMove(source, MouseX(lParam), MouseY(lParam));
            }
            break;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            if (message == WM_LBUTTONDOWN && imagePane != nullptr) {
                StartSelection(imagePane, MouseX(lParam), MouseY(lParam));
            }
            if (pane) {
                const int button = message == WM_LBUTTONDOWN   ? kLeftButton
                                   : message == WM_RBUTTONDOWN ? kRightButton
                                                               : kMiddleButton;
                if (receiver != nullptr) {
                    receiver->OnMouseDown(source, button, MouseX(lParam), MouseY(lParam));
                }
                SetFocus(h);
            }
            break;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
            if (message == WM_LBUTTONUP && imagePane != nullptr) {
                EndSelection(imagePane);
            }
            if (pane && receiver != nullptr) {
                const int button = message == WM_LBUTTONUP   ? kLeftButton
                                   : message == WM_RBUTTONUP ? kRightButton
                                                             : kMiddleButton;
                receiver->OnMouseUp(source, button, MouseX(lParam), MouseY(lParam));
            }
            break;
        default:
            break;
    }
    return DefWindowProcA(h, message, wParam, lParam);
}

void CWin32MainWindow::StartSelection(ImagePaneWidget* pane, int x, int y) {
    pane->selection.Start(x, y, pane->imageWidth, pane->imageHeight);
}

void CWin32MainWindow::UpdateSelection(ImagePaneWidget* pane, int x, int y) {
    PaneRectangle now;
    PaneRectangle before;
    if (!pane->selection.Update(x, y, pane->imageWidth, pane->imageHeight, &now, &before)) {
        return;
    }
    HWND h = NativeWindow(pane);
    const RECT nowRect = {now.left, now.top, now.right, now.bottom};
    const RECT beforeRect = {before.left, before.top, before.right, before.bottom};
    InvalidateRect(h, &nowRect, FALSE);
    InvalidateRect(h, &beforeRect, FALSE);
}

void CWin32MainWindow::EndSelection(ImagePaneWidget* pane) {
    if (!pane->selection.End(receiver, pane)) {
        return;
    }
    if (pane->sectionPixels != nullptr && pane->savedCopy != nullptr) {
        std::memcpy(pane->sectionPixels, pane->savedCopy,
                    Win32Pixels::Stride(pane->imageWidth) * pane->imageHeight);
    }
    InvalidateRect(NativeWindow(pane), nullptr, FALSE);
}

int CWin32MainWindow::OpenWindowCount() { return openWindowCount; }

int CWin32MainWindow::ClosedWindowCount() { return closedWindowCount; }
