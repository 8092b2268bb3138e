#pragma once

// The routing of real window-system input to the receiver, as one table for every
// window-system backend and both kinds of pane. Each row is a sequence of user input (and of
// program calls) and the receiver log it must produce. Only the toolkit interfaces are used;
// a backend contributes the source of real input (CTestInputInterface).
//
// The window of every row (client pixels):
//
//   +--------------------------------------------------+
//   |  A (w0) 80x80    B (w1) 80x80    C (w2) 40x40    |   A, B: the panes under test
//   |  at (10, 20)     at (100, 20)    at (200, 20)    |   C: image pane, the marker
//   |                                  slider (w3)     |   slider: 0..1000 at (200, 70)
//   +--------------------------------------------------+
//
// Image panes A and B show a picture of their own size, so that every press inside starts a
// selection; OpenGL panes have no selection, so for them the selection callbacks
// (OnPointClicked, OnRectangleSelected) are taken out of the expected log.
//
// Input from a window system arrives asynchronously. A move of the pointer onto C marks the
// end of what was sent: once that move has been reported, everything sent before it has been
// delivered. It changes no focus, and C's events are not logged. The runner delivers at the
// end of every row (rows end with a button or key, never with a move, which could merge
// with the marker's), and a row delivers where what follows depends on how the window took
// the input before (a key after the click that moves the focus: a user does not type within
// the microseconds that a test takes).

#include "gui/ApplicationHandlerInterface.h"
#include "gui/Widget.h"

#include <memory>
#include <string>
#include <vector>

enum class TestKey { A, Alt, F10 };

// Real input through the window system, as a user gives it.
class CTestInputInterface {
public:
    virtual ~CTestInputInterface() = default;

    // Moves the pointer onto pixel (x, y) of pane, a widget shown on the screen.
    virtual void MovePointer(const Widget* pane, int x, int y) = 0;
    // Mouse buttons 0 left, 1 right, 2 middle.
    virtual void PressButton(int button) = 0;
    virtual void ReleaseButton(int button) = 0;
    virtual void PressKey(TestKey key) = 0;
    virtual void ReleaseKey(TestKey key) = 0;
};

// The backend's source of real input, or null (with the reason in why) when there is none.
std::unique_ptr<CTestInputInterface> CreateTestInput(std::string* why);

struct RoutingStep {
    enum class Action {
        Move,        // pointer onto pixel (x, y) of pane 0 (A) or 1 (B)
        Press,       // button down
        Release,     // button up
        KeyPress,    // key down
        KeyRelease,  // key up
        SetSlider,   // the program calls SetValue(slider, value)
        Pump,        // one PumpMessages call; its result is logged as "PumpMessages(false)"
        Disarm,      // the receiver stops re-arming
        Deliver,     // waits until everything sent has been delivered (the marker)
    };
    Action action;
    int pane = 0;
    int x = 0;
    int y = 0;
    int button = 0;
    TestKey key = TestKey::A;
    int value = 0;
};

struct RoutingRow {
    const char* name;
    std::vector<RoutingStep> steps;
    // In the form of CRecordingReceiver, written for image panes.
    std::vector<std::string> expected;
};

// The rows.
std::vector<RoutingRow> PaneRoutingRows();

// The expected log of row for panes of kind.
std::vector<std::string> ExpectedLog(const RoutingRow& row, WidgetKind kind);

// Builds the window with panes A and B of kind, shows it, runs the steps and returns the
// receiver's log. An empty failure means the input went through; otherwise it says what was
// missing (the window never received input, a pane could not be created).
std::vector<std::string> RunRoutingRow(CApplicationHandlerInterface* handler,
                                       CTestInputInterface* input, WidgetKind kind,
                                       const RoutingRow& row, std::string* failure);
