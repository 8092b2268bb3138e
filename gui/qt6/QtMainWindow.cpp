// Main window over Qt Widgets: widget list, routing of events to the receiver, the image
// panes' selection steps, close and quit.
//
// Routing (receiver calls are made only while a receiver is set; the widget logic runs
// regardless):
//   pane, left press     image pane: selection start; OnMouseDown(pane, 0, x, y); focus
//   pane, left release   image pane: selection end (OnPointClicked / OnRectangleSelected);
//                        OnMouseUp(pane, 0, x, y)
//   pane, move           image pane: selection update; OnMouseMove(pane, x, y)
//   pane, right/middle   OnMouseDown / OnMouseUp with button 1 / 2; a press gives the focus
//   pane, key            OnKeyDown / OnKeyUp(pane, character) while the pane has the focus;
//                        system keys (F10, Alt, keys with Alt held) give no callback
//   push button          OnButtonPushed(button) on a click
//   check box            OnValueChanged(box, 1 ticked / 0 cleared) on a click by the user
//   text field           OnValueChanged(field, -1) on every change of its text
//   slider               OnValueChanged(slider, position) whenever the position changes; a
//                        SetValue reports during the next PumpMessages, like a repaint
//   combo box            OnValueChanged(box, position) when the user selects an entry
// The pane a mouse event belongs to is the one under the pointer, also during a drag that
// began on another pane (the panes do not capture the mouse); a double click is two clicks
// (QtPaneInput::Forward).
//
// Close and quit: closing a window counts it once as closed; while fewer main windows are
// closed than exist, it is hidden; otherwise the quit request is posted for PumpMessages.
// A window is never destroyed by closing.

#include "gui/qt6/QtMainWindow.h"

#include "gui/GuiMessage.h"
#include "gui/qt6/QtApplicationHandler.h"
#include "gui/qt6/QtGLPane.h"
#include "gui/qt6/QtImagePane.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRect>
#include <QSignalBlocker>
#include <QSlider>
#include <QString>
#include <QWidget>

namespace {

// Modifier bits of GetModifierKeys.
constexpr int kShiftBit = 1;
constexpr int kControlBit = 2;
constexpr int kAltBit = 4;

// UTF-8 continuation bytes are 10xxxxxx.
constexpr unsigned char kUtf8ContinuationMask = 0xc0;
constexpr unsigned char kUtf8ContinuationBits = 0x80;

// Dynamic property that carries the control id of a control's QWidget.
constexpr char kControlIdProperty[] = "controlId";

int openWindowCount = 0;
int closedWindowCount = 0;

QEvent::Type SliderReportType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// The top-level window: a close request goes to the main window, which decides; Qt itself
// neither hides nor destroys the window.
class CQtTopLevelWindow : public QWidget {
public:
    explicit CQtTopLevelWindow(CQtMainWindow* ownerWindow)
        : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                               Qt::WindowCloseButtonHint),
          owner(ownerWindow) {}

    CQtMainWindow* Owner() const { return owner; }

protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        owner->HandleClose();
    }

private:
    CQtMainWindow* owner;
};

// A slider that reports its position when it gets the report event posted by SetValue.
class CQtSlider : public QSlider {
public:
    explicit CQtSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

    std::function<void()> report;

protected:
    bool event(QEvent* event) override {
        if (event->type() == SliderReportType()) {
            report();
            return true;
        }
        return QSlider::event(event);
    }
};

bool IsPane(WidgetKind kind) { return kind == WidgetKind::ImagePane || kind == WidgetKind::GLPane; }

bool HasText(WidgetKind kind) {
    return kind == WidgetKind::Button || kind == WidgetKind::Label ||
           kind == WidgetKind::CheckBox || kind == WidgetKind::TextEdit;
}

}  // namespace

CQtMainWindow::CQtMainWindow(int x, int y, int width, int height, const char* title)
    : window(new CQtTopLevelWindow(this)) {
    ++openWindowCount;
    window->setWindowTitle(QString::fromUtf8(title));
    window->setGeometry(std::max(x, 0), std::max(y, 0), width, height);
    window->setFixedSize(width, height);
    // The native window exists from here on, hidden, like the children created into it.
    window->winId();
}

