/*
 * Runs the test of archives and shows the verdicts row by row. StartVerify resets the rows
 * concerned, marks the window busy and gives the row numbers to m_verify, so the rows and the
 * controller's archives must be in the same order. Each verdict comes back through
 * ShowArchiveCheck, which finds its row again by path, and WorkEnded adds the warning when the
 * newest archive failed. Verdicts of an earlier test stay in rows that the next one leaves out.
 */
#include "frmverification.h"

#include "archivetable.h"
#include "mfichiers.h"
#include "msgbox.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int kStateColumn = 5;

} // namespace

frmVerification::frmVerification(QWidget* owner, VerifyController::JobFactory factory)
    : SetArchivesWindow(owner), m_verify(*this, std::move(factory))
{
    setObjectName(QStringLiteral("frmVerification"));
    Attach(m_verify);

    m_lisSauvegardes->setColumnCount(6);
    m_lisSauvegardes->setHeaderLabels(ArchiveTable::Headers() << QStringLiteral("État"));
    m_lisSauvegardes->setRootIsDecorated(true);
    m_lisSauvegardes->header()->setStretchLastSection(true);

    const char* const captions[2] = {"Vérifier &toutes", "Vérifier la plus &récente"};
    for (int i = 0; i < 2; ++i) {
        m_cmdVerifier[i] = new QPushButton(QString::fromUtf8(captions[i]), this);
        m_cmdVerifier[i]->setObjectName(QStringLiteral("cmdVérifier_%1").arg(i));
        m_cmdVerifier[i]->setAutoDefault(false);
        m_cmdVerifier[i]->setEnabled(false);
        // i is captured by value, since the loop variable is gone when the button is clicked.
        connect(m_cmdVerifier[i], &QPushButton::clicked, this, [this, i] { StartVerify(i == 0); });
    }

    m_lblAlerte = new QLabel(this);
    m_lblAlerte->setObjectName(QStringLiteral("lblAlerte"));
    m_lblAlerte->setTextFormat(Qt::PlainText);
    m_lblAlerte->setWordWrap(true);
    QFont bold = m_lblAlerte->font();
    bold.setBold(true);
    m_lblAlerte->setFont(bold);
    QPalette red = m_lblAlerte->palette();
    red.setColor(QPalette::WindowText, QColor(0xb0, 0x10, 0x10));
    m_lblAlerte->setPalette(red);
    m_lblAlerte->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_lblSet);
    layout->addWidget(m_lisSauvegardes, 1);
    layout->addWidget(m_lblAlerte);
    layout->addWidget(m_lblInfo);
    layout->addLayout(ProgressRow());
    layout->addLayout(ButtonRow({m_cmdVerifier[0], m_cmdVerifier[1]}));

    resize(fontMetrics().averageCharWidth() * 100, fontMetrics().lineSpacing() * 26);
}

frmVerification::~frmVerification() = default;

QPushButton* frmVerification::cmdVerifier(int index) const
{
    return index >= 0 && index < 2 ? m_cmdVerifier[index] : nullptr;
}

QString frmVerification::StateText(ArchiveCheck::State state)
{
    using State = ArchiveCheck::State;
    // There is no default case, so that a compiler can point out a State added later; a value
    // outside the list gives an empty text.
    switch (state) {
    case State::Good: return QStringLiteral("bonne");
    case State::Damaged: return QStringLiteral("endommagée");
    case State::WrongPassword: return QStringLiteral("mauvais mot de passe");
    case State::Unreadable: return QStringLiteral("illisible");
    case State::Cancelled: return QStringLiteral("interrompue");
    }
    return QString();
}

void frmVerification::ArchivesListed()
{
    const bool any = m_lisSauvegardes->topLevelItemCount() > 0;
    for (QPushButton* b : m_cmdVerifier)
        b->setEnabled(any);
    if (!any)
        return;
    SetInfo(QStringLiteral("Vérifier relit entièrement chaque sauvegarde, avec le mot de passe du set."));
    m_lisSauvegardes->setCurrentItem(m_lisSauvegardes->topLevelItem(0));
    m_cmdVerifier[0]->setFocus();
}

