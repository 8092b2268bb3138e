#pragma once

// The toolkit's link to the window system's event queue. The program never hands control to
// a blocking event loop: it calls PumpMessages once per pass of its own loop.
class CApplicationHandlerInterface {
public:
    // The most rounds of delivery one PumpMessages call makes. A round delivers the events
    // that were queued when it began; what they cause to be queued (a repaint, a report of a
    // position set from inside a callback) waits for the next round. A receiver that causes
    // a new event with every event it gets would otherwise keep the call from ever returning.
    static constexpr int kMaxPumpRounds = 64;

    virtual ~CApplicationHandlerInterface() = default;

    // Delivers every pending event to the windows of this thread and returns without ever
    // waiting. True exactly when the request to quit the application (posted when the last
    // open main window is closed) was among them; events queued behind that request stay
    // queued for a later call. False when the queue ran empty without one, and false after
    // kMaxPumpRounds rounds with events still queued: those are delivered by the next call.
    virtual bool PumpMessages() = 0;

    // Called once after creation and before the first main window is created.
    virtual void Initialize() = 0;
};
