#pragma once

// The pixel work of image panes, the same for every window system: the conversion of a
// CPixelImage into a pane's off-screen buffer and the rubber-band outline drawn into it. A
// backend describes its native buffer with a PanePixelLayout and leaves the rest to these
// functions.

#include <cstddef>

class CPixelImage;

// A pane buffer of 24 or 32 bits per pixel. Bytes 0, 1 and 2 of a pixel are blue, green and
// red; a fourth byte, where there is one, is written as 0xff (opaque). Rows lie stride bytes
// apart, the top row of the picture first, or the bottom row first when bottomUp is set.
// Bytes past the pixels of a row (padding) carry no meaning and are never written.
struct PanePixelLayout {
    int bytesPerPixel;  // 3 or 4
    bool bottomUp;
    size_t stride;
};

namespace PanePixels {

// bytesPerPixel x width rounded up to a multiple of alignment (width >= 0, alignment > 0).
size_t AlignedStride(int width, int bytesPerPixel, size_t alignment);

// Writes image (width x height as given) into buffer, which holds image height rows in layout:
// gray pixels replicated into blue, green and red; RGB24 read as interleaved red, green, blue,
// RGB24Planar from its three planes; the top row of the picture at the top.
void ConvertImage(const CPixelImage& image, const PanePixelLayout& layout, unsigned char* buffer);

// Draws the blue outline (blue 255, green 0, red 0) of a selection from (startX, startY) to
// (currentX, currentY) into buffer, a picture of width x height pixels in layout. x0, y0 are
// the smaller and x1, y1 the larger coordinates, x1 at most width - 1 and y1 at most
// height - 1; the outline frames the block x0 .. x1 - 1 by y0 .. y1 - 1 (picture coordinates,
// row 0 at the top):
//
//        x0          x1-1
//   y0   ##############        rows y0 and y1-1, columns x0..x1-1 (when x0 < x1)
//        #            #        columns x0 and x1-1, rows y0+1..y1-1
//   y1-1 ##############
//
// Pixels outside the picture are skipped.
void DrawSelectionOutline(unsigned char* buffer, const PanePixelLayout& layout, int width,
                          int height, int startX, int startY, int currentX, int currentY);

}  // namespace PanePixels
