// Image panes and OpenGL panes: creation, the bitmap section behind an image pane, painting,
// and the OpenGL pixel format and rendering context.
//
// An image pane converts each image into its saved copy (section layout, see
// Win32Widgets.h) and copies that into the section, which lives in a memory device context
// compatible with the pane's own device context; painting is one BitBlt from there. Section
// and saved copy are recreated only when the image size changes.

#include "gui/GuiMessage.h"
#include "gui/win32/Win32MainWindow.h"
#include "gui/win32/Win32Widgets.h"
#include "image/PixelImage.h"

#include <cstring>
#include <new>

namespace {

// The OpenGL pane's buffers: RGBA with 24 colour bits and 32 depth bits, double-buffered.
constexpr BYTE kColorBits = 24;
constexpr BYTE kDepthBits = 32;
// Must agree with Win32Pixels::SectionLayout, which computes row strides and pixel offsets for 3
// bytes per pixel.
constexpr BYTE kBitsPerSectionPixel = 24;
// The section's resolution in its header: 1 pixel per metre (no physical size is meant).
constexpr LONG kPixelsPerMetre = 1;

HWND PaneWindow(const Widget* widget) { return static_cast<HWND>(widget->nativeWindow); }

// Selects the previous bitmap back and deletes the section of pane, if it has one.
void DeleteSection(ImagePaneWidget* pane) {
    // GDI does not delete a bitmap that is still selected into a device context, so the bitmap
    // that was there before goes back in first. sectionPixels points into the section's own memory
    // and dies with it, hence it is cleared too. Calling this for a pane without a section does
    // nothing.
    if (pane->section == nullptr) {
        return;
    }
    SelectObject(pane->memoryContext, pane->previousBitmap);
    DeleteObject(pane->section);
    pane->section = nullptr;
    pane->sectionPixels = nullptr;
    pane->previousBitmap = nullptr;
}

}  // namespace

// Shared first step of both pane creators. A parent for which ParentFor gives no window and a
// failed CreateWindowExA end in the same message and a null result, so callers only test for null
// and need not report anything themselves. The main window object travels along as the creation
// parameter.
HWND CWin32MainWindow::CreatePaneWindow(int x, int y, int width, int height, Widget* parent) {
    HWND parentWindow = ParentFor(parent);
    HWND h = nullptr;
    if (parentWindow != nullptr) {
        h = CreateWindowExA(0, kImageWindowClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, x, y,
                            width, height, parentWindow, nullptr, module, this);
    }
    if (h == nullptr) {
        GuiMessage::ShowCreationError(GuiMessage::kCreateImageWindowFailed);
        return nullptr;
    }
    // Raises the pane above its sibling windows; the two flags make the call ignore the zero
    // position and size.
    SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return h;
}

// The index is taken before the push, so it equals the record's position in widgets. Creators call
// this last, once every handle exists; until then a failed record can be deleted without leaving a
// dangling pointer in the list.
Widget* CWin32MainWindow::AppendPane(Widget* record) {
    record->index = static_cast<int>(widgets.size());
    widgets.push_back(record);
    return record;
}

Widget* CWin32MainWindow::CreateImagePane(int x, int y, int width, int height, Widget* parent) {
    HWND h = CreatePaneWindow(x, y, width, height, parent);
    if (h == nullptr) {
        return nullptr;
    }
    auto* pane = new ImagePaneWidget();
    pane->kind = WidgetKind::ImagePane;
    // Stands for "not in widgets yet"; AppendPane puts the real index here.
    pane->index = -1;
    pane->nativeWindow = h;
    pane->windowContext = GetDC(h);
    if (pane->windowContext == nullptr) {
        GuiMessage::ShowCreationError(GuiMessage::kCreateDeviceContextFailed);
    } else {
        pane->memoryContext = CreateCompatibleDC(pane->windowContext);
        if (pane->memoryContext == nullptr) {
            GuiMessage::ShowCreationError(GuiMessage::kCreateCompatibleDeviceContextFailed);
        }
    }
    // One test covers both failures: without a window context the memory context was never created
    // and still has its initial null.
    if (pane->memoryContext == nullptr) {
        // Nothing of a pane that cannot paint is kept.
        if (pane->windowContext != nullptr) ReleaseDC(h, pane->windowContext);
        DestroyWindow(h);
        delete pane;
        return nullptr;
    }
    return AppendPane(pane);
}

