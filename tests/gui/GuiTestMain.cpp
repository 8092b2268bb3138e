// Test program of the Qt backend: one application handler for all tests, and no modal
// message box ever (a test that expects one installs its recorder). The handler runs on Qt's
// offscreen platform unless the program is built for a real window system
// (HARRISSIFT_GUI_TEST_WINDOW_SYSTEM, run under an X server).

#include "GuiTestSupport.h"
#include "gui/GuiFactory.h"

#include <cstdio>
#include <cstdlib>

#include <QString>
#include <QtGlobal>
#include <gtest/gtest.h>

namespace {

CApplicationHandlerInterface* handler = nullptr;
QtMessageHandler previousHandler = nullptr;

void FailOnMessage(const char* text, const char* caption, MessageBoxIcon /*icon*/) {
    ADD_FAILURE() << "unexpected message box " << caption << ": " << text;
}

// Qt's offscreen platform cannot raise windows and says so on every ShowWidget(null).
void DropRaiseWarning(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text == QLatin1String("This plugin does not support raise()")) {
        return;
    }
    previousHandler(type, context, text);
}

}  // namespace

CApplicationHandlerInterface* TestApplicationHandler() { return handler; }

int main(int argc, char** argv) {
#ifndef HARRISSIFT_GUI_TEST_WINDOW_SYSTEM
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
#endif
    testing::InitGoogleTest(&argc, argv);
    GuiMessage::SetFunction(FailOnMessage);
    previousHandler = qInstallMessageHandler(DropRaiseWarning);
    handler = CreateApplicationHandler();
    if (handler == nullptr) {
        printf("cannot create the application handler\n");
        return 1;
    }
    handler->Initialize();
    const int result = RUN_ALL_TESTS();
    delete handler;
    return result;
}
