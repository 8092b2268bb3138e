#pragma once

// The widget records of the Win32 backend and the layout of the image panes' bitmap section.

#include "gui/PanePixels.h"
#include "gui/RubberBandSelection.h"
#include "gui/Widget.h"

#include <cstddef>

#include <windows.h>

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
    CRubberBandSelection selection;
};

// An OpenGL pane: a child window of the "ImageWindow" class with its own rendering context.
struct GLPaneWidget : Widget {
    HDC windowContext = nullptr;
    int width = 0;  // as requested at creation
    int height = 0;
    HGLRC renderingContext = nullptr;
};

namespace Win32Pixels {

// Rows of a device-independent bitmap start at multiples of 4 bytes.
constexpr size_t kRowAlignment = 4;

// Bytes per row of a 24-bit section: 3 x width rounded up to a multiple of 4 (width >= 0).
inline size_t Stride(int width) { return PanePixels::AlignedStride(width, 3, kRowAlignment); }

// The section's layout for an image width pixels wide: 24 bits, rows bottom-up.
inline PanePixelLayout SectionLayout(int width) { return PanePixelLayout{3, true, Stride(width)}; }

}  // namespace Win32Pixels
