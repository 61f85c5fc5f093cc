#pragma once

#include "backupset.h"
#include "expanddataline.h"
#include "newarchivetest.h"
#include "rotatearchives.h"
#include "runjob.h"
#include "runview.h"
#include "runviewtap.h"
#include "setlock.h"
#include "sourcetotals.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <utility>

class SetFileReader;

/// How a run ended, as the console's exit status and the tests see it.
enum class RunOutcome {
    Pending,           ///< not ended yet
    Done,              ///< "Opération terminée."
    OutOfMemory,       ///< result 4
    Cancelled,         ///< result 9
    NothingToBackUp,   ///< result 12
    GeneralError,      ///< any other result
    PreparationFailed, ///< the job was never started
    EngineUnreachable, ///< the job could not be created, or the engine vanished
    NotPlaced          ///< the archive was written but could not take its generation name
};

/// Creates the zip job of a run; on failure returns null and sets error
/// (a French description).
using RunJobFactory = std::function<std::unique_ptr<RunJob>(brm::Error& error)>;

/// The real factory: a zip job of the engine on the session bus.
RunJobFactory TarnelRunJobFactory();

/// The logic of the run window, apart from its widgets: prepares the zip job
/// from a set file or from a set handed over by the editor, starts it, answers
/// its events, places the new archive and shows the outcome through a RunView.
///
/// Earlier archives are never touched before the new archive is complete: the
/// preparation only plans the rotation and has the job write a temporary file
/// of ours in the destination; when Complete brings 0 the plan is carried out
/// and the new archive takes its generation name. Any other end leaves the
/// earlier archives as they were and removes the temporary file, except after
/// a job that could not read some files: its archive, complete without them,
/// is kept under a name apart from the generations and the messages say where.
class RunController : public QObject
{
    Q_OBJECT

public:
    /// Creates the job at once (the window's creation). view must outlive
    /// the controller.
    explicit RunController(RunView& view, const RunJobFactory& factory = TarnelRunJobFactory(),
                           QObject* parent = nullptr);
    ~RunController() override;

    /// The source of the run: from the set file at setPath, or (fromEditor)
    /// from the set handed over, setPath then naming it for its archives
    /// ("Sans Titre.ksv" for a set never saved).
    void SetSource(const QString& setPath, bool fromEditor, const BackupSet& handedOver = {});

    /// The first activation prepares the job and starts it; later calls do
    /// nothing. Runs without handling user input; the view is repainted
    /// explicitly.
    void Activate();

    /// "Annuler": the job stops at its next Cancel event. Asked a second time,
    /// or CancelWaitMs after the first without the job's end, the run ends at
    /// once as cancelled, without waiting for the engine (Abandon).
    void RequestCancel();
    /// "Précisions...": stops the countdown for good and shows the messages.
    void ShowDetails();
    /// The messages window was closed: "Précisions..." goes, "Fermer" moves back.
    void DetailsClosed();
    /// One tick of the auto-close countdown (timClose, every 1000 ms).
    void CountdownTick();
    /// The run window closes: the job is released.
    void Closing();

    /// Which buttons the view shows after the job has ended or failed to start.
    bool Finished() const { return m_outcome != RunOutcome::Pending; }
    RunOutcome Outcome() const { return m_outcome; }
    /// The engine's result code, -1 while none has arrived.
    int Result() const { return m_result; }
    bool CancelRequested() const { return m_Cancel; }
    QTimer& CountdownTimer() { return m_timClose; }
    /// The label's text as last shown.
    QString Info() const { return m_info; }
    /// The path the new archive was written to (our temporary name), and the
    /// path it ended under (its generation name, or the name that tells the
    /// user it could not be placed); empty when none.
    QString TemporaryArchive() const { return m_tempArchive; }
    QString FinalArchive() const { return m_finalArchive; }
    /// The set of the run and whether the editor handed it over.
    QString SetPath() const { return m_setPath; }
    bool FromEditor() const { return m_fromEditor; }
    /// The messages the run has shown so far, one line each, and when it
    /// first showed something (invalid before its activation).
    const QStringList& Messages() const { return m_view.Messages(); }
    QDateTime Started() const { return m_view.Started(); }
    /// How many files the job has reported adding to the archive.
    int FilesAdded() const { return m_filesAdded; }
    /// How far the job has come, out of the files and bytes counted before it.
    RunProgress Progress() const { return m_progress; }

    /// The message text as the panel receives it: every LF made CR LF, then
    /// the last character (the NUL that ends each job message) dropped.
    static QString NormalizeMessage(const QString& text);

    /// The countdown's caption with seconds left.
    static QString CountdownCaption(int seconds);

    /// Whether runs take the files and folders whose names begin with ".":
    /// the setting [Run] IncludeHidden ("1" or "true"; off when missing).
    static bool IncludeHiddenSetting();
    /// The message of a run that left count hidden entries out, with how to
    /// take them.
    static QString HiddenLeftOutText(qint64 count);

    /// The outcome and label text of a result code of Complete, before the
    /// new archive is placed.
    static std::pair<RunOutcome, QString> OutcomeFor(int lResult);

    /// How long a cancelled run waits for the engine before it ends without it.
    static constexpr int CancelWaitMs = 15000;

