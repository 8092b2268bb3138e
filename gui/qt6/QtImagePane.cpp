// Image pane: the native buffer, painting, and the selection steps.
//
// Buffer and saved copy are QImage::Format_RGB32: one 32-bit word 0xffRRGGBB per pixel, rows
// top-down, bytesPerLine() bytes apart, which in memory (little-endian) is the layout of
// PanePixels with 4 bytes per pixel. SetImage converts into the saved copy, and the buffer is
// the saved copy shared (QImage's implicit sharing): one image's memory while no outline is
// shown. While a selection is in progress, a paint starts the buffer again from the saved
// copy and draws the outline into it, which gives the buffer pixels of its own (QImage copies
// shared pixels before the first write), so the outline follows the pointer without ever
// touching the saved copy; the end of the selection shares the saved copy again.

#include "gui/qt6/QtImagePane.h"

#include "gui/GuiMessage.h"
#include "gui/PanePixels.h"
#include "gui/qt6/QtPaneInput.h"
#include "image/PixelImage.h"

#include <algorithm>
#include <cstring>

#include <QEvent>
#include <QPainter>

namespace {

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN,
              "the words 0xffRRGGBB of QImage::Format_RGB32 are taken as bytes B, G, R, 0xff");

PanePixelLayout LayoutOf(const QImage& image) {
    return PanePixelLayout{4, false, static_cast<size_t>(image.bytesPerLine())};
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
    // The saved copy is written below: it must not share its pixels with the buffer then, or
    // the write would first copy them.
    buffer = QImage();
    if (width != imageWidth || height != imageHeight) {
        QImage newSavedCopy;
        if (width > 0 && height > 0) {
            savedCopy = QImage();
            newSavedCopy = QImage(width, height, QImage::Format_RGB32);
            if (newSavedCopy.isNull()) {
                // The size counts as set, without buffers, so that the next image of the same
                // size does not bring the message back: a box on every pass would keep the
                // user from ever closing the window.
                savedCopy = QImage();
                imageWidth = width;
                imageHeight = height;
                GuiMessage::ShowCreationError(GuiMessage::kCreateDibFailed);
                return false;
            }
        }
        savedCopy = newSavedCopy;
        imageWidth = width;
        imageHeight = height;
    }
    if (!savedCopy.isNull()) {
        PanePixels::ConvertImage(*image, LayoutOf(savedCopy), savedCopy.bits());
    }
    RestoreSavedCopy();
    update();
    return true;
}

bool CQtImagePane::IsInside(int x, int y) const {
    return x >= 0 && y >= 0 && x < imageWidth && y < imageHeight;
}

void CQtImagePane::StartSelection(int x, int y) { selection.Start(x, y, imageWidth, imageHeight); }

void CQtImagePane::UpdateSelection(int x, int y) {
    PaneRectangle now;
    PaneRectangle before;
    if (!selection.Update(x, y, imageWidth, imageHeight, &now, &before)) {
        return;
    }
    update(QRect(now.left, now.top, now.right - now.left, now.bottom - now.top));
    update(QRect(before.left, before.top, before.right - before.left, before.bottom - before.top));
}

bool CQtImagePane::EndSelection(CMainWindowEventInterface* receiver, Widget* paneRecord) {
    if (!selection.End(receiver, paneRecord)) {
        return false;
    }
    RestoreSavedCopy();
    update();
    return true;
}

void CQtImagePane::RestoreSavedCopy() { buffer = savedCopy; }

void CQtImagePane::paintEvent(QPaintEvent* /*event*/) {
    if (buffer.isNull()) {
        return;
    }
    if (selection.OutlineShown()) {
        // bits() gives the buffer pixels of its own at the first paint of a selection (a copy
        // of the saved copy), which later paints of the same selection start again from; null
        // when there is no memory for them, and the pane is then painted without the outline.
        unsigned char* own = buffer.bits();
        if (own != nullptr) {
            std::memcpy(own, savedCopy.constBits(), static_cast<size_t>(savedCopy.sizeInBytes()));
            PanePixels::DrawSelectionOutline(own, LayoutOf(buffer), imageWidth, imageHeight,
                                             selection.StartX(), selection.StartY(),
                                             selection.CurrentX(), selection.CurrentY());
        } else {
            RestoreSavedCopy();
        }
    }
    QPainter painter(this);
    painter.drawImage(0, 0, buffer);
}

bool CQtImagePane::event(QEvent* event) {
    return QtPaneInput::Forward(sink, record, this, event) || QWidget::event(event);
}
