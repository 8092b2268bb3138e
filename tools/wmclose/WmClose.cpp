// harrissift-wmclose TITLE [TIMEOUT_SECONDS]
//
// Waits up to TIMEOUT_SECONDS (default 10) for a window whose WM_NAME or _NET_WM_NAME is
// exactly TITLE and sends it the window manager's delete request: a ClientMessage of type
// WM_PROTOCOLS carrying WM_DELETE_WINDOW, which is what a close button sends. The program
// then sees a close it can handle; destroying the window instead would bypass it.
// Exit code 0 when the request was sent, 1 when no such window appeared, 2 on bad usage or
// when no X display can be opened.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr double kDefaultTimeoutSeconds = 10.0;
constexpr std::chrono::milliseconds kPollInterval(50);
// Long enough for any title; the property is read in 32-bit units.
constexpr long kMaxTitleUnits = 4096;

bool NetWmNameIs(Display* display, Window window, const char* title) {
    const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8String = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, netWmName, 0, kMaxTitleUnits, False, utf8String, &type,
                           &format, &count, &remaining, &data) != Success) {
        return false;
    }
    const bool equal = data != nullptr && type == utf8String && format == 8 &&
                       std::string(reinterpret_cast<char*>(data), count) == title;
    if (data != nullptr) {
        XFree(data);
    }
    return equal;
}

bool TitleIs(Display* display, Window window, const char* title) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
        const bool equal = std::strcmp(name, title) == 0;
        XFree(name);
        if (equal) {
            return true;
        }
    }
    return NetWmNameIs(display, window, title);
}

// Windows of other clients may vanish while the tree is searched; the failed request then
// simply finds nothing there, instead of Xlib's default handler ending the program.
int IgnoreXError(Display* /*display*/, XErrorEvent* /*error*/) { return 0; }

// Depth-first search below parent; with a window manager the client sits inside a frame.
Window FindWindow(Display* display, Window parent, const char* title) {
    Window root = 0;
    Window parentOfParent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &root, &parentOfParent, &children, &count) == 0) {
        return 0;
    }
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        if (TitleIs(display, children[i], title)) {
            found = children[i];
        } else {
            found = FindWindow(display, children[i], title);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        printf("usage: harrissift-wmclose TITLE [TIMEOUT_SECONDS]\n");
        return 2;
    }
    const char* title = argv[1];
    double timeoutSeconds = kDefaultTimeoutSeconds;
    if (argc == 3) {
        char* end = nullptr;
        timeoutSeconds = std::strtod(argv[2], &end);
        if (end == argv[2] || *end != '\0' || !(timeoutSeconds >= 0.0)) {
            printf("error: bad timeout %s for harrissift-wmclose\n", argv[2]);
            return 2;
        }
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        printf("error: cannot open the X display for harrissift-wmclose\n");
        return 2;
    }
    XSetErrorHandler(IgnoreXError);
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(timeoutSeconds));
    Window target = 0;
    for (;;) {
        target = FindWindow(display, DefaultRootWindow(display), title);
        if (target != 0 || std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    if (target == 0) {
        printf("harrissift-wmclose: no window titled \"%s\"\n", title);
        XCloseDisplay(display);
        return 1;
    }
    XEvent event;
    std::memset(&event, 0, sizeof(event));
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, target, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return sent != 0 ? 0 : 1;
}
