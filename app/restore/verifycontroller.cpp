/*
 * Tests the chosen archives one at a time on a single unzip job and turns what the library reports
 * into one verdict each. Verify fills a queue, StartNext configures the job for its first entry,
 * and the job's signals then gather counts, damaged names and password refusals until OnComplete
 * builds the verdict and schedules StartNext again. Finish sums up once the queue is empty or a
 * cancel is pending. The per-archive members are reset in StartNext, the totals of the whole run
 * in Verify.
 */
#include "verifycontroller.h"

#include "mfichiers.h"
#include "unzipjob.h"

#include <tarnelcontract.h>

#include <QLocale>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kWarning = 1;
constexpr int kStopped = 80;
constexpr int kUnsupported = 81;
constexpr int kWrongPassword = 82;

QString ArchiveTitle(const SetArchive& archive, bool newest)
{
    return mFichiers::GetFileName(archive.path) + QStringLiteral(" (sauvegarde du ")
           + QLocale(QLocale::French).toString(archive.modified, QStringLiteral("dd/MM/yyyy 'à' HH:mm"))
           + (newest ? QStringLiteral(", la plus récente)") : QStringLiteral(")"));
}

} // namespace

VerifyController::VerifyController(RestoreView& view, JobFactory factory, QObject* parent)
    : SetSession(view, std::move(factory), parent)
{
}

VerifyController::~VerifyController() = default;

// Reached from Job() only when the job is created, so a second Verify does not connect the signals
// twice. This m_job merely points at the job; the base class keeps its own, owning pointer.
void VerifyController::ConnectJob(tarnel::UnzipJob* job)
{
    m_job = job;
    connect(job, &tarnel::UnzipJob::Cancel, this, &VerifyController::OnCancel);
    connect(job, &tarnel::UnzipJob::PasswordRequest, this, &VerifyController::OnPasswordRequest);
    connect(job, &tarnel::UnzipJob::Progress, this, &VerifyController::OnProgress);
    connect(job, &tarnel::UnzipJob::Complete, this, &VerifyController::OnComplete);
}

void VerifyController::Verify(const QList<int>& archives)
{
    // Back to Pending for a repeated run: RequestCancel and OnEngineLost do nothing once the
    // session counts as finished.
    m_outcome = RestoreOutcome::Pending;
    m_checks.clear();
    m_cancel = false;
    m_queue.clear();
    for (const int index : archives) {
        // Indexes outside the list are dropped silently; an index given twice is tested twice.
        if (index >= 0 && index < m_archives.size())
            m_queue.append(index);
    }
    if (m_queue.isEmpty()) {
        End(RestoreOutcome::ArchiveUnreadable, QStringLiteral("Aucune sauvegarde à vérifier."));
        return;
    }
    if (!Job())
        return;
    // What ShowProgress counts to, when every archive has been described.
    m_testedInAll = 0;
    m_toTest = 0;
    // One archive with an unknown count (-1) makes the total unknown, so it falls back to 0. With
    // archives of 10 and 5 files the twelfth file shows as 12 of 15; with one of them unknown,
    // OnCancel raises the total to the files done and shows 12 of 12.
    for (const int index : std::as_const(m_queue)) {
        if (m_archives[index].fileCount < 0) {
            m_toTest = 0;
            break;
        }
        m_toTest += m_archives[index].fileCount;
    }
    m_view.ShowInfo(CountText(int(m_queue.size()), QStringLiteral("Vérifie %1 sauvegarde."),
                              QStringLiteral("Vérifie %1 sauvegardes.")));
    StartNext();
}

void VerifyController::StartNext()
{
    // A cancel asked for between two archives is caught here, before the job is started again.
    if (m_queue.isEmpty() || m_cancel) {
        Finish();
        return;
    }
    m_at = m_queue.takeFirst();
    m_current.clear();
    m_tested = 0;
    m_passwordRefused = 0;
    m_passwordGiven = false;
    m_damaged.clear();
    m_listedOnJob.clear();
    const SetArchive& archive = m_archives[m_at];
    m_view.ShowInfo(QStringLiteral("Vérifie ") + ArchiveTitle(archive, m_at == 0) + u'.');
    tarnel::UnzipJob& job = *m_job;
    // ZipFile empties the listing: the test takes the whole archive.
    const std::function<brm::Error()> steps[] = {
        [&] { return job.SetZipFile(archive.path); },
        [&] { return job.SetListing(false); },
        [&] { return job.SetTestZip(true); },
        // Warnings, errors and the summary: the entries come through Cancel.
        [&] { return job.SetMessageLevel(tarnel::euzPartialMessages); },
        [&] { return job.unzip(); },
    };
    // The steps run in order and the first failing call ends the session. An error here means that
    // the call to the engine failed; the result of the test itself arrives in OnComplete.
    for (const auto& step : steps) {
        if (brm::Error error = step()) {
            EngineFailed(error);
            return;
        }
    }
}

