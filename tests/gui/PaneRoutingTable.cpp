#include "PaneRoutingTable.h"

#include "GuiTestSupport.h"
#include "gui/GuiFactory.h"
#include "image/PixelImage.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace {

using Action = RoutingStep::Action;

// The window and its widgets (see the sketch in the header).
constexpr int kWindowWidth = 300;
constexpr int kWindowHeight = 120;
constexpr int kPaneSize = 80;
constexpr int kPaneTop = 20;
constexpr int kPaneLeft[2] = {10, 100};
constexpr int kMarkerLeft = 200;
constexpr int kMarkerSize = 40;
// Each marker moves the pointer to another pixel of C's top row (a move to where the pointer
// already is would not be reported).
constexpr int kMarkerInset = 2;
constexpr int kSliderTop = 70;
constexpr int kSliderMaximum = 1000;
constexpr unsigned char kPaneGray = 128;

// A window shown for the first time may take a while to be mapped; a marker sent before
// is lost, so it is sent again after kMarkerRetry, until kReadyDeadline.
constexpr auto kMarkerRetry = std::chrono::milliseconds(500);
constexpr auto kReadyDeadline = std::chrono::seconds(20);
constexpr auto kDeliveryDeadline = std::chrono::seconds(20);
constexpr auto kPumpInterval = std::chrono::milliseconds(2);

RoutingStep Move(int pane, int x, int y) {
    RoutingStep step{Action::Move};
    step.pane = pane;
    step.x = x;
    step.y = y;
    return step;
}
RoutingStep Press(int button) {
    RoutingStep step{Action::Press};
    step.button = button;
    return step;
}
RoutingStep Release(int button) {
    RoutingStep step{Action::Release};
    step.button = button;
    return step;
}
RoutingStep KeyPress(TestKey key) {
    RoutingStep step{Action::KeyPress};
    step.key = key;
    return step;
}
RoutingStep KeyRelease(TestKey key) {
    RoutingStep step{Action::KeyRelease};
    step.key = key;
    return step;
}
RoutingStep SetSlider(int value) {
    RoutingStep step{Action::SetSlider};
    step.value = value;
    return step;
}
RoutingStep Pump() { return RoutingStep{Action::Pump}; }
RoutingStep Disarm() { return RoutingStep{Action::Disarm}; }
RoutingStep Deliver() { return RoutingStep{Action::Deliver}; }

// A left click at pane A's (20, 20), which also gives A the focus, and its log.
const std::vector<RoutingStep> kClickA = {Move(0, 20, 20), Press(0), Release(0)};
const std::vector<std::string> kClickALog = {"MouseMove(w0,20,20)", "MouseDown(w0,0,20,20)",
                                             "PointClicked(w0,20,20)", "MouseUp(w0,0,20,20)"};

// Keys after a click on A, once the click has given A the focus.
std::vector<RoutingStep> ClickAThen(std::vector<RoutingStep> steps) {
    steps.insert(steps.begin(), Deliver());
    steps.insert(steps.begin(), kClickA.begin(), kClickA.end());
    return steps;
}

std::vector<std::string> ClickALogThen(const std::vector<std::string>& lines) {
    std::vector<std::string> log = kClickALog;
    log.insert(log.end(), lines.begin(), lines.end());
    return log;
}

// The log of a receiver that re-arms itself from the slider's report: every report sets the
// next value, whose report comes in the next round of event delivery.
std::vector<std::string> ReArmingLog() {
    std::vector<std::string> log;
    for (int value = 1; value <= CApplicationHandlerInterface::kMaxPumpRounds; ++value) {
        log.push_back("ValueChanged(w3," + std::to_string(value) + ")");
    }
    log.push_back("PumpMessages(false)");
    // Disarmed: the report still queued arrives, nothing follows it.
    log.push_back("ValueChanged(w3," +
                  std::to_string(CApplicationHandlerInterface::kMaxPumpRounds + 1) + ")");
    log.push_back("PumpMessages(false)");
    log.push_back("PumpMessages(false)");
    return log;
}

