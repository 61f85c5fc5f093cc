/*
 * Builds a small fixed-size chooser around a folder tree and runs it in one blocking call. Choose
 * opens the tree, runs the dialog and then reads Result, which cmdCmdClick fills only for button
 * 0, so an empty text stands for every other way out.
 */
#include "frmbrowse.h"

#include "brmrepertoire.h"

#include <QDir>
#include <QKeyEvent>
#include <QPushButton>

namespace {

const QString kCaption = QStringLiteral("Choisir un répertoire");

} // namespace

frmBrowse::frmBrowse(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmBrowse"));
    setWindowTitle(kCaption);
    setModal(true);

    // Positions and sizes are written for 96 dpi and rounded after scaling: at 120 dpi the factor
    // is 1.25 and px(73) gives int(91.25 + 0.5) = 91.
    const double scale = logicalDpiY() / 96.0;
    auto px = [scale](int v) { return int(v * scale + 0.5); };

    m_brmRep = new brmRepertoire(this);
    m_brmRep->setObjectName(QStringLiteral("brmRép"));
    m_brmRep->SetEnabled(true);
    m_brmRep->setGeometry(0, 0, px(297), px(209));

    const char* captions[2] = {"&OK", "&Annuler"};
    const int lefts[2] = {56, 176};
    for (int i = 0; i < 2; ++i) {
        m_cmdCmd[i] = new QPushButton(QString::fromUtf8(captions[i]), this);
        m_cmdCmd[i]->setObjectName(QStringLiteral("cmdCmd_%1").arg(i));
        m_cmdCmd[i]->setAutoDefault(false);
        m_cmdCmd[i]->setDefault(false);
        const QSize hint = m_cmdCmd[i]->sizeHint();
        const int w = qMax(px(73), hint.width()), h = qMax(px(25), hint.height());
        // A caption that needs more room widens its button evenly to both sides: at 96 dpi a width
        // of 93 moves the left edge from 56 to 46, so the centre stays put.
        m_cmdCmd[i]->setGeometry(px(lefts[i]) - (w - px(73)) / 2, px(224) + (px(25) - h) / 2, w, h);
        connect(m_cmdCmd[i], &QPushButton::clicked, this, [this, i] { cmdCmdClick(i); });
    }
    setFixedSize(px(299), px(260));
}

frmBrowse::~frmBrowse() = default;

QPushButton* frmBrowse::cmdCmd(int index) const
{
    return index == 0 || index == 1 ? m_cmdCmd[index] : nullptr;
}

void frmBrowse::cmdCmdClick(int index)
{
    if (index == 0) {
        m_result = m_brmRep->Path();
        accept();
    } else {
        reject();
    }
}

void frmBrowse::keyPressEvent(QKeyEvent* event)
{
    // Neither button is the default or the cancel button.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Returning without the base class call matters, because QDialog would close on Escape and
        // could click a button on Enter.
        event->ignore();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

QString frmBrowse::Choose(QWidget* owner, const QString& caption, const QString& startPath, bool* ok)
{
    frmBrowse chooser(owner);
    if (!caption.isEmpty())
        chooser.setWindowTitle(caption);
    if (!chooser.brmRep()->OpenAFolder(startPath))
        chooser.brmRep()->OpenAFolder(QDir::homePath());
    chooser.exec();
    const QString result = chooser.Result();
    if (ok)
        *ok = !result.isEmpty();
    return result;
}
