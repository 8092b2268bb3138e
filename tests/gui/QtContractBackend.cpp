// The Qt backend's side of the window contract: Qt events posted to the widgets, the pane's
// own paint grabbed as the picture it shows.

#include "MainWindowContract.h"
#include "QtTestEvents.h"
#include "gui/GuiFactory.h"
#include "gui/qt6/QtImagePane.h"
#include "gui/qt6/QtMainWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QOpenGLContext>
#include <QPixmap>
#include <QScreen>
#include <QSlider>
#include <QWidget>

namespace {

// Unchecked: the widget must come from the Qt backend, whose nativeWindow is a QWidget.
QWidget* Native(const Widget* widget) { return static_cast<QWidget*>(widget->nativeWindow); }

// The cast relies on NewWindow, whose factory makes CQtMainWindow objects.
CQtMainWindow* QtWindow(CMainWindowInterface* window) {
    return static_cast<CQtMainWindow*>(window);
}

// Contract numbers are 0 left and 1 right; every other number becomes the middle button.
Qt::MouseButton QtButton(int button) {
    return button == 0 ? Qt::LeftButton : button == 1 ? Qt::RightButton : Qt::MiddleButton;
}

class CQtContractBackend : public CContractBackendInterface {
public:
    CMainWindowInterface* NewWindow(int width, int height) override {
        // On a real X server the pointer that earlier tests moved is put far from the windows,
        // which then see only the events posted to them.
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QCursor::setPos(screen->geometry().bottomRight());
        }
        return CreateMainWindow(0, 0, width, height, "Contract");
    }
    int ControlId(CMainWindowInterface* /*window*/, const Widget* widget) override {
        // The id is a dynamic property of the Qt widget; a widget without it gives 0, as toInt
        // does for an invalid variant.
        return Native(widget)->property("controlId").toInt();
    }
    SliderSetup Slider(CMainWindowInterface* /*window*/, const Widget* slider) override {
        // No type check is made here, so the widget passed in must be a slider.
        const auto* qtSlider = static_cast<const QSlider*>(Native(slider));
        return SliderSetup{qtSlider->minimum(), qtSlider->maximum(), qtSlider->pageStep(),
                           qtSlider->tickInterval()};
    }
    // Whether a context can be created is the test itself; the context is gone again when the
    // function returns.
    bool HasOpenGL() override {
        QOpenGLContext context;
        return context.create();
    }
    // The last argument is the set of buttons held once the event has happened: the button itself
    // for a press, none for a release, the left one for a move, which thus counts as a drag. The
    // leading :: is needed because this member hides the free function of the same name.
    void PostMouse(const Widget* pane, Mouse action, int button, int x, int y) override {
        const QPoint at(x, y);
        switch (action) {
            case Mouse::Press:
                ::PostMouse(Native(pane), QEvent::MouseButtonPress, QtButton(button), at,
                            QtButton(button));
                break;
            case Mouse::Release:
                ::PostMouse(Native(pane), QEvent::MouseButtonRelease, QtButton(button), at,
                            Qt::NoButton);
                break;
            case Mouse::Move:
                ::PostMouse(Native(pane), QEvent::MouseMove, Qt::NoButton, at, Qt::LeftButton);
                break;
        }
    }
    void PostKeyA(const Widget* pane, bool down) override {
        ::PostKey(Native(pane), down ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_A, "a");
    }
    // Returns width * height pixels as 0xRRGGBB, top row first, so that pixel (x, y) is at y *
    // width + x. The result is empty when the widget is no image pane or its painted area is
    // smaller than asked for.
    std::vector<uint32_t> PaintedPicture(CMainWindowInterface* window, Widget* pane, int width,
                                         int height) override {
        CQtImagePane* imagePane = QtWindow(window)->ImagePane(pane);
        std::vector<uint32_t> picture;
        if (imagePane == nullptr) {
            return picture;
        }
        // grab runs the pane's paint event into a pixmap, so this is what the pane shows and not
        // merely what its buffer holds. RGB32 makes each pixel one 32-bit word, which the loop
        // below relies on.
        const QImage painted = imagePane->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (painted.width() < width || painted.height() < height) {
            return picture;
        }
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(painted.constScanLine(y));
            // The mask drops the unused top byte, so 0xffc8c8c8 becomes 0xc8c8c8.
            for (int x = 0; x < width; ++x) picture.push_back(row[x] & 0xffffffu);
        }
        return picture;
    }
    void RequestClose(CMainWindowInterface* window) override {
        // Queued, so the window sees the request during the next pump and behind events posted
        // earlier.
        QCoreApplication::postEvent(QtWindow(window)->TopLevelWindow(), new QCloseEvent());
    }
    bool IsShown(CMainWindowInterface* window) override {
        return QtWindow(window)->TopLevelWindow()->isVisible();
    }
    int OpenWindowCount() override { return CQtMainWindow::OpenWindowCount(); }
    int ClosedWindowCount() override { return CQtMainWindow::ClosedWindowCount(); }
};

}  // namespace

// The one backend object is made at the first call and lives until the program ends; callers must
// not delete it.
CContractBackendInterface* ContractBackend() {
    static CQtContractBackend backend;
    return &backend;
}
