/*
 * Runs the common part of a dialog that lists a set's archives and follows a restore or
 * verification. A subclass hands over its session with Attach; the first show then queues Load,
 * which fills the list and calls ArchivesListed. SetBusy(true) marks a work as started, and the
 * session's Ended signal leads through OnEnded back to idle and on to WorkEnded. While m_busy is
 * set, closing the window only asks for a stop, and the real close waits for Ended.
 */
#include "setarchiveswindow.h"

#include "archivetable.h"
#include "brmdock.h"
#include "frmmessage.h"
#include "mfichiers.h"
#include "msgbox.h"
#include "runcontroller.h"
#include "waitcursor.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QTreeWidget>

namespace {

// How often the counts are redrawn while files go by.
constexpr int kCountsEvery = 40; // ms

} // namespace

// Makes and names the shared controls but sets no layout: the subclass places them, with
// ProgressRow and ButtonRow for the lower rows.
SetArchivesWindow::SetArchivesWindow(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                         | Qt::WindowMaximizeButtonHint)
{
    setWindowTitle(RunController::Caption);
    setSizeGripEnabled(true);

    m_lblSet = new QLabel(this);
    m_lblSet->setObjectName(QStringLiteral("lblEtiq_0"));
    m_lblSet->setTextFormat(Qt::PlainText);

    m_lisSauvegardes = new QTreeWidget(this);
    m_lisSauvegardes->setObjectName(QStringLiteral("lisSauvegardes"));
    m_lisSauvegardes->setRootIsDecorated(false);
    m_lisSauvegardes->setUniformRowHeights(true);
    m_lisSauvegardes->setAllColumnsShowFocus(true);
    m_lisSauvegardes->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lisSauvegardes->header()->setSectionsMovable(false);
    m_lblSet->setBuddy(m_lisSauvegardes);

    m_lblInfo = new QLabel(this);
    m_lblInfo->setObjectName(QStringLiteral("lblInfo"));
    m_lblInfo->setTextFormat(Qt::PlainText);
    m_lblInfo->setWordWrap(true);
    m_lblInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lblInfo->setMinimumHeight(m_lblInfo->fontMetrics().lineSpacing() * 2);

    m_prgProgress = new QProgressBar(this);
    m_prgProgress->setObjectName(QStringLiteral("prgProgress"));
    // In thousandths, the unit ShowCounts computes.
    m_prgProgress->setRange(0, 1000);
    m_prgProgress->setTextVisible(true);
    m_prgProgress->setAlignment(Qt::AlignCenter);
    m_prgProgress->hide();

    m_lblProgression = new QLabel(this);
    m_lblProgression->setObjectName(QStringLiteral("lblProgression"));
    m_lblProgression->setTextFormat(Qt::PlainText);
    m_lblProgression->hide();

    // No default button: Enter in a text box presses nothing.
    auto button = [this](const QString& text, const char* name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };
    m_cmdAnnuler = button(QStringLiteral("Annuler"), "cmdAnnuler");
    m_cmdAnnuler->hide();
    m_cmdMessage = button(QStringLiteral("Précisions..."), "cmdMessage");
    m_cmdMessage->hide();
    m_cmdFermer = button(QStringLiteral("&Fermer"), "cmdFermer");

    connect(m_cmdAnnuler, &QPushButton::clicked, this, &SetArchivesWindow::Cancel);
    connect(m_cmdMessage, &QPushButton::clicked, this, &SetArchivesWindow::ShowMessages);
    connect(m_cmdFermer, &QPushButton::clicked, this, &QDialog::accept);
}

// The session is borrowed, not owned. Load uses it without a test, so Attach must come before the
// window is first shown.
void SetArchivesWindow::Attach(SetSession& session)
{
    m_session = &session;
    connect(m_session, &SetSession::Ended, this, &SetArchivesWindow::OnEnded);
}

SetArchivesWindow::~SetArchivesWindow() = default;

void SetArchivesWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Shown first, then the archives are looked for: the window tells what
    // it does while the thread is busy.
    if (!m_loaded && !m_loadQueued) {
        // Keeps a second show from queuing another Load before the first has run.
        m_loadQueued = true;
        QTimer::singleShot(0, this, [this] { Load(); });
    }
}

