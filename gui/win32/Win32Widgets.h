#pragma once

// The widget records of the Win32 backend and the pixel work of the image panes, which
// depends on no window: the layout of the bitmap section, the conversion of a CPixelImage
// into it and the selection outline.

#include "gui/Widget.h"

#include <cstddef>
#include <cstdint>

#include <windows.h>

class CPixelImage;

// An image pane. The bitmap section and the saved copy hold the picture as 24-bit pixels in
// blue, green, red byte order, rows bottom-up (the first row in memory is the bottom row of
// the picture), each row padded to a multiple of 4 bytes.
struct ImagePaneWidget : Widget {
    HDC windowContext = nullptr;  // the pane window's own device context (class CS_OWNDC)
    HDC memoryContext = nullptr;  // compatible with windowContext; holds the section
    HBITMAP section = nullptr;    // none until the first image with pixels
    HGDIOBJ previousBitmap = nullptr;
    unsigned char* sectionPixels = nullptr;
    int imageWidth = 0;  // size of the last image set
    int imageHeight = 0;
    unsigned char* savedCopy = nullptr;  // owned (new[]), the last image in section layout
    // Rubber-band selection (see Win32MainWindow.cpp).
    bool selecting = false;
    int startX = 0;
    int startY = 0;
    int currentX = 0;
    int currentY = 0;
};

// An OpenGL pane: a child window of the "ImageWindow" class with its own rendering context.
struct GLPaneWidget : Widget {
    HDC windowContext = nullptr;
    int width = 0;  // as requested at creation
    int height = 0;
    HGLRC renderingContext = nullptr;
};

namespace Win32Pixels {

// Bytes per row of a 24-bit section: 3 x width rounded up to a multiple of 4 (width >= 0).
size_t Stride(int width);

// Writes image (width x height as given) into buffer of Stride(width) x height bytes: picture
// row r becomes buffer row height - 1 - r, pixel c takes bytes 3c, 3c + 1, 3c + 2 as blue,
// green, red. Gray8 pixels are replicated; RGB24 is read as interleaved red, green, blue and
// RGB24Planar from its three planes. Padding bytes are left as they are.
void ConvertToSection(const CPixelImage& image, unsigned char* buffer);

// Draws the blue outline (bytes 255, 0, 0) of a selection from (startX, startY) to
// (currentX, currentY) into buffer (the layout above, width x height pixels): x0, y0 the
// smaller and x1, y1 the larger coordinates, x1 at most width - 1 and y1 at most height - 1;
// rows y0 and y1 - 1 over columns x0 .. x1 - 1 when x0 < x1, columns x0 and x1 - 1 over rows
// y0 + 1 .. y1 - 1, in picture coordinates (row 0 at the top). Pixels outside are skipped.
void DrawSelectionOutline(unsigned char* buffer, int width, int height, int startX, int startY,
                          int currentX, int currentY);

}  // namespace Win32Pixels
