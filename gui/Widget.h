#pragma once

// Plain handle types shared by every window-system backend of the toolkit.

#include <cstdint>

// What a widget of a main window is; the values are stable and part of the interface.
enum class WidgetKind : int32_t {
    ImagePane = 0,  // shows a CPixelImage, supports rubber-band selection
    Button = 1,     // push button
    Label = 2,      // static text
    CheckBox = 3,   // check box with a text
    TextEdit = 4,   // single-line text field
    Slider = 5,     // horizontal slider with ticks
    ComboBox = 6,   // drop-down list
    GLPane = 7,     // child window with its own OpenGL context
};

// Handle of a control or pane of a main window. The main window owns the record; the pointer
// stays valid until the main window is destroyed. Backends extend the record with their own
// data; the application only compares pointers and reads the kind and the index.
struct Widget {
    WidgetKind kind;
    int index;           // position in the owning window's widget list; control id = index + 1
    void* nativeWindow;  // the backend's window object of this widget (opaque to callers)
};
