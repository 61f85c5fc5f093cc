#pragma once

#include <QDialog>

class QPushButton;
class brmDock;

/// The run messages window: the zip job's messages in a message panel
/// captioned "Messages", whose text the user may edit, and "Fermer".
/// Shown modally by the run window, centred on it, on the first message.
class frmMessage : public QDialog
{
    Q_OBJECT

public:
    explicit frmMessage(QWidget* owner);

    brmDock* Dock() const { return m_brmDock; }
    QPushButton* CloseButton() const { return m_cmdFermer; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    brmDock* m_brmDock;
    QPushButton* m_cmdFermer;
};
