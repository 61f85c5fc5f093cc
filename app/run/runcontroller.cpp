#include "runcontroller.h"

#include "expanddataline.h"
#include "mfichiers.h"
#include "runlog.h"
#include "setchecks.h"
#include "setfilereader.h"
#include "setfiles.h"
#include "settings.h"
#include "wildcard.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <dirent.h>
#include <locale.h>
#include <tuple>
#include <unistd.h>

const QString RunController::Caption = QStringLiteral("Korvane");
const QString RunController::CancelCaption = QStringLiteral("Annulation. Veuillez patienter...");
const QString RunController::Listing = QStringLiteral("Etablit la liste des fichiers à sauvegarder.");
const QString RunController::Finished0 = QStringLiteral("Opération terminée.");
const QString RunController::Memory4 = QStringLiteral("Mémoire insuffisante pour l'opération.");
const QString RunController::Cancelled9 = QStringLiteral("Opération annulée par l'utilisateur.");
const QString RunController::Nothing12 = QStringLiteral("Aucune donnée à sauvegarder.");
const QString RunController::Errors =
    QStringLiteral("Des erreurs ont été rencontrées lors de ") + QStringLiteral("la compression des fichiers.");
const QString RunController::EngineUnreachableText =
    QStringLiteral("Impossible de démarrer le moteur de compression.");
const QString RunController::EngineLostText =
    QStringLiteral("Le moteur de compression s'est arrêté avant la fin de l'opération.");
const QString RunController::AlreadyRunningText =
    QStringLiteral("Ce set est déjà en cours de sauvegarde : rien n'a été modifié.");
const QString RunController::TestingNew = QStringLiteral("Vérifie la nouvelle sauvegarde.");

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// The zip library's result when some files could not be read: the archive is
// complete and valid, without them.
constexpr int kSomeFilesUnread = 18;

// Any result that is the general error: the outcome of a new archive that did
// not pass its test.
constexpr int kNewArchiveNotGood = 2;

// How the zip library reports a failed system call: this prefix, then the
// system's text for the error.
const QString kIoErrorPrefix = QStringLiteral("zip I/O error: ");

/// Whether text, the system's text for an error, says that the disk (or the
/// user's quota on it) is full, in the engine's language or in English.
bool IsDiskFullText(const QString& text)
{
    static const QStringList texts = [] {
        QStringList list;
        const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
        for (const int error : {ENOSPC, EDQUOT}) {
            list << QString::fromLocal8Bit(std::strerror(error));
            if (c)
                list << QString::fromUtf8(strerror_l(error, c));
        }
        if (c)
            freelocale(c);
        return list;
    }();
    return texts.contains(text.trimmed());
}

/// CompressionLevel for a compression index; -1 for "no level" (the job
/// keeps its default).
int LevelForIndex(int index)
{
    switch (index) {
    case 0: return 9; // ezpMax
    case 1: return 6; // ezpDefault
    case 2: return 2; // ezpFast
    case 3: return 0; // ezpNone
    default: return -1;
    }
}

// The engine's error for a job that still runs (its Complete handler has
// not returned on its side yet).
constexpr int kAlreadyRunning = 32540;

bool Exists(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 || errno != ENOENT;
}

/// A name of the set's temporary form (no search for the set's archives
/// matches it) that nothing holds, unique to this run.
QString TemporaryName(const SetFiles::Names& names, int number)
{
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0;; ++attempt) {
        QString tag;
        for (int i = 0; i < 6; ++i)
            tag += QLatin1Char(kChars[QRandomGenerator::global()->bounded(36)]);
        const QString name = names.temporary(number, tag);
        struct stat st;
        // A name the system refuses is the job's to report.
        if (::lstat(QFile::encodeName(name).constData(), &st) != 0 && (errno == ENOENT || errno == ENAMETOOLONG))
            return name;
        if (attempt > 1000)
            return name;
    }
}

/// The name under which a new archive that could not take its generation
/// name is kept: it tells the user what it is; the next rotation counts it
/// among the set's archives (the first to go beyond the keep count).
QString KeptName(const SetFiles::Names& names)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    QString name = names.aside(stamp, 1);
    for (int n = 2; n <= 99 && Exists(name); ++n)
        name = names.aside(stamp, n);
    return name;
}

/// The permissions a file the user's program creates gets (0666 less the
/// user's file-creation mask).
mode_t UserFileMode()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(0666 & ~mask);
            }
        }
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mode_t(0666 & ~mask);
}

} // namespace

