#pragma once

#include "gui/ApplicationHandlerInterface.h"

#include <memory>

class CQtApplication;

// The application handler over Qt: owns the one QApplication of the process and drains its
// event queue without ever entering the blocking event loop.
class CQtApplicationHandler : public CApplicationHandlerInterface {
public:
    // Creates the QApplication; a window system must be reachable (QtDisplayCheck) and no
    // other handler may exist.
    CQtApplicationHandler();
    // Deletes the QApplication; every main window must have been deleted before.
    ~CQtApplicationHandler() override;

    CQtApplicationHandler(const CQtApplicationHandler&) = delete;
    CQtApplicationHandler& operator=(const CQtApplicationHandler&) = delete;

    bool PumpMessages() override;
    // Nothing to do: the QApplication is ready once the handler exists.
    void Initialize() override;

    // True while a handler (and so a QApplication) exists.
    static bool Exists();
    // Appends the request to quit the application to the event queue; the PumpMessages call
    // that reaches it returns true. Used when the last open main window is closed.
    static void PostQuitRequest();

private:
    std::unique_ptr<CQtApplication> application;
};
