#pragma once

#include "gui/ApplicationHandlerInterface.h"

// The application handler over the Win32 message queue of the calling thread.
class CWin32ApplicationHandler : public CApplicationHandlerInterface {
public:
    // Initialises the common-controls library, whose trackbar class the sliders use.
    CWin32ApplicationHandler();
    ~CWin32ApplicationHandler() override = default;

    CWin32ApplicationHandler(const CWin32ApplicationHandler&) = delete;
    CWin32ApplicationHandler& operator=(const CWin32ApplicationHandler&) = delete;

    // Takes and dispatches message after message (PeekMessageA, PM_REMOVE, any window, any
    // kind) until the queue is empty (false) or the quit message comes (true; the messages
    // behind it stay queued).
    bool PumpMessages() override;
    // Nothing to do on Win32.
    void Initialize() override;
};
