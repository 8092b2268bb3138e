#pragma once

#include "gui/Widget.h"

#include <memory>

#include <QWindow>

class CQtPaneSinkInterface;
class QOpenGLContext;
class QWidget;

// An OpenGL pane: a native child window (a QWindow inside a window container) with its own
// double-buffered OpenGL context. The application makes it current, renders and swaps;
// nothing is painted for it by the toolkit. Mouse and key events go to the sink (the owning
// main window), exactly as an image pane's do.
class CQtGLPane {
public:
    // Checks that a context can be created and made current before any GL window exists
    // (the offscreen platform has no OpenGL). On failure shows its message box and returns
    // null. Otherwise the pane's container is a child of parent at (x, y), width x height,
    // the context is current, and the pane reports its input to sink (which outlives it) as
    // record.
    static std::unique_ptr<CQtGLPane> Create(CQtPaneSinkInterface* sink, Widget* record,
                                             QWidget* parent, int x, int y, int width, int height);
    // Releases the context (no context current afterwards) and deletes the window.
    ~CQtGLPane();

    CQtGLPane(const CQtGLPane&) = delete;
    CQtGLPane& operator=(const CQtGLPane&) = delete;

    // Makes the pane's context current on its window; false if that fails.
    bool MakeCurrent();
    // Presents the back buffer.
    void SwapBuffers();

    // The widget that stands for the pane among the main window's children.
    QWidget* Container() const { return container; }
    // The native window the context renders into.
    QWindow* Window() const { return window; }
    QOpenGLContext* Context() const { return context.get(); }

private:
    CQtGLPane() = default;

    QWidget* container = nullptr;  // owns window
    QWindow* window = nullptr;
    std::unique_ptr<QOpenGLContext> context;
};
