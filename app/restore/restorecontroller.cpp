/*
 * Restores chosen files of one listed archive by driving an unzip job through its signals.
 * ListArchive fills the listing, Restore screens the choice and cuts it into batches, and
 * StartBatch sets up the job and launches each one. While it runs, the handlers follow the current
 * file in m_current, answer the job's questions and keep the counts. OnComplete then schedules the
 * next batch or Finish, which turns the flags and counts into one outcome. File indexes count from
 * 0 in the listing but from 1 on the job.
 */
#include "restorecontroller.h"

#include "engine.h"
#include "mfichiers.h"
#include "unzipjob.h"

#include <tarnelcontract.h>

#include <QFileInfo>
#include <QLocale>
#include <QTimer>

#include <algorithm>

namespace {

// The unzip library's results.
constexpr int kWarning = 1;
constexpr int kDiskFull = 50;
// Not treated as an error in itself: OnComplete counts it as 0, since the reason for the stop is
// held in m_cancel or m_stoppedAt.
constexpr int kStopped = 80;
constexpr int kWrongPassword = 82;

// Files chosen a run: the most any engine takes (one whose unzip library
// takes its names in one block of 1024 slots; others take more). A choice of
// every file is the whole archive, whatever its size.
constexpr int kBatchSize = tarnel::MaxBlockFileSpecs;

} // namespace

RestoreController::RestoreController(RestoreView& view, JobFactory factory, QObject* parent)
    : SetSession(view, std::move(factory), parent)
{
}

RestoreController::~RestoreController() = default;

QString RestoreController::RestoredText(int restored, int kept)
{
    // At least one part is always added: 0 restored and 0 kept says that no file was restored, 0
    // and 3 speaks only of the files kept, 5 and 2 gives both.
    QStringList parts;
    if (restored > 0 || kept == 0)
        parts << (restored == 0 ? QStringLiteral("aucun fichier restauré")
                                : CountText(restored, QStringLiteral("%1 fichier restauré"),
                                            QStringLiteral("%1 fichiers restaurés")));
    if (kept > 0)
        parts << CountText(kept, QStringLiteral("%1 fichier existant conservé"),
                           QStringLiteral("%1 fichiers existants conservés"));
    return QStringLiteral("Restauration terminée : ") + parts.join(QStringLiteral(", ")) + u'.';
}

QString RestoreController::IncompleteText(int failed)
{
    return CountText(failed, QStringLiteral("Restauration incomplète : %1 fichier n'a pas pu être restauré."),
                  QStringLiteral("Restauration incomplète : %1 fichiers n'ont pas pu être restaurés."));
}

void RestoreController::ConnectJob(tarnel::UnzipJob* job)
{
    // Several of these signals carry references (bCancel, eResponse, sPassword) through which the
    // handlers answer, so the handlers must run before the signal returns; a queued connection
    // would answer too late.
    m_job = job;
    connect(job, &tarnel::UnzipJob::Cancel, this, &RestoreController::OnCancel);
    connect(job, &tarnel::UnzipJob::OverwritePrompt, this, &RestoreController::OnOverwritePrompt);
    connect(job, &tarnel::UnzipJob::PasswordRequest, this, &RestoreController::OnPasswordRequest);
    connect(job, &tarnel::UnzipJob::Progress, this, &RestoreController::OnProgress);
    connect(job, &tarnel::UnzipJob::Complete, this, &RestoreController::OnComplete);
}

bool RestoreController::ListArchive(int index)
{
    // The index is tested first, so a bad one returns without asking for a job or touching the
    // listing shown.
    if (index < 0 || index >= m_archives.size() || !Job())
        return false;
    m_outcome = RestoreOutcome::Pending;
    brm::Error error;
    const int result = ::ListArchive(*m_job, m_archives[index].path, m_listing, error);
    m_listed = index;
    m_listedOnJob = m_archives[index].path;
    // A fresh listing counts as fully selected, which lets a whole restore skip the selection
    // call.
    m_selectionChanged = false;
    if (result < 0) {
        EngineFailed(error);
        return false;
    }
    // Stored before the result is judged, so that the archive's entry keeps its result even when
    // it cannot be read.
    m_archives[index].listResult = result;
    m_archives[index].fileCount = int(m_listing.files.size());
    if (const QString why = ArchiveUnreadableText(result); !why.isEmpty()) {
        m_view.AppendMessage(mFichiers::GetFileName(m_archives[index].path) + QStringLiteral(" : ") + why);
        // Result 4 is a lack of memory, not a fault of the archive, and gets its own outcome here
        // as in Finish.
        End(result == 4 ? RestoreOutcome::OutOfMemory : RestoreOutcome::ArchiveUnreadable,
             QStringLiteral("La sauvegarde %1 ne peut pas être lue.").arg(mFichiers::GetFileName(m_archives[index].path)));
        return false;
    }
    return true;
}