void frmVerification::StartVerify(bool all)
{
    if (Busy() || m_lisSauvegardes->topLevelItemCount() == 0)
        return;
    QList<int> archives;
    // Row 0 is the newest archive, so testing the newest alone is the same loop run once. With
    // five archives, all gives 0 to 4 and the other choice just 0.
    for (int i = 0; i < (all ? m_lisSauvegardes->topLevelItemCount() : 1); ++i) {
        archives << i;
        QTreeWidgetItem* row = m_lisSauvegardes->topLevelItem(i);
        // takeChildren hands over the old damaged-file rows: without the delete they would leak,
        // and left in place they would mix with the new ones.
        qDeleteAll(row->takeChildren());
        row->setText(kStateColumn, QStringLiteral("à vérifier"));
        row->setForeground(kStateColumn, palette().color(QPalette::Text));
        row->setToolTip(kStateColumn, QString());
    }
    m_lblAlerte->hide();
    ClearMessages();
    // Set before Verify, because ShowProgress ignores reports while the window is not busy.
    SetBusy(true);
    for (QPushButton* b : m_cmdVerifier)
        b->setEnabled(false);
    m_verify.Verify(archives);
}

void frmVerification::StopWork()
{
    m_verify.RequestCancel();
}

void frmVerification::ShowProgress(const RestoreProgress& progress)
{
    // A test is counted in files alone, so the byte counts are zero; reaching the total marks the
    // report as final.
    if (Busy())
        ShowCounts(progress.filesDone, progress.filesTotal, 0, 0, progress.filesDone >= progress.filesTotal);
}

void frmVerification::ShowArchiveCheck(const ArchiveCheck& check)
{
    // Stays -1 when no path matches; topLevelItem then returns null and the verdict is dropped.
    int index = -1;
    for (int i = 0; i < m_verify.Archives().size(); ++i) {
        if (m_verify.Archives()[i].path == check.archive.path)
            index = i;
    }
    QTreeWidgetItem* row = m_lisSauvegardes->topLevelItem(index);
    if (!row)
        return;
    using State = ArchiveCheck::State;
    row->setText(kStateColumn, StateText(check.state));
    row->setToolTip(kStateColumn, check.text);
    const bool good = check.state == State::Good;
    // A cancelled test says nothing about the archive, so its row keeps the neutral colour that
    // StartVerify set.
    if (check.state != State::Cancelled)
        row->setForeground(kStateColumn, good ? QColor(0x10, 0x70, 0x20) : QColor(0xb0, 0x10, 0x10));
    for (const QString& name : check.damagedFiles) {
        auto* file = new QTreeWidgetItem(row, {QStringLiteral("illisible : /") + name});
        // Works only because the item was created as a child of a row in the tree: Qt ignores
        // spanning for an item outside one.
        file->setFirstColumnSpanned(true);
        file->setForeground(0, QColor(0xb0, 0x10, 0x10));
        file->setToolTip(0, u'/' + name);
    }
    row->setExpanded(true);
    m_lisSauvegardes->scrollToItem(row);
}

void frmVerification::WorkEnded(RestoreOutcome /*outcome*/)
{
    const bool any = m_lisSauvegardes->topLevelItemCount() > 0;
    for (QPushButton* b : m_cmdVerifier)
        b->setEnabled(any);
    using State = ArchiveCheck::State;
    for (const ArchiveCheck& check : m_verify.Checks()) {
        // Only the newest archive raises the alarm, and a cancelled test proves nothing against
        // it. An older damaged archive shows in its row alone.
        if (!check.newest || check.state == State::Good || check.state == State::Cancelled)
            continue;
        const QString warning = VerifyController::NewestNotGoodText(mFichiers::GetFileName(check.archive.path));
        m_lblAlerte->setText(warning);
        m_lblAlerte->show();
        ShowMessage(this, QMessageBox::Warning, warning);
    }
    if (m_cmdMessage->isVisible())
        m_cmdMessage->setFocus();
}