RunController::RunController(RunView& view, const RunJobFactory& factory, QObject* parent)
    : QObject(parent), m_view(view), m_fileMode(UserFileMode())
{
    m_timClose.setInterval(1000);
    connect(&m_timClose, &QTimer::timeout, this, &RunController::CountdownTick);
    m_cancelWait.setSingleShot(true);
    // A coarse timer may fire up to 5 % early: the wait is a promise to the user.
    m_cancelWait.setTimerType(Qt::PreciseTimer);
    m_cancelWait.setInterval(CancelWaitMs);
    connect(&m_cancelWait, &QTimer::timeout, this, [this] {
        Abandon(QStringLiteral("Le moteur de compression n'a pas répondu dans les %1 secondes qui ont suivi "
                               "l'annulation.")
                    .arg(CancelWaitMs / 1000));
    });

    brm::Error error;
    m_AsyncZip = factory ? factory(error) : nullptr;
    if (!m_AsyncZip) {
        m_creationError = error.description;
        return;
    }
    RunJob* job = m_AsyncZip.get();
    // Direct connections: the by-reference answers are read back when the
    // signal returns.
    connect(job, &RunJob::Progress, this, &RunController::OnProgress, Qt::DirectConnection);
    connect(job, &RunJob::Cancel, this, &RunController::OnCancel, Qt::DirectConnection);
    connect(job, &RunJob::PasswordRequest, this, &RunController::OnPasswordRequest,
            Qt::DirectConnection);
    connect(job, &RunJob::Complete, this, &RunController::OnComplete, Qt::DirectConnection);
    connect(job, &RunJob::EngineLost, this, &RunController::OnEngineLost, Qt::DirectConnection);
}

RunController::~RunController()
{
    ReleaseJob();
}

void RunController::SetSource(const QString& setPath, bool fromEditor, const BackupSet& handedOver)
{
    m_setPath = setPath;
    m_fromEditor = fromEditor;
    m_handedOver = handedOver;
}

void RunController::ShowInfo(const QString& text)
{
    m_info = text;
    m_view.ShowInfo(text);
}

void RunController::Activate()
{
    if (m_Started)
        return;
    m_Started = true;

    if (!m_AsyncZip) {
        ShowInfo(EngineUnreachableText);
        if (!m_creationError.isEmpty())
            m_view.AppendMessage(m_creationError);
        End(RunOutcome::EngineUnreachable, RunView::Buttons::Close);
        return;
    }

    bool prepared = false;
    m_preparing = true;
    m_expand.includeHidden = IncludeHiddenSetting();
    if (!Job(m_AsyncZip->SetStoreFolderNames(true))
        || (m_expand.includeHidden && !Job(m_AsyncZip->SetIncludeSystemAndHiddenFiles(true))))
        AccessFailure();
    else
        prepared = m_fromEditor ? PrepareFromEditor() : PrepareFromSetFile();
    m_preparing = false;
    if (prepared && m_abandonRequested) {
        // Given up while the set was read: the job is never started.
        Abandon(m_abandonReason);
        return;
    }
    if (prepared) {
        m_view.ClearMessages();
        FlushNotes();
        if (m_hiddenLeftOut > 0)
            m_view.AppendMessage(HiddenLeftOutText(m_hiddenLeftOut));
        m_progress.filesTotal = m_totals.files;
        m_progress.bytesTotal = m_totals.bytes;
        qCDebug(lcRun, "counted %lld files, %lld bytes in %.3f ms", m_totals.files, m_totals.bytes,
                double(m_countingNs) / 1e6);
        m_jobClock.start();
        if (!Job(m_AsyncZip->Zip())) {
            AccessFailure();
            prepared = false;
        }
    }
    if (!prepared) {
        // The job never starts; "Fermer" replaces "Annuler" so the window
        // can be closed.
        DiscardTemporaryArchive();
        const bool notes = !m_notes.isEmpty();
        FlushNotes();
        if (m_AsyncZip->EngineGone(m_jobError)) {
            ShowInfo(EngineLostText);
            End(RunOutcome::EngineUnreachable, RunView::Buttons::Close);
        } else {
            End(RunOutcome::PreparationFailed, m_walkOverflow || m_blocked || notes
                                                   ? RunView::Buttons::CloseAndDetails
                                                   : RunView::Buttons::Close);
        }
        return;
    }
    m_zipCalled = true;
    m_view.ShowProgress(m_progress);
}

bool RunController::Job(const brm::Error& error)
{
    if (error)
        m_jobError = error;
    return !error;
}

void RunController::AccessFailure()
{
    ShowInfo(QStringLiteral("Une erreur s'est produite lors de l'accès à ") + m_setPath
             + QStringLiteral("."));
}

void RunController::ReadFailure(const SetFileReader& reader, int status)
{
    const QString why = SetChecks::LineRefusal(SetFileReader::Status(status), reader.lineNumber(),
                                               reader.lineText());
    if (why.isEmpty())
        AccessFailure();
    else
        ShowInfo(why);
}

bool RunController::Refuse(const QString& why)
{
    if (why.isEmpty())
        return false;
    ShowInfo(why);
    return true;
}

bool RunController::CheckDestination(QString& destination)
{
    // Relative to the run's current folder, never to the engine's.
    if (!destination.startsWith(u'/'))
        destination = mFichiers::GetDisplayPath(destination);
    return !Refuse(SetChecks::DestinationProblem(mFichiers::StripTrailingBackslash(destination)));
}

