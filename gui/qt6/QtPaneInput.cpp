#include "gui/qt6/QtPaneInput.h"

#include <cmath>

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSize>
#include <QWidget>
#include <QWindow>

namespace {

// Latin-1 is the range of one 8-bit character.
constexpr int kCharacterCodes = 256;

// A point in whole pixels: the pixel that contains it.
QPoint PixelOf(QPointF point) {
    return QPoint(static_cast<int>(std::floor(point.x())), static_cast<int>(std::floor(point.y())));
}

// The pane that reports a mouse event, its sink and the event's position in its pixels: the
// pane that received it when the position lies inside, otherwise the pane under the pointer
// (which may belong to another main window). False
// when the pointer is over no pane. The screen position is the local one mapped through the
// receiving pane: Qt sets the local position when it delivers an event, while the global
// position of an event that waited in Qt's queue can be stale.
template <typename Native>
bool Target(CQtPaneSinkInterface* sink, Widget* pane, const Native* native,
            const QMouseEvent* event, CQtPaneSinkInterface** targetSink, Widget** target,
            QPoint* position) {
    const QPoint local = PixelOf(event->position());
    const QSize size = native->size();
    if (local.x() >= 0 && local.y() >= 0 && local.x() < size.width() && local.y() < size.height()) {
        *targetSink = sink;
        *target = pane;
        *position = local;
        return true;
    }
    *target = sink->PaneAt(native->mapToGlobal(local), targetSink, position);
    return *target != nullptr;
}

template <typename Native>
bool ForwardFrom(CQtPaneSinkInterface* sink, Widget* pane, const Native* native, QEvent* event) {
    const QEvent::Type type = event->type();
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove: {
            const auto* mouse = static_cast<const QMouseEvent*>(event);
            if (type == QEvent::MouseButtonPress &&
                mouse->flags().testFlag(Qt::MouseEventCreatedDoubleClick)) {
                return true;  // the double-click event that follows reports this press
            }
            const int button = QtPaneInput::MouseButtonNumber(mouse);
            CQtPaneSinkInterface* targetSink = nullptr;
            Widget* target = nullptr;
            QPoint position;
            if ((type != QEvent::MouseMove && button < 0) ||
                !Target(sink, pane, native, mouse, &targetSink, &target, &position)) {
                return true;
            }
            if (type == QEvent::MouseMove) {
                targetSink->PaneMouseMove(target, position.x(), position.y());
            } else if (type == QEvent::MouseButtonRelease) {
                targetSink->PaneMouseUp(target, button, position.x(), position.y());
            } else {
                targetSink->PaneMouseDown(target, button, position.x(), position.y());
            }
            return true;
        }
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const auto* key = static_cast<const QKeyEvent*>(event);
            if (QtPaneInput::IsSystemKey(key)) {
                return false;
            }
            // X11 reports a held key as release-press pairs marked as auto-repeat; a held
            // key reports only its repeated presses.
            if (type == QEvent::KeyPress || !key->isAutoRepeat()) {
                sink->PaneKey(pane, type == QEvent::KeyPress, QtPaneInput::KeyCharacter(key));
            }
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

namespace QtPaneInput {

bool Forward(CQtPaneSinkInterface* sink, Widget* pane, const QWidget* widget, QEvent* event) {
    return ForwardFrom(sink, pane, widget, event);
}

bool Forward(CQtPaneSinkInterface* sink, Widget* pane, const QWindow* window, QEvent* event) {
    return ForwardFrom(sink, pane, window, event);
}

int MouseButtonNumber(const QMouseEvent* event) {
    switch (event->button()) {
        case Qt::LeftButton:
            return 0;
        case Qt::RightButton:
            return 1;
        case Qt::MiddleButton:
            return 2;
        default:
            return -1;
    }
}

int KeyCharacter(const QKeyEvent* event) {
    const QString text = event->text();
    if (text.size() != 1 || text.at(0).unicode() >= kCharacterCodes) {
        return 0;
    }
    return static_cast<int>(
        static_cast<signed char>(static_cast<unsigned char>(text.at(0).unicode())));
}

bool IsSystemKey(const QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    return event->key() == Qt::Key_F10 || event->key() == Qt::Key_Alt ||
           (modifiers.testFlag(Qt::AltModifier) && !modifiers.testFlag(Qt::ControlModifier));
}

}  // namespace QtPaneInput
