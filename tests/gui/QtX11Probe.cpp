// Probe of the X server test (run by x11_test.sh under Xvfb).
//
//   gui_x11_probe show DIR   shows a window with two image panes, controls and an OpenGL pane,
//                            writes DIR/ready once it is painted, then pumps until
//                            PumpMessages returns true (exit 0) or a deadline passes (exit 3).
//   gui_x11_probe check SHOT checks the panes' pixels in an xwd screenshot of the screen
//                            (exit 0 when they are right, 1 otherwise).
//
// The window sits at the screen's top-left (no window manager runs), so pane pixels are
// screen pixels.

#include "MesaDriverPin.h"
#include "gui/GuiFactory.h"
#include "gui/GuiMessage.h"
#include "gui/qt6/QtGLPane.h"
#include "gui/qt6/QtMainWindow.h"
#include "image/PixelImage.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>
#include <QWidget>

namespace {

constexpr char kTitle[] = "HarrisSIFT X11 Test";
// Show and Check run as separate processes and share only this layout: the left pane covers x 0 to
// 159, the right pane 160 to 319 and the OpenGL pane 320 to 399, with y starting at 100. Changing
// a value moves both the panes and the probes.
constexpr int kPaneWidth = 160;
constexpr int kPaneHeight = 120;
constexpr int kPaneTop = 100;
constexpr int kGLLeft = 2 * kPaneWidth;
constexpr int kGLSize = 80;
// The least time shown before the screenshot, and the most time to wait for the first paints.
constexpr auto kSettleTime = std::chrono::milliseconds(1500);
constexpr auto kShowDeadline = std::chrono::seconds(20);
constexpr auto kCloseDeadline = std::chrono::seconds(30);
constexpr auto kPumpInterval = std::chrono::milliseconds(10);

// Left pane: red in the top half, green in the bottom half. Right pane: gray 60 with a
// white top-left quarter (a Gray8 image).
void FillLeft(CPixelImage* image) {
    // Three bytes per pixel and no padding between rows: pixel (5, 2) starts at 3 * (2 * 160 + 5)
    // = 975. With height 120, rows 0 to 59 are red and rows 60 to 119 green.
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            unsigned char* p = image->pixels + 3 * (y * image->width + x);
            const bool top = y < image->height / 2;
            p[0] = top ? 255 : 0;
            p[1] = top ? 0 : 255;
            p[2] = 0;
        }
    }
}

void FillRight(CPixelImage* image) {
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            // For a 160 by 120 image the white corner is x below 80 and y below 60. The gray value
            // 60 is the 0x3c3c3c that Check expects.
            const bool corner = x < image->width / 2 && y < image->height / 2;
            image->pixels[y * image->width + x] = corner ? 255 : 60;
        }
    }
}

// Clears the pane to the blue that Check looks for. A null pane or a context that cannot be made
// current skips the frame silently. The context must be current before its functions are fetched,
// and the swap brings the cleared buffer to the screen.
void DrawGL(CMainWindowInterface* window, Widget* glPane) {
    if (glPane == nullptr || !window->MakeGLCurrent(glPane)) {
        return;
    }
    QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
    gl->glViewport(0, 0, kGLSize, kGLSize);
    gl->glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    window->SwapGLBuffers(glPane);
}

// Counts the paint events of the widget it watches.
class CPaintWatcher : public QObject {
public:
    explicit CPaintWatcher(QWidget* watched) { watched->installEventFilter(this); }
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        // False passes the event on to the widget; true would swallow the paint and leave the pane
        // blank.
        return false;
    }
    int paints = 0;
};

// Counts the presses reported for one pane.
class CPressCounter : public CMainWindowEventInterface {
public:
    explicit CPressCounter(Widget* watchedPane) : pane(watchedPane) {}
    void OnMouseDown(Widget* source, int button, int x, int y) override {
        // These values match the press that Show posts: the right button, reported as 1, at (7,
        // 9). Any other press is ignored.
        if (source == pane && button == 1 && x == 7 && y == 9) {
            ++presses;
        }
    }
    Widget* pane;
    int presses = 0;
};

void PrintMessage(const char* text, const char* caption, MessageBoxIcon /*icon*/) {
    printf("message box %s: %s\n", caption, text);
}

