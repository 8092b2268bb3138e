#pragma once

#include "gui/RubberBandSelection.h"
#include "gui/Widget.h"

#include <QImage>
#include <QWidget>

class CMainWindowEventInterface;
class CPixelImage;
class CQtPaneSinkInterface;

// An image pane: a child widget that paints the last image given to SetImage unscaled at its
// top-left corner, from an off-screen buffer in Qt's native 32-bit layout (QImage::Format_RGB32,
// rows top-down). A saved copy of the converted image lets the pane undo the rubber-band
// outline that it draws into the buffer while a selection is in progress; otherwise the
// buffer shares the saved copy's pixels, so a pane holds one converted image. Mouse and key
// events are handed to the sink (the owning main window), which runs the selection logic.
class CQtImagePane : public QWidget {
public:
    // The pane reports its input to sink as record; sink outlives the pane.
    CQtImagePane(CQtPaneSinkInterface* sink, Widget* record, QWidget* parent);

    // Converts image into the saved copy (gray replicated, colours as they are, planar
    // images gathered from their planes), which the buffer then shares; the saved copy is
    // recreated only when the size changes. Schedules a repaint. False, without a change,
    // when the image has a size but no pixels. False after the message box "Couldn't create
    // DIB." when the buffers cannot be allocated: the pane then keeps that size without
    // buffers, shows nothing and gives no further message for images of the same size.
    bool SetImage(const CPixelImage* image);

    // 0 <= x < image width and 0 <= y < image height of the last image set (0 x 0 before).
    bool IsInside(int x, int y) const;

    // Selection steps (CRubberBandSelection), run by the main window on the pane's input.
    // Cancels a selection in progress (nothing repainted), or starts one at (x, y) if inside.
    void StartSelection(int x, int y);
    // While selecting and (x, y) inside: moves the current point and repaints the rectangles
    // spanned by the start and the old and the new current point.
    void UpdateSelection(int x, int y);
    // While selecting: ends the selection, reports it to receiver (null: nobody) for record,
    // then restores the clean image and repaints the whole pane; true. False when no
    // selection was in progress.
    bool EndSelection(CMainWindowEventInterface* receiver, Widget* paneRecord);

    bool Selecting() const { return selection.Selecting(); }
    int ImageWidth() const { return imageWidth; }
    int ImageHeight() const { return imageHeight; }
    // The buffer that is painted, and the clean converted image.
    const QImage& Buffer() const { return buffer; }
    const QImage& SavedCopy() const { return savedCopy; }

protected:
    // Mouse and key events go to the sink (QtPaneInput::Forward) before Qt sees them, so Tab
    // is a key like any other and never moves the focus.
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void RestoreSavedCopy();

    CQtPaneSinkInterface* sink;
    Widget* record;
    QImage buffer;
    QImage savedCopy;
    int imageWidth = 0;
    int imageHeight = 0;
    CRubberBandSelection selection;
};