void SetArchivesWindow::Load()
{
    // m_loading matters because SetInfo below processes events: a queued Load may fire while this
    // one is still running.
    if (m_loaded || m_loading)
        return;
    // Loaded only once the archives are listed (or could not be).
    m_loading = true;
    // The destructor runs on every return below, so a failed search also counts as loaded and
    // showing the window again does not repeat it.
    struct Done
    {
        SetArchivesWindow* w;
        ~Done()
        {
            w->m_loading = false;
            w->m_loaded = true;
        }
    } done{this};
    QString name = mFichiers::GetFileName(m_session->SetPath());
    // The label has a buddy, so a single "&" would mark a shortcut letter: a set named "A&B" is
    // written "A&&B" to be shown as it is.
    name.replace(u'&', QLatin1String("&&"));
    m_lblSet->setText(QStringLiteral("&Sauvegardes du set ") + name);
    const WaitCursor wait(this);
    SetInfo(QStringLiteral("Recherche les sauvegardes du set dans ")
            + mFichiers::StripTrailingBackslash(m_session->Set().Destination) + u'.');
    if (!m_session->FindArchives())
        return;
    // An empty result is not a failure: it skips the descriptions, yet still reaches the text for
    // no archive and ArchivesListed. A failed step returns before both.
    if (!m_session->Archives().isEmpty() && !m_session->DescribeArchives())
        return;
    ArchiveTable::Fill(m_lisSauvegardes, m_session->Archives());
    for (int column = 0; column < m_lisSauvegardes->columnCount(); ++column)
        m_lisSauvegardes->resizeColumnToContents(column);
    if (m_session->Archives().isEmpty())
        SetInfo(m_session->NoArchiveText());
    ArchivesListed();
}