// Returns 0 when the window was closed, 2 without a handler or OpenGL pane, 3 after a deadline or
// an early quit, 4 when a quit arrives with the window still open, and 5 when the OpenGL pane's
// checks fail.
int Show(const std::string& directory) {
    // Installed before the factory runs, so messages raised while the handler and window are
    // created also go to stdout.
    GuiMessage::SetFunction(PrintMessage);
    std::unique_ptr<CApplicationHandlerInterface> handler(CreateApplicationHandler());
    if (handler == nullptr) {
        return 2;
    }
    handler->Initialize();
    // Declared after the handler, so on every early return the window is destroyed first. The size
    // is 320 + 80 = 400 by 100 + 120 = 220.
    std::unique_ptr<CMainWindowInterface> window(
        CreateMainWindow(0, 0, kGLLeft + kGLSize, kPaneTop + kPaneHeight, kTitle));
    Widget* left = window->CreateImagePane(0, kPaneTop, kPaneWidth, kPaneHeight, nullptr);
    Widget* right = window->CreateImagePane(kPaneWidth, kPaneTop, kPaneWidth, kPaneHeight, nullptr);
    // The controls stay above kPaneTop; the lowest, the slider, ends at y 45 + 40 = 85. None of
    // them can cover a pixel that Check reads.
    window->CreateButton(10, 10, 80, 25, "Button", nullptr);
    window->CreateLabel(100, 10, 100, 20, "Label", nullptr);
    window->CreateCheckBox(210, 10, 100, 20, "RANSAC", true, nullptr);
    window->CreateSlider(10, 45, 150, 40, 0, 100, 5, 10, nullptr);
    const char* texts[] = {"one", "two"};
    window->CreateComboBox(170, 50, 80, 20, 2, texts, 1, nullptr);
    window->CreateTextEdit(260, 50, 60, 22, "text", nullptr);
    Widget* glPane = window->CreateGLPane(kGLLeft, kPaneTop, kGLSize, kGLSize, nullptr);
    if (glPane == nullptr) {
        printf("no OpenGL pane\n");
        return 2;
    }
    PinMesaDrivers();
    // The cast is unchecked, so the factory must have built a CQtMainWindow.
    const QSurfaceFormat format =
        static_cast<CQtMainWindow*>(window.get())->GLPane(glPane)->Context()->format();
    printf("OpenGL %d.%d: red %d green %d blue %d alpha %d depth %d stencil %d, %s\n",
           format.majorVersion(), format.minorVersion(), format.redBufferSize(),
           format.greenBufferSize(), format.blueBufferSize(), format.alphaBufferSize(),
           format.depthBufferSize(), format.stencilBufferSize(),
           format.swapBehavior() == QSurfaceFormat::DoubleBuffer ? "double-buffered"
                                                                 : "single-buffered");

    CPixelImage leftImage(kPaneWidth, kPaneHeight, ImageType::RGB24);
    FillLeft(&leftImage);
    CPixelImage rightImage(kPaneWidth, kPaneHeight, ImageType::Gray8);
    FillRight(&rightImage);
    window->SetImage(left, &leftImage);
    window->SetImage(right, &rightImage);
    auto* qtWindow = static_cast<CQtMainWindow*>(window.get());
    QWindow* glWindow = qtWindow->GLPane(glPane)->Window();
    // The watchers are attached before the window is shown, otherwise the first paint could go
    // uncounted and the loop below might wait for another one.
    CPaintWatcher leftPaints(static_cast<QWidget*>(left->nativeWindow));
    CPaintWatcher rightPaints(static_cast<QWidget*>(right->nativeWindow));
    window->ShowWidget(nullptr);

    // Shown for the settle time and until both panes have painted and the OpenGL window is
    // exposed (and drawn again after that), however slow the machine is.
    const auto start = std::chrono::steady_clock::now();
    // The exposure test follows the draw, so the first counted frame may have been drawn just
    // before the window was exposed. Requiring two gives a frame drawn after exposure was seen.
    int drawsExposed = 0;
    while (std::chrono::steady_clock::now() < start + kSettleTime || leftPaints.paints == 0 ||
           rightPaints.paints == 0 || drawsExposed < 2) {
        if (std::chrono::steady_clock::now() > start + kShowDeadline) {
            printf("not painted before the deadline (%d, %d paints, %d OpenGL frames)\n",
                   leftPaints.paints, rightPaints.paints, drawsExposed);
            return 3;
        }
        // True means a quit request. Before the screenshot nobody should have asked for one, so it
        // counts as a failure.
        if (handler->PumpMessages()) {
            printf("quit before the screenshot\n");
            return 3;
        }
        DrawGL(window.get(), glPane);
        if (glWindow->isExposed()) {
            ++drawsExposed;
        }
        std::this_thread::sleep_for(kPumpInterval);
    }
    // Input of the OpenGL pane's own native window reaches the receiver.
    CPressCounter counter(glPane);
    window->SetEventReceiver(&counter);
    // Posted to the native window and not to a widget, to test the path from that window to the
    // receiver. The queue owns the event and delivers it in the PumpMessages call below.
    QCoreApplication::postEvent(
        glWindow, new QMouseEvent(QEvent::MouseButtonPress, QPointF(7, 9),
                                  glWindow->mapToGlobal(QPointF(7, 9)), Qt::RightButton,
                                  Qt::RightButton, Qt::NoModifier));
    handler->PumpMessages();
    // Exactly one press is required, so an event reported twice also fails. The left pane is an
    // image pane, and both OpenGL calls must refuse it.
    if (counter.presses != 1 || window->SwapGLBuffers(left) || window->MakeGLCurrent(left)) {
        printf("OpenGL pane input or kind checks wrong (%d presses)\n", counter.presses);
        return 5;
    }
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the program goes on. It is written only after the checks above have passed.
    std::ofstream(directory + "/ready") << "ready\n";
    printf("ready\n");
    // Stdout is fully buffered when it goes to a file or pipe; without the flush the line could
    // stay hidden while the loop below runs.
    fflush(stdout);

    const auto deadline = std::chrono::steady_clock::now() + kCloseDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
        if (handler->PumpMessages()) {
            // Read before the window is reset, since the object is gone afterwards.
            const bool closed = static_cast<CQtMainWindow*>(window.get())->Closed();
            printf("PumpMessages returned true, window %s\n", closed ? "closed" : "open");
            // Same order as the automatic destruction: the window goes before the handler that was
            // created first.
            window.reset();
            handler.reset();
            return closed ? 0 : 4;
        }
        // Keeps drawing while the screenshot is taken, so the OpenGL pane still shows blue if its
        // content was lost.
        DrawGL(window.get(), glPane);
        std::this_thread::sleep_for(kPumpInterval);
    }
    printf("no quit request before the deadline\n");
    return 3;
}