// Follows the same pattern as CreateImagePane: window, device context, then the drawing resource,
// with the record listed only when all of them exist.
Widget* CWin32MainWindow::CreateGLPane(int x, int y, int width, int height, Widget* parent) {
    HWND h = CreatePaneWindow(x, y, width, height, parent);
    if (h == nullptr) {
        return nullptr;
    }
    auto* pane = new GLPaneWidget();
    pane->kind = WidgetKind::GLPane;
    pane->index = -1;
    pane->nativeWindow = h;
    pane->width = width;
    pane->height = height;
    pane->windowContext = GetDC(h);
    if (pane->windowContext == nullptr) {
        GuiMessage::ShowCreationError(GuiMessage::kCreateDeviceContextFailed);
    } else {
        PIXELFORMATDESCRIPTOR format = {};
        format.nSize = sizeof(format);
        format.nVersion = 1;
        format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        format.iPixelType = PFD_TYPE_RGBA;
        format.cColorBits = kColorBits;
        format.cDepthBits = kDepthBits;
        format.cStencilBits = 0;
        format.cAuxBuffers = 0;
        format.iLayerType = PFD_MAIN_PLANE;
        // Returns the closest format the device offers, so the buffers obtained can differ from
        // the ones described; 0 means that none was found.
        const int chosen = ChoosePixelFormat(pane->windowContext, &format);
        if (chosen == 0 || !SetPixelFormat(pane->windowContext, chosen, &format)) {
            GuiMessage::ShowCreationError(GuiMessage::kSetPixelFormatFailed);
        }
        // The rendering context takes its pixel format from the device context, so this has to
        // come after SetPixelFormat.
        pane->renderingContext = wglCreateContext(pane->windowContext);
        if (pane->renderingContext == nullptr) {
            GuiMessage::ShowCreationError(GuiMessage::kCreateGLContextFailed);
        }
    }
    // Also true when GetDC failed, as renderingContext then keeps its initial null. The device
    // context is released while its window still exists.
    if (pane->renderingContext == nullptr) {
        if (pane->windowContext != nullptr) ReleaseDC(h, pane->windowContext);
        DestroyWindow(h);
        delete pane;
        return nullptr;
    }
    // The newest OpenGL pane becomes current on the calling thread, so GL calls go to it until
    // MakeGLCurrent picks another one.
    wglMakeCurrent(pane->windowContext, pane->renderingContext);
    return AppendPane(pane);
}