CQtMainWindow::~CQtMainWindow() {
    // Each entry leaves the list before its widget is deleted: what a widget sends while it
    // goes (focus and hide events of the pane, a GL window's last input) is routed through
    // the list, which must then hold live entries only. The record goes last, with the entry.
    while (!widgets.empty()) {
        Entry entry = std::move(widgets.back());
        widgets.pop_back();
        if (entry.glPane != nullptr) {
            entry.glPane.reset();
        } else {
            delete entry.widget;
        }
    }
    delete window;
    window = nullptr;
    --openWindowCount;
    if (closed) {
        --closedWindowCount;
    }
}

CQtMainWindow::Entry* CQtMainWindow::Find(const Widget* widget) {
    if (widget == nullptr || widget->index < 0 ||
        widget->index >= static_cast<int>(widgets.size()) ||
        widgets[widget->index].record.get() != widget) {
        return nullptr;
    }
    return &widgets[widget->index];
}

const CQtMainWindow::Entry* CQtMainWindow::Find(const Widget* widget) const {
    return const_cast<CQtMainWindow*>(this)->Find(widget);
}

QWidget* CQtMainWindow::ParentFor(Widget* parent) const {
    if (parent == nullptr) {
        return window;
    }
    const Entry* entry = Find(parent);
    return entry != nullptr ? entry->widget : nullptr;
}

std::unique_ptr<Widget> CQtMainWindow::NewRecord(WidgetKind kind) const {
    return std::unique_ptr<Widget>(new Widget{kind, static_cast<int>(widgets.size()), nullptr});
}

Widget* CQtMainWindow::Append(Entry entry, const QRect& geometry) {
    entry.widget->setGeometry(geometry);
    entry.widget->raise();
    // Panes are found by their widget, controls by their id (index + 1).
    if (!IsPane(entry.record->kind)) {
        entry.widget->setProperty(kControlIdProperty, entry.record->index + 1);
    }
    entry.record->nativeWindow = entry.widget;
    widgets.push_back(std::move(entry));
    return widgets.back().record.get();
}

Widget* CQtMainWindow::AppendControl(WidgetKind kind, QWidget* control, int x, int y, int width,
                                     int height) {
    Entry entry;
    entry.record = NewRecord(kind);
    entry.widget = control;
    return Append(std::move(entry), QRect(x, y, width, height));
}

Widget* CQtMainWindow::FindControl(int id) const {
    if (id < 1 || id > static_cast<int>(widgets.size())) {
        return nullptr;
    }
    Widget* widget = widgets[id - 1].record.get();
    return IsPane(widget->kind) ? nullptr : widget;
}

CQtImagePane* CQtMainWindow::ImagePane(const Widget* widget) const {
    const Entry* entry = Find(widget);
    return entry != nullptr ? entry->imagePane : nullptr;
}

CQtGLPane* CQtMainWindow::GLPane(const Widget* widget) const {
    const Entry* entry = Find(widget);
    return entry != nullptr ? entry->glPane.get() : nullptr;
}

Widget* CQtMainWindow::CreateImagePane(int x, int y, int width, int height, Widget* parent) {
    QWidget* parentWidget = ParentFor(parent);
    if (parentWidget == nullptr) {
        GuiMessage::ShowCreationError(GuiMessage::kCreateImageWindowFailed);
        return nullptr;
    }
    Entry entry;
    entry.record = NewRecord(WidgetKind::ImagePane);
    entry.imagePane = new CQtImagePane(this, entry.record.get(), parentWidget);
    entry.widget = entry.imagePane;
    return Append(std::move(entry), QRect(x, y, width, height));
}

Widget* CQtMainWindow::CreateButton(int x, int y, int width, int height, const char* text,
                                    Widget* parent) {
    QWidget* parentWidget = ParentFor(parent);
    if (parentWidget == nullptr || text == nullptr) {
        GuiMessage::ShowCreationError(GuiMessage::kCreateButtonFailed);
        return nullptr;
    }
    auto* button = new QPushButton(QString::fromUtf8(text), parentWidget);
    Widget* record = AppendControl(WidgetKind::Button, button, x, y, width, height);
    QObject::connect(button, &QPushButton::clicked, [this, record]() {
        if (receiver != nullptr) {
            receiver->OnButtonPushed(record);
        }
    });
    return record;
}

Widget* CQtMainWindow::CreateLabel(int x, int y, int width, int height, const char* text,
                                   Widget* parent) {
    QWidget* parentWidget = ParentFor(parent);
    if (parentWidget == nullptr || text == nullptr) {
        GuiMessage::ShowCreationError(GuiMessage::kCreateLabelFailed);
        return nullptr;
    }
    auto* label = new QLabel(parentWidget);
    // Shown as written: QLabel would otherwise render a text that looks like markup as HTML.
    label->setTextFormat(Qt::PlainText);
    label->setText(QString::fromUtf8(text));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return AppendControl(WidgetKind::Label, label, x, y, width, height);
}

