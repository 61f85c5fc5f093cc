#pragma once

#include "restoreview.h"

#include <QDialog>

class QLabel;
class QPushButton;

/// The question of a restore about a file that exists already: its path,
/// the size and date of the file on the disk and of the one in the archive,
/// and four answers: cmdRéponse (0) "&Remplacer", (1) "&Tout remplacer",
/// (2) "&Conserver" (the default, and what Escape and the close box answer:
/// nothing is lost) and (3) "Tout c&onserver". Caption "Korvane", the
/// question icon; labels "lblQuestion", "lblDisque", "lblSauvegarde".
class frmRemplacement : public QDialog
{
    Q_OBJECT

public:
    frmRemplacement(const OverwriteQuestion& question, QWidget* owner);

    /// Shows the question modally over owner and returns the answer.
    static OverwriteAnswer Ask(QWidget* owner, const OverwriteQuestion& question);

    OverwriteAnswer Answer() const { return m_answer; }
    QPushButton* cmdReponse(int index) const;

    /// "12,3 Ko (12 601 octets), modifié le 25/12/2026 à 21:28".
    static QString Describe(quint64 size, const QDateTime& modified);

private:
    QPushButton* m_cmdReponse[4] = {};
    OverwriteAnswer m_answer = OverwriteAnswer::Skip;
};
