/*
 * Puts a question in front of CreateAssociation(): an answer other than OK returns false before it
 * is called, and OK returns true whatever the outcome of the write.
 */
#include "associationcommand.h"

#include "association.h"
#include "msgbox.h"

bool AssociationCommand(QWidget* owner)
{
    const auto answer = ShowMessage(owner, QMessageBox::Information,
                                    QStringLiteral("Korvane va actualiser ou recréer son association"
                                                   " avec les fichiers ksv."),
                                    QMessageBox::Ok | QMessageBox::Cancel);
    if (answer != QMessageBox::Ok)
        return false;
    // As at start-up, a failed write is not reported.
    (void)CreateAssociation();
    return true;
}