Widget* CQtMainWindow::CreateCheckBox(int x, int y, int width, int height, const char* text,
                                      bool checked, Widget* parent) {
    QWidget* parentWidget = ParentFor(parent);
    if (parentWidget == nullptr || text == nullptr) {
        GuiMessage::ShowCreationError(GuiMessage::kCreateCheckBoxFailed);
        return nullptr;
    }
    auto* box = new QCheckBox(QString::fromUtf8(text), parentWidget);
    Widget* record = AppendControl(WidgetKind::CheckBox, box, x, y, width, height);
    box->setChecked(checked);
    // clicked comes from the user only, not from setChecked.
    QObject::connect(box, &QCheckBox::clicked, [this, record, box]() {
        if (receiver != nullptr) {
            receiver->OnValueChanged(record, box->isChecked() ? 1 : 0);
        }
    });
    return record;
}

Widget* CQtMainWindow::CreateTextEdit(int x, int y, int width, int height, const char* text,
                                      Widget* parent) {
    QWidget* parentWidget = ParentFor(parent);
    if (parentWidget == nullptr || text == nullptr) {
        GuiMessage::ShowCreationError(GuiMessage::kCreateTextEditFailed);
        return nullptr;
    }
    auto* field = new QLineEdit(QString::fromUtf8(text), parentWidget);
    Widget* record = AppendControl(WidgetKind::TextEdit, field, x, y, width, height);
    QObject::connect(field, &QLineEdit::textChanged, [this, record]() {
        if (receiver != nullptr) {
            receiver->OnValueChanged(record, -1);
        }
    });
    return record;
}

Widget* CQtMainWindow::CreateSlider(int x, int y, int width, int height, int minimum, int maximum,
                                    int tickStep, int value, Widget* parent) {
    QWidget* parentWidget = ParentFor(parent);
    if (parentWidget == nullptr) {
        GuiMessage::ShowCreationError(GuiMessage::kCreateSliderFailed);
        return nullptr;
    }
    auto* slider = new CQtSlider(parentWidget);
    slider->setRange(minimum, maximum);
    slider->setPageStep(tickStep);
    slider->setTickInterval(tickStep);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setValue(value);
    Widget* record = AppendControl(WidgetKind::Slider, slider, x, y, width, height);
    slider->report = [this, record]() { ReportSlider(record); };
    QObject::connect(slider, &QSlider::valueChanged, [this, record]() { ReportSlider(record); });
    return record;
}

Widget* CQtMainWindow::CreateComboBox(int x, int y, int width, int /*height*/, int count,
                                      const char* const* texts, int selected, Widget* parent) {
    QWidget* parentWidget = ParentFor(parent);
    if (parentWidget == nullptr || count < 0 || (count > 0 && texts == nullptr)) {
        GuiMessage::ShowCreationError(GuiMessage::kCreateComboBoxFailed);
        return nullptr;
    }
    auto* box = new QComboBox(parentWidget);
    for (int i = 0; i < count; ++i) {
        box->addItem(QString::fromUtf8(texts[i] != nullptr ? texts[i] : ""));
    }
    box->setCurrentIndex(selected);
    // The height argument is not used: a closed drop-down list is as high as its font needs,
    // and Qt sizes the opened list itself.
    Widget* record =
        AppendControl(WidgetKind::ComboBox, box, x, y, width, box->sizeHint().height());
    // activated comes from the user only, not from setCurrentIndex.
    QObject::connect(box, &QComboBox::activated, [this, record](int position) {
        if (receiver != nullptr) {
            receiver->OnValueChanged(record, position);
        }
    });
    return record;
}

Widget* CQtMainWindow::CreateGLPane(int x, int y, int width, int height, Widget* parent) {
    QWidget* parentWidget = ParentFor(parent);
    if (parentWidget == nullptr) {
        GuiMessage::ShowCreationError(GuiMessage::kCreateImageWindowFailed);
        return nullptr;
    }
    Entry entry;
    entry.record = NewRecord(WidgetKind::GLPane);
    entry.glPane = CQtGLPane::Create(this, entry.record.get(), parentWidget, x, y, width, height);
    if (entry.glPane == nullptr) {
        return nullptr;
    }
    entry.widget = entry.glPane->Container();
    return Append(std::move(entry), QRect(x, y, width, height));
}

