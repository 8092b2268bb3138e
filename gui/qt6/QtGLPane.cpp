// OpenGL pane: a QWindow with an OpenGL surface embedded with QWidget::createWindowContainer,
// so the context renders straight into a native double-buffered window, as the pane's own
// child window. The wanted format is RGBA with 8 bits for each of red, green and blue (24
// colour bits), a 32-bit depth buffer, no stencil and double buffering; the driver gives the
// closest it has.

#include "gui/qt6/QtGLPane.h"

#include "gui/GuiMessage.h"
#include "gui/qt6/QtPaneInput.h"

#include <QEvent>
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

// The pane's native window; its input goes to the sink.
class CQtGLWindow : public QWindow {
public:
    CQtGLWindow(CQtPaneSinkInterface* paneSink, Widget* paneRecord)
        : sink(paneSink), record(paneRecord) {
        setSurfaceType(QSurface::OpenGLSurface);
        setFormat(WantedFormat());
    }

protected:
    bool event(QEvent* event) override {
        return QtPaneInput::Forward(sink, record, this, event) || QWindow::event(event);
    }

private:
    CQtPaneSinkInterface* sink;
    Widget* record;
};

}  // namespace

std::unique_ptr<CQtGLPane> CQtGLPane::Create(CQtPaneSinkInterface* sink, Widget* record,
                                             QWidget* parent, int x, int y, int width, int height) {
    // A context that cannot be created here could not be created for the pane either; on a
    // platform without OpenGL nothing GL-related may be created at all.
    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(WantedFormat());
    if (!context->create()) {
        GuiMessage::ShowCreationError(GuiMessage::kCreateGLContextFailed);
        return nullptr;
    }
    auto* window = new CQtGLWindow(sink, record);
    QWidget* container = QWidget::createWindowContainer(window, parent);
    container->setGeometry(x, y, width, height);
    window->resize(width, height);
    window->create();
    if (window->handle() == nullptr) {
        delete container;
        GuiMessage::ShowCreationError(GuiMessage::kCreateImageWindowFailed);
        return nullptr;
    }
    if (!context->makeCurrent(window)) {
        delete container;
        GuiMessage::ShowCreationError(GuiMessage::kCreateGLContextFailed);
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