bool RunController::PlanAndName(const QString& destination, int keep)
{
    ShowInfo(RotationText::Busy);
    m_destination = destination;
    m_keep = keep;
    const SetFiles::Names names(mFichiers::StripTrailingBackslash(destination), SetName());
    // One run of a set at a time, from the plan to the last rename.
    if (m_lock.Take(names.lock()) == SetLock::Result::Busy) {
        ShowInfo(AlreadyRunningText);
        return false;
    }
    QStringList recovered;
    RecoverLeftovers(destination, names.base(), recovered);
    for (const QString& line : std::as_const(recovered))
        Note(line);

    m_plan = PlanRotation(destination, mFichiers::GetFileName(m_setPath), keep);
    if (!m_plan.ok()) {
        if (m_plan.blocker.isEmpty()) {
            ShowInfo(m_plan.error);
        } else {
            m_blocked = true;
            ShowInfo(RotationText::BlockedLabel(m_plan.blocker));
            Note(m_plan.error + QStringLiteral(" Aucune sauvegarde n'a été modifiée."));
        }
        return false;
    }
    m_tempArchive = TemporaryName(names, m_plan.number);
    if (!Job(m_AsyncZip->SetZipFile(m_tempArchive))) {
        m_tempArchive.clear();
        ShowInfo(m_plan.searched ? RotationText::AccessFailed : RotationText::SearchFailed);
        return false;
    }
    return true;
}

QString RunController::SetName() const
{
    return mFichiers::StripExtension(mFichiers::GetFileName(m_setPath));
}

void RunController::Note(const QString& text)
{
    if (m_panelReady)
        m_view.AppendMessage(text);
    else
        m_notes << text;
}

void RunController::FlushNotes()
{
    m_panelReady = true;
    for (const QString& text : std::as_const(m_notes))
        m_view.AppendMessage(text);
    m_notes.clear();
}

