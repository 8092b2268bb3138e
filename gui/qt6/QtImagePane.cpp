// Image pane: conversion into the native buffer, painting and the rubber-band outline.
//
// Buffer and saved copy are QImage::Format_RGB32: one 32-bit word 0xffRRGGBB per pixel, rows
// top-down, bytesPerLine() bytes apart. SetImage converts into the saved copy and copies it
// whole into the buffer. While a selection is in progress, a paint first copies the saved
// copy back into the buffer and then draws the outline into it, so the outline follows the
// pointer without ever touching the saved copy:
//
//   x0,y0 = smaller, x1,y1 = larger coordinates of start and current point,
//   x1 <= width - 1, y1 <= height - 1; the outline frames the block x0..x1-1 by y0..y1-1:
//
//        x0          x1-1
//   y0   ##############        rows y0 and y1-1, columns x0..x1-1 (when x0 < x1)
//        #            #        columns x0 and x1-1, rows y0+1..y1-1
//   y1-1 ##############
//
// Pixels outside the image are skipped.

#include "gui/qt6/QtImagePane.h"

#include "gui/GuiMessage.h"
#include "gui/qt6/QtPaneInput.h"
#include "image/PixelImage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <QEvent>
#include <QPainter>

namespace {

// The outline colour: pure blue in the 0xffRRGGBB words of the buffer.
constexpr uint32_t kOutlineColor = 0xff0000ffu;
constexpr uint32_t kOpaque = 0xff000000u;

uint32_t PackRgb(uint32_t red, uint32_t green, uint32_t blue) {
    return kOpaque | (red << 16) | (green << 8) | blue;
}

// Writes the pixels of image (width x height of the target) into target, row by row.
void ConvertInto(const CPixelImage* image, QImage* target) {
    const int width = image->width;
    const int height = image->height;
    const unsigned char* pixels = image->pixels;
    const size_t planeSize = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (int y = 0; y < height; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(target->scanLine(y));
        const size_t rowStart = static_cast<size_t>(y) * static_cast<size_t>(width);
        switch (image->type) {
            case ImageType::Gray8:
                for (int x = 0; x < width; ++x) {
                    const uint32_t gray = pixels[rowStart + x];
                    row[x] = PackRgb(gray, gray, gray);
                }
                break;
            case ImageType::RGB24: {
                const unsigned char* source = pixels + 3 * rowStart;
                for (int x = 0; x < width; ++x) {
                    row[x] = PackRgb(source[3 * x], source[3 * x + 1], source[3 * x + 2]);
                }
                break;
            }
            case ImageType::RGB24Planar: {
                const unsigned char* red = pixels + rowStart;
                const unsigned char* green = red + planeSize;
                const unsigned char* blue = green + planeSize;
                for (int x = 0; x < width; ++x) {
                    row[x] = PackRgb(red[x], green[x], blue[x]);
                }
                break;
            }
        }
    }
}

}  // namespace

CQtImagePane::CQtImagePane(CQtPaneSinkInterface* paneSink, Widget* paneRecord, QWidget* parent)
    : QWidget(parent), sink(paneSink), record(paneRecord) {
    // Move events arrive without a button held, and any press gives the pane the focus.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
}

bool CQtImagePane::SetImage(const CPixelImage* image) {
    const int width = std::max(image->width, 0);
    const int height = std::max(image->height, 0);
    if (width > 0 && height > 0 && image->pixels == nullptr) {
        return false;
    }
    if (width != imageWidth || height != imageHeight) {
        QImage newBuffer;
        QImage newSavedCopy;
        if (width > 0 && height > 0) {
            newBuffer = QImage(width, height, QImage::Format_RGB32);
            newSavedCopy = QImage(width, height, QImage::Format_RGB32);
            if (newBuffer.isNull() || newSavedCopy.isNull()) {
                // The size counts as set, without buffers, so that the next image of the same
                // size does not bring the message back: a box on every pass would keep the
                // user from ever closing the window.
                buffer = QImage();
                savedCopy = QImage();
                imageWidth = width;
                imageHeight = height;
                GuiMessage::ShowCreationError(GuiMessage::kCreateDibFailed);
                return false;
            }
        }
        buffer = newBuffer;
        savedCopy = newSavedCopy;
        imageWidth = width;
        imageHeight = height;
    }
    if (!savedCopy.isNull()) {
        ConvertInto(image, &savedCopy);
        RestoreSavedCopy();
    }
    update();
    return true;
}

bool CQtImagePane::IsInside(int x, int y) const {
    return x >= 0 && y >= 0 && x < imageWidth && y < imageHeight;
}

void CQtImagePane::StartSelection(int x, int y) {
    if (selecting) {
        selecting = false;
        return;
    }
    startX = currentX = x;
    startY = currentY = y;
    if (IsInside(x, y)) {
        selecting = true;
    }
}

void CQtImagePane::UpdateSelection(int x, int y) {
    if (!selecting || !IsInside(x, y)) {
        return;
    }
    const int oldX = currentX;
    const int oldY = currentY;
    currentX = x;
    currentY = y;
    // Rectangles from the smaller to the larger corner, the larger coordinates excluded.
    update(QRect(std::min(startX, currentX), std::min(startY, currentY),
                 std::abs(currentX - startX), std::abs(currentY - startY)));
    update(QRect(std::min(startX, oldX), std::min(startY, oldY), std::abs(oldX - startX),
                 std::abs(oldY - startY)));
}

bool CQtImagePane::EndSelection(int* selectionStartX, int* selectionStartY, int* selectionCurrentX,
                                int* selectionCurrentY) {
    if (!selecting) {
        return false;
    }
    selecting = false;
    *selectionStartX = startX;
    *selectionStartY = startY;
    *selectionCurrentX = currentX;
    *selectionCurrentY = currentY;
    RestoreSavedCopy();
    update();
    return true;
}

void CQtImagePane::RestoreSavedCopy() {
    if (!buffer.isNull()) {
        std::memcpy(buffer.bits(), savedCopy.constBits(),
                    static_cast<size_t>(savedCopy.sizeInBytes()));
    }
}

void CQtImagePane::DrawSelectionOutline() {
    const int x0 = std::min(startX, currentX);
    const int y0 = std::min(startY, currentY);
    const int x1 = std::min(std::max(startX, currentX), imageWidth - 1);
    const int y1 = std::min(std::max(startY, currentY), imageHeight - 1);
    auto put = [this](int x, int y) {
        if (x >= 0 && y >= 0 && x < imageWidth && y < imageHeight) {
            reinterpret_cast<uint32_t*>(buffer.scanLine(y))[x] = kOutlineColor;
        }
    };
    if (x0 < x1) {
        for (int x = x0; x < x1; ++x) {
            put(x, y0);
            put(x, y1 - 1);
        }
    }
    for (int y = y0 + 1; y <= y1 - 1; ++y) {
        put(x0, y);
        put(x1 - 1, y);
    }
}

void CQtImagePane::paintEvent(QPaintEvent* /*event*/) {
    if (buffer.isNull()) {
        return;
    }
    if (selecting && (currentX != startX || currentY != startY)) {
        RestoreSavedCopy();
        DrawSelectionOutline();
    }
    QPainter painter(this);
    painter.drawImage(0, 0, buffer);
}

bool CQtImagePane::event(QEvent* event) {
    return QtPaneInput::Forward(sink, record, this, event) || QWidget::event(event);
}
