// The backend's message box: a modal QMessageBox with no parent (GuiMessage.h routes every
// message of the toolkit here unless a test has replaced the function).

#include "gui/GuiMessage.h"

#include <QMessageBox>
#include <QString>

void GuiMessage::ShowModal(const char* text, const char* caption, MessageBoxIcon icon) {
    const QMessageBox::Icon qtIcon =
        icon == MessageBoxIcon::Warning ? QMessageBox::Warning : QMessageBox::Information;
    QMessageBox box(qtIcon, QString::fromUtf8(caption), QString::fromUtf8(text), QMessageBox::Ok);
    box.exec();
}