// Records the events of A, B and the slider, notes when the marker's move has arrived, and
// re-arms itself through the slider while armed.
class CRoutingReceiver : public CRecordingReceiver {
public:
    void OnMouseDown(Widget* pane, int button, int x, int y) override {
        if (pane != marker) {
            CRecordingReceiver::OnMouseDown(pane, button, x, y);
        }
    }
    void OnMouseUp(Widget* pane, int button, int x, int y) override {
        if (pane != marker) {
            CRecordingReceiver::OnMouseUp(pane, button, x, y);
        }
    }
    void OnMouseMove(Widget* pane, int x, int y) override {
        if (pane != marker) {
            CRecordingReceiver::OnMouseMove(pane, x, y);
        } else if (x == markerX && y == kMarkerInset) {
            markerArrived = true;
        }
    }
    void OnKeyDown(Widget* pane, int character) override {
        if (pane != marker) {
            CRecordingReceiver::OnKeyDown(pane, character);
        }
    }
    void OnKeyUp(Widget* pane, int character) override {
        if (pane != marker) {
            CRecordingReceiver::OnKeyUp(pane, character);
        }
    }
    void OnValueChanged(Widget* widget, int value) override {
        CRecordingReceiver::OnValueChanged(widget, value);
        if (armed && widget == slider) {
            window->SetValue(slider, value + 1);
        }
    }

    CMainWindowInterface* window = nullptr;
    Widget* marker = nullptr;
    Widget* slider = nullptr;
    bool armed = true;
    int markerX = kMarkerInset;
    bool markerArrived = false;
};

// Sends the marker (again after retry) and pumps until its move has been reported; false at
// the deadline.
bool DeliverAll(CApplicationHandlerInterface* handler, CTestInputInterface* input,
                CRoutingReceiver* receiver, std::chrono::steady_clock::duration retry,
                std::chrono::steady_clock::duration deadline) {
    const auto start = std::chrono::steady_clock::now();
    auto sent = start - retry;
    receiver->markerArrived = false;
    while (!receiver->markerArrived) {
        const auto now = std::chrono::steady_clock::now();
        if (now > start + deadline) {
            return false;
        }
        if (now >= sent + retry) {
            const int span = kMarkerSize - 2 * kMarkerInset;
            receiver->markerX = kMarkerInset + (receiver->markerX - kMarkerInset + 1) % span;
            input->MovePointer(receiver->marker, receiver->markerX, kMarkerInset);
            sent = now;
        }
        handler->PumpMessages();
        std::this_thread::sleep_for(kPumpInterval);
    }
    return true;
}

bool IsSelectionCallback(const std::string& line) {
    return line.rfind("PointClicked(", 0) == 0 || line.rfind("RectangleSelected(", 0) == 0;
}

}  // namespace

std::vector<RoutingRow> PaneRoutingRows() {
    return {
        {"Click", kClickA, kClickALog},
        {"OtherButtons",
         {Move(0, 20, 20), Press(1), Release(1), Press(2), Release(2)},
         {"MouseMove(w0,20,20)", "MouseDown(w0,1,20,20)", "MouseUp(w0,1,20,20)",
          "MouseDown(w0,2,20,20)", "MouseUp(w0,2,20,20)"}},
        {"DoubleClick",
         {Move(0, 20, 20), Press(0), Release(0), Press(0), Release(0)},
         {"MouseMove(w0,20,20)", "MouseDown(w0,0,20,20)", "PointClicked(w0,20,20)",
          "MouseUp(w0,0,20,20)", "MouseDown(w0,0,20,20)", "PointClicked(w0,20,20)",
          "MouseUp(w0,0,20,20)"}},
        // No capture: after a press on A, B gets the moves over it and the button-up; A's
        // selection stays in progress.
        {"DragFromAOntoB",
         {Move(0, 20, 20), Press(0), Move(1, 30, 40), Release(0)},
         {"MouseMove(w0,20,20)", "MouseDown(w0,0,20,20)", "MouseMove(w1,30,40)",
          "MouseUp(w1,0,30,40)"}},
        // A selection left in progress in B (released over A) ends with a button-up over B,
        // even when that button went down on A.
        {"DragFromAEndsTheSelectionOfB",
         {Move(1, 5, 5), Press(0), Move(0, 7, 7), Release(0), Press(0), Move(1, 20, 25),
          Release(0)},
         {"MouseMove(w1,5,5)", "MouseDown(w1,0,5,5)", "MouseMove(w0,7,7)", "MouseUp(w0,0,7,7)",
          "MouseDown(w0,0,7,7)", "MouseMove(w1,20,25)", "RectangleSelected(w1,5,5,20,25)",
          "MouseUp(w1,0,20,25)"}},
        {"Key", ClickAThen({KeyPress(TestKey::A), KeyRelease(TestKey::A)}),
         ClickALogThen({"KeyDown(w0,97)", "KeyUp(w0,97)"})},
        // System keys go to the window system, not to the receiver.
        {"Alt", ClickAThen({KeyPress(TestKey::Alt), KeyRelease(TestKey::Alt)}), kClickALog},
        {"F10", ClickAThen({KeyPress(TestKey::F10), KeyRelease(TestKey::F10)}), kClickALog},
        {"AltA",
         ClickAThen({KeyPress(TestKey::Alt), KeyPress(TestKey::A), KeyRelease(TestKey::A),
                     KeyRelease(TestKey::Alt)}),
         kClickALog},
        // A receiver that causes a new event with every event it gets cannot keep
        // PumpMessages from returning: after kMaxPumpRounds rounds it returns false, and what
        // is still queued comes with the next call.
        {"ReArmingReceiver", {SetSlider(1), Pump(), Disarm(), Pump(), Pump()}, ReArmingLog()},
    };
}