bool CQtMainWindow::GetText(Widget* widget, char* buffer, int maxLength) {
    const Entry* entry = Find(widget);
    if (entry == nullptr || !HasText(widget->kind) || buffer == nullptr || maxLength < 1) {
        return false;
    }
    QString text;
    switch (widget->kind) {
        case WidgetKind::Button:
            text = static_cast<QPushButton*>(entry->widget)->text();
            break;
        case WidgetKind::Label:
            text = static_cast<QLabel*>(entry->widget)->text();
            break;
        case WidgetKind::CheckBox:
            text = static_cast<QCheckBox*>(entry->widget)->text();
            break;
        default:
            text = static_cast<QLineEdit*>(entry->widget)->text();
            break;
    }
    const QByteArray bytes = text.toUtf8();
    size_t length = std::min(static_cast<size_t>(bytes.size()), static_cast<size_t>(maxLength) - 1);
    // A cut inside a multi-byte character drops that character's leading bytes, so the
    // buffer always holds whole characters.
    while (length > 0 && length < static_cast<size_t>(bytes.size()) &&
           (static_cast<unsigned char>(bytes[length]) & kUtf8ContinuationMask) ==
               kUtf8ContinuationBits) {
        --length;
    }
    std::memcpy(buffer, bytes.constData(), length);
    buffer[length] = '\0';
    return true;
}

bool CQtMainWindow::SetText(Widget* widget, const char* text) {
    const Entry* entry = Find(widget);
    if (entry == nullptr || !HasText(widget->kind) || text == nullptr) {
        return false;
    }
    const QString value = QString::fromUtf8(text);
    switch (widget->kind) {
        case WidgetKind::Button:
            static_cast<QPushButton*>(entry->widget)->setText(value);
            break;
        case WidgetKind::Label:
            static_cast<QLabel*>(entry->widget)->setText(value);
            break;
        case WidgetKind::CheckBox:
            static_cast<QCheckBox*>(entry->widget)->setText(value);
            break;
        default:
            static_cast<QLineEdit*>(entry->widget)->setText(value);
            break;
    }
    return true;
}

bool CQtMainWindow::SetImage(Widget* imagePane, const CPixelImage* image) {
    CQtImagePane* pane = ImagePane(imagePane);
    if (pane == nullptr || image == nullptr) {
        return false;
    }
    return pane->SetImage(image);
}

bool CQtMainWindow::GetValue(Widget* widget, int* value) {
    const Entry* entry = Find(widget);
    if (entry == nullptr || value == nullptr) {
        return false;
    }
    switch (widget->kind) {
        case WidgetKind::CheckBox:
            *value = static_cast<QCheckBox*>(entry->widget)->isChecked() ? 1 : 0;
            return true;
        case WidgetKind::Slider:
            *value = static_cast<QSlider*>(entry->widget)->value();
            return true;
        case WidgetKind::ComboBox:
            *value = static_cast<QComboBox*>(entry->widget)->currentIndex();
            return true;
        default:
            return false;
    }
}

bool CQtMainWindow::SetValue(Widget* widget, int value) {
    const Entry* entry = Find(widget);
    if (entry == nullptr) {
        return false;
    }
    switch (widget->kind) {
        case WidgetKind::CheckBox:
            static_cast<QCheckBox*>(entry->widget)->setChecked(value != 0);
            return true;
        case WidgetKind::Slider: {
            auto* slider = static_cast<CQtSlider*>(entry->widget);
            {
                const QSignalBlocker blocker(slider);
                slider->setValue(value);
            }
            QCoreApplication::postEvent(slider, new QEvent(SliderReportType()));
            return true;
        }
        case WidgetKind::ComboBox:
            static_cast<QComboBox*>(entry->widget)->setCurrentIndex(value);
            return true;
        default:
            return false;
    }
}

bool CQtMainWindow::SwapGLBuffers(Widget* glPane) {
    CQtGLPane* pane = GLPane(glPane);
    if (pane == nullptr) {
        return false;
    }
    pane->SwapBuffers();
    return true;
}

bool CQtMainWindow::MakeGLCurrent(Widget* glPane) {
    CQtGLPane* pane = GLPane(glPane);
    return pane != nullptr && pane->MakeCurrent();
}

