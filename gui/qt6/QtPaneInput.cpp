#include "gui/qt6/QtPaneInput.h"

#include <cmath>

#include <QKeyEvent>
#include <QMouseEvent>

namespace {

// Latin-1 is the range of one 8-bit character.
constexpr int kCharacterCodes = 256;

}  // namespace

namespace QtPaneInput {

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

bool IsKeyUp(const QKeyEvent* event) { return !event->isAutoRepeat(); }

bool PanePosition(const QMouseEvent* event, int width, int height, int* x, int* y) {
    const QPointF position = event->position();
    const int px = static_cast<int>(std::floor(position.x()));
    const int py = static_cast<int>(std::floor(position.y()));
    if (px < 0 || py < 0 || px >= width || py >= height) {
        return false;
    }
    *x = px;
    *y = py;
    return true;
}

}  // namespace QtPaneInput
