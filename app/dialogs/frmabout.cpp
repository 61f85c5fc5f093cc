/*
 * Builds a fixed-size dialog whose texts are labels laid over a scaled SVG background. The
 * constructor registers the resources, creates and styles the children, places them and only then
 * fixes the dialog's size. Afterwards the work is event driven: painting draws the background,
 * showing centres the window, and the event filter set on the two link labels turns a left click
 * into a call to ShellOpen().
 */
#include "frmabout.h"

#include "designplace.h"
#include "mshellexecute.h"
#include "registereduser.h"
#include "testversion.h"

#include "korvane-config.h"

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSvgRenderer>

namespace {

// The parent owns the label. Plain text format keeps "<" or "&" in a text from being read as
// markup, which Qt would otherwise detect by itself.
QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, bool bold = false)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText);
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}

// Changes the look only. The label reacts to a click because the constructor also installs the
// dialog as its event filter.
void makeLink(QLabel* l)
{
    QFont f = l->font();
    f.setUnderline(true);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Qt::blue);
    l->setPalette(p);
    l->setCursor(Qt::PointingHandCursor);
}

} // namespace

frmAbout::frmAbout(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                         | Qt::WindowCloseButtonHint)
{
    InitDialogResources();
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("A propos de"));
    // Loaded from the bundled resources, so InitDialogResources() has to come first. The dialog is
    // the renderer's parent and deletes it.
    m_background = new QSvgRenderer(QStringLiteral(":/dialogs/images/about-background.svg"), this);

    m_lblTitle = makeLabel(this, "lblTitle", QStringLiteral(KORVANE_PRODUCT_NAME), true);
    m_lblVersion = makeLabel(this, "lblVersion",
                             QStringLiteral("Version ") + VersionText(), true);
    m_lblDescription = makeLabel(this, "lblDescription",
                                 QStringLiteral(KORVANE_FILE_DESCRIPTION), true);
    // Set before PlaceControl(), which keeps the width of a wrapping label and adds height, but
    // widens one that does not wrap.
    m_lblDescription->setWordWrap(true);
    m_lblDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lblUser = makeLabel(this, "lblUser", mRegisteredUser::RegisteredUserLine());
    for (int i = 0; i < 2; ++i) {
        m_Line1[i] = new QFrame(this);
        m_Line1[i]->setObjectName(QStringLiteral("Line1_%1").arg(i));
        m_Line1[i]->setFrameShape(QFrame::NoFrame);
        // With no frame shape the line is just its filled background: one grey pixel row at 176
        // over two white ones at 177.
        m_Line1[i]->setAutoFillBackground(true);
        QPalette p = m_Line1[i]->palette();
        p.setColor(QPalette::Window, i == 0 ? QColor(128, 128, 128) : QColor(Qt::white));
        m_Line1[i]->setPalette(p);
    }
    m_lblDisclaimer = makeLabel(this, "lblDisclaimer", QString::fromUtf8(kLegalNotice));
    m_lblDisclaimer->setWordWrap(true);
    m_lblDisclaimer->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lblWeb[0] = makeLabel(this, "lblWeb0", QStringLiteral("Web:"));
    m_lblWeb[1] = makeLabel(this, "lblWeb1", QString::fromLatin1(kMakerWeb));
    m_lblMail[0] = makeLabel(this, "lblMail0", QStringLiteral("Mail:"));
    m_lblMail[1] = makeLabel(this, "lblMail1", QString::fromLatin1(kMakerMail));
    makeLink(m_lblWeb[1]);
    makeLink(m_lblMail[1]);
    m_lblWeb[1]->installEventFilter(this);
    m_lblMail[1]->installEventFilter(this);
    m_cmdOK = new QPushButton(QStringLiteral("OK"), this);
    m_cmdOK->setObjectName(QStringLiteral("cmdOK"));
    m_cmdOK->setDefault(true);
    connect(m_cmdOK, &QPushButton::clicked, this, &QDialog::accept);

    // Placing comes after text, font and wrapping are set, as PlaceControl() measures the label as
    // it stands at that moment.
    PlaceControl(m_lblTitle, 46, 16, 323, 32);
    PlaceControl(m_lblVersion, 46, 52, 331, 15);
    PlaceControl(m_lblDescription, 46, 75, 323, 52);
    PlaceControl(m_lblUser, 8, 136, 371, 21);
    m_Line1[0]->setGeometry(0, 176, 371, 1);
    m_Line1[1]->setGeometry(0, 177, 371, 2);
    PlaceControl(m_lblDisclaimer, 16, 184, 258, 23);
    PlaceControl(m_lblWeb[0], 16, 208, 33, 17);
    PlaceControl(m_lblWeb[1], 56, 208, 145, 17);
    PlaceControl(m_lblMail[0], 16, 232, 33, 17);
    PlaceControl(m_lblMail[1], 56, 232, 89, 17);
    PlaceControl(m_cmdOK, 280, 208, 84, 23);
    // The design size is the tightest fit: lblUser ends at 8 + 371 = 379, plus 3 is 382, and the
    // mail row ends at 232 + 17 = 249, plus 6 is 255. Growth beyond these edges therefore enlarges
    // the dialog.
    FitDialog(this, 382, 255);
    m_cmdOK->setFocus();
}

void frmAbout::ShowAbout(QWidget* owner)
{
    frmAbout box(owner);
    box.exec();
}

void frmAbout::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    // Stretched to the current client area, so the background also fills a dialog that FitDialog()
    // made larger. The child labels are painted after it, on top.
    m_background->render(&p, QRectF(rect()));
    QDialog::paintEvent(event);
}

void frmAbout::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (const QScreen* s = screen()) {
        // Centres the whole frame, title bar included, in the screen area left free by panels.
        // move() takes the frame's corner, which is why frameGeometry() is used and not
        // geometry().
        QRect frame = frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
}

bool frmAbout::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // No owner and no report: a desktop without a browser or a mail
        // program simply does nothing.
        if (watched == m_lblWeb[1]) {
            // The label's text is itself the address to open, so changing what is shown changes
            // the target.
            mShellExecute::ShellOpen(m_lblWeb[1]->text(), QStringLiteral("open"), QString(),
                                     QString(), mShellExecute::kShowNormal, nullptr, false);
            return true;
        }
        if (watched == m_lblMail[1]) {
            // A blank after "mailto:" is no part of a valid address.
            mShellExecute::ShellOpen(QStringLiteral("mailto:") + m_lblMail[1]->text(),
                                     QStringLiteral("open"), QString(), QString(),
                                     mShellExecute::kShowNormal, nullptr, false);
            return true;
        }
    }
    // Other events, and other mouse buttons, go on to the labels as usual.
    return QDialog::eventFilter(watched, event);
}
