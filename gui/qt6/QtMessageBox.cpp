// The backend's message box: a modal QMessageBox with no parent. Every message of the toolkit
// passes through GuiMessage::Show so a test can replace the modal box, whose nested event
// loop would otherwise wait for a user.

#include "gui/GuiMessage.h"

#include <QMessageBox>
#include <QString>

namespace {

void ShowModalMessageBox(const char* text, const char* caption, MessageBoxIcon icon) {
    const QMessageBox::Icon qtIcon =
        icon == MessageBoxIcon::Warning ? QMessageBox::Warning : QMessageBox::Information;
    QMessageBox box(qtIcon, QString::fromUtf8(caption), QString::fromUtf8(text), QMessageBox::Ok);
    box.exec();
}

MessageBoxFunction currentFunction = ShowModalMessageBox;

}  // namespace

namespace GuiMessage {

void Show(const char* text, const char* caption, MessageBoxIcon icon) {
    currentFunction(text, caption, icon);
}

MessageBoxFunction SetFunction(MessageBoxFunction function) {
    MessageBoxFunction previous = currentFunction;
    currentFunction = function != nullptr ? function : ShowModalMessageBox;
    return previous;
}

}  // namespace GuiMessage
