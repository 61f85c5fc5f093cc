#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
class QSvgRenderer;

/// The maker's web page, mail address and the program's legal notice shown
/// in the About box.
inline constexpr char kMakerWeb[] = "https://www.brumo.fr";
inline constexpr char kMakerMail[] = "korvane@brumo.fr";
inline constexpr char kLegalNotice[] = "© Brumo. Tous droits réservés.";

/// The About box: product name, version, description, registered user,
/// legal notice and the maker's two links, opened with the desktop's default
/// handler (a failure to open shows nothing). Shown modally, closed by OK.
class frmAbout : public QDialog
{
    Q_OBJECT
public:
    explicit frmAbout(QWidget* owner = nullptr);

    /// Shows a fresh About box modally over owner and destroys it.
    static void ShowAbout(QWidget* owner);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* m_lblTitle = nullptr;
    QLabel* m_lblVersion = nullptr;
    QLabel* m_lblDescription = nullptr;
    QLabel* m_lblUser = nullptr;
    QFrame* m_Line1[2] = {};
    QLabel* m_lblDisclaimer = nullptr;
    QLabel* m_lblWeb[2] = {};
    QLabel* m_lblMail[2] = {};
    QPushButton* m_cmdOK = nullptr;
    QSvgRenderer* m_background = nullptr;
};