void RunController::LeaveOutSetFiles(QStringList& specs)
{
    // The set's own files are no data of it: where the destination is one of
    // the folders saved, the specifications of that folder name the other
    // files one by one (sorted, as the engine lists a pattern).
    const QString destination = mFichiers::StripTrailingBackslash(m_destination);
    struct stat dest;
    if (destination.isEmpty() || ::stat(QFile::encodeName(destination).constData(), &dest) != 0)
        return;
    const SetFiles::Names names(destination, SetName());
    QStringList kept;
    kept.reserve(specs.size());
    for (const QString& spec : std::as_const(specs)) {
        const QString folder = mFichiers::StripTrailingBackslash(mFichiers::GetFolderPart(spec));
        const QString mask = mFichiers::GetFileName(spec);
        struct stat st;
        if (folder.isEmpty() || mask.isEmpty() || ::stat(QFile::encodeName(folder).constData(), &st) != 0
            || st.st_dev != dest.st_dev || st.st_ino != dest.st_ino) {
            kept << spec;
            continue;
        }
        // A name that exists is taken as it stands, even with "*" or "?".
        if (!brm::HasWildcards(mask) || Exists(spec)) {
            if (names.kindOf(mask) == SetFiles::Kind::Other)
                kept << spec;
            else
                m_leftOut = true;
            continue;
        }
        QStringList matched;
        bool own = false;
        const bool hidden = m_expand.includeHidden || mask.startsWith(u'.');
        if (DIR* dir = ::opendir(QFile::encodeName(folder).constData())) {
            while (const dirent* e = ::readdir(dir)) {
                const QString name = QFile::decodeName(e->d_name);
                if (name == u"." || name == u".." || (name.startsWith(u'.') && !hidden)
                    || !brm::WildcardMatch(mask, name))
                    continue;
                if (names.kindOf(name) != SetFiles::Kind::Other)
                    own = true;
                else
                    matched << name;
            }
            ::closedir(dir);
        }
        if (!own) {
            kept << spec;
            continue;
        }
        m_leftOut = true;
        std::sort(matched.begin(), matched.end(),
                  [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
        for (const QString& name : std::as_const(matched))
            kept << mFichiers::JoinPath(folder, name);
    }
    specs = kept;
}

bool RunController::AddSpecs(const QString& type, const QString& text)
{
    // Handed over a batch at a time as the walk finds them, so the folders'
    // paths are never all held here.
    bool start = true;
    const ExpandResult expanded = ExpandDataLine(type, text, m_expand, [&](const QStringList& specs) {
        // A folder the walk found but cannot name again (its name is no valid
        // UTF-8) gives nothing to the job: remember it for the outcome.
        for (qsizetype i = start ? 1 : 0; type == u"A" && i < specs.size(); ++i) {
            const QString folder = mFichiers::StripTrailingBackslash(mFichiers::GetFolderPart(specs[i]));
            if (folder.contains(QChar::ReplacementCharacter) && !QFileInfo::exists(folder))
                m_unnamedFolders << folder;
        }
        start = false;
        QStringList batch = specs;
        LeaveOutSetFiles(batch);
        QElapsedTimer counting;
        counting.start();
        for (const QString& spec : std::as_const(batch))
            m_totals.Add(spec, m_expand.includeHidden);
        m_countingNs += counting.nsecsElapsed();
        return batch.isEmpty() || Job(m_AsyncZip->AddFileSpecs(batch));
    });
    m_hiddenLeftOut += expanded.hiddenLeftOut;
    if (!expanded.complete) {
        // Only a tree the memory that remains cannot hold: said plainly, as
        // the label only tells which set could not be prepared.
        m_walkOverflow = true;
        m_view.AppendMessage(QStringLiteral("Le dossier %1 contient plus de %2 dossiers, plus que la mémoire "
                                            "disponible ne permet d'en énumérer : la liste des fichiers à "
                                            "sauvegarder ne peut pas être établie. Aucune sauvegarde n'a été "
                                            "modifiée.")
                                 .arg(mFichiers::StripTrailingBackslash(mFichiers::GetFolderPart(text)))
                                 .arg(QLocale(QLocale::French).toString(expanded.folders)));
        return false;
    }
    if (m_leftOut && !m_leftOutSaid) {
        m_leftOutSaid = true;
        Note(QStringLiteral("Les sauvegardes de ce set et ses fichiers de travail, dans %1, ne font pas "
                            "partie des données : ils ont été laissés de côté.")
                 .arg(mFichiers::StripTrailingBackslash(m_destination)));
    }
    return !expanded.refused;
}

bool RunController::PrepareFromSetFile()
{
    using Status = SetFileReader::Status;
    SetFileReader reader(SetFileReader::Rules::Run);
    if (reader.open(m_setPath) != Status::Ok) {
        AccessFailure();
        return false;
    }
    const Status header = reader.readHeader();
    if (header == Status::BadHeader) {
        ShowInfo(QStringLiteral("Erreur dans l'en-tête du fichier ") + m_setPath);
        return false;
    }
    const QString base = QDir::currentPath();
    bool versionMatched = false;
    QString destination;
    int index = -1;
    int keep = 0;
    Status status = header;
    if (status != Status::Ok || (status = reader.readVersion(versionMatched, &m_view)) != Status::Ok
        || (status = reader.readDestination(destination)) != Status::Ok
        || (status = reader.readCompression(index)) != Status::Ok) {
        ReadFailure(reader, int(status));
        return false;
    }
    if (const int level = LevelForIndex(index); level >= 0 && !Job(m_AsyncZip->SetCompressionLevel(level))) {
        AccessFailure();
        return false;
    }
    if ((status = reader.readKeepCount(keep)) != Status::Ok) {
        ReadFailure(reader, int(status));
        return false;
    }
    if (!CheckDestination(destination) || !PlanAndName(destination, keep))
        return false;

    bool encrypt = false;
    QString password;
    if ((status = reader.readPassword(encrypt, password)) != Status::Ok) {
        ReadFailure(reader, int(status));
        return false;
    }
    if (encrypt) {
        if (Refuse(SetChecks::PasswordRefusal(password, reader.lineNumber())))
            return false;
        m_Password = password;
        if (!Job(m_AsyncZip->SetEncrypt(true))) {
            AccessFailure();
            return false;
        }
    }
    if (versionMatched) {
        int value = 0;
        bool present = false;
        if ((status = reader.readIncludeEmptyFolders(value, present)) != Status::Ok) {
            ReadFailure(reader, int(status));
            return false;
        }
        if (!Job(m_AsyncZip->SetStoreDirectories(value != 0))) {
            AccessFailure();
            return false;
        }
    }

    ShowInfo(Listing);
    while (!reader.atEnd()) {
        DataLine line;
        if ((status = reader.readDataLine(line)) != Status::Ok) {
            ReadFailure(reader, int(status));
            return false;
        }
        if (!AddSpecs(line.Type, SetChecks::MakeAbsolute(line.Path, base))) {
            AccessFailure();
            return false;
        }
    }
    return true;
}

bool RunController::PrepareFromEditor()
{
    const BackupSet& set = m_handedOver;
    const QString base = QDir::currentPath();
    if (Refuse(SetChecks::SetRefusal(set)) || (set.Encrypt && Refuse(SetChecks::PasswordRefusal(set.Password, 0))))
        return false;
    QString destination = set.Destination;
    if (!CheckDestination(destination) || !PlanAndName(destination, set.KeepCount))
        return false;
    if (const int level = LevelForIndex(set.CompressionIndex);
        level >= 0 && !Job(m_AsyncZip->SetCompressionLevel(level))) {
        AccessFailure();
        return false;
    }
    if (set.Encrypt) {
        m_Password = set.Password;
        if (!Job(m_AsyncZip->SetEncrypt(true))) {
            AccessFailure();
            return false;
        }
    }
    if (!Job(m_AsyncZip->SetStoreDirectories(set.includesEmptyFolders()))) {
        AccessFailure();
        return false;
    }
    ShowInfo(Listing);
    for (const DataLine& line : set.Lines) {
        if (!AddSpecs(line.Type, SetChecks::MakeAbsolute(line.Path, base))) {
            AccessFailure();
            return false;
        }
    }
    return true;
}

QString RunController::CountdownCaption(int seconds)
{
    return QStringLiteral("Korvane (fermeture automatique dans ") + QString::number(seconds)
           + QStringLiteral(" s)");
}

bool RunController::IncludeHiddenSetting()
{
    const QString value = brm::GetSetting(QString::fromLatin1(brm::kAppName), QStringLiteral("Run"),
                                          QStringLiteral("IncludeHidden"), QStringLiteral("0"))
                              .trimmed();
    return value == u"1" || value.compare(u"true", Qt::CaseInsensitive) == 0;
}

QString RunController::HiddenLeftOutText(qint64 count)
{
    const QString how = QStringLiteral(" Pour sauvegarder aussi les fichiers et dossiers cachés, mettez "
                                       "IncludeHidden=1 dans la section [Run] du fichier %1.")
                            .arg(brm::SettingsFilePath());
    if (count == 1)
        return QStringLiteral("1 fichier ou dossier caché (dont le nom commence par un point) n'a pas été "
                              "sauvegardé.")
               + how;
    return QStringLiteral("%1 fichiers et dossiers cachés (dont le nom commence par un point) n'ont pas été "
                          "sauvegardés.")
               .arg(QLocale(QLocale::French).toString(count))
           + how;
}

QString RunController::NormalizeMessage(const QString& text)
{
    if (text.isEmpty())
        return text;
    QString result;
    result.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c == u'\n')
            result += kCrLf;
        else
            result += c;
    }
    result.chop(1);
    return result;
}

