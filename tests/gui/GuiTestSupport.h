#pragma once

// Shared pieces of the Qt backend tests: the one application handler of the test program,
// a receiver that records every event as a line of text, a recorder of message boxes, and
// helpers that post real Qt input events.

#include "gui/ApplicationHandlerInterface.h"
#include "gui/GuiMessage.h"
#include "gui/MainWindowEventInterface.h"

#include <string>
#include <vector>

#include <QEvent>
#include <QPoint>

class QWidget;

// The handler created by the test program's main (offscreen platform).
CApplicationHandlerInterface* TestApplicationHandler();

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

// Posts a mouse event at pane pixel position to widget; buttons held is the button for a
// press and a move with the button held, none otherwise.
void PostMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, QPoint position,
               Qt::MouseButtons held);
// Posts a key press or release producing text to widget; autoRepeat marks the events that a
// held key produces after its first press.
void PostKey(QWidget* widget, QEvent::Type type, int key, const QString& text,
             bool autoRepeat = false);

// Pumps until the queue is empty (the result of the last call is returned).
bool PumpAll();
