// Real input for the Qt backend under X11: the XTest extension makes the X server generate
// pointer and key events as if a user had given them, so they reach Qt through the window
// system with everything it adds (implicit grabs, double-click detection, key state).

#include "MesaDriverPin.h"
#include "PaneRoutingTable.h"

#include <QPoint>
#include <QWidget>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// X numbers its buttons 1 left, 2 middle, 3 right.
constexpr unsigned int kXButtons[3] = {1, 3, 2};

class CX11TestInput : public CTestInputInterface {
public:
    explicit CX11TestInput(Display* connection) : display(connection) {}
    // The tests that used the input are done with OpenGL too.
    ~CX11TestInput() override {
        PinMesaDrivers();
        XCloseDisplay(display);
    }

    CX11TestInput(const CX11TestInput&) = delete;
    CX11TestInput& operator=(const CX11TestInput&) = delete;

    void MovePointer(const Widget* pane, int x, int y) override {
        const QPoint screen =
            static_cast<const QWidget*>(pane->nativeWindow)->mapToGlobal(QPoint(x, y));
        XTestFakeMotionEvent(display, -1, screen.x(), screen.y(), CurrentTime);
        XSync(display, False);
    }
    void PressButton(int button) override { Button(button, True); }
    void ReleaseButton(int button) override { Button(button, False); }
    void PressKey(TestKey key) override { Key(key, True); }
    void ReleaseKey(TestKey key) override { Key(key, False); }

private:
    void Button(int button, Bool down) {
        XTestFakeButtonEvent(display, kXButtons[button], down, CurrentTime);
        XSync(display, False);
    }
    void Key(TestKey key, Bool down) {
        KeySym symbol = XK_a;
        if (key == TestKey::Alt) {
            symbol = XK_Alt_L;
        } else if (key == TestKey::F10) {
            symbol = XK_F10;
        }
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, symbol), down, CurrentTime);
        XSync(display, False);
    }

    Display* display;
};

}  // namespace

std::unique_ptr<CTestInputInterface> CreateTestInput(std::string* why) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        *why = "no X display";
        return nullptr;
    }
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        XCloseDisplay(display);
        *why = "the X server has no XTEST extension";
        return nullptr;
    }
    return std::make_unique<CX11TestInput>(display);
}