namespace {

/// The French text for the zip library's refusal, before writing, of a tree
/// too large for what remains (its own words carry the figures); empty for
/// any other message.
QString RoomText(const QString& text)
{
    static const QRegularExpression space(QStringLiteral("needs at least (\\d+) bytes, (\\d+) bytes are free there"));
    static const QRegularExpression file(QStringLiteral("needs at least (\\d+) bytes, files there hold at most (\\d+) bytes"));
    static const QRegularExpression memory(QStringLiteral("needs about (\\d+) MiB, (\\d+) MiB are left"));
    const QLocale french(QLocale::French);
    const auto size = [&](const QString& bytes) { return french.formattedDataSize(bytes.toLongLong(), 1); };
    if (const auto m = space.match(text); m.hasMatch())
        return QStringLiteral("La destination n'a pas la place pour cette sauvegarde : il lui faut au moins %1, "
                              "il y reste %2. Rien n'a été écrit.")
            .arg(size(m.captured(1)), size(m.captured(2)));
    if (const auto m = file.match(text); m.hasMatch())
        return QStringLiteral("Le système de fichiers de la destination ne peut pas contenir cette sauvegarde : "
                              "l'archive ferait au moins %1, ses fichiers ne dépassent pas %2. Rien n'a été écrit.")
            .arg(size(m.captured(1)), size(m.captured(2)));
    if (const auto m = memory.match(text); m.hasMatch())
        return QStringLiteral("Cette sauvegarde demande au moteur de compression environ %1 Mio de mémoire, il "
                              "en reste %2 Mio. Rien n'a été écrit.")
            .arg(m.captured(1), m.captured(2));
    return QString();
}

} // namespace

void RunController::OnProgress(const QString& sMsg)
{
    if (sMsg.startsWith(QLatin1String("  adding"))) {
        ++m_filesAdded;
        const QString name = mFichiers::TrimAtNul(sMsg.mid(10));
        ShowInfo(QStringLiteral("Traite") + kCrLf + name);
        UpdateProgress(name);
    } else if (sMsg.startsWith(QLatin1String(" ("))) {
        // the compression ratio after each file
    } else {
        const QString text = NormalizeMessage(sMsg);
        if (text.startsWith(kIoErrorPrefix) && IsDiskFullText(text.mid(kIoErrorPrefix.size())))
            m_diskFull = true;
        m_view.AppendMessage(text);
        if (const QString room = RoomText(text); !room.isEmpty()) {
            // Said before anything was written, with the figures.
            m_diskFull = false;
            // Deleting the oldest archives may leave the space it lacks.
            m_noRoom = text.contains(QLatin1String("bytes are free there"));
            m_view.AppendMessage(room);
        }
    }
}

void RunController::UpdateProgress(const QString& name)
{
    // The file announced before this one is done.
    m_progress.bytesDone += m_currentSize;
    m_progress.filesDone = m_filesAdded - 1;
    m_progress.current = name;
    struct stat st;
    m_currentSize = ::stat(QFile::encodeName(u'/' + name).constData(), &st) == 0 && S_ISREG(st.st_mode)
        ? st.st_size
        : 0;
    const qint64 elapsed = m_jobClock.isValid() ? m_jobClock.elapsed() : 0;
    // A pace taken over too little is no pace.
    if (m_progress.bytesDone > 0 && elapsed >= 2000 && m_progress.bytesTotal >= m_progress.bytesDone)
        m_progress.secondsLeft = (m_progress.bytesTotal - m_progress.bytesDone) * elapsed / m_progress.bytesDone / 1000;
    else if (m_progress.bytesTotal > 0 && m_progress.bytesDone >= m_progress.bytesTotal)
        m_progress.secondsLeft = 0;
    m_view.ShowProgress(m_progress);
}

