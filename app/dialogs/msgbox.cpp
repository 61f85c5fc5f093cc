#include "msgbox.h"

QMessageBox::StandardButton ShowMessage(QWidget* owner, QMessageBox::Icon icon,
                                        const QString& text,
                                        QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, QString::fromLatin1(kMsgBoxCaption), text, buttons, owner);
    box.setTextFormat(Qt::PlainText);
    // The default is the first button in the order the buttons are laid out
    // for the design: OK before Cancel, Yes before No.
    for (QMessageBox::StandardButton b : {QMessageBox::Ok, QMessageBox::Yes, QMessageBox::No,
                                          QMessageBox::Cancel}) {
        if (buttons.testFlag(b)) {
            box.setDefaultButton(b);
            break;
        }
    }
    if (buttons.testFlag(QMessageBox::Cancel))
        box.setEscapeButton(QMessageBox::Cancel);
    else if (buttons.testFlag(QMessageBox::No))
        box.setEscapeButton(QMessageBox::No);
    else if (buttons.testFlag(QMessageBox::Ok))
        box.setEscapeButton(QMessageBox::Ok);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}
