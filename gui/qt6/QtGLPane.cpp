// OpenGL pane: a QWindow with an OpenGL surface embedded with QWidget::createWindowContainer,
// so the context renders straight into a native double-buffered window, as the pane's own
// child window. The wanted format is RGBA with 8 bits for each of red, green and blue (24
// colour bits), a 32-bit depth buffer, no stencil and double buffering; the driver gives the
// closest it has.

#include "gui/qt6/QtGLPane.h"

#include "gui/GuiMessage.h"
#include "gui/qt6/QtMainWindow.h"
#include "gui/qt6/QtPaneInput.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QWidget>

namespace {

constexpr int kColorChannelBits = 8;  // 3 x 8 = 24 colour bits
constexpr int kDepthBits = 32;

QSurfaceFormat WantedFormat() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setRedBufferSize(kColorChannelBits);
    format.setGreenBufferSize(kColorChannelBits);
    format.setBlueBufferSize(kColorChannelBits);
    format.setDepthBufferSize(kDepthBits);
    format.setStencilBufferSize(0);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    return format;
}

// The pane's native window; it hands its input to the main window.
class CQtGLWindow : public QWindow {
public:
    CQtGLWindow(CQtMainWindow* ownerWindow, Widget* paneRecord)
        : owner(ownerWindow), record(paneRecord) {
        setSurfaceType(QSurface::OpenGLSurface);
        setFormat(WantedFormat());
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        int x = 0;
        int y = 0;
        const int button = QtPaneInput::MouseButtonNumber(event);
        if (button >= 0 && QtPaneInput::PanePosition(event, width(), height(), &x, &y)) {
            requestActivate();
            owner->HandleMouseDown(record, button, x, y);
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        int x = 0;
        int y = 0;
        const int button = QtPaneInput::MouseButtonNumber(event);
        if (button >= 0 && QtPaneInput::PanePosition(event, width(), height(), &x, &y)) {
            owner->HandleMouseUp(record, button, x, y);
        }
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }
    void mouseMoveEvent(QMouseEvent* event) override {
        int x = 0;
        int y = 0;
        if (QtPaneInput::PanePosition(event, width(), height(), &x, &y)) {
            owner->HandleMouseMove(record, x, y);
        }
    }
    void keyPressEvent(QKeyEvent* event) override {
        owner->HandleKey(record, true, QtPaneInput::KeyCharacter(event));
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        if (QtPaneInput::IsKeyUp(event)) {
            owner->HandleKey(record, false, QtPaneInput::KeyCharacter(event));
        }
    }

private:
    CQtMainWindow* owner;
    Widget* record;
};

}  // namespace

std::unique_ptr<CQtGLPane> CQtGLPane::Create(CQtMainWindow* owner, Widget* record, QWidget* parent,
                                             int x, int y, int width, int height) {
    // A context that cannot be created here could not be created for the pane either; on a
    // platform without OpenGL nothing GL-related may be created at all.
    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(WantedFormat());
    if (!context->create()) {
        GuiMessage::Show("ERROR: couldn't allocate HGLRC", "ERROR", MessageBoxIcon::Warning);
        return nullptr;
    }
    auto* window = new CQtGLWindow(owner, record);
    QWidget* container = QWidget::createWindowContainer(window, parent);
    container->setGeometry(x, y, width, height);
    window->resize(width, height);
    window->create();
    if (window->handle() == nullptr) {
        delete container;
        GuiMessage::Show("Couldn't create image window.", "ERROR", MessageBoxIcon::Warning);
        return nullptr;
    }
    if (!context->makeCurrent(window)) {
        delete container;
        GuiMessage::Show("ERROR: couldn't allocate HGLRC", "ERROR", MessageBoxIcon::Warning);
        return nullptr;
    }
    std::unique_ptr<CQtGLPane> pane(new CQtGLPane());
    pane->container = container;
    pane->window = window;
    pane->context = std::move(context);
    return pane;
}

CQtGLPane::~CQtGLPane() {
    if (QOpenGLContext::currentContext() == context.get()) {
        context->doneCurrent();
    }
    context.reset();
    delete container;
}

bool CQtGLPane::MakeCurrent() { return context->makeCurrent(window); }

void CQtGLPane::SwapBuffers() { context->swapBuffers(window); }