void RunController::OnCancel(const QString& /*sMsg*/, bool& bCancel)
{
    bCancel = m_Cancel;
}

void RunController::OnPasswordRequest(QString& sPassword, bool& /*bCancel*/)
{
    sPassword = m_Password;
}

void RunController::OnComplete(int& lResult)
{
    if (Finished())
        return;
    m_result = lResult;

    auto [outcome, text] = OutcomeFor(lResult);
    // A full disk: while an earlier archive other than the newest is there,
    // the oldest goes and the job writes again.
    if (outcome == RunOutcome::GeneralError && (m_diskFull || m_noRoom) && !m_Cancel && MakeRoom()) {
        QTimer::singleShot(0, this, [this] { ZipAgain(0); });
        return;
    }
    // Files left out are no success, whether the library could not read them
    // or could not be given them.
    const bool incomplete = lResult == kSomeFilesUnread || (lResult == 0 && !m_unnamedFolders.isEmpty());
    if (incomplete)
        std::tie(outcome, text) = OutcomeFor(kSomeFilesUnread);
    // An archive without the files the messages name is the new generation
    // all the same: it holds everything else.
    // (The library also says 18 when it could not write the archive at all.)
    const bool written = !m_tempArchive.isEmpty() && QFileInfo(m_tempArchive).isFile();
    const bool placeable = outcome == RunOutcome::Done || (incomplete && written);
    if (placeable && TestNewArchive())
        return;
    bool place = placeable;
    if (placeable && m_newTested && m_newVerdict != NewArchiveTest::Verdict::Good) {
        std::tie(outcome, text) = NewArchiveNotGood();
        place = false;
    }
    if (place && !PlaceArchive()) {
        outcome = RunOutcome::NotPlaced;
        text = RotationText::AccessFailed;
    }
    if (outcome == RunOutcome::GeneralError) {
        if (const QString why = m_AsyncZip->ResultText(lResult); !why.isEmpty())
            m_view.AppendMessage(why);
        if (m_diskFull)
            m_view.AppendMessage(QStringLiteral("Le disque de destination est plein : "
                                                "la nouvelle sauvegarde n'a pas pu être écrite."));
        for (const QString& folder : std::as_const(m_unnamedFolders))
            m_view.AppendMessage(QStringLiteral("Le dossier %1 n'a pas pu être sauvegardé : son nom n'est "
                                                "pas un texte UTF-8 valide.")
                                     .arg(folder));
        if (incomplete && !m_finalArchive.isEmpty())
            m_view.AppendMessage(QStringLiteral("Certains fichiers n'ont pas pu être lus : la nouvelle "
                                                "sauvegarde, sans ces fichiers, est ")
                                 + m_finalArchive + QStringLiteral("."));
    }
    if (m_finalArchive.isEmpty())
        DiscardTemporaryArchive();

    ShowInfo(text);
    const bool details = outcome == RunOutcome::GeneralError || outcome == RunOutcome::NotPlaced;
    ReleaseJob();
    if (m_view.CountsDown())
        m_timClose.start();
    End(outcome, details ? RunView::Buttons::CloseAndDetails : RunView::Buttons::Close);
}

bool RunController::MakeRoom()
{
    const SetFiles::Names names(mFichiers::StripTrailingBackslash(m_destination), SetName());
    QString victim;
    const QList<CountedArchive> archives = CountedArchives(m_destination, names.base());
    if (archives.size() >= 2) {
        // Never the newest archive before a newer one exists.
        const auto newest = std::max_element(archives.cbegin(), archives.cend(),
                                             [](const CountedArchive& a, const CountedArchive& b) { return a.mtime < b.mtime; });
        for (auto it = archives.cbegin(); it != archives.cend() && victim.isEmpty(); ++it)
            if (it != newest)
                victim = it->path;
    }
    if (victim.isEmpty()) {
        // Then what runs that died left, complete but never placed.
        QList<SetFiles::Entry> entries;
        SetFiles::List(names, entries);
        for (const SetFiles::Entry& e : std::as_const(entries))
            if (e.kind == SetFiles::Kind::Temporary && e.path != m_tempArchive && victim.isEmpty())
                victim = e.path;
    }
    if (victim.isEmpty() || ::unlink(QFile::encodeName(victim).constData()) != 0)
        return false;
    m_view.AppendMessage(QStringLiteral("Place insuffisante dans la destination : %1 a été supprimée pour "
                                        "faire de la place, et la nouvelle sauvegarde est écrite à nouveau.")
                             .arg(victim));
    m_diskFull = m_noRoom = false;
    return true;
}

