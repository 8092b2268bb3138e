#pragma once

// Translation of Qt input events into the toolkit's numbers, shared by both kinds of pane.

class QKeyEvent;
class QMouseEvent;

namespace QtPaneInput {

// 0 left, 1 right, 2 middle; -1 for any other button.
int MouseButtonNumber(const QMouseEvent* event);

// The one character the key produced as a signed 8-bit value widened to int (Latin-1 codes
// from 128 arrive negative), or 0 when it produced none, more than one, or one outside
// Latin-1.
int KeyCharacter(const QKeyEvent* event);

// False for the releases that X11 inserts between the presses of a held, auto-repeating key:
// the key is still down, and a held key reports only repeated key-downs.
bool IsKeyUp(const QKeyEvent* event);

// The event's position in pane pixels, rounded down; false when it lies outside the pane of
// width x height. A pane does not capture the mouse, so such events are dropped.
bool PanePosition(const QMouseEvent* event, int width, int height, int* x, int* y);

}  // namespace QtPaneInput
