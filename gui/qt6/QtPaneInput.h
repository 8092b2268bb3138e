#pragma once

// Input of the panes: what a pane reports to its main window, and the one helper that turns
// the Qt input events of either kind of pane into those reports.

#include "gui/Widget.h"

#include <QPoint>

class QEvent;
class QKeyEvent;
class QMouseEvent;
class QWidget;
class QWindow;

// What a pane knows of the main window it belongs to: where its input goes and which pane
// lies under the pointer. The main window implements it; coordinates are pixels of the pane
// named, x right and y down from its top-left pixel.
class CQtPaneSinkInterface {
public:
    virtual ~CQtPaneSinkInterface() = default;

    virtual void PaneMouseDown(Widget* pane, int button, int x, int y) = 0;
    virtual void PaneMouseUp(Widget* pane, int button, int x, int y) = 0;
    virtual void PaneMouseMove(Widget* pane, int x, int y) = 0;
    virtual void PaneKey(Widget* pane, bool down, int character) = 0;

    // The pane that is the topmost window under the screen point (global pixels), of any
    // main window of the process, with the sink it reports to and the point in its pixels;
    // null when the point is over no pane (a control, a window's background, another
    // program's window, nothing).
    virtual Widget* PaneAt(QPoint globalPosition, CQtPaneSinkInterface** paneSink,
                           QPoint* panePosition) const = 0;
};

namespace QtPaneInput {

// Hands the event that pane received to sink and returns true when it was the pane's input;
// false leaves the event to Qt. The pane's native object is an image pane's widget or an
// OpenGL pane's window. Routing:
// - Mouse events go to the pane under the pointer. Qt sends every event of a drag to the
//   window that got the press (the window system's implicit grab); the panes do not capture
//   the mouse, so an event outside the pane that received it is given to the pane under the
//   pointer, and dropped when there is none.
// - Each press is reported once: Qt reports the second press of a double click to a widget
//   as a double-click event only, and to a native window as a press followed by a
//   double-click event; the double-click event stands for the press.
// - Buttons other than left, right and middle are not reported.
// - Keys produce their character (KeyCharacter); a release that X11 inserts into an
//   auto-repeating key is not reported. System keys (IsSystemKey) are not reported and
//   return false, so they go on to the window like on a window system that handles them.
bool Forward(CQtPaneSinkInterface* sink, Widget* pane, const QWidget* widget, QEvent* event);
bool Forward(CQtPaneSinkInterface* sink, Widget* pane, const QWindow* window, QEvent* event);

// 0 left, 1 right, 2 middle; -1 for any other button.
int MouseButtonNumber(const QMouseEvent* event);

// The one character the key produced as a signed 8-bit value widened to int (Latin-1 codes
// from 128 arrive negative), or 0 when it produced none, more than one, or one outside
// Latin-1.
int KeyCharacter(const QKeyEvent* event);

// The keys a window system keeps for itself (its menu keys): F10, the Alt key, and any key
// while Alt is held without Ctrl (Ctrl with Alt is how AltGr arrives, whose keys are text).
bool IsSystemKey(const QKeyEvent* event);

}  // namespace QtPaneInput
