#pragma once

// Qt input events posted straight to a widget, as Qt's own event queue delivers them.

#include <QEvent>
#include <QPoint>
#include <QString>

class QWidget;

// Posts a mouse event at pane pixel position to widget; buttons held is the button for a
// press and a move with the button held, none otherwise.
void PostMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, QPoint position,
               Qt::MouseButtons held, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Posts a key press or release producing text to widget; autoRepeat marks the events that a
// held key produces after its first press.
void PostKey(QWidget* widget, QEvent::Type type, int key, const QString& text,
             bool autoRepeat = false, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