void VerifyController::OnCancel(const QString& sMsg, bool& bCancel)
{
    if (m_cancel) {
        bCancel = true;
        return;
    }
    // Remembered for folders too, so that OnProgress ties a message to the entry under way. Only
    // files are counted below, as in SetArchive::fileCount, which the total is made of.
    m_current = sMsg;
    if (sMsg.endsWith(u'/'))
        return;
    ++m_tested;
    ++m_testedInAll;
    RestoreProgress progress;
    progress.filesDone = m_testedInAll;
    progress.filesTotal = std::max(m_toTest, m_testedInAll);
    m_view.ShowProgress(progress);
}

void VerifyController::OnPasswordRequest(QString& sPassword, bool& bCancel, const QString& /*sFile*/)
{
    // The set's password is offered once per archive. A further request is cancelled, since the
    // same answer would only be given again; so is a request when the set has no encryption or no
    // password.
    if (m_passwordGiven || !m_set.Encrypt || m_set.Password.isEmpty()) {
        bCancel = true;
        return;
    }
    m_passwordGiven = true;
    sPassword = m_set.Password;
}

void VerifyController::OnProgress(const QString& sMsg)
{
    const QString text = LibraryLine(sMsg);
    if (text.trimmed().isEmpty())
        return;
    // The library's summary of the test: the verdict says it in French.
    if (text.startsWith(QLatin1String("No errors detected")) || text.startsWith(QLatin1String("At least one error"))
        || text.startsWith(QLatin1String("Caution:  zero files tested"))
        || text.contains(QLatin1String("skipped because of incorrect password")))
        return;
    // Counted apart from damage: the entry was not read, which says nothing about its content.
    if (text.startsWith(QLatin1String("   skipping: ")) && text.endsWith(QLatin1String("incorrect password"))) {
        ++m_passwordRefused;
    } else if (text.contains(QLatin1String("bad CRC")) || text.contains(QLatin1String("invalid compressed data"))
               || text.contains(QLatin1String("bad authentication code")) || text.contains(QLatin1String("error:"))
               || text.contains(QLatin1String("unsupported"))) {
        // The message is charged to the entry last announced through OnCancel, once even if
        // several lines concern it. Before the first entry there is no name to note, and the line
        // is only shown.
        if (!m_current.isEmpty() && !m_damaged.contains(m_current))
            m_damaged << m_current;
    }
    m_view.AppendMessage(text);
}

// The counters matter only for a warning, where a refused password outweighs damage: result 1 with
// 2 refusals and 1 damaged file gives WrongPassword, with 0 and 1 Damaged, with 0 and 0 Good.
// Results not listed count as Unreadable.
ArchiveCheck::State VerifyController::StateFor(int lResult, int damaged, int passwordRefused)
{
    using State = ArchiveCheck::State;
    switch (lResult) {
    case 0:
        return State::Good;
    case kWarning:
        return passwordRefused > 0 ? State::WrongPassword : damaged > 0 ? State::Damaged : State::Good;
    case kStopped:
        return State::Cancelled;
    case kWrongPassword:
        return State::WrongPassword;
    case 9:
        return State::Unreadable;
    case 2:
    case 3:
    case 12:
    case kUnsupported:
        return State::Damaged;
    default:
        return State::Unreadable;
    }
}