void RunController::ZipAgain(int attempt)
{
    if (Finished() || !m_AsyncZip)
        return;
    const brm::Error error = m_AsyncZip->Zip();
    if (!error)
        return;
    // The engine clears its running flag once our answer to Complete has
    // reached it.
    if (error.number == kAlreadyRunning && attempt < 200) {
        QTimer::singleShot(10, this, [this, attempt] { ZipAgain(attempt + 1); });
        return;
    }
    m_jobError = error;
    const bool gone = m_AsyncZip->EngineGone(error);
    ShowInfo(gone ? EngineLostText : Errors);
    if (!gone)
        m_view.AppendMessage(error.description);
    ReleaseJob();
    DiscardTemporaryArchive(true);
    if (m_view.CountsDown())
        m_timClose.start();
    End(gone ? RunOutcome::EngineUnreachable : RunOutcome::GeneralError,
        gone ? RunView::Buttons::Close : RunView::Buttons::CloseAndDetails);
}

std::pair<RunOutcome, QString> RunController::OutcomeFor(int lResult)
{
    switch (lResult) {
    case 0: return {RunOutcome::Done, Finished0};
    case 4: return {RunOutcome::OutOfMemory, Memory4};
    case 9: return {RunOutcome::Cancelled, Cancelled9};
    case 12: return {RunOutcome::NothingToBackUp, Nothing12};
    default: return {RunOutcome::GeneralError, Errors};
    }
}

bool RunController::TestNewArchive()
{
    if (m_newTested || m_newTest || !NewArchiveTest::Enabled())
        return false;
    ShowInfo(TestingNew);
    m_newTest = new NewArchiveTest([this] { return m_Cancel; }, this);
    connect(m_newTest, &NewArchiveTest::Finished, this, &RunController::OnNewArchiveTested, Qt::QueuedConnection);
    // Once the zip job's Complete is answered: the engine runs one job at a time.
    QTimer::singleShot(0, m_newTest, [this] { m_newTest->Start(m_tempArchive, m_Password); });
    return true;
}

void RunController::OnNewArchiveTested(NewArchiveTest::Verdict verdict, const QStringList& damaged,
                                       const QString& why)
{
    m_newTested = true;
    m_newVerdict = verdict;
    m_newDamaged = damaged;
    m_newWhy = why;
    m_newTest->deleteLater();
    m_newTest = nullptr;
    int result = m_result;
    OnComplete(result);
}

std::pair<RunOutcome, QString> RunController::NewArchiveNotGood()
{
    if (m_newVerdict == NewArchiveTest::Verdict::Cancelled)
        return OutcomeFor(9);
    // Kept apart: the earlier archives stay as they are, and nothing is lost.
    KeepArchive();
    if (m_newVerdict == NewArchiveTest::Verdict::Damaged) {
        for (const QString& name : std::as_const(m_newDamaged))
            m_view.AppendMessage(QStringLiteral("Fichier endommagé dans la nouvelle sauvegarde : ") + name);
        m_view.AppendMessage(QStringLiteral("La nouvelle sauvegarde est endommagée (%1). Les sauvegardes "
                                            "antérieures n'ont pas été modifiées ; la nouvelle a été conservée à "
                                            "part sous le nom %2.")
                                 .arg(m_newWhy, m_finalArchive));
    } else {
        m_view.AppendMessage(QStringLiteral("La nouvelle sauvegarde n'a pas pu être vérifiée (%1). Les sauvegardes "
                                            "antérieures n'ont pas été modifiées ; la nouvelle a été conservée à "
                                            "part sous le nom %2.")
                                 .arg(m_newWhy, m_finalArchive));
    }
    return OutcomeFor(kNewArchiveNotGood);
}

bool RunController::PlaceArchive()
{
    if (!QFileInfo(m_tempArchive).isFile()) {
        m_view.AppendMessage(QStringLiteral("L'archive %1 est introuvable.").arg(m_tempArchive));
        m_tempArchive.clear();
        return false;
    }
    // The engine made the file with its own creation mask; the archive gets
    // the user's before it takes its name.
    ::chmod(QFile::encodeName(m_tempArchive).constData(), m_fileMode);
    // Planned again: the disk may have changed while the job ran.
    const RotationPlan plan = PlanRotation(m_destination, mFichiers::GetFileName(m_setPath), m_keep);
    QString message;
    const bool placed = plan.ok() && ApplyRotation(plan, message, m_tempArchive);
    if (placed) {
        m_finalArchive = plan.newArchive;
    } else {
        // What a rename left under an intermediate name goes back among the
        // generations at once.
        QStringList recovered;
        RecoverLeftovers(m_destination, SetName(), recovered);
        KeepArchive();
        // The new archive exists: what the keep count leaves out goes all the
        // same, so that the set's archives stay within it.
        if (plan.ok() && m_finalArchive != m_tempArchive)
            DeleteBeyondKeep(plan);
        if (!plan.blocker.isEmpty())
            m_view.AppendMessage(plan.error);
        m_view.AppendMessage(QStringLiteral("Les sauvegardes antérieures n'ont pas pu être renumérotées. "
                                            "La nouvelle sauvegarde a été conservée sous le nom ")
                             + m_finalArchive + QStringLiteral("."));
    }
    RemoveDeadTemporaries();
    return placed;
}

