/*
 * Builds a fixed-size dialog with a message panel above a closing button, both its children and so
 * deleted with it. Positions go through RunLayout to follow the screen's resolution, and each show
 * event puts the text back at its start.
 */
#include "frmmessage.h"

#include "brmdock.h"
#include "runlayout.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

frmMessage::frmMessage(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                         | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmMessage"));
    setWindowTitle(QStringLiteral("Korvane"));

    m_brmDock = new brmDock(this);
    m_brmDock->setObjectName(QStringLiteral("brmDock"));
    m_brmDock->SetCaption(QStringLiteral("Messages"));
    m_brmDock->SetIsTextLocked(false);
    m_brmDock->setGeometry(RunLayout::Rect(this, 0, 0, 449, 257));

    m_cmdFermer = new QPushButton(QStringLiteral("Fermer"), this);
    m_cmdFermer->setObjectName(QStringLiteral("cmdFermer"));
    m_cmdFermer->setDefault(true);
    RunLayout::PlaceButton(m_cmdFermer, 176, 264, 105, 25);
    connect(m_cmdFermer, &QPushButton::clicked, this, &QDialog::accept);

    // In design pixels the button ends at 264 + 25 = 289, inside the height of 294.
    setFixedSize(RunLayout::Px(this, 450), RunLayout::Px(this, 294));
}

// The editor is found by its object name, Text1; if the panel used another name, this reset would
// silently stop.
void frmMessage::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The messages read from the first one: the window opens on it, and the
    // caret is there too, so that the keys move from it.
    if (auto* text = m_brmDock->findChild<QPlainTextEdit*>(QStringLiteral("Text1"))) {
        text->moveCursor(QTextCursor::Start);
        text->verticalScrollBar()->setValue(text->verticalScrollBar()->minimum());
    }
}
