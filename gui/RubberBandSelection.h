#pragma once

// The rubber-band selection of one image pane, the same for every window system: a two-state
// machine (idle, selecting) driven by the left mouse button over the pane, in pane pixels.
// The backend feeds it the input and repaints what it is told; the image size it passes is
// that of the last image set on the pane (0 x 0 before any). Inside means 0 <= x < width and
// 0 <= y < height.

class CMainWindowEventInterface;
struct Widget;

// A pane rectangle from (left, top) to (right, bottom); right and bottom are excluded, as in
// window-system rectangles.
struct PaneRectangle {
    int left;
    int top;
    int right;
    int bottom;
};

class CRubberBandSelection {
public:
    // A left-button press at (x, y). A selection in progress is cancelled: nothing is reported
    // or repainted, so an outline already drawn stays until the pane's image is next set.
    // Otherwise start and current point become (x, y), and a selection starts when that point
    // is inside the image.
    void Start(int x, int y, int imageWidth, int imageHeight);

    // A move to (x, y): only while selecting and only for a point inside the image, the
    // current point moves there; then true, with the rectangles to repaint, spanned by the
    // start point and the new (now) and the old (before) current point. False otherwise.
    bool Update(int x, int y, int imageWidth, int imageHeight, PaneRectangle* now,
                PaneRectangle* before);

    // A left-button release: false when no selection is in progress. Otherwise the selection
    // ends and, with a receiver, is reported for pane: OnPointClicked(start) when start and
    // current point are equal, else OnRectangleSelected with the smaller and the larger
    // coordinates of the two; true. The backend then restores the clean image.
    bool End(CMainWindowEventInterface* receiver, Widget* pane);

    bool Selecting() const { return selecting; }
    // True while the outline is to be drawn: selecting, with the current point away from the
    // start point.
    bool OutlineShown() const { return selecting && (currentX != startX || currentY != startY); }
    int StartX() const { return startX; }
    int StartY() const { return startY; }
    int CurrentX() const { return currentX; }
    int CurrentY() const { return currentY; }

private:
    bool selecting = false;
    int startX = 0;
    int startY = 0;
    int currentX = 0;
    int currentY = 0;
};
