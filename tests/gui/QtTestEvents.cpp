/*
 * Builds mouse and key events on the heap and queues them with postEvent, which takes ownership;
 * the widget receives them only when events are next processed, so callers must pump before
 * checking results.
 */
#include "QtTestEvents.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

void PostMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, QPoint position,
               Qt::MouseButtons held, Qt::KeyboardModifiers modifiers) {
    const QPointF local(position);
    QCoreApplication::postEvent(
        widget, new QMouseEvent(type, local, widget->mapToGlobal(local), button, held, modifiers));
}

void PostKey(QWidget* widget, QEvent::Type type, int key, const QString& text, bool autoRepeat,
             Qt::KeyboardModifiers modifiers) {
    QCoreApplication::postEvent(widget, new QKeyEvent(type, key, modifiers, text, autoRepeat));
}