bool CWin32MainWindow::SetImage(Widget* widget, const CPixelImage* image) {
    ImagePaneWidget* pane = ImagePane(widget);
    if (pane == nullptr || image == nullptr) {
        return false;
    }
    // Negative sizes count as 0. An image with a zero side is accepted even without pixels: it
    // empties the pane, because the size change below frees the old section and copy and size 0
    // creates no new ones.
    const int width = image->width > 0 ? image->width : 0;
    const int height = image->height > 0 ? image->height : 0;
    if (width > 0 && height > 0 && image->pixels == nullptr) {
        return false;
    }
    // Bytes of section and saved copy alike. A 5 x 3 image has 15 bytes per row, padded to 16, so
    // 48 in all.
    const size_t size = Win32Pixels::Stride(width) * static_cast<size_t>(height);
    // An image of the same size reuses both buffers and only overwrites their content, which keeps
    // repeated updates cheap.
    if (width != pane->imageWidth || height != pane->imageHeight) {
        DeleteSection(pane);
        delete[] pane->savedCopy;
        pane->savedCopy = nullptr;
        if (size > 0) {
            BITMAPINFO header = {};
            header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            header.bmiHeader.biWidth = width;
            header.bmiHeader.biHeight = height;  // positive: rows bottom-up
            header.bmiHeader.biPlanes = 1;
            header.bmiHeader.biBitCount = kBitsPerSectionPixel;
            header.bmiHeader.biCompression = BI_RGB;
            // Zero is allowed for BI_RGB, where GDI derives the size from the other fields.
            header.bmiHeader.biSizeImage = 0;
            header.bmiHeader.biXPelsPerMeter = kPixelsPerMetre;
            header.bmiHeader.biYPelsPerMeter = kPixelsPerMetre;
            header.bmiHeader.biClrUsed = 0;
            header.bmiHeader.biClrImportant = 0;
            void* bits = nullptr;
            pane->section =
                CreateDIBSection(pane->windowContext, &header, DIB_RGB_COLORS, &bits, nullptr, 0);
            if (pane->section == nullptr) {
                GuiMessage::ShowCreationError(GuiMessage::kCreateDibFailed);
            } else {
                pane->sectionPixels = static_cast<unsigned char*>(bits);
                HGDIOBJ previous = SelectObject(pane->memoryContext, pane->section);
                // The section never got into the memory context here, so it is deleted directly.
                // Clearing the fields makes a later DeleteSection skip it.
                if (previous == nullptr || previous == HGDI_ERROR) {
                    GuiMessage::ShowCreationError(GuiMessage::kSelectObjectFailed);
                    DeleteObject(pane->section);
                    pane->section = nullptr;
                    pane->sectionPixels = nullptr;
                } else {
                    pane->previousBitmap = previous;
                }
            }
        }
        pane->imageWidth = width;
        pane->imageHeight = height;
        if (size > 0) {
            // Null when memory runs out, instead of an exception; the conversion below and the
            // outline in PaintImagePane both test for that.
            pane->savedCopy = new (std::nothrow) unsigned char[size]();
        }
    }
    if (pane->savedCopy != nullptr) {
        // The conversion goes to the saved copy first, since PaintImagePane needs a picture
        // without an outline to restore the section from.
        PanePixels::ConvertImage(*image, Win32Pixels::SectionLayout(width), pane->savedCopy);
        if (pane->sectionPixels != nullptr) {
            // GDI may still be reading the section for an earlier BitBlt.
            GdiFlush();
            std::memcpy(pane->sectionPixels, pane->savedCopy, size);
        }
    }
    // Only marks the whole pane for repainting, without erasing the background; the pixels reach
    // the screen when PaintImagePane runs.
    InvalidateRect(PaneWindow(pane), nullptr, FALSE);
    return true;
}

void CWin32MainWindow::PaintImagePane(ImagePaneWidget* pane) {
    HWND h = PaneWindow(pane);
    PAINTSTRUCT paint;
    // Has to be paired with EndPaint. It also validates the update region, without which Windows
    // would keep sending paint messages.
    HDC target = BeginPaint(h, &paint);
    const CRubberBandSelection& selection = pane->selection;
    // The outline is drawn into the section itself, so the picture is restored first; otherwise
    // the outlines of successive paints would pile up while the selection changes.
    if (selection.OutlineShown() && pane->savedCopy != nullptr) {
        // GDI batches its calls, so an earlier BitBlt may still have to read the section before
        // its memory is written directly.
        GdiFlush();
        std::memcpy(pane->sectionPixels, pane->savedCopy,
                    Win32Pixels::Stride(pane->imageWidth) * pane->imageHeight);
        PanePixels::DrawSelectionOutline(
            pane->sectionPixels, Win32Pixels::SectionLayout(pane->imageWidth), pane->imageWidth,
            pane->imageHeight, selection.StartX(), selection.StartY(), selection.CurrentX(),
            selection.CurrentY());
    }
    // Before the first image both sizes are 0 and nothing is copied.
    BitBlt(target, 0, 0, pane->imageWidth, pane->imageHeight, pane->memoryContext, 0, 0, SRCCOPY);
    EndPaint(h, &paint);
}

// True says only that widget is an OpenGL pane; the result of SwapBuffers itself is not passed on.
bool CWin32MainWindow::SwapGLBuffers(Widget* widget) {
    GLPaneWidget* pane = GLPane(widget);
    if (pane == nullptr) {
        return false;
    }
    SwapBuffers(pane->windowContext);
    return true;
}

// False both for a widget that is no OpenGL pane and for a context switch that fails.
bool CWin32MainWindow::MakeGLCurrent(Widget* widget) {
    GLPaneWidget* pane = GLPane(widget);
    return pane != nullptr && wglMakeCurrent(pane->windowContext, pane->renderingContext) != FALSE;
}
