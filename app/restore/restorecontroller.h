#pragma once

#include "archivelisting.h"
#include "restoreview.h"
#include "setsession.h"

#include <QList>
#include <QString>

#include <vector>

/// Where files come back.
struct RestoreTarget
{
    /// To the places they were saved from, or (false) below folder, with
    /// their whole saved path ("FOLDER/home/marie/lettre.odt").
    bool originalPlaces = true;
    QString folder;
};

/// The logic of restoring files from a set's archives, apart from any
/// window: reads the set, finds its archives, lists one, and restores the
/// files chosen through the engine's unzip job, reporting through a
/// RestoreView (the restore window, the console).
///
/// The set's password is given without asking. Files that exist already
/// are asked about (AskOverwrite); the engine writes each file under a
/// temporary name and puts it in place only when complete, so a stop, a
/// damaged entry or a full disk never leaves half a file nor replaces one.
/// Restoring to the original places writes only where the set's data lines
/// save (SavedPlaces): other files are refused before the job, and an entry
/// the listing does not show (a folder) that would land elsewhere stops it.
class RestoreController : public SetSession
{
    Q_OBJECT

public:
    /// view must outlive the controller.
    explicit RestoreController(RestoreView& view, JobFactory factory = CreateUnzipJob, QObject* parent = nullptr);
    ~RestoreController() override;

    /// Lists archive index of Archives() (0 is the newest); false (outcome
    /// ArchiveUnreadable or EngineUnreachable, the error shown) on failure.
    bool ListArchive(int index);
    const ArchiveListing& Listing() const { return m_listing; }

    /// Restores the files at these indexes of Listing() to target; returns at
    /// once, Ended follows (at once for a restore refused before the job).
    /// Does nothing while a restore runs.
    /// Every file of the listing is the whole archive, empty folders included.
    void Restore(const QList<int>& files, const RestoreTarget& target);
    /// "Annuler": the restore stops before the next file.
    void RequestCancel();

    /// The counts of the restore: files restored, kept (an existing file the
    /// user chose to keep) and not restored.
    int Restored() const { return m_restored; }
    int Kept() const { return m_kept; }
    int Failed() const { return m_failedCount; }

    /// The texts of the restore.
    static QString RestoredText(int restored, int kept);
    static QString IncompleteText(int failed);

private:
    void ConnectJob(tarnel::UnzipJob* job) override;
    bool EnsureListedOnJob();
    void StartBatch();
    void OnCancel(const QString& sMsg, bool& bCancel);
    void OnOverwritePrompt(const QString& sFile, int& eResponse);
    void OnPasswordRequest(QString& sPassword, bool& bCancel, const QString& sFile);
    void OnProgress(const QString& sMsg);
    void OnComplete(int& lResult);
    void FileEnded();
    void MarkFailed(int index, const QString& why);
    void Finish();
    QString TargetOf(const QString& name) const;
    QString NameOfTarget(const QString& path) const;
    void ShowProgress();

    ArchiveListing m_listing;
    int m_listed = -1;
    tarnel::UnzipJob* m_job = nullptr;
    bool m_selectionChanged = false; // the job's listing is not all selected

    // The restore under way.
    RestoreTarget m_target;
    SavedPlaces m_places{{}};
    QString m_base; // "/" or the target folder
    bool m_whole = false;
    std::vector<char> m_chosen; // per file of the listing
    QList<QList<int>> m_batches;
    int m_batch = -1;
    int m_selectedFrom = 0, m_selectedTo = -1; // files selected on the job (from 0)
    int m_current = -1;       // the file being restored
    bool m_currentFailed = false;
    bool m_currentKept = false;
    bool m_passwordGiven = false;
    bool m_overwriteAll = false;
    bool m_keepAll = false;
    bool m_cancel = false;
    QString m_stoppedAt;     // an entry outside the saved places
    bool m_diskFull = false;
    int m_worstResult = 0;
    int m_passwordRefused = 0;
    int m_filesTotal = 0;
    int m_filesDone = 0;
    quint64 m_bytesTotal = 0;
    quint64 m_bytesDone = 0;
    int m_restored = 0;
    int m_kept = 0;
    int m_failedCount = 0;
    std::vector<char> m_failed;
};
