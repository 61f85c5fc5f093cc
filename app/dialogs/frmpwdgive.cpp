/*
 * Asks for a new password twice and lets it through only if it can be stored. The OK button runs
 * cmdOK_Click(), which acts on the code from CheckPassword(): accept, empty both boxes for another
 * try, or give up. m_result becomes "OK" on the accepting path alone, and AskPassword() reads it
 * to decide whether to hand the password over. Separately, the event filter and the textEdited
 * handler tell the user when a box is full.
 */
#include "frmpwdgive.h"

#include "designplace.h"
#include "mcrypt.h"
#include "msgbox.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QProxyStyle>
#include <QSvgRenderer>
#include <QToolTip>

namespace {

const char kMsgDiffer[] = "Mot de passe et sa confirmation différents.\nRecommencer ?";
const char kMsgEmpty[] = "Saisir un mot de passe.";
// The character itself is not shown: it is part of a secret.
const char kMsgNotWindows1252[] =
    "Le mot de passe contient un caractère qu'un set de sauvegarde ne peut pas enregistrer.";
const char kMsgLineBreak[] =
    "Ce mot de passe ne peut pas être enregistré dans le set de sauvegarde ;"
    " changer l'un de ses caractères.";
const char kMsgTooLong[] =
    "Ce mot de passe est trop long pour l'archive ; choisir des caractères plus simples"
    " ou un mot de passe plus court.";
// Added to the three storage messages. kMsgDiffer already ends with the question, and kMsgEmpty is
// shown without it.
const char kMsgAgain[] = "\nRecommencer ?";

/// Masks with "*" whatever the style's own password character.
class StarMaskStyle : public QProxyStyle
{
public:
    // Answers this one hint and passes the others to the underlying style, so the boxes otherwise
    // look like the rest of the desktop.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return u'*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Draws at the screen's real resolution: size 32 at ratio 2 gives a 64 x 64 pixel image that still
// measures 32 x 32 in the layout. The fill is needed because a new pixmap's content is undefined.
QPixmap renderIcon(const QString& resource, int size, qreal ratio)
{
    QPixmap pm(QSize(size, size) * ratio);
    pm.setDevicePixelRatio(ratio);
    pm.fill(Qt::transparent);
    QSvgRenderer svg(resource);
    QPainter p(&pm);
    svg.render(&p, QRectF(0, 0, size, size));
    return pm;
}

} // namespace

frmPwdGive::frmPwdGive(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    InitDialogResources();
    setWindowTitle(QStringLiteral("Mot de passe"));
    setObjectName(QStringLiteral("frmPwdGive"));

    // The design's 12-point bold against its 8.25-point interface font.
    QFont pwdFont = font();
    pwdFont.setBold(true);
    // Scales with the desktop's font instead of fixing 12 points: an 11-point interface font gives
    // 16.
    pwdFont.setPointSizeF(pwdFont.pointSizeF() * 12.0 / 8.25);
    auto* mask = new StarMaskStyle;
    // setStyle() takes no ownership, so the dialog is made the parent of the one style both boxes
    // share.
    mask->setParent(this);

    auto makeLabel = [this](int index, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QStringLiteral("lblEti%1").arg(index));
        l->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        return l;
    };
    auto makeBox = [&](const char* name) {
        auto* t = new QLineEdit(this);
        t->setObjectName(QLatin1String(name));
        t->setStyle(mask);
        t->setEchoMode(QLineEdit::Password);
        t->setAlignment(Qt::AlignCenter);
        t->setMaxLength(kMaxLength);
        t->setFont(pwdFont);
        // A password is no text to drag or paste elsewhere.
        t->setContextMenuPolicy(Qt::NoContextMenu);
        // A full box says so, as it fills and at each key it refuses.
        t->installEventFilter(this);
        // textEdited comes from the user's edits and not from clear(). A key refused by a full box
        // changes no text and raises no signal, so eventFilter() covers that case.
        connect(t, &QLineEdit::textEdited, this, [this, t] {
            if (t->text().size() >= kMaxLength)
                ShowLimit(t);
        });
        return t;
    };

    m_lblEti[0] = makeLabel(0, QStringLiteral("Saisir un mot de passe..."));
    m_txtPwd = makeBox("txtPwd");
    m_Image1 = new QLabel(this);
    m_Image1->setObjectName(QStringLiteral("Image1"));
    m_Image1->setPixmap(renderIcon(QStringLiteral(":/dialogs/images/pwdgive.svg"), 32,
                                   qApp->devicePixelRatio()));
    m_lblEti[1] = makeLabel(1, QStringLiteral("...et sa confirmation"));
    m_txtConfirm = makeBox("txtConfirm");
    m_cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    m_cmdOK->setObjectName(QStringLiteral("cmdOK"));
    m_cmdOK->setDefault(true);
    m_cmdCancel = new QPushButton(QStringLiteral("&Annuler"), this);
    m_cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    PlaceControl(m_lblEti[0], 40, 8, 153, 13);
    PlaceControl(m_txtPwd, 64, 24, 105, 25);
    PlaceControl(m_Image1, 8, 48, 32, 32);
    PlaceControl(m_lblEti[1], 40, 72, 153, 13);
    PlaceControl(m_txtConfirm, 64, 88, 105, 25);
    PlaceControl(m_cmdOK, 40, 128, 65, 25);
    PlaceControl(m_cmdCancel, 120, 128, 65, 25);
    FitDialog(this, 230, 163);