    /// The texts of the run.
    static const QString Caption;
    static const QString CancelCaption;
    static const QString Listing;
    static const QString Finished0;
    static const QString Memory4;
    static const QString Cancelled9;
    static const QString Nothing12;
    static const QString Errors;
    static const QString EngineUnreachableText;
    static const QString EngineLostText;
    /// Another run of the same set holds its lock.
    static const QString AlreadyRunningText;
    static const QString TestingNew;

Q_SIGNALS:
    /// The run has ended (outcome shown); the console ends here.
    void RunEnded(RunOutcome outcome);

private:
    bool PrepareFromSetFile();
    bool PrepareFromEditor();
    /// Takes the set's lock, recovers what runs that died left, plans the
    /// rotation and gives the job its temporary archive.
    bool PlanAndName(const QString& destination, int keep);
    bool AddSpecs(const QString& type, const QString& text);
    /// Where the destination is a folder the specifications save, the set's
    /// own files are taken out of them (m_leftOut).
    void LeaveOutSetFiles(QStringList& specs);
    QString SetName() const;
    /// A message of the preparation: kept until the panel has been emptied.
    void Note(const QString& text);
    void FlushNotes();
    /// Records a failed job operation; true when error is none.
    bool Job(const brm::Error& error);
    void AccessFailure();
    /// A line the reader refused with status: its own message, or the access one.
    void ReadFailure(const SetFileReader& reader, int status);
    /// Shows why and returns true when why is not empty.
    bool Refuse(const QString& why);
    /// Makes destination absolute and checks that the archive can be written
    /// there; false after showing why not.
    bool CheckDestination(QString& destination);
    /// Ends the run as cancelled at once: the job is dropped without waiting
    /// for the engine, and what it may have written of the new archive goes.
    void Abandon(const QString& reason);
    void ShowInfo(const QString& text);

    void OnProgress(const QString& sMsg);
    /// The job announced the file name: the one before is done.
    void UpdateProgress(const QString& name);
    void OnCancel(const QString& sMsg, bool& bCancel);
    void OnPasswordRequest(QString& sPassword, bool& bCancel);
    void OnComplete(int& lResult);
    void OnEngineLost();

    /// With [Run] VerifyNew, starts the test of the new archive and returns
    /// true: OnComplete comes again with its verdict. False when no test is
    /// wanted or it is done.
    bool TestNewArchive();
    void OnNewArchiveTested(NewArchiveTest::Verdict verdict, const QStringList& damaged, const QString& why);
    /// The outcome of a new archive that did not pass its test: kept apart
    /// (damaged, or not tested) or discarded (cancelled).
    std::pair<RunOutcome, QString> NewArchiveNotGood();

    /// The rotation planned again and carried out with the new archive; on
    /// failure the archive is kept apart (KeepArchive). Then what runs that
    /// died left goes.
    bool PlaceArchive();
    /// Renames the new archive to the name that tells the user it is there,
    /// out of the generations; m_finalArchive is where it ended.
    void KeepArchive();
    void RemoveDeadTemporaries();
    /// A full disk: deletes the oldest archive of the set that is not its
    /// newest (or else a temporary archive a run that died left); false when
    /// there is none.
    bool MakeRoom();
    void ZipAgain(int attempt);
    void DiscardTemporaryArchive(bool engineLeftovers = false);
    void End(RunOutcome outcome, RunView::Buttons buttons);
    void ReleaseJob();
    /// Lets go of the job without any call that waits for the engine.
    void DropJob();

    RunViewTap m_view;
    std::unique_ptr<RunJob> m_AsyncZip;
    QString m_creationError;
    brm::Error m_jobError;

    QString m_setPath;
    bool m_fromEditor = false;
    BackupSet m_handedOver;

    QString m_Password;
    bool m_Cancel = false;
    bool m_Started = false;
    int m_Seconds = 0;
    QTimer m_timClose;
    QTimer m_cancelWait;
    bool m_zipCalled = false;
    bool m_preparing = false;
    bool m_abandonRequested = false;
    QString m_abandonReason;

    RotationPlan m_plan;
    QString m_destination;
    int m_keep = 0;
    SetLock m_lock;
    mode_t m_fileMode = 0644;
    QStringList m_notes;
    bool m_panelReady = false;
    bool m_blocked = false;
    bool m_leftOut = false;
    bool m_leftOutSaid = false;
    /// The zip library found too little free space before writing.
    bool m_noRoom = false;
    QString m_tempArchive;
    QString m_finalArchive;
    QString m_info;
    RunOutcome m_outcome = RunOutcome::Pending;
    int m_result = -1;
    bool m_diskFull = false;
    bool m_walkOverflow = false;
    QStringList m_unnamedFolders;
    ExpandOptions m_expand;
    qint64 m_hiddenLeftOut = 0;
    int m_filesAdded = 0;
    SourceTotals m_totals;
    RunProgress m_progress;
    QElapsedTimer m_jobClock;
    qint64 m_currentSize = 0;
    qint64 m_countingNs = 0;
    NewArchiveTest* m_newTest = nullptr;
    bool m_newTested = false;
    NewArchiveTest::Verdict m_newVerdict = NewArchiveTest::Verdict::Good;
    QStringList m_newDamaged;
    QString m_newWhy;
};
