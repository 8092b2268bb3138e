#pragma once

// Shared pieces of the window toolkit tests, for any backend: the one application handler of
// the test program, a receiver that records every event as a line of text, and a recorder of
// message boxes.

#include "gui/ApplicationHandlerInterface.h"
#include "gui/GuiMessage.h"
#include "gui/MainWindowEventInterface.h"

#include <initializer_list>
#include <string>
#include <vector>

// The handler created by the test program's main (GuiTestMain.cpp).
CApplicationHandlerInterface* TestApplicationHandler();

// Called by the test program's main before anything else; the backend's test sources define
// it (the platform to run on, what to do with the toolkit's own log).
void PrepareTestWindowSystem();

// Records the events as "Name(w<index>,args...)" lines.
class CRecordingReceiver : public CMainWindowEventInterface {
public:
    void OnRectangleSelected(Widget* pane, int left, int top, int right, int bottom) override;
    void OnPointClicked(Widget* pane, int x, int y) override;
    void OnMouseDown(Widget* pane, int button, int x, int y) override;
    void OnMouseUp(Widget* pane, int button, int x, int y) override;
    void OnMouseMove(Widget* pane, int x, int y) override;
    void OnKeyDown(Widget* pane, int character) override;
    void OnKeyUp(Widget* pane, int character) override;
    void OnButtonPushed(Widget* button) override;
    void OnValueChanged(Widget* widget, int value) override;

    std::vector<std::string> events;

private:
    void Add(const char* name, const Widget* widget, std::initializer_list<int> values);
};

// Replaces the message box function while it lives and keeps every message shown.
class CMessageRecorder {
public:
    CMessageRecorder();
    ~CMessageRecorder();
    CMessageRecorder(const CMessageRecorder&) = delete;
    CMessageRecorder& operator=(const CMessageRecorder&) = delete;

    struct Message {
        std::string text;
        std::string caption;
        MessageBoxIcon icon;
    };
    static std::vector<Message>& Messages();

private:
    MessageBoxFunction previous;
};

// One PumpMessages call of the test program's handler; its result.
bool PumpAll();