bool RestoreController::EnsureListedOnJob()
{
    // The engine chooses files by the index of its own listing: it must be
    // the listing shown.
    if (m_listedOnJob == m_listing.archive && m_job->FileCount() == m_listing.files.size())
        return true;
    // An error converts to true, so this returns false when the job refuses the archive.
    if (m_job->SetZipFile(m_listing.archive))
        return false;
    m_job->Directory();
    // A different count means that the archive no longer matches the listing shown: its indexes
    // could then select other files, so the restore is given up.
    if (m_job->LastError() || m_job->FileCount() != m_listing.files.size())
        return false;
    m_listedOnJob = m_listing.archive;
    m_selectionChanged = false;
    return true;
}

// Gives the path on disk of a stored name, or an empty string when EntryPathInside refuses the
// name. Callers take the empty string as "must not be written".
QString RestoreController::TargetOf(const QString& name) const
{
    QString path;
    if (!EntryPathInside(name, m_base, path))
        return QString();
    return path;
}

// The reverse of TargetOf, used to find a file on disk in the listing. With base "/tmp/r" (6
// characters), "/tmp/r/home/a" loses 7 and gives "home/a". The base "/" already ends in its slash,
// so cutting size + 1 there would eat the first letter of the name.
QString RestoreController::NameOfTarget(const QString& path) const
{
    if (m_base == u"/")
        return path.mid(1);
    return path.mid(m_base.size() + 1);
}