void SetArchivesWindow::SetInfo(const QString& text)
{
    // A zero-width space after each "/" lets a long path wrap at its folders.
    QString shown = text;
    shown.replace(QLatin1String("/"), QStringLiteral("/\u200B"));
    m_lblInfo->setText(shown);
    if (isVisible()) {
        m_lblInfo->repaint();
        // Lets the rest of the window paint, without taking clicks or keys. Skipped during a work,
        // where other queued handlers could run in the middle of the call that reports progress.
        if (!m_busy)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

// The row has no parent yet; the layout it is added to takes ownership.
QHBoxLayout* SetArchivesWindow::ProgressRow()
{
    auto* row = new QHBoxLayout;
    row->addWidget(m_prgProgress, 1);
    row->addWidget(m_lblProgression, 1);
    return row;
}

QHBoxLayout* SetArchivesWindow::ButtonRow(const QList<QPushButton*>& first)
{
    auto* row = new QHBoxLayout;
    for (QPushButton* b : first)
        row->addWidget(b);
    row->addWidget(m_cmdAnnuler);
    row->addStretch(1);
    row->addWidget(m_cmdMessage);
    row->addWidget(m_cmdFermer);
    // This window's buttons are made before the controls above them.
    const QList<QPushButton*> order = first + QList<QPushButton*>{m_cmdAnnuler, m_cmdMessage, m_cmdFermer};
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
    return row;
}

void SetArchivesWindow::ShowInfo(const QString& text)
{
    SetInfo(text);
}

void SetArchivesWindow::AppendMessage(const QString& text)
{
    // The whole text is kept here, so a messages window opened later still shows the earlier
    // messages.
    m_messages += text + u'\n';
    if (m_frmMessage)
        m_frmMessage->Dock()->SetText(m_messages);
    m_cmdMessage->show();
}

void SetArchivesWindow::ClearMessages()
{
    m_messages.clear();
    if (m_frmMessage)
        m_frmMessage->Dock()->SetText(QString());
    m_cmdMessage->hide();
}

void SetArchivesWindow::ShowMessages()
{
    // Made on first use and kept for the next; the QPointer turns null if the window is deleted,
    // and a new one is then made.
    if (!m_frmMessage)
        m_frmMessage = new frmMessage(this);
    m_frmMessage->Dock()->SetText(m_messages);
    m_frmMessage->exec();
}

void SetArchivesWindow::reportVersionConflict(const QString& message, const QString& /*found*/)
{
    QString text = message;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    ShowMessage(this, QMessageBox::Information, text);
}

void SetArchivesWindow::SetBusy(bool busy)
{
    m_busy = busy;
    m_cmdAnnuler->setVisible(busy);
    // Cancel disabled the button for the stop before; a new work needs it again.
    m_cmdAnnuler->setEnabled(true);
    m_cmdFermer->setEnabled(!busy);
    m_lisSauvegardes->setEnabled(!busy);
    if (busy) {
        // Makes the first ShowCounts of this work draw at once, however recent the last drawing of
        // the work before.
        m_shown.invalidate();
        m_prgProgress->setValue(0);
        m_prgProgress->setFormat(QStringLiteral("0 %"));
        m_lblProgression->clear();
        m_prgProgress->show();
        m_lblProgression->show();
        m_cmdAnnuler->setFocus();
    } else {
        // The last counts stay in sight with the outcome.
        setWindowTitle(RunController::Caption);
    }
}

bool SetArchivesWindow::ShowCounts(int filesDone, int filesTotal, quint64 bytesDone, quint64 bytesTotal, bool final)
{
    if (!final && m_shown.isValid() && m_shown.elapsed() < kCountsEvery)
        return false;
    m_shown.start();
    // Bytes decide when their total is known, files otherwise, and 0 when neither is. 1500 bytes
    // of 4000 give 375, shown as "37 %" since the division drops the rest. The cap holds the bar
    // at 1000 if more is done than was counted, and the 64-bit product keeps large file counts
    // from overflowing an int.
    const int permille = bytesTotal > 0 ? int(qMin<quint64>(1000, bytesDone * 1000 / bytesTotal))
                         : filesTotal > 0 ? int(qMin<qint64>(1000, qint64(filesDone) * 1000 / filesTotal))
                                          : 0;
    m_prgProgress->setValue(permille);
    m_prgProgress->setFormat(QStringLiteral("%1 %").arg(permille / 10));
    QString counts = CountText(filesDone, QStringLiteral("%1 fichier"), QStringLiteral("%1 fichiers"));
    if (filesTotal > 0)
        counts += QStringLiteral(" sur ") + QLocale(QLocale::French).toString(filesTotal);
    if (bytesTotal > 0)
        counts += QStringLiteral(" — %1 sur %2").arg(ArchiveTable::SizeText(bytesDone), ArchiveTable::SizeText(bytesTotal));
    m_lblProgression->setText(counts);
    return true;
}

void SetArchivesWindow::HideProgress()
{
    m_prgProgress->hide();
    m_lblProgression->hide();
}

void SetArchivesWindow::Cancel()
{
    if (!m_busy)
        return;
    // Changed before StopWork: should the work end within that call, SetBusy(false) puts the
    // normal caption back last.
    setWindowTitle(RunController::CancelCaption);
    m_cmdAnnuler->setEnabled(false);
    StopWork();
}

// The outcome is stored and the window made idle before WorkEnded, so the subclass sees the final
// state there.
void SetArchivesWindow::OnEnded(RestoreOutcome outcome)
{
    m_lastOutcome = outcome;
    const bool wasBusy = m_busy;
    if (wasBusy)
        SetBusy(false);
    WorkEnded(outcome);
    // Queued so that the handlers of Ended return before the dialog closes. It goes straight to
    // QDialog::reject, and only when a work was really under way.
    if (wasBusy && m_closeWhenEnded)
        QTimer::singleShot(0, this, [this] { QDialog::reject(); });
}

// Escape and the title bar's close button both come here, so disabling "Fermer" alone would not
// keep the window open during a work.
void SetArchivesWindow::reject()
{
    if (m_busy) {
        // The work stops first (before its next file), then the window closes.
        m_closeWhenEnded = true;
        Cancel();
        return;
    }
    QDialog::reject();
}
