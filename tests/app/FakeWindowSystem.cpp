/*
 * Stands in for the real toolkit with objects that draw nothing and record what they are asked to
 * do. The two factory functions at the end hand out a handler and a window that hold no state of
 * their own; both write to the one current Session, as do their destructors. A test therefore
 * calls NewSession first, sets its script and failure flag on the result, runs the program, and
 * then reads the log and widgets. Control returns to the test during the run through the script
 * that PumpMessages calls.
 */
#include "tests/app/FakeWindowSystem.h"

#include "gui/GuiFactory.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace FakeWindowSystem {

namespace {

// Filled at start-up, so CurrentSession has an object to return even before the first NewSession.
std::unique_ptr<Session> session(new Session);

// The attribute lets the compiler check the arguments against the format string. It sits on a
// separate declaration because GCC does not accept it on a definition.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char buffer[512];
    va_list arguments;
    va_start(arguments, format);
    // Text beyond 511 characters is cut, which shortens the log entry but never overruns the
    // buffer.
    std::vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    return buffer;
}

// Log entries name a widget by its position in the session's widget list: the third one created is
// "2". A missing parent reads "null".
std::string Name(const Widget* widget) {
    return widget == nullptr ? std::string("null") : std::to_string(widget->index);
}

class CFakeApplicationHandler : public CApplicationHandlerInterface {
public:
    ~CFakeApplicationHandler() override { session->calls.push_back("~ApplicationHandler"); }
    bool PumpMessages() override {
        session->calls.push_back("PumpMessages");
        // Incremented before use, so the script sees 1 on the first call. Without a script the
        // result is true, the quit request, which keeps a message loop from running on for ever.
        const int n = ++session->pumpCalls;
        return session->onPump ? session->onPump(n, *session) : true;
    }
    void Initialize() override { session->calls.push_back("Initialize"); }
};

class CFakeMainWindow : public CMainWindowInterface {
public:
    CFakeMainWindow() { session->windowAlive = true; }
    ~CFakeMainWindow() override {
        session->calls.push_back("~MainWindow");
        session->windowAlive = false;
        // The window's end also drops the receiver, so a script can test the pointer before
        // sending an event. The widgets stay, as the session owns them.
        session->receiver = nullptr;
    }

    Widget* CreateImagePane(int x, int y, int width, int height, Widget* parent) override {
        session->calls.push_back(
            Format("CreateImagePane %d %d %d %d %s", x, y, width, height, Name(parent).c_str()));
        // The parent goes into the log only; the stored widget does not keep it.
        return Add(WidgetKind::ImagePane, x, y, width, height, "");
    }
    Widget* CreateButton(int x, int y, int width, int height, const char* text,
                         Widget* parent) override {
        session->calls.push_back(Format("CreateButton %d %d %d %d %s %s", x, y, width, height, text,
                                        Name(parent).c_str()));
        return Add(WidgetKind::Button, x, y, width, height, text);
    }
    Widget* CreateLabel(int x, int y, int width, int height, const char* text,
                        Widget* parent) override {
        // Label text stands in quotes, unlike a button's, so a search prefix that reaches the text
        // must include the quote: CreateLabel 0 0 90 20 "Hi".
        session->calls.push_back(Format("CreateLabel %d %d %d %d \"%s\" %s", x, y, width, height,
                                        text, Name(parent).c_str()));
        return Add(WidgetKind::Label, x, y, width, height, text);
    }
    Widget* CreateCheckBox(int x, int y, int width, int height, const char* text, bool checked,
                           Widget* parent) override {
        session->calls.push_back(Format("CreateCheckBox %d %d %d %d \"%s\" %d %s", x, y, width,
                                        height, text, checked ? 1 : 0, Name(parent).c_str()));
        FakeWidget* widget = Add(WidgetKind::CheckBox, x, y, width, height, text);
        // The tick is kept as 0 or 1 in the same field that GetValue reads and SetValue writes.
        widget->value = checked ? 1 : 0;
        return widget;
    }
    Widget* CreateTextEdit(int x, int y, int width, int height, const char* text,
                           Widget* parent) override {
        session->calls.push_back(Format("CreateTextEdit %d %d %d %d %s %s", x, y, width, height,
                                        text, Name(parent).c_str()));
        return Add(WidgetKind::TextEdit, x, y, width, height, text);
    }
    Widget* CreateSlider(int x, int y, int width, int height, int minimum, int maximum,
                         int tickStep, int value, Widget* parent) override {
        session->calls.push_back(Format("CreateSlider %d %d %d %d %d %d %d %d %s", x, y, width,
                                        height, minimum, maximum, tickStep, value,
                                        Name(parent).c_str()));
        FakeWidget* widget = Add(WidgetKind::Slider, x, y, width, height, "");
        // Range and position are stored as given; the value is not clamped to the range.
        widget->minimum = minimum;
        widget->maximum = maximum;
        widget->tickStep = tickStep;
        widget->value = value;
        return widget;
    }
    Widget* CreateComboBox(int x, int y, int width, int height, int count,
                           const char* const* /*texts*/, int selected, Widget* parent) override {
        session->calls.push_back(Format("CreateComboBox %d %d %d %d %d %d %s", x, y, width, height,
                                        count, selected, Name(parent).c_str()));
        return Add(WidgetKind::ComboBox, x, y, width, height, "");
    }
    Widget* CreateGLPane(int x, int y, int width, int height, Widget* parent) override {
        session->calls.push_back(
            Format("CreateGLPane %d %d %d %d %s", x, y, width, height, Name(parent).c_str()));
        return Add(WidgetKind::GLPane, x, y, width, height, "");
    }

