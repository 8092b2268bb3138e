// How the Qt backend's test programs start Qt: on the offscreen platform, unless the program
// is built for a real window system (HARRISSIFT_GUI_TEST_WINDOW_SYSTEM, run under an X
// server).

#include "GuiTestSupport.h"

#include <cstdlib>

#include <QString>
#include <QtGlobal>

namespace {

QtMessageHandler previousHandler = nullptr;

// Qt's offscreen platform cannot raise windows and says so on every ShowWidget(null).
void DropRaiseWarning(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text == QLatin1String("This plugin does not support raise()")) {
        return;
    }
    previousHandler(type, context, text);
}

}  // namespace

void PrepareTestWindowSystem() {
#ifndef HARRISSIFT_GUI_TEST_WINDOW_SYSTEM
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
#endif
    previousHandler = qInstallMessageHandler(DropRaiseWarning);
}