void RestoreController::Restore(const QList<int>& files, const RestoreTarget& target)
{
    // Must come before any reset: the handlers of a running job still use the counts, flags and
    // listing indexes set below.
    if (m_job && m_job->IsRunning())
        return;
    m_target = target;
    m_places = SavedPlaces(m_set.Lines);
    m_outcome = RestoreOutcome::Pending;
    m_cancel = false;
    m_stoppedAt.clear();
    m_overwriteAll = m_keepAll = m_diskFull = false;
    m_worstResult = m_passwordRefused = 0;
    m_filesDone = m_restored = m_kept = m_failedCount = 0;
    m_bytesDone = m_bytesTotal = 0;
    m_current = -1;

    if (target.originalPlaces) {
        m_base = QStringLiteral("/");
    } else {
        m_base = mFichiers::GetDisplayPath(target.folder);
        const QFileInfo folder(m_base);
        // A folder that does not exist yet is accepted; an empty path is refused, and so is one
        // that exists as something other than a folder.
        if (m_base.isEmpty() || (folder.exists() && !folder.isDir())) {
            End(RestoreOutcome::Incomplete,
                QStringLiteral("%1 n'est pas un dossier : rien n'a été restauré.").arg(Quoted(target.folder)));
            return;
        }
    }

    const int count = int(m_listing.files.size());
    // One flag per file of the listing, so an index given twice counts once and one out of range
    // is ignored.
    m_chosen.assign(size_t(count), 0);
    m_failed.assign(size_t(count), 0);
    for (const int index : files) {
        if (index >= 0 && index < count)
            m_chosen[size_t(index)] = 1;
    }
    const SavedPlaces& places = m_places;
    int refused = 0;
    int chosen = 0;
    for (int i = 0; i < count; ++i) {
        if (!m_chosen[size_t(i)])
            continue;
        const QString& name = m_listing.files[i].name;
        // Two refusals are possible: a name that would leave the base folder, and, for original
        // places, a path that the set's data lines do not cover.
        const QString path = TargetOf(name);
        QString why;
        if (path.isEmpty())
            why = QStringLiteral("%1 n'est pas restauré : son nom le placerait hors du dossier de restauration.")
                      .arg(Quoted(name));
        else if (target.originalPlaces && !places.HoldsFile(path))
            why = QStringLiteral("%1 n'est pas restauré : il ne fait pas partie des dossiers sauvegardés par ce set.")
                      .arg(Quoted(path));
        if (!why.isEmpty()) {
            m_view.AppendMessage(why);
            // Clearing the flag keeps the file out of the batches and makes OnCancel treat it as
            // not chosen. It also makes chosen smaller than count, so the run can no longer pass
            // for the whole archive.
            m_chosen[size_t(i)] = 0;
            ++refused;
            continue;
        }
        ++chosen;
        m_bytesTotal += m_listing.files[i].size;
    }
    // Refused files are failures from the start but are not part of m_filesTotal. Even if all the
    // others succeed, Finish therefore reports an incomplete restore.
    m_failedCount = refused;
    m_filesTotal = chosen;
    if (chosen == 0) {
        End(RestoreOutcome::Incomplete, refused ? IncompleteText(refused) : QStringLiteral("Aucun fichier à restaurer."));
        return;
    }
    if (!Job())
        return;
    // Needed before any selection, because the batches are sent to the job as positions in its own
    // listing.
    if (!EnsureListedOnJob()) {
        EngineFailed(m_job->LastError());
        return;
    }

    // The whole archive goes in one run, empty folders included; a choice in
    // runs of at most kBatchSize files.
    m_whole = chosen == count;
    m_batches.clear();
    if (m_whole) {
        // The empty list stands for the whole archive and makes OnComplete see one batch.
        // StartBatch does not read it, as m_whole skips the selection.
        m_batches.append(QList<int>());
    } else {
        QList<int> batch;
        for (int i = 0; i < count; ++i) {
            if (!m_chosen[size_t(i)])
                continue;
            batch.append(i);
            if (batch.size() == kBatchSize) {
                m_batches.append(batch);
                batch.clear();
            }
        }
        // Holds the remainder. When the choice is an exact multiple of kBatchSize nothing is left,
        // and an empty batch must not be added: StartBatch calls first() and last() on it.
        if (!batch.isEmpty())
            m_batches.append(batch);
    }
    m_selectedFrom = 0;
    m_selectedTo = count - 1; // the first run sets every file's choice
    if (m_whole && m_selectionChanged) {
        // An earlier restore chose some files: all of them again, which the
        // engine takes as the whole archive.
        if (brm::Error error = m_job->SetFilesSelected(1, QList<bool>(count, true))) {
            EngineFailed(error);
            return;
        }
    }
    // Remembered across restores: after a partial choice, the next whole restore from this listing
    // must select every file again.
    m_selectionChanged = !m_whole;

    const QString archive = mFichiers::GetFileName(m_listing.archive);
    // CountText fills %1 and the arg that follows fills %2. In the other text all three values go
    // in one arg call, so a "%1" inside an archive or folder name is not replaced in its turn.
    m_view.ShowInfo(target.originalPlaces
                        ? CountText(chosen, QStringLiteral("Restaure %1 fichier de %2 à son emplacement d'origine."),
                                    QStringLiteral("Restaure %1 fichiers de %2 à leur emplacement d'origine."))
                              .arg(archive)
                        : QStringLiteral("Restaure %1 de %2 dans %3.")
                              .arg(CountText(chosen, QStringLiteral("%1 fichier"), QStringLiteral("%1 fichiers")), archive,
                                   m_base));
    // StartBatch increments before it reads, so the first batch is number 0.
    m_batch = -1;
    StartBatch();
}

// Called directly for the first batch, then from a timer for each later one. Settings are given
// again each time, since an answer such as "replace all" may have changed them in between.
void RestoreController::StartBatch()
{
    ++m_batch;
    brm::Error error;
    if (!m_whole) {
        // Select this run's files and nothing else, changing only the span
        // that the last run and this one cover.
        const QList<int>& batch = m_batches[m_batch];
        // The span must cover the last batch, to deselect it, as well as this one. If the last
        // batch ran from 0 to 9 and this one goes from 15 to 20, the list covers 0 to 20 with 21
        // entries, true only for this batch's files.
        const int from = std::min(m_selectedFrom, batch.first());
        const int to = std::max(m_selectedTo, batch.last());
        QList<bool> selection(to - from + 1, false);
        for (const int index : batch)
            selection[index - from] = true;
        // The job numbers files from 1, the listing from 0.
        error = m_job->SetFilesSelected(from + 1, selection);
        m_selectedFrom = batch.first();
        m_selectedTo = batch.last();
    }
    m_passwordGiven = false;
    tarnel::UnzipJob& job = *m_job;
    // Run in order, with unzip last because it needs the settings before it. A "replace all" given
    // in an earlier batch switches prompting off here. "Keep all" leaves it on, so that
    // OnOverwritePrompt can answer and count each file.
    const std::function<brm::Error()> steps[] = {
        [&] { return job.SetUnzipFolder(m_base); },
        [&] { return job.SetUseFolderNames(true); },
        // Chosen names are taken as they stand, not folded.
        [&] { return job.SetCaseSensitiveFileNames(true); },
        [&] { return job.SetTestZip(false); },
        [&] { return job.SetListing(false); },
        // Warnings and errors only: the files are followed through Cancel.
        [&] { return job.SetMessageLevel(tarnel::euzPartialMessages); },
        [&] { return job.SetOverwriteExisting(m_overwriteAll); },
        [&] { return job.SetPromptToOverwrite(!m_overwriteAll); },
        [&] { return job.unzip(); },
    };
    // The first error skips all the remaining steps, and a failed selection skips them from the
    // start: unzipping with the wrong files selected must not happen.
    for (const auto& step : steps) {
        if (error)
            break;
        error = step();
    }
    if (error)
        EngineFailed(error);
}

