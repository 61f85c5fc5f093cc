#pragma once

#include "mcrypt.h"

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

/// The password dialog: the password typed twice in two masked boxes of at
/// most kMaxLength characters; a box that is full says so (LimitText(), in a
/// tooltip under it) when it is filled and at each key it refuses. Create one
/// for one question, exec() it, then read Result() and Password();
/// AskPassword() does all of that.
class frmPwdGive : public QDialog
{
    Q_OBJECT
public:
    /// The longest password the dialog accepts: enough for a strong
    /// passphrase, and what a set and the archive carry whole.
    static constexpr int kMaxLength = mCrypt::kMaxPasswordLength;
    /// What a full box says.
    static QString LimitText();

    explicit frmPwdGive(QWidget* owner = nullptr);

    /// "OK" once the user confirmed an acceptable password; empty otherwise.
    QString Result() const { return m_result; }
    /// The text of txtPwd: the password when Result() is "OK".
    QString Password() const;

    /// The validation behind "&OK": 0 when both boxes hold the same non-empty
    /// password that a set file can carry (Windows-1252 characters whose
    /// scrambled form holds no line break) and the archive too (at most 255
    /// bytes in UTF-8); otherwise shows why in a message
    /// box (error icon, OK and Cancel) and returns the button pressed there,
    /// 1 for OK (type again) or 2 for Cancel.
    int CheckPassword();

    /// The caller's protocol: a fresh dialog shown modally over owner. Returns
    /// true and sets *password when the user confirmed one; false when the
    /// dialog was cancelled (then *password is left alone).
    static bool AskPassword(QWidget* owner, QString* password);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void cmdOK_Click();
    void ShowLimit(QLineEdit* box);

    QLabel* m_lblEti[2] = {};
    QLineEdit* m_txtPwd = nullptr;
    QLabel* m_Image1 = nullptr;
    QLineEdit* m_txtConfirm = nullptr;
    QPushButton* m_cmdOK = nullptr;
    QPushButton* m_cmdCancel = nullptr;
    QString m_result;
};
