#pragma once

// The window contract that every window-system backend meets, as one suite
// (MainWindowContractTest.cpp) that each backend's test program runs: the widget list and
// control ids, which operations serve which kinds, the controls' values, creation failures
// and their messages, input posted to panes and what reaches the receiver, the pictures the
// panes paint with the selection outline, and close and quit. The suite works through the
// toolkit interfaces; the backend's test sources contribute what the interfaces do not show
// (CContractBackendInterface) and create the windows.

#include "gui/MainWindowInterface.h"
#include "gui/Widget.h"

#include <cstdint>
#include <vector>

class CContractBackendInterface {
public:
    virtual ~CContractBackendInterface() = default;

    // A new hidden main window of the backend (client area width x height), as the factory
    // makes it.
    virtual CMainWindowInterface* NewWindow(int width, int height) = 0;
    // The id by which the window system knows a control; 0 for a pane.
    virtual int ControlId(CMainWindowInterface* window, const Widget* widget) = 0;

    struct SliderSetup {
        int minimum;
        int maximum;
        int pageStep;
        int tickInterval;
    };
    // A slider's set-up as the window system holds it.
    virtual SliderSetup Slider(CMainWindowInterface* window, const Widget* slider) = 0;
    // True when OpenGL panes can be created.
    virtual bool HasOpenGL() = 0;

    enum class Mouse { Press, Release, Move };
    // Queues mouse input at pixel (x, y) of pane as the window system delivers it (buttons 0
    // left, 1 right, 2 middle; a move with the left button held); the next PumpMessages
    // delivers it.
    virtual void PostMouse(const Widget* pane, Mouse action, int button, int x, int y) = 0;
    // Queues the press or release of the key A (character 'a') for pane.
    virtual void PostKeyA(const Widget* pane, bool down) = 0;
    // The picture that image pane paints now, width x height pixels of the image as
    // 0xRRGGBB, row by row from the top; repaints first if needed.
    virtual std::vector<uint32_t> PaintedPicture(CMainWindowInterface* window, Widget* pane,
                                                 int width, int height) = 0;
    // Asks to close window as the user does (the window system's close request); delivered by
    // the next PumpMessages at the latest.
    virtual void RequestClose(CMainWindowInterface* window) = 0;
    virtual bool IsShown(CMainWindowInterface* window) = 0;
    // The process-wide counters of open and of closed main windows.
    virtual int OpenWindowCount() = 0;
    virtual int ClosedWindowCount() = 0;
};

// The backend of the test program.
CContractBackendInterface* ContractBackend();