void RestoreController::ShowProgress()
{
    RestoreProgress progress;
    progress.filesDone = m_filesDone;
    progress.filesTotal = m_filesTotal;
    progress.bytesDone = m_bytesDone;
    progress.bytesTotal = m_bytesTotal;
    if (m_current >= 0)
        progress.current = TargetOf(m_listing.files[m_current].name);
    m_view.ShowProgress(progress);
}

// Closes the file in m_current. Nothing signals the end of a file, so it is deduced from the start
// of the next entry (OnCancel) or the end of the run (OnComplete). A second call does nothing, as
// m_current is then -1.
void RestoreController::FileEnded()
{
    if (m_current < 0)
        return;
    ++m_filesDone;
    m_bytesDone += m_listing.files[m_current].size;
    // Failure wins over the two other results: a failed file counts as done, with its bytes, but
    // neither as kept nor as restored.
    if (m_currentKept && !m_currentFailed)
        ++m_kept;
    else if (!m_currentFailed)
        ++m_restored;
    m_current = -1;
}

// Counts a file as failed once, however many messages the engine gives about it. An index outside
// the listing adds nothing to the count, but its message is still shown.
void RestoreController::MarkFailed(int index, const QString& why)
{
    if (index >= 0 && index < int(m_failed.size()) && !m_failed[size_t(index)]) {
        m_failed[size_t(index)] = 1;
        ++m_failedCount;
    }
    if (index == m_current)
        m_currentFailed = true;
    if (!why.isEmpty())
        m_view.AppendMessage(why);
}

// Called by the job as each entry begins, with its stored name, and so serves both to follow the
// files and to stop them. Setting bCancel stops the job before this entry is written.
void RestoreController::OnCancel(const QString& sMsg, bool& bCancel)
{
    // Comes first, even before the cancel test, so that the file just finished is counted when the
    // restore stops here.
    FileEnded();
    if (m_cancel) {
        bCancel = true;
        return;
    }
    const bool folder = sMsg.endsWith(u'/');
    const QString path = TargetOf(sMsg);
    if (m_target.originalPlaces) {
        // The last word before anything is written: nothing outside the
        // set's places, whatever the archive holds beside its listing.
        const SavedPlaces& places = m_places;
        // Folders are not looked up in the listing, and are judged by their path alone.
        const int index = folder ? -1 : m_listing.IndexOf(sMsg);
        const bool chosen = m_whole || (index >= 0 && m_chosen[size_t(index)]);
        const bool allowed = !path.isEmpty()
                             && (folder ? places.HoldsFolder(path) : places.HoldsFile(path) && chosen);
        if (!allowed) {
            // Finish names this entry as the reason for the stop. The stored name is used when no
            // path could be made from it.
            m_stoppedAt = path.isEmpty() ? sMsg : path;
            bCancel = true;
            return;
        }
    }
    // Folders are neither counted nor shown; m_current is already -1 from FileEnded.
    if (folder)
        return;
    m_current = m_listing.IndexOf(sMsg);
    m_currentFailed = false;
    m_currentKept = false;
    // A file that was not chosen is not followed, so that it cannot enter the counts.
    if (m_current >= 0 && !m_whole && !m_chosen[size_t(m_current)])
        m_current = -1;
    ShowProgress();
}

