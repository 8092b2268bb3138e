/*
 * Turns what the toolkit reports into data that a test can compare: receiver callbacks become
 * lines of text in events, message boxes become records in one static list. The callbacks hand
 * their arguments to Add in the order received. CMessageRecorder swaps the message function in its
 * constructor and puts the previous one back in its destructor, so nested recorders must end in
 * reverse order.
 */
#include "GuiTestSupport.h"

#include <string>

namespace {

void RecordMessage(const char* text, const char* caption, MessageBoxIcon icon) {
    CMessageRecorder::Messages().push_back({text, caption, icon});
}

}  // namespace

// With widget index 0 and values {3, 4}, "PointClicked" gives "PointClicked(w0,3,4)"; an empty
// list gives "ButtonPushed(w2)" for index 2. widget must not be null.
void CRecordingReceiver::Add(const char* name, const Widget* widget,
                             std::initializer_list<int> values) {
    std::string line = std::string(name) + "(w" + std::to_string(widget->index);
    for (int value : values) {
        line += "," + std::to_string(value);
    }
    events.push_back(line + ")");
}

void CRecordingReceiver::OnRectangleSelected(Widget* pane, int left, int top, int right,
                                             int bottom) {
    Add("RectangleSelected", pane, {left, top, right, bottom});
}
void CRecordingReceiver::OnPointClicked(Widget* pane, int x, int y) {
    Add("PointClicked", pane, {x, y});
}
void CRecordingReceiver::OnMouseDown(Widget* pane, int button, int x, int y) {
    Add("MouseDown", pane, {button, x, y});
}
void CRecordingReceiver::OnMouseUp(Widget* pane, int button, int x, int y) {
    Add("MouseUp", pane, {button, x, y});
}
void CRecordingReceiver::OnMouseMove(Widget* pane, int x, int y) { Add("MouseMove", pane, {x, y}); }
void CRecordingReceiver::OnKeyDown(Widget* pane, int character) {
    Add("KeyDown", pane, {character});
}
void CRecordingReceiver::OnKeyUp(Widget* pane, int character) { Add("KeyUp", pane, {character}); }
void CRecordingReceiver::OnButtonPushed(Widget* button) { Add("ButtonPushed", button, {}); }
void CRecordingReceiver::OnValueChanged(Widget* widget, int value) {
    Add("ValueChanged", widget, {value});
}

// The static list outlives each recorder, so a new one has to drop the messages of the one before.
CMessageRecorder::CMessageRecorder() : previous(GuiMessage::SetFunction(RecordMessage)) {
    Messages().clear();
}

CMessageRecorder::~CMessageRecorder() { GuiMessage::SetFunction(previous); }

std::vector<CMessageRecorder::Message>& CMessageRecorder::Messages() {
    static std::vector<Message> messages;
    return messages;
}

bool PumpAll() { return TestApplicationHandler()->PumpMessages(); }
