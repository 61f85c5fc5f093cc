#pragma once

#include <QDialog>
#include <QString>

class brmRepertoire;
class QPushButton;

/// frmBrowse, "Choisir un répertoire": a directory tree and two buttons.
/// "&OK" gives the tree's Path as the result, "&Annuler" and the close box
/// give none.
class frmBrowse : public QDialog
{
    Q_OBJECT

public:
    explicit frmBrowse(QWidget* owner = nullptr);
    ~frmBrowse() override;

    /// The folder chooser's protocol in one call: a chooser with caption (the
    /// default caption when caption is empty), opened on startPath or, when
    /// that cannot be opened, on the home folder, shown modally over owner and
    /// destroyed. Returns the chosen folder (no trailing "/" except for "/"),
    /// or an empty text when the user cancelled; *ok (when given) tells which.
    static QString Choose(QWidget* owner, const QString& caption, const QString& startPath,
                          bool* ok = nullptr);

    brmRepertoire* brmRep() const { return m_brmRep; }
    /// cmdCmd(0) "&OK", cmdCmd(1) "&Annuler".
    QPushButton* cmdCmd(int index) const;
    /// Empty until "&OK" is pressed.
    QString Result() const { return m_result; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void cmdCmdClick(int index);

    brmRepertoire* m_brmRep;
    QPushButton* m_cmdCmd[2];
    QString m_result;
};