void RestoreController::OnOverwritePrompt(const QString& sFile, int& eResponse)
{
    // Covers prompts that still come in the run where "replace all" was answered; later batches
    // have it as a setting.
    if (m_overwriteAll) {
        eResponse = tarnel::euzOverwriteThisFile;
        return;
    }
    if (m_keepAll) {
        eResponse = tarnel::euzDoNotOverwrite;
        // Tells FileEnded to count this file as kept rather than restored.
        m_currentKept = true;
        return;
    }
    OverwriteQuestion question;
    question.path = sFile;
    const QFileInfo existing(sFile);
    question.existingDate = existing.lastModified();
    question.existingSize = existing.size();
    // The prompt gives a path on disk while the listing holds stored names. If the name is not
    // found, the question goes out with no archive date and a size of 0.
    const int index = m_listing.IndexOf(NameOfTarget(sFile));
    if (index >= 0) {
        question.archivedDate = QDateTime::fromString(m_listing.files[index].date, Qt::ISODate);
        question.archivedSize = m_listing.files[index].size;
    }
    switch (m_view.AskOverwrite(question)) {
    case OverwriteAnswer::Replace:
        eResponse = tarnel::euzOverwriteThisFile;
        break;
    case OverwriteAnswer::ReplaceAll:
        // Must be remembered here, because the answer given to the job concerns the current run
        // and StartBatch has to pass it on to the next.
        m_overwriteAll = true;
        eResponse = tarnel::euzOverwriteAllFiles;
        break;
    case OverwriteAnswer::Skip:
        m_currentKept = true;
        eResponse = tarnel::euzDoNotOverwrite;
        break;
    case OverwriteAnswer::SkipAll:
        // Answered file by file from now on, so that each one kept is counted.
        m_keepAll = true;
        m_currentKept = true;
        eResponse = tarnel::euzDoNotOverwrite;
        break;
    }
}

void RestoreController::OnPasswordRequest(QString& sPassword, bool& bCancel, const QString& /*sFile*/)
{
    // Once a run: asked again, the password did not open the file, and no
    // other answer would.
    if (m_passwordGiven || !m_set.Encrypt || m_set.Password.isEmpty()) {
        bCancel = true;
        return;
    }
    // StartBatch clears this, so each batch can be given the password once.
    m_passwordGiven = true;
    sPassword = m_set.Password;
}

// Reads the engine's messages to find which file failed and why. A recognised line adds an
// explanation in French, and the engine's own line follows in every case. The texts matched are
// the library's wording, so the prefixes and the lengths cut below must change together.
void RestoreController::OnProgress(const QString& sMsg)
{
    const QString text = LibraryLine(sMsg);
    if (text.trimmed().isEmpty())
        return;
    const QString path = m_current >= 0 ? TargetOf(m_listing.files[m_current].name) : QString();
    if (text.startsWith(QLatin1String("   skipping: ")) && text.endsWith(QLatin1String("incorrect password"))) {
        ++m_passwordRefused;
        // The prefix is 13 characters long, and two spaces end the name: "   skipping: home/a.txt
        // incorrect password" gives "home/a.txt".
        const QString name = text.mid(13).section(QStringLiteral("  "), 0, 0).trimmed();
        MarkFailed(m_listing.IndexOf(name),
                   QStringLiteral("%1 n'est pas restauré : le mot de passe du set ne l'ouvre pas.")
                       .arg(Quoted(TargetOf(name).isEmpty() ? name : TargetOf(name))));
    } else if (text.startsWith(QLatin1String("caution: filename not matched:"))) {
        // The prefix takes 30 characters; trimming removes the spaces between it and the name.
        const QString name = text.mid(30).trimmed();
        MarkFailed(m_listing.IndexOf(name),
                   QStringLiteral("%1 n'a pas été trouvé dans la sauvegarde : un nom de plus de 256 octets ne "
                                  "peut être restauré qu'avec la sauvegarde entière.")
                       .arg(Quoted(name)));
    } else if (text.startsWith(QLatin1String("write error (disk full?)"))) {
        // No explanation is passed, since Finish gives the full disk as the outcome.
        m_diskFull = true;
        MarkFailed(m_current, QString());
    } else if (text.contains(QLatin1String("bad CRC")) || text.contains(QLatin1String("invalid compressed data"))
               || text.contains(QLatin1String("bad authentication code"))) {
        MarkFailed(m_current, QStringLiteral("%1 n'est pas restauré : ses données sont endommagées dans la sauvegarde.")
                                  .arg(Quoted(path)));
    } else if (text.contains(QLatin1String("error:")) && m_current >= 0) {
        // Tested last because it is the most general: a line holding both "error:" and "invalid
        // compressed data" has already been reported as damaged data.
        MarkFailed(m_current, QStringLiteral("%1 n'a pas pu être écrit.").arg(Quoted(path)));
    }
    m_view.AppendMessage(text);
}