    setTabOrder(m_txtPwd, m_txtConfirm);
    setTabOrder(m_txtConfirm, m_cmdOK);
    setTabOrder(m_cmdOK, m_cmdCancel);
    m_txtPwd->setFocus();

    // Not connected to accept(): the dialog may close with success only after the check.
    connect(m_cmdOK, &QPushButton::clicked, this, &frmPwdGive::cmdOK_Click);
    // Escape reaches reject() through QDialog itself.
    connect(m_cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString frmPwdGive::LimitText()
{
    return QStringLiteral("Le mot de passe compte au plus %1 caractères.").arg(kMaxLength);
}

void frmPwdGive::ShowLimit(QLineEdit* box)
{
    QToolTip::showText(box->mapToGlobal(QPoint(0, box->height())), LimitText(), box);
}

bool frmPwdGive::eventFilter(QObject* watched, QEvent* event)
{
    auto* box = qobject_cast<QLineEdit*>(watched);
    // With a selection the key would replace text and so fit, hence no hint. Arrows, Backspace and
    // the like have no printable text and are skipped too. The key itself is not swallowed.
    if (box && event->type() == QEvent::KeyPress && box->text().size() >= kMaxLength
        && !box->hasSelectedText()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!key->text().isEmpty() && key->text().front().isPrint())
            ShowLimit(box);
    }
    return QDialog::eventFilter(watched, event);
}

QString frmPwdGive::Password() const
{
    return m_txtPwd->text();
}

// Returns 0 when the password can be used. Otherwise it shows the problem and returns 1 if the
// user chose OK to try again, 2 if not.
int frmPwdGive::CheckPassword()
{
    const QString pwd = m_txtPwd->text();
    QString problem;
    // Compared first, so one empty box counts as a difference and kMsgEmpty is left for two empty
    // ones.
    if (pwd != m_txtConfirm->text())
        problem = QString::fromUtf8(kMsgDiffer);
    else if (pwd.isEmpty())
        problem = QString::fromUtf8(kMsgEmpty);
    else {
        // The set file must give the password back exactly as typed.
        switch (mCrypt::CheckStorablePassword(pwd)) {
        case mCrypt::PasswordStorage::Storable:
            // This limit counts UTF-8 bytes, while the box counts characters: "é" takes 2 bytes
            // and "€" 3, so ten "€" make 30 bytes.
            if (pwd.toUtf8().size() <= mCrypt::kMaxPasswordBytes)
                return 0;
            problem = QString::fromUtf8(kMsgTooLong) + QString::fromUtf8(kMsgAgain);
            break;
        case mCrypt::PasswordStorage::NotWindows1252:
            problem = QString::fromUtf8(kMsgNotWindows1252) + QString::fromUtf8(kMsgAgain);
            break;
        case mCrypt::PasswordStorage::ScrambledLineBreak:
            problem = QString::fromUtf8(kMsgLineBreak) + QString::fromUtf8(kMsgAgain);
            break;
        }
    }
    const auto answer = ShowMessage(this, QMessageBox::Critical, problem,
                                    QMessageBox::Ok | QMessageBox::Cancel);
    return answer == QMessageBox::Ok ? 1 : 2;
}

void frmPwdGive::cmdOK_Click()
{
    switch (CheckPassword()) {
    case 0:
        // Set before accept() ends exec(), since AskPassword() looks at this text and not at the
        // value exec() returns.
        m_result = QStringLiteral("OK");
        accept();
        break;
    case 1:
        // The dialog stays open, and both entries must be typed again.
        m_txtPwd->clear();
        m_txtConfirm->clear();
        m_txtPwd->setFocus();
        break;
    default:
        reject();
        break;
    }
}

bool frmPwdGive::AskPassword(QWidget* owner, QString* password)
{
    frmPwdGive dlg(owner);
    dlg.exec();
    // The boxes outlive exec(), so the password can still be read here. On a refusal *password
    // keeps its earlier value, and a null pointer is allowed when only the answer matters.
    if (dlg.Result() != QLatin1String("OK"))
        return false;
    if (password)
        *password = dlg.Password();
    return true;
}