std::vector<std::string> ExpectedLog(const RoutingRow& row, WidgetKind kind) {
    std::vector<std::string> log;
    for (const std::string& line : row.expected) {
        if (kind == WidgetKind::ImagePane || !IsSelectionCallback(line)) {
            log.push_back(line);
        }
    }
    return log;
}

std::vector<std::string> RunRoutingRow(CApplicationHandlerInterface* handler,
                                       CTestInputInterface* input, WidgetKind kind,
                                       const RoutingRow& row, std::string* failure) {
    failure->clear();
    // Declared first, so that it outlives the window.
    CRoutingReceiver receiver;
    std::unique_ptr<CMainWindowInterface> window(
        CreateMainWindow(0, 0, kWindowWidth, kWindowHeight, "Routing"));
    if (window == nullptr) {
        *failure = "no main window";
        return {};
    }
    CPixelImage picture(kPaneSize, kPaneSize, ImageType::Gray8);
    std::memset(picture.pixels, kPaneGray, static_cast<size_t>(kPaneSize) * kPaneSize);
    Widget* panes[2] = {};
    for (int i = 0; i < 2; ++i) {
        panes[i] =
            kind == WidgetKind::ImagePane
                ? window->CreateImagePane(kPaneLeft[i], kPaneTop, kPaneSize, kPaneSize, nullptr)
                : window->CreateGLPane(kPaneLeft[i], kPaneTop, kPaneSize, kPaneSize, nullptr);
        if (panes[i] == nullptr) {
            *failure = "pane not created";
            return {};
        }
        window->SetImage(panes[i], &picture);
    }
    receiver.window = window.get();
    receiver.marker =
        window->CreateImagePane(kMarkerLeft, kPaneTop, kMarkerSize, kMarkerSize, nullptr);
    receiver.slider =
        window->CreateSlider(kMarkerLeft, kSliderTop, kWindowWidth - kMarkerLeft,
                             kWindowHeight - kSliderTop, 0, kSliderMaximum, 1, 0, nullptr);
    window->SetEventReceiver(&receiver);
    window->ShowWidget(nullptr);

    if (!DeliverAll(handler, input, &receiver, kMarkerRetry, kReadyDeadline)) {
        *failure = "the window never received input";
        return {};
    }
    receiver.events.clear();
    for (const RoutingStep& step : row.steps) {
        switch (step.action) {
            case Action::Move:
                input->MovePointer(panes[step.pane], step.x, step.y);
                break;
            case Action::Press:
                input->PressButton(step.button);
                break;
            case Action::Release:
                input->ReleaseButton(step.button);
                break;
            case Action::KeyPress:
                input->PressKey(step.key);
                break;
            case Action::KeyRelease:
                input->ReleaseKey(step.key);
                break;
            case Action::SetSlider:
                window->SetValue(receiver.slider, step.value);
                break;
            case Action::Pump:
                receiver.events.push_back(handler->PumpMessages() ? "PumpMessages(true)"
                                                                  : "PumpMessages(false)");
                break;
            case Action::Disarm:
                receiver.armed = false;
                break;
            case Action::Deliver:
                if (!DeliverAll(handler, input, &receiver, kDeliveryDeadline, kDeliveryDeadline)) {
                    *failure = "the input was not delivered";
                    return {};
                }
                break;
        }
    }
    // Sent once only: input that arrives at all arrives in order.
    if (!DeliverAll(handler, input, &receiver, kDeliveryDeadline, kDeliveryDeadline)) {
        *failure = "the input was not delivered";
    }
    window->SetEventReceiver(nullptr);
    window.reset();
    handler->PumpMessages();
    return receiver.events;
}