void RestoreController::OnComplete(int& lResult)
{
    // No further entry will begin in this run, so its last file is closed here.
    FileEnded();
    // Keeps the highest result of all batches: runs ending in 1, 0 and 80 leave 1.
    m_worstResult = std::max(m_worstResult, lResult == kStopped ? 0 : lResult);
    const bool stopped = lResult == kStopped || lResult == kDiskFull || m_cancel || !m_stoppedAt.isEmpty();
    // With 3 batches, m_batch is 2 in the last run, 3 < 3 is false, and the restore goes on to
    // Finish.
    if (!stopped && m_batch + 1 < m_batches.size()) {
        // The job runs again once this event is over.
        QTimer::singleShot(0, this, &RestoreController::StartBatch);
        return;
    }
    // A stop that neither RequestCancel nor OnCancel asked for is reported as a cancellation, so
    // that Finish does not take it for a success.
    if (lResult == kStopped && !m_cancel && m_stoppedAt.isEmpty())
        m_cancel = true;
    QTimer::singleShot(0, this, &RestoreController::Finish);
}

// The order of the tests is the order of importance: a forbidden entry, a cancellation and a full
// disk explain the end better than the engine's result, and the count of failures is looked at
// last.
void RestoreController::Finish()
{
    // Files that never began: with 10 chosen and 4 ended, 6 are left. They become failures after a
    // forced stop or a full disk, but not after a cancellation.
    const int notDone = m_filesTotal - m_filesDone;
    QString text;
    RestoreOutcome outcome = RestoreOutcome::Done;
    if (!m_stoppedAt.isEmpty()) {
        outcome = RestoreOutcome::Incomplete;
        text = QStringLiteral("La sauvegarde contient %1, hors des dossiers sauvegardés par ce set : la "
                              "restauration a été arrêtée.")
                   .arg(Quoted(m_stoppedAt));
        m_failedCount += notDone;
    } else if (m_cancel) {
        outcome = RestoreOutcome::Cancelled;
        text = QStringLiteral("Opération annulée par l'utilisateur.");
        // Reuses the final sentence with another beginning: "Avant l'annulation : 3 fichiers
        // restaurés."
        m_view.AppendMessage(RestoredText(m_restored, m_kept).replace(QStringLiteral("Restauration terminée"),
                                                                        QStringLiteral("Avant l'annulation")));
    } else if (m_diskFull) {
        outcome = RestoreOutcome::Incomplete;
        text = QStringLiteral("Le disque est plein : la restauration a été arrêtée.");
        m_failedCount += notDone;
    } else if (const QString unreadable = ArchiveUnreadableText(m_worstResult); !unreadable.isEmpty()) {
        outcome = m_worstResult == 4 ? RestoreOutcome::OutOfMemory : RestoreOutcome::ArchiveUnreadable;
        text = unreadable;
    } else if (m_worstResult == kWrongPassword && m_restored == 0) {
        outcome = RestoreOutcome::Incomplete;
        text = QStringLiteral("Le mot de passe du set n'ouvre pas cette sauvegarde : rien n'a été restauré.");
    } else if (m_failedCount > 0 || m_worstResult > kWarning) {
        outcome = RestoreOutcome::Incomplete;
        // A result above a warning can come without any file marked as failed; the text then
        // speaks of one file, not zero. A plain warning with no failure counts as success.
        text = IncompleteText(std::max(m_failedCount, 1));
    } else {
        text = RestoredText(m_restored, m_kept);
    }
    // Leaves the current file empty in this last progress report, which shows the final counts
    // before End gives the outcome.
    m_current = -1;
    ShowProgress();
    End(outcome, text);
}

void RestoreController::RequestCancel()
{
    // Just sets a flag: the file being written is completed, and OnCancel stops the job at the
    // next entry. If none follows, OnComplete sees the flag and starts no other batch.
    if (!Finished())
        m_cancel = true;
}