void RunController::RemoveDeadTemporaries()
{
    // Once the new archive is complete, what runs that died left goes.
    const SetFiles::Names names(mFichiers::StripTrailingBackslash(m_destination), SetName());
    QList<SetFiles::Entry> entries;
    SetFiles::List(names, entries);
    for (const SetFiles::Entry& e : std::as_const(entries)) {
        if ((e.kind != SetFiles::Kind::Temporary && e.kind != SetFiles::Kind::EngineTemporary)
            || e.path == m_tempArchive || e.path == m_finalArchive)
            continue;
        if (::unlink(QFile::encodeName(e.path).constData()) == 0)
            m_view.AppendMessage(QStringLiteral("L'archive temporaire %1, laissée par une exécution "
                                                "interrompue, a été supprimée.")
                                     .arg(e.path));
    }
}

void RunController::KeepArchive()
{
    // Where the user can find it; the next rotation counts it among the
    // set's archives.
    const QString kept = KeptName(SetFiles::Names(mFichiers::StripTrailingBackslash(m_destination), SetName()));
    m_finalArchive = mFichiers::RenameNoReplace(m_tempArchive, kept) ? kept : m_tempArchive;
}

void RunController::DiscardTemporaryArchive(bool engineLeftovers)
{
    if (m_tempArchive.isEmpty())
        return;
    if (engineLeftovers) {
        // An engine that died mid-job, or that we stopped waiting for, may
        // have left its own working copy next to the archive, named after
        // it; our name is unique to this run. The working copies go first:
        // an engine that goes on then finds none to put in place, and one it
        // put in place just before goes with our name below.
        const QFileInfo temp(m_tempArchive);
        const QStringList names = temp.dir().entryList({temp.fileName() + QStringLiteral(".*")},
                                                       QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& name : names)
            QFile::remove(temp.dir().filePath(name));
    }
    if (QFileInfo::exists(m_tempArchive))
        QFile::remove(m_tempArchive);
}

void RunController::OnEngineLost()
{
    if (Finished() || !m_zipCalled)
        return;
    ShowInfo(EngineLostText);
    ReleaseJob();
    DiscardTemporaryArchive(true);
    End(RunOutcome::EngineUnreachable, RunView::Buttons::Close);
}

void RunController::End(RunOutcome outcome, RunView::Buttons buttons)
{
    m_lock.Release();
    m_cancelWait.stop();
    m_outcome = outcome;
    m_view.ShowButtons(buttons);
    Q_EMIT RunEnded(outcome);
}

void RunController::RequestCancel()
{
    if (Finished())
        return;
    if (m_Cancel) {
        // Asked again: the user will not wait for the engine.
        Abandon(QStringLiteral("L'annulation a été demandée une seconde fois."));
        return;
    }
    m_Cancel = true;
    m_view.ShowCaption(CancelCaption);
    m_cancelWait.start();
}

void RunController::Abandon(const QString& reason)
{
    if (Finished())
        return;
    if (m_preparing) {
        // The preparation is on the stack: the run ends once it returns.
        if (!m_abandonRequested)
            m_abandonReason = reason;
        m_abandonRequested = true;
        return;
    }
    m_cancelWait.stop();
    m_view.AppendMessage(reason + QStringLiteral(" L'opération a été arrêtée sans attendre la fin de la "
                                                 "tâche de compression ; les sauvegardes antérieures n'ont "
                                                 "pas été modifiées."));
    // No call that waits for the engine: it may be stopped or stuck.
    DropJob();
    DiscardTemporaryArchive(true);
    ShowInfo(Cancelled9);
    if (m_view.CountsDown())
        m_timClose.start();
    End(RunOutcome::Cancelled, RunView::Buttons::Close);
}

void RunController::ShowDetails()
{
    m_timClose.stop();
    m_view.ShowCaption(Caption);
    m_view.ShowDetails();
}

void RunController::DetailsClosed()
{
    m_view.ShowButtons(RunView::Buttons::Close);
}

void RunController::CountdownTick()
{
    ++m_Seconds;
    if (m_Seconds > 60) {
        m_timClose.stop();
        m_view.CloseView();
        return;
    }
    m_view.ShowCaption(CountdownCaption(60 - m_Seconds));
}

void RunController::Closing()
{
    m_timClose.stop();
    ReleaseJob();
}

void RunController::DropJob()
{
    if (!m_AsyncZip)
        return;
    m_AsyncZip->disconnect(this);
    // Deleted without Release: its reference goes without any answer awaited.
    m_AsyncZip.release()->deleteLater();
}

void RunController::ReleaseJob()
{
    if (!m_AsyncZip)
        return;
    m_AsyncZip->disconnect(this);
    m_AsyncZip->Release();
    // The job object may be inside one of its own signals (Complete): it is
    // deleted once control is back in the event loop.
    m_AsyncZip.release()->deleteLater();
}
