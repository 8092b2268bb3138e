#pragma once

#include "gui/MainWindowEventInterface.h"
#include "gui/Widget.h"

class CPixelImage;

// A top-level window of fixed size carrying image panes, OpenGL panes and standard controls.
// It is created hidden; the application adds its widgets, then shows it with ShowWidget(null).
// Closing it by the user hides it while another main window is open; closing the last open
// one posts the quit request that ends PumpMessages. The window owns its widgets and deletes
// them when it is destroyed. Coordinates are client-area pixels of the parent; parent null
// means the main window itself. A creation that fails shows a message box captioned "ERROR"
// and returns null.
class CMainWindowInterface {
public:
    // Deletes every widget (last first), then the window.
    virtual ~CMainWindowInterface() = default;

    // A pane that shows the images given to SetImage, unscaled at its top-left corner.
    virtual Widget* CreateImagePane(int x, int y, int width, int height, Widget* parent) = 0;
    virtual Widget* CreateButton(int x, int y, int width, int height, const char* text,
                                 Widget* parent) = 0;
    virtual Widget* CreateLabel(int x, int y, int width, int height, const char* text,
                                Widget* parent) = 0;
    virtual Widget* CreateCheckBox(int x, int y, int width, int height, const char* text,
                                   bool checked, Widget* parent) = 0;
    virtual Widget* CreateTextEdit(int x, int y, int width, int height, const char* text,
                                   Widget* parent) = 0;
    // A slider from minimum to maximum with a tick every tickStep units, a page step of
    // tickStep and the thumb at value.
    virtual Widget* CreateSlider(int x, int y, int width, int height, int minimum, int maximum,
                                 int tickStep, int value, Widget* parent) = 0;
    // A drop-down list of count texts (copied) with position selected chosen.
    virtual Widget* CreateComboBox(int x, int y, int width, int height, int count,
                                   const char* const* texts, int selected, Widget* parent) = 0;
    // A pane with its own double-buffered RGBA OpenGL context (24 colour bits, 32 depth bits
    // where offered), current after creation. Null when no context can be created.
    virtual Widget* CreateGLPane(int x, int y, int width, int height, Widget* parent) = 0;

    // Button, label, check box, text field: copies at most maxLength - 1 characters of the
    // text and a terminating zero into buffer. False for other kinds.
    virtual bool GetText(Widget* widget, char* buffer, int maxLength) = 0;
    // Button, label, check box, text field: replaces the text. False for other kinds.
    virtual bool SetText(Widget* widget, const char* text) = 0;
    // Image pane: shows a copy of image (the caller keeps it). False for other kinds.
    virtual bool SetImage(Widget* imagePane, const CPixelImage* image) = 0;
    // Check box 1 ticked / 0 cleared, slider position, combo box selection (-1 for none).
    // False, value untouched, for other kinds.
    virtual bool GetValue(Widget* widget, int* value) = 0;
    // Check box ticked when value is non-zero, slider position, combo box selection.
    // False for other kinds.
    virtual bool SetValue(Widget* widget, int value) = 0;
    // OpenGL pane: presents the back buffer. False for other kinds.
    virtual bool SwapGLBuffers(Widget* glPane) = 0;
    // OpenGL pane: makes its context current. False for other kinds.
    virtual bool MakeGLCurrent(Widget* glPane) = 0;
    // Shows the widget, or the main window when widget is null, and repaints it.
    virtual void ShowWidget(Widget* widget) = 0;
    // Hides the widget, or the main window when widget is null.
    virtual void HideWidget(Widget* widget) = 0;
    // The modifier keys held down now: 1 Shift, 2 Ctrl, 4 Alt, or-ed together.
    virtual int GetModifierKeys() = 0;
    // Stores the receiver of user actions (not owned; null disconnects). Events while no
    // receiver is set are dropped; the widget logic (selection, focus) still runs.
    virtual void SetEventReceiver(CMainWindowEventInterface* receiver) = 0;
};