// A screenshot in xwd format: 100-byte big-endian header, window name, colour map, pixels
// (rows bytesPerLine apart).
struct Screenshot {
    uint32_t width = 0;
    uint32_t height = 0;
    // May exceed width times the pixel size because rows can be padded, so row starts are computed
    // from this value.
    uint32_t bytesPerLine = 0;
    uint32_t bitsPerPixel = 0;
    uint32_t byteOrder = 0;  // 0 least significant byte first
    uint32_t redMask = 0;
    uint32_t greenMask = 0;
    uint32_t blueMask = 0;
    std::vector<unsigned char> pixels;

    bool Load(const char* fileName) {
        std::ifstream file(fileName, std::ios::binary);
        // A file that cannot be opened gives an empty vector, which the size test below rejects.
        std::vector<unsigned char> data((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());
        constexpr size_t kHeaderWords = 25;
        if (data.size() < 4 * kHeaderWords) {
            return false;
        }
        // Assembles header words byte by byte, so the result does not depend on this machine's
        // byte order: 00 00 01 90 gives 400.
        auto word = [&](size_t i) {
            return (uint32_t(data[4 * i]) << 24) | (uint32_t(data[4 * i + 1]) << 16) |
                   (uint32_t(data[4 * i + 2]) << 8) | uint32_t(data[4 * i + 3]);
        };
        const uint32_t headerSize = word(0);
        width = word(4);
        height = word(5);
        byteOrder = word(7);
        bitsPerPixel = word(11);
        bytesPerLine = word(12);
        redMask = word(14);
        greenMask = word(15);
        blueMask = word(16);
        const uint32_t colors = word(19);
        // The header size already includes the window name, and each colour map entry takes 12
        // bytes. A header size of 160 with 256 colours puts the pixels at 160 + 3072 = 3232.
        const size_t offset = size_t(headerSize) + size_t(colors) * 12;
        if ((bitsPerPixel != 24 && bitsPerPixel != 32) ||
            data.size() < offset + size_t(bytesPerLine) * height) {
            return false;
        }
        pixels.assign(data.begin() + offset, data.begin() + offset + bytesPerLine * height);
        return true;
    }

    // 0xRRGGBB of the screen pixel, 0 outside the screen. Pixels take 3 or 4 bytes.
    uint32_t At(int x, int y) const {
        const size_t bytesPerPixel = bitsPerPixel / 8;
        // The sign tests come before the casts, which would turn negative values into huge ones.
        // The last condition keeps all bytes of the pixel inside its row.
        if (x < 0 || y < 0 || uint32_t(x) >= width || uint32_t(y) >= height ||
            (size_t(x) + 1) * bytesPerPixel > bytesPerLine) {
            return 0;
        }
        const unsigned char* p = &pixels[size_t(y) * bytesPerLine + bytesPerPixel * size_t(x)];
        uint32_t value = 0;
        for (size_t i = 0; i < bytesPerPixel; ++i) {
            // Puts the least significant byte at i = 0. For a 4-byte pixel stored most significant
            // byte first, i = 0 reads p[3] and i = 3 reads p[0].
            const size_t byte = byteOrder == 0 ? i : bytesPerPixel - 1 - i;
            value |= uint32_t(p[byte]) << (8 * i);
        }
        // Shifts mask and value together until the mask's lowest set bit reaches bit 0: value
        // 0x00ff0000 with mask 0xff0000 moves 16 places and gives 0xff. A zero mask skips the loop
        // and yields 0.
        auto channel = [value](uint32_t mask) {
            uint32_t shifted = value & mask;
            while (mask != 0 && (mask & 1) == 0) {
                mask >>= 1;
                shifted >>= 1;
            }
            return shifted & 0xff;
        };
        return channel(redMask) << 16 | channel(greenMask) << 8 | channel(blueMask);
    }
};

// Returns 1 for an unreadable screenshot as well as for wrong pixels. No probe expects black, so a
// point outside the screen, which At reads as 0, counts as wrong.
int Check(const char* fileName) {
    Screenshot shot;
    if (!shot.Load(fileName)) {
        printf("cannot read the screenshot %s\n", fileName);
        return 1;
    }
    struct Probe {
        const char* what;
        int x;
        int y;
        uint32_t expected;
    };
    // Several probes sit on borders to catch shifts of one pixel: (159, 159) is the last red pixel
    // of the left pane, (160, 100) the first of the right pane, and (240, 105) the first column
    // past the white quarter.
    const Probe probes[] = {
        {"left pane, top half", 5, kPaneTop + 5, 0xff0000},
        {"left pane, top half, right end", kPaneWidth - 1, kPaneTop + kPaneHeight / 2 - 1,
         0xff0000},
        {"left pane, bottom half", 5, kPaneTop + kPaneHeight - 1, 0x00ff00},
        {"right pane, top-left quarter", kPaneWidth, kPaneTop, 0xffffff},
        {"right pane, outside the quarter", kPaneWidth + kPaneWidth / 2, kPaneTop + 5, 0x3c3c3c},
        {"right pane, bottom-right", 2 * kPaneWidth - 1, kPaneTop + kPaneHeight - 1, 0x3c3c3c},
        {"OpenGL pane", kGLLeft + kGLSize / 2, kPaneTop + kGLSize / 2, 0x0000ff},
    };
    int failures = 0;
    for (const Probe& probe : probes) {
        const uint32_t actual = shot.At(probe.x, probe.y);
        // Colours must match exactly, with no tolerance for scaling or blending.
        if (actual != probe.expected) {
            printf("%s at (%d, %d): 0x%06x, expected 0x%06x\n", probe.what, probe.x, probe.y,
                   actual, probe.expected);
            ++failures;
        }
    }
    printf("%d of %zu screenshot pixels wrong\n", failures, sizeof(probes) / sizeof(probes[0]));
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "show") == 0) {
        return Show(argv[2]);
    }
    if (argc == 3 && std::strcmp(argv[1], "check") == 0) {
        return Check(argv[2]);
    }
    printf("usage: gui_x11_probe show DIR | check SHOT.xwd\n");
    return 2;
}
