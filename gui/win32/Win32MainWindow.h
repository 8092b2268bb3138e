#pragma once

#include "gui/MainWindowInterface.h"

#include <vector>

#include <windows.h>

struct GLPaneWidget;
struct ImagePaneWidget;

// The main window over Win32: a fixed-size top-level window of the class "MainWindow" whose
// children are the widgets of the list. Panes are child windows of the class "ImageWindow";
// controls are the system's standard controls with the control id index + 1. Both classes
// share one window procedure, which finds the CWin32MainWindow through the window's user-data
// slot and hands the message to HandleMessage. Every widget record's nativeWindow is its HWND.
class CWin32MainWindow : public CMainWindowInterface {
public:
    // Registers the two window classes when no main window exists yet, then creates the
    // hidden top-level window whose client area is width x height at (x, y) and gives it the
    // foreground and the focus. Failures are shown in a message box; the object then has no
    // window (WindowHandle() null).
    CWin32MainWindow(int x, int y, int width, int height, const char* title);
    // Releases the widgets from the last to the first, destroys the window and, after the
    // last main window, unregisters the classes ("SHUTDOWN ERROR" boxes on failures).
    ~CWin32MainWindow() override;

    CWin32MainWindow(const CWin32MainWindow&) = delete;
    CWin32MainWindow& operator=(const CWin32MainWindow&) = delete;

    Widget* CreateImagePane(int x, int y, int width, int height, Widget* parent) override;
    Widget* CreateButton(int x, int y, int width, int height, const char* text,
                         Widget* parent) override;
    Widget* CreateLabel(int x, int y, int width, int height, const char* text,
                        Widget* parent) override;
    Widget* CreateCheckBox(int x, int y, int width, int height, const char* text, bool checked,
                           Widget* parent) override;
    Widget* CreateTextEdit(int x, int y, int width, int height, const char* text,
                           Widget* parent) override;
    Widget* CreateSlider(int x, int y, int width, int height, int minimum, int maximum,
                         int tickStep, int value, Widget* parent) override;
    Widget* CreateComboBox(int x, int y, int width, int height, int count, const char* const* texts,
                           int selected, Widget* parent) override;
    Widget* CreateGLPane(int x, int y, int width, int height, Widget* parent) override;
    bool GetText(Widget* widget, char* buffer, int maxLength) override;
    bool SetText(Widget* widget, const char* text) override;
    bool SetImage(Widget* imagePane, const CPixelImage* image) override;
    bool GetValue(Widget* widget, int* value) override;
    bool SetValue(Widget* widget, int value) override;
    bool SwapGLBuffers(Widget* glPane) override;
    bool MakeGLCurrent(Widget* glPane) override;
    void ShowWidget(Widget* widget) override;
    void HideWidget(Widget* widget) override;
    int GetModifierKeys() override;
    void SetEventReceiver(CMainWindowEventInterface* receiver) override;

    // Routes one message of the main window or of one of its panes (window h) to the widget
    // logic and the receiver; the result is that of the window procedure.
    LRESULT HandleMessage(HWND h, UINT message, WPARAM wParam, LPARAM lParam);

    // The top-level window; null when creation failed.
    HWND WindowHandle() const { return window; }
    // The widget whose native window is h (first in list order), or null.
    Widget* FindWidget(HWND h) const;
    // The widget at list position id - 1 for 1 <= id <= widget count, else null.
    Widget* WidgetById(int id) const;
    // The image pane or OpenGL pane record of a widget of this window, or null.
    ImagePaneWidget* ImagePane(Widget* widget) const;
    GLPaneWidget* GLPane(Widget* widget) const;
    // True once the user has closed this window.
    bool Closed() const { return closed; }

    // The process-wide counters: main windows that exist (with registered classes), and those
    // of them that the user closed.
    static int OpenWindowCount();
    static int ClosedWindowCount();

    // The window classes.
    static constexpr const char* kMainWindowClass = "MainWindow";
    static constexpr const char* kImageWindowClass = "ImageWindow";

private:
    // True when widget is a record of this window's list.
    bool Owns(const Widget* widget) const;
    // The parent window for a new child: the main window for null, the widget's window for a
    // widget of this window, null otherwise.
    HWND ParentFor(Widget* parent) const;
    // Creates the native window of a standard control with the control id widget count + 1
    // and the dialog font; null after failureMessage (also for a null text or a parent that is
    // not of this window).
    HWND CreateControlWindow(const char* windowClass, const char* text, DWORD style,
                             DWORD extendedStyle, int x, int y, int width, int height,
                             Widget* parent, const char* failureMessage);
    // Puts a created window at the top of its siblings and appends its record.
    Widget* AppendControl(WidgetKind kind, HWND h);
    // Creates a pane window of the "ImageWindow" class; null after the message.
    HWND CreatePaneWindow(int x, int y, int width, int height, Widget* parent);
    // Appends a pane record whose window and device contexts exist.
    Widget* AppendPane(Widget* record);
    // Releases one widget's resources and window, then frees the record.
    void ReleaseWidget(Widget* widget);

    // Rubber-band selection of an image pane.
    void StartSelection(ImagePaneWidget* pane, int x, int y);
    void UpdateSelection(ImagePaneWidget* pane, int x, int y);
    void EndSelection(ImagePaneWidget* pane);
    // Paints an image pane from its section (with the outline during a selection).
    void PaintImagePane(ImagePaneWidget* pane);
    void HandleClose();

    HINSTANCE module = nullptr;
    HWND window = nullptr;
    bool closed = false;
    bool counted = false;  // counted among the open windows (the classes were registered)
    CMainWindowEventInterface* receiver = nullptr;
    std::vector<Widget*> widgets;  // owned records
};