    bool GetText(Widget* widget, char* buffer, int maxLength) override {
        session->calls.push_back("GetText " + Name(widget));
        // Logged before this check, so refused calls show up too. At least one byte is needed for
        // the terminator; longer text is cut to maxLength - 1 characters.
        if (widget == nullptr || maxLength < 1) return false;
        std::snprintf(buffer, maxLength, "%s", static_cast<FakeWidget*>(widget)->text.c_str());
        return true;
    }
    bool SetText(Widget* widget, const char* text) override {
        session->calls.push_back(Format("SetText %s \"%s\"", Name(widget).c_str(), text));
        if (widget == nullptr) return false;
        FakeWidget* fake = static_cast<FakeWidget*>(widget);
        fake->text = text;
        // Holds the whole text even where the log entry was cut. The text given at creation is not
        // part of the history.
        fake->textHistory.push_back(text);
        return true;
    }
    bool SetImage(Widget* imagePane, const CPixelImage* image) override {
        session->calls.push_back("SetImage " + Name(imagePane));
        if (imagePane == nullptr || imagePane->kind != WidgetKind::ImagePane) return false;
        ShownImage shown;
        shown.width = image->width;
        shown.height = image->height;
        shown.type = image->type;
        // Copies the pixels, so the caller may change or free its image afterwards. Rows are taken
        // as packed without padding: 640 x 480 at 3 bytes gives 921600 bytes.
        shown.pixels.assign(image->pixels,
                            image->pixels + image->width * image->height * image->bytesPerPixel);
        static_cast<FakeWidget*>(imagePane)->images.push_back(std::move(shown));
        return true;
    }
    bool GetValue(Widget* widget, int* value) override {
        session->calls.push_back("GetValue " + Name(widget));
        if (widget == nullptr) return false;
        *value = static_cast<FakeWidget*>(widget)->value;
        return true;
    }
    bool SetValue(Widget* widget, int value) override {
        session->calls.push_back(Format("SetValue %s %d", Name(widget).c_str(), value));
        if (widget == nullptr) return false;
        static_cast<FakeWidget*>(widget)->value = value;
        return true;
    }
    bool SwapGLBuffers(Widget* glPane) override {
        // The call is only logged; false tells the caller that no GL buffer was swapped.
        session->calls.push_back("SwapGLBuffers " + Name(glPane));
        return false;
    }
    bool MakeGLCurrent(Widget* glPane) override {
        session->calls.push_back("MakeGLCurrent " + Name(glPane));
        return false;
    }
    void ShowWidget(Widget* widget) override {
        session->calls.push_back("ShowWidget " + Name(widget));
    }
    void HideWidget(Widget* widget) override {
        session->calls.push_back("HideWidget " + Name(widget));
    }
    int GetModifierKeys() override { return 0; }
    void SetEventReceiver(CMainWindowEventInterface* receiver) override {
        session->calls.push_back(receiver == nullptr ? "SetEventReceiver null"
                                                     : "SetEventReceiver demo");
        session->receiver = receiver;
    }

private:
    // Every widget is made here, which is what makes the casts from Widget to FakeWidget valid.
    // Appending to a deque leaves earlier elements in place, so pointers already handed out stay
    // good. The index equals the position in the deque.
    FakeWidget* Add(WidgetKind kind, int x, int y, int width, int height, const char* text) {
        session->widgets.emplace_back();
        FakeWidget* widget = &session->widgets.back();
        widget->kind = kind;
        widget->index = static_cast<int>(session->widgets.size()) - 1;
        widget->nativeWindow = nullptr;
        widget->x = x;
        widget->y = y;
        widget->width = width;
        widget->height = height;
        widget->text = text;
        return widget;
    }
};

}  // namespace

int Session::FindCall(const std::string& prefix, int from) const {
    for (int i = from; i < static_cast<int>(calls.size()); i++) {
        // A call shorter than the prefix simply compares unequal. "CreateSlider 1" also matches
        // "CreateSlider 10 ...", so end a number with a space to match it exactly. To check order,
        // pass the previous result plus one as from, which must not be negative.
        if (calls[i].compare(0, prefix.size(), prefix) == 0) return i;
    }
    return -1;
}

// Destroys the previous session, so references to it and pointers to its widgets end here.
Session& NewSession() {
    session.reset(new Session);
    return *session;
}

Session& CurrentSession() { return *session; }

}  // namespace FakeWindowSystem

CApplicationHandlerInterface* CreateApplicationHandler() {
    FakeWindowSystem::Session& session = FakeWindowSystem::CurrentSession();
    session.calls.push_back("CreateApplicationHandler");
    // The attempt is already in the log when the failure is reported.
    if (session.failHandler) {
        std::printf("error: no display for CreateApplicationHandler\n");
        return nullptr;
    }
    return new FakeWindowSystem::CFakeApplicationHandler;
}

CMainWindowInterface* CreateMainWindow(int x, int y, int width, int height, const char* title) {
    // The window's constructor logs nothing, so this is the only entry for its creation.
    FakeWindowSystem::CurrentSession().calls.push_back(FakeWindowSystem::Format(
        "CreateMainWindow %d %d %d %d \"%s\"", x, y, width, height, title));
    return new FakeWindowSystem::CFakeMainWindow;
}
