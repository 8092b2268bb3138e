#pragma once

#include "gui/Widget.h"

// Receiver of the user actions in a main window, implemented by the application; every
// operation does nothing by default. All calls happen inside PumpMessages on the caller's
// thread. Coordinates are pixels of the pane's client area, x right and y down from the
// top-left pixel; mouse buttons are 0 left, 1 right, 2 middle.
class CMainWindowEventInterface {
public:
    virtual ~CMainWindowEventInterface() = default;

    // A rubber-band selection in an image pane ended at a point other than its start; left and
    // top are the smaller, right and bottom the larger coordinates of the two corners.
    virtual void OnRectangleSelected(Widget* /*pane*/, int /*left*/, int /*top*/, int /*right*/,
                                     int /*bottom*/) {}
    // A selection in an image pane ended where it started.
    virtual void OnPointClicked(Widget* /*pane*/, int /*x*/, int /*y*/) {}
    // A mouse button went down over an image or OpenGL pane.
    virtual void OnMouseDown(Widget* /*pane*/, int /*button*/, int /*x*/, int /*y*/) {}
    // A mouse button went up over an image or OpenGL pane.
    virtual void OnMouseUp(Widget* /*pane*/, int /*button*/, int /*x*/, int /*y*/) {}
    // The pointer moved over an image or OpenGL pane.
    virtual void OnMouseMove(Widget* /*pane*/, int /*x*/, int /*y*/) {}
    // A key went down while a pane had the focus; character is the one character the key
    // produces as a signed 8-bit value widened to int (128 and up arrive negative), or 0 when
    // the key produces none or more than one.
    virtual void OnKeyDown(Widget* /*pane*/, int /*character*/) {}
    // A key went up while a pane had the focus; character as for OnKeyDown.
    virtual void OnKeyUp(Widget* /*pane*/, int /*character*/) {}
    // A push button was pressed.
    virtual void OnButtonPushed(Widget* /*button*/) {}
    // A control changed: check box 1 ticked / 0 cleared, slider its position (also repeated
    // unchanged whenever the slider repaints), combo box the selected position, text field -1
    // (read the text with GetText).
    virtual void OnValueChanged(Widget* /*widget*/, int /*value*/) {}
};
