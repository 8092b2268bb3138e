/*
 * Turns left-button presses, moves and releases into a click or a rectangle report. Start sets
 * both corners, Update moves the second one, and End, which takes no coordinates, reports the last
 * point Update accepted. A release outside the image therefore still ends at a point inside it.
 */
#include "gui/RubberBandSelection.h"

#include "gui/MainWindowEventInterface.h"

#include <algorithm>

namespace {

bool Inside(int x, int y, int width, int height) {
    return x >= 0 && y >= 0 && x < width && y < height;
}

PaneRectangle Spanned(int x0, int y0, int x1, int y1) {
    return PaneRectangle{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

}  // namespace

void CRubberBandSelection::Start(int x, int y, int imageWidth, int imageHeight) {
    // Only the flag is cleared, so the release that follows finds no selection and End reports
    // nothing.
    if (selecting) {
        selecting = false;
        return;
    }
    startX = currentX = x;
    startY = currentY = y;
    selecting = Inside(x, y, imageWidth, imageHeight);
}

bool CRubberBandSelection::Update(int x, int y, int imageWidth, int imageHeight, PaneRectangle* now,
                                  PaneRectangle* before) {
    if (!selecting || !Inside(x, y, imageWidth, imageHeight)) {
        return false;
    }
    *before = Spanned(startX, startY, currentX, currentY);
    currentX = x;
    currentY = y;
    *now = Spanned(startX, startY, currentX, currentY);
    return true;
}

bool CRubberBandSelection::End(CMainWindowEventInterface* receiver, Widget* pane) {
    if (!selecting) {
        return false;
    }
    // Cleared before the callback, so a receiver that causes another End gets false instead of a
    // second report.
    selecting = false;
    if (receiver != nullptr) {
        if (startX == currentX && startY == currentY) {
            receiver->OnPointClicked(pane, startX, startY);
        } else {
            const PaneRectangle corners = Spanned(startX, startY, currentX, currentY);
            receiver->OnRectangleSelected(pane, corners.left, corners.top, corners.right,
                                          corners.bottom);
        }
    }
    return true;
}
