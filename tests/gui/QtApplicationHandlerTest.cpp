/*
 * Checks in which order the Qt application handler delivers posted events and when a pump reports
 * a quit request. Tests open windows through the fixture, post clicks and closes, then read the
 * pump's result (true for a quit request) and the log of the shared receiver. The event queue and
 * the window counts belong to the whole process, so the fixture wants a quiet queue before each
 * test and empties it once the windows are gone.
 */
#include "GuiTestSupport.h"
#include "QtTestEvents.h"
#include "gui/GuiFactory.h"
#include "gui/qt6/QtApplicationHandler.h"
#include "gui/qt6/QtMainWindow.h"

#include <memory>
#include <string>
#include <vector>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

using Events = std::vector<std::string>;

QWidget* Native(const Widget* widget) { return static_cast<QWidget*>(widget->nativeWindow); }

// Only queues the close event, which the window handles during a later pump; calling close() on
// the window handles it at once. Qt's queue owns and deletes the posted event.
void PostClose(CQtMainWindow* window) {
    QCoreApplication::postEvent(window->TopLevelWindow(), new QCloseEvent());
}

// A press of the right button, which the receiver logs as button 1: PostClick(pane, 2, 2) gives
// "MouseDown(w0,1,2,2)".
void PostClick(Widget* pane, int x, int y) {
    PostMouse(Native(pane), QEvent::MouseButtonPress, Qt::RightButton, {x, y}, Qt::RightButton);
}

class QtApplicationHandlerTest : public testing::Test {
protected:
    // A quit request left in the queue would end this test's first pump early, so the test body
    // does not run if one is found.
    void SetUp() override { ASSERT_FALSE(PumpAll()); }
    void TearDown() override {
        windows.clear();
        // One pump takes one quit request, so a test that closed twice without pumping needs more
        // than one round here.
        while (PumpAll()) {
        }
        EXPECT_EQ(CQtMainWindow::OpenWindowCount(), 0);
        EXPECT_EQ(CQtMainWindow::ClosedWindowCount(), 0);
    }

    CQtMainWindow* NewWindow() {
        windows.emplace_back(new CQtMainWindow(0, 0, 200, 100, "Window"));
        windows.back()->SetEventReceiver(&receiver);
        windows.back()->ShowWidget(nullptr);
        return windows.back().get();
    }

    // Declared before the windows, which hold its address, so that it is destroyed after them.
    CRecordingReceiver receiver;
    std::vector<std::unique_ptr<CQtMainWindow>> windows;
};

TEST_F(QtApplicationHandlerTest, EmptyQueueReturnsFalse) {
    EXPECT_FALSE(PumpAll());
    EXPECT_FALSE(PumpAll());
}

TEST_F(QtApplicationHandlerTest, SecondHandlerIsRefused) {
    // The test program's own handler exists already, so the factory must refuse a second one; the
    // capture has to start before the call that prints.
    testing::internal::CaptureStdout();
    EXPECT_EQ(CreateApplicationHandler(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "error: an application handler exists already for CreateApplicationHandler\n");
}

TEST_F(QtApplicationHandlerTest, FactoryCreatesAHiddenMainWindow) {
    std::unique_ptr<CMainWindowInterface> window(CreateMainWindow(0, 0, 64, 48, "Factory"));
    ASSERT_NE(window, nullptr);
    auto* qtWindow = static_cast<CQtMainWindow*>(window.get());
    EXPECT_FALSE(qtWindow->TopLevelWindow()->isVisible());
    EXPECT_EQ(qtWindow->TopLevelWindow()->windowTitle(), QString("Factory"));
    EXPECT_EQ(CQtMainWindow::OpenWindowCount(), 1);
}

TEST_F(QtApplicationHandlerTest, ClosingTheOnlyWindowPostsTheQuitRequest) {
    CQtMainWindow* window = NewWindow();
    PostClose(window);
    EXPECT_TRUE(PumpAll());
    EXPECT_TRUE(window->Closed());
    // A closed window still counts as open and is counted as closed as well; only its destruction
    // brings both counts back.
    EXPECT_EQ(CQtMainWindow::OpenWindowCount(), 1);
    EXPECT_EQ(CQtMainWindow::ClosedWindowCount(), 1);
    // Not destroyed; the quit request was taken from the queue.
    EXPECT_NE(window->TopLevelWindow(), nullptr);
    EXPECT_FALSE(PumpAll());
}

// The quit request arises when the queued close is handled, which puts it behind the second click.
// Both clicks are therefore delivered before the pump ends.
TEST_F(QtApplicationHandlerTest, EventsBeforeTheCloseAreDeliveredFirst) {
    CQtMainWindow* window = NewWindow();
    Widget* pane = window->CreateImagePane(0, 0, 50, 50, nullptr);
    PostClick(pane, 1, 1);
    PostClose(window);
    PostClick(pane, 2, 2);
    EXPECT_TRUE(PumpAll());
    EXPECT_EQ(receiver.events, (Events{"MouseDown(w0,1,1,1)", "MouseDown(w0,1,2,2)"}));
}

TEST_F(QtApplicationHandlerTest, EventsBehindTheQuitRequestStayQueued) {
    CQtMainWindow* window = NewWindow();
    Widget* pane = window->CreateImagePane(0, 0, 50, 50, nullptr);
    PostClick(pane, 1, 1);
    window->TopLevelWindow()->close();  // posts the quit request now, between the clicks
    PostClick(pane, 2, 2);
    PostClick(pane, 3, 3);
    EXPECT_TRUE(PumpAll());
    EXPECT_EQ(receiver.events, (Events{"MouseDown(w0,1,1,1)"}));
    EXPECT_FALSE(PumpAll());
    EXPECT_EQ(receiver.events,
              (Events{"MouseDown(w0,1,1,1)", "MouseDown(w0,1,2,2)", "MouseDown(w0,1,3,3)"}));
}

TEST_F(QtApplicationHandlerTest, QuitRequestWaitingFromBeforeIsFoundAtOnce) {
    CQtMainWindow* window = NewWindow();
    window->TopLevelWindow()->close();
    EXPECT_TRUE(PumpAll());
    EXPECT_FALSE(PumpAll());
}

// sendPostedEvents delivers the quit request outside any pump, so the handler has to remember it:
// the next pump returns true, and the one after it false.
TEST_F(QtApplicationHandlerTest, QuitRequestTakenByAnotherEventLoopIsKept) {
    CQtMainWindow* window = NewWindow();
    window->TopLevelWindow()->close();
    QCoreApplication::sendPostedEvents();  // as a modal message box's own loop would
    EXPECT_TRUE(PumpAll());
    EXPECT_FALSE(PumpAll());
}

// Requests are not merged: two closes make two pumps return true, and the third returns false.
TEST_F(QtApplicationHandlerTest, EveryQuitRequestEndsOnePump) {
    CQtMainWindow* window = NewWindow();
    window->TopLevelWindow()->close();
    window->TopLevelWindow()->close();
    EXPECT_TRUE(PumpAll());
    EXPECT_TRUE(PumpAll());
    EXPECT_FALSE(PumpAll());
}

TEST_F(QtApplicationHandlerTest, PumpNeverWaitsForEvents) {
    // A timer far in the future must not keep the pump from returning.
    QObject target;
    const int timer = target.startTimer(60 * 60 * 1000);
    EXPECT_FALSE(PumpAll());
    target.killTimer(timer);
}

}  // namespace
