#pragma once

#include "gui/MainWindowInterface.h"
#include "gui/qt6/QtPaneInput.h"

#include <memory>
#include <vector>

class CQtGLPane;
class CQtImagePane;
class QRect;
class QWidget;

// The main window over Qt Widgets: a fixed-size top-level QWidget whose children are the
// widgets of the list. Every widget record's nativeWindow is its QWidget (for an OpenGL pane,
// the container of its native window). Controls report through Qt signals, panes through
// the sink interface; both end in the routing, which calls the receiver.
class CQtMainWindow : public CMainWindowInterface, public CQtPaneSinkInterface {
public:
    // Creates the hidden top-level window, client area width x height at (x, y), and counts
    // it among the open main windows. A QApplication must exist.
    CQtMainWindow(int x, int y, int width, int height, const char* title);
    // Deletes the widgets from the last to the first, then the window; updates the counters.
    // Must not run inside one of this window's event callbacks.
    ~CQtMainWindow() override;

    CQtMainWindow(const CQtMainWindow&) = delete;
    CQtMainWindow& operator=(const CQtMainWindow&) = delete;

    Widget* CreateImagePane(int x, int y, int width, int height, Widget* parent) override;
    Widget* CreateButton(int x, int y, int width, int height, const char* text,
                         Widget* parent) override;
    Widget* CreateLabel(int x, int y, int width, int height, const char* text,
                        Widget* parent) override;
    Widget* CreateCheckBox(int x, int y, int width, int height, const char* text, bool checked,
                           Widget* parent) override;
    Widget* CreateTextEdit(int x, int y, int width, int height, const char* text,
                           Widget* parent) override;
    Widget* CreateSlider(int x, int y, int width, int height, int minimum, int maximum,
                         int tickStep, int value, Widget* parent) override;
    Widget* CreateComboBox(int x, int y, int width, int height, int count, const char* const* texts,
                           int selected, Widget* parent) override;
    Widget* CreateGLPane(int x, int y, int width, int height, Widget* parent) override;
    bool GetText(Widget* widget, char* buffer, int maxLength) override;
    bool SetText(Widget* widget, const char* text) override;
    bool SetImage(Widget* imagePane, const CPixelImage* image) override;
    bool GetValue(Widget* widget, int* value) override;
    bool SetValue(Widget* widget, int value) override;
    bool SwapGLBuffers(Widget* glPane) override;
    bool MakeGLCurrent(Widget* glPane) override;
    void ShowWidget(Widget* widget) override;
    void HideWidget(Widget* widget) override;
    int GetModifierKeys() override;
    void SetEventReceiver(CMainWindowEventInterface* receiver) override;

    // Routing of pane input (called by the panes with pane pixel coordinates): the selection
    // steps of image panes, the focus, the receiver's callbacks.
    void PaneMouseDown(Widget* pane, int button, int x, int y) override;
    void PaneMouseUp(Widget* pane, int button, int x, int y) override;
    void PaneMouseMove(Widget* pane, int x, int y) override;
    void PaneKey(Widget* pane, bool down, int character) override;
    Widget* PaneAt(QPoint globalPosition, CQtPaneSinkInterface** paneSink,
                   QPoint* panePosition) const override;
    // The user asked to close the window (called by the top-level window's close event).
    void HandleClose();

    // The widget whose control id is id (index + 1; kinds Button to ComboBox), or null.
    Widget* FindControl(int id) const;
    // The top-level window, the image pane or the OpenGL pane of a widget of this window.
    QWidget* TopLevelWindow() const { return window; }
    CQtImagePane* ImagePane(const Widget* widget) const;
    CQtGLPane* GLPane(const Widget* widget) const;
    // True once the user has closed this window.
    bool Closed() const { return closed; }

    // The process-wide counters: main windows that exist, and those of them the user closed.
    static int OpenWindowCount();
    static int ClosedWindowCount();

private:
    struct Entry {
        std::unique_ptr<Widget> record;
        QWidget* widget = nullptr;  // the native child, owned (deleted in the destructor)
        CQtImagePane* imagePane = nullptr;
        std::unique_ptr<CQtGLPane> glPane;
    };

    // The entry of a widget of this window, or null for null and foreign pointers.
    Entry* Find(const Widget* widget);
    const Entry* Find(const Widget* widget) const;
    // The parent for a new child: the main window for null, else the widget's own window;
    // null for a widget that is not of this window.
    QWidget* ParentFor(Widget* parent) const;
    // A new record of kind, indexed as the next entry (not yet appended).
    std::unique_ptr<Widget> NewRecord(WidgetKind kind) const;
    // The one way into the list: places native (the widget's own QWidget) at geometry on top
    // of its siblings, gives a control its control id, and appends the entry; returns the
    // record. entry.record and entry.widget must be set.
    Widget* Append(Entry entry, const QRect& geometry);
    // Appends a created control of kind at (x, y), width x height.
    Widget* AppendControl(WidgetKind kind, QWidget* control, int x, int y, int width, int height);
    // The slider's position, reported to the receiver.
    void ReportSlider(Widget* slider);

    QWidget* window = nullptr;
    bool closed = false;
    CMainWindowEventInterface* receiver = nullptr;
    std::vector<Entry> widgets;
};