QString VerifyController::Verdict(const ArchiveCheck& check, int lResult) const
{
    const QString title = ArchiveTitle(check.archive, check.newest);
    using State = ArchiveCheck::State;
    switch (check.state) {
    case State::Good:
        return title + QStringLiteral(" : bonne, ")
               + CountText(m_tested, QStringLiteral("%1 fichier vérifié."), QStringLiteral("%1 fichiers vérifiés."));
    case State::Damaged:
        // Damage can be reported without any entry being named; the library's result then supplies
        // the explanation. Otherwise the text ends in a colon, and the names travel in
        // check.damagedFiles.
        if (check.damagedFiles.isEmpty()) {
            const QString why = ArchiveUnreadableText(lResult);
            return title + QStringLiteral(" : endommagée.") + (why.isEmpty() ? QString() : u' ' + why);
        }
        return title + QStringLiteral(" : endommagée, ")
               + CountText(int(check.damagedFiles.size()), QStringLiteral("%1 fichier illisible :"),
                           QStringLiteral("%1 fichiers illisibles :"));
    case State::WrongPassword:
        return title + QStringLiteral(" : le mot de passe du set ne l'ouvre pas.");
    case State::Unreadable: {
        const QString why = ArchiveUnreadableText(lResult);
        return title + QStringLiteral(" : illisible.") + (why.isEmpty() ? QString() : u' ' + why);
    }
    case State::Cancelled:
        return title + QStringLiteral(" : vérification interrompue.");
    }
    return title;
}

void VerifyController::OnComplete(int& lResult)
{
    ArchiveCheck check;
    check.archive = m_archives[m_at];
    check.newest = m_at == 0;
    check.damagedFiles = m_damaged;
    check.state = StateFor(lResult, int(m_damaged.size()), m_passwordRefused);
    // A stop reported by the engine counts as a cancel of the whole run, so the archives still
    // queued are not tested.
    if (lResult == kStopped)
        m_cancel = true;
    check.text = Verdict(check, lResult);
    m_checks.append(check);
    m_view.ShowArchiveCheck(check);
    // The job runs again once this event is over.
    QTimer::singleShot(0, this, &VerifyController::StartNext);
}

void VerifyController::Finish()
{
    using State = ArchiveCheck::State;
    int bad = 0;
    const ArchiveCheck* newest = nullptr;
    for (const ArchiveCheck& check : std::as_const(m_checks)) {
        // An interrupted test proves nothing about its archive, so it is not counted as bad.
        if (check.state != State::Good && check.state != State::Cancelled)
            ++bad;
        if (check.newest)
            newest = &check;
    }
    // Said before End, whose closing text goes through ShowInfo too, and even after a cancel if
    // the newest archive had already failed.
    if (newest && newest->state != State::Good && newest->state != State::Cancelled)
        m_view.ShowInfo(NewestNotGoodText(mFichiers::GetFileName(newest->archive.path)));
    // A cancel takes precedence over bad archives found before it, as the run did not cover
    // everything asked for.
    if (m_cancel) {
        End(RestoreOutcome::Cancelled, QStringLiteral("Opération annulée par l'utilisateur."));
    } else if (bad == 0) {
        End(RestoreOutcome::Done, m_checks.size() == 1
                                      ? QStringLiteral("Vérification terminée : la sauvegarde est bonne.")
                                      : QStringLiteral("Vérification terminée : toutes les sauvegardes sont bonnes."));
    } else {
        // Verb and noun follow the bad count: 1 of 3 gives "1 sauvegarde sur 3 n'est pas bonne.",
        // 2 of 5 gives "2 sauvegardes sur 5 ne sont pas bonnes."
        End(RestoreOutcome::Damaged,
            QStringLiteral("Vérification terminée : ")
                + CountText(bad, QStringLiteral("%1 sauvegarde"), QStringLiteral("%1 sauvegardes"))
                + QStringLiteral(" sur %1 ").arg(m_checks.size())
                + (bad > 1 ? QStringLiteral("ne sont pas bonnes.") : QStringLiteral("n'est pas bonne.")));
    }
}

QString VerifyController::NewestNotGoodText(const QString& archiveName)
{
    return QStringLiteral("Attention : la sauvegarde la plus récente, %1, ne permet pas de restaurer vos fichiers. "
                          "Exécutez de nouveau le set pour en faire une bonne.")
        .arg(archiveName);
}

// Only raises the flag; the next OnCancel passes it to the job, or StartNext ends the run if no
// test is under way.
void VerifyController::RequestCancel()
{
    if (!Finished())
        m_cancel = true;
}