void CQtMainWindow::ShowWidget(Widget* widget) {
    if (widget == nullptr) {
        window->show();
        window->raise();
        window->activateWindow();
        window->update();
        return;
    }
    const Entry* entry = Find(widget);
    if (entry != nullptr) {
        entry->widget->show();
        entry->widget->update();
    }
}

void CQtMainWindow::HideWidget(Widget* widget) {
    if (widget == nullptr) {
        window->hide();
        return;
    }
    const Entry* entry = Find(widget);
    if (entry != nullptr) {
        entry->widget->hide();
    }
}

int CQtMainWindow::GetModifierKeys() {
    const Qt::KeyboardModifiers modifiers = QGuiApplication::queryKeyboardModifiers();
    int keys = 0;
    if (modifiers & Qt::ShiftModifier) {
        keys |= kShiftBit;
    }
    if (modifiers & Qt::ControlModifier) {
        keys |= kControlBit;
    }
    if (modifiers & Qt::AltModifier) {
        keys |= kAltBit;
    }
    return keys;
}

void CQtMainWindow::SetEventReceiver(CMainWindowEventInterface* eventReceiver) {
    receiver = eventReceiver;
}

void CQtMainWindow::PaneMouseDown(Widget* pane, int button, int x, int y) {
    Entry* entry = Find(pane);
    if (entry == nullptr) {
        return;
    }
    if (button == 0 && entry->imagePane != nullptr) {
        entry->imagePane->StartSelection(x, y);
    }
    if (receiver != nullptr) {
        receiver->OnMouseDown(pane, button, x, y);
    }
    // The receiver may have created widgets, which moves the entries.
    entry = Find(pane);
    if (entry->imagePane != nullptr) {
        entry->imagePane->setFocus(Qt::MouseFocusReason);
    } else if (entry->glPane != nullptr) {
        entry->glPane->Window()->requestActivate();
    }
}

void CQtMainWindow::PaneMouseUp(Widget* pane, int button, int x, int y) {
    Entry* entry = Find(pane);
    if (entry == nullptr) {
        return;
    }
    if (button == 0 && entry->imagePane != nullptr) {
        entry->imagePane->EndSelection(receiver, pane);
    }
    if (receiver != nullptr) {
        receiver->OnMouseUp(pane, button, x, y);
    }
}

void CQtMainWindow::PaneMouseMove(Widget* pane, int x, int y) {
    Entry* entry = Find(pane);
    if (entry == nullptr) {
        return;
    }
    if (entry->imagePane != nullptr) {
        entry->imagePane->UpdateSelection(x, y);
    }
    if (receiver != nullptr) {
        receiver->OnMouseMove(pane, x, y);
    }
}

void CQtMainWindow::PaneKey(Widget* pane, bool down, int character) {
    if (Find(pane) == nullptr || receiver == nullptr) {
        return;
    }
    if (down) {
        receiver->OnKeyDown(pane, character);
    } else {
        receiver->OnKeyUp(pane, character);
    }
}

Widget* CQtMainWindow::PaneAt(QPoint globalPosition, CQtPaneSinkInterface** paneSink,
                              QPoint* panePosition) const {
    QWidget* under = QApplication::widgetAt(globalPosition);
    // Every top-level window of the toolkit leads back to its main window.
    const auto* top =
        under != nullptr ? dynamic_cast<const CQtTopLevelWindow*>(under->window()) : nullptr;
    if (top == nullptr) {
        return nullptr;
    }
    for (const Entry& entry : top->Owner()->widgets) {
        if (entry.widget == under && IsPane(entry.record->kind)) {
            *paneSink = top->Owner();
            *panePosition = under->mapFromGlobal(globalPosition);
            return entry.record.get();
        }
    }
    return nullptr;
}

void CQtMainWindow::HandleClose() {
    if (!closed) {
        closed = true;
        ++closedWindowCount;
    }
    if (closedWindowCount < openWindowCount) {
        window->hide();
    } else {
        CQtApplicationHandler::PostQuitRequest();
    }
}

void CQtMainWindow::ReportSlider(Widget* slider) {
    const Entry* entry = Find(slider);
    if (entry != nullptr && receiver != nullptr) {
        receiver->OnValueChanged(slider, static_cast<QSlider*>(entry->widget)->value());
    }
}

int CQtMainWindow::OpenWindowCount() { return openWindowCount; }

int CQtMainWindow::ClosedWindowCount() { return closedWindowCount; }
