#pragma once

#include "jobobject.h"

#include <brmuz320.h>

#include <QDateTime>
#include <QList>
#include <QStringList>

/// One entry of an unzip job's listing, as the library reported it.
struct ArchiveEntry
{
    QString Filename;       ///< the name after its last folder separator
    QString FileDirectory;  ///< the part before it, "/" between folders, no trailing "/"
    int FileSize = 0;
    int FilePackedSize = 0;
    int FileCompressionRatio = 0;
    /// The listed local date and time (seconds 0), kept as the library gave
    /// them: a listing of many entries works out no time zone.
    QDate FileDay;
    QTime FileTime;
    QDateTime FileDate() const { return QDateTime(FileDay, FileTime); }
    /// FileDate in ISO 8601 without zone ("2026-12-25T21:28:00"); empty
    /// when the library gave no valid date.
    QString FileDateText() const;
    int FileCRC = 0;
    QString FileCompressionMethod;
    bool FileEncrypted = false;
    bool FileSelected = true;
};

/// The unzip job, program identifier "Tarnel.cAsyncUnzip". A client names an
/// archive, may list it with Directory and choose entries with
/// SetFileSelected, and starts an extraction, a test or a listing with unzip,
/// which returns at once; the job runs later from the start queue, raises its
/// events and ends with Complete carrying the library's result code (13 for an
/// empty ZipFile, or one of tarnel::EngineResult when the library call cannot
/// be made). Directory, IsValidArchive and GetVersion call the library within
/// the client's call; while a job of the server is inside a library call they
/// fail with tarnel::ErrLibraryBusy and do not reach the library.
///
/// Each boolean property stores 1 or 0 in its field of the library's option
/// record; ExtractOnlyNewer and ExtractOnlyExistingNewer share the "extract
/// only newer" and "freshen" fields.
class cAsyncUnzip : public JobObject
{
    Q_OBJECT
    Q_PROPERTY(bool ExtractOnlyNewer READ ExtractOnlyNewer WRITE SetExtractOnlyNewer)
    Q_PROPERTY(bool ExtractOnlyExistingNewer READ ExtractOnlyExistingNewer WRITE SetExtractOnlyExistingNewer)
    Q_PROPERTY(bool SpaceToUnderscore READ SpaceToUnderscore WRITE SetSpaceToUnderscore)
    Q_PROPERTY(bool PromptToOverwrite READ PromptToOverwrite WRITE SetPromptToOverwrite)
    Q_PROPERTY(int MessageLevel READ MessageLevel WRITE SetMessageLevel)
    Q_PROPERTY(bool TestZip READ TestZip WRITE SetTestZip)
    Q_PROPERTY(bool Listing READ Listing WRITE SetListing)
    Q_PROPERTY(bool DisplayComment READ DisplayComment WRITE SetDisplayComment)
    Q_PROPERTY(bool UseFolderNames READ UseFolderNames WRITE SetUseFolderNames)
    Q_PROPERTY(bool OverwriteExisting READ OverwriteExisting WRITE SetOverwriteExisting)
    Q_PROPERTY(bool ConvertCRToCRLF READ ConvertCRToCRLF WRITE SetConvertCRToCRLF)
    Q_PROPERTY(bool CaseSensitiveFileNames READ CaseSensitiveFileNames WRITE SetCaseSensitiveFileNames)
    Q_PROPERTY(int FileCount READ FileCount)
    Q_PROPERTY(QString UnzipFolder READ UnzipFolder WRITE SetUnzipFolder)
    Q_PROPERTY(QString ZipFile READ ZipFile WRITE SetZipFile)
    Q_PROPERTY(int TotalSizeCompressed READ TotalSizeCompressed)
    Q_PROPERTY(int TotalSize READ TotalSize)
    Q_PROPERTY(int CompressionFactor READ CompressionFactor)
    Q_PROPERTY(int NumMembers READ NumMembers)

public:
    cAsyncUnzip(const QDBusConnection& bus, const QString& path);
    static JobObject* CreateInstance(const QDBusConnection& bus, const QString& path);

    /// Queues the job and returns. Fails with error 32540 "Already running."
    /// while the job is queued or running, up to the return of its Complete
    /// handler; nothing is queued then.
    void unzip();

    /// True only when "extract only newer" is set and "freshen" clear.
    bool ExtractOnlyNewer() const { return m_Options.extractOnlyNewer != 0 && m_Options.freshen == 0; }
    /// Sets "extract only newer" and clears "freshen".
    void SetExtractOnlyNewer(bool value);
    bool ExtractOnlyExistingNewer() const { return m_Options.freshen != 0; }
    /// Sets "freshen"; true also sets "extract only newer".
    void SetExtractOnlyExistingNewer(bool value);
    bool SpaceToUnderscore() const { return m_Options.spacesToUnderscores != 0; }
    void SetSpaceToUnderscore(bool value) { m_Options.spacesToUnderscores = value ? 1 : 0; }
    bool PromptToOverwrite() const { return m_Options.promptToOverwrite != 0; }
    void SetPromptToOverwrite(bool value) { m_Options.promptToOverwrite = value ? 1 : 0; }
    /// The quiet level, stored as given (0 all messages, 1 fewer, 2 none).
    int MessageLevel() const { return m_Options.quietLevel; }
    void SetMessageLevel(int value) { m_Options.quietLevel = value; }
    bool TestZip() const { return m_Options.test != 0; }
    void SetTestZip(bool value) { m_Options.test = value ? 1 : 0; }
    bool Listing() const { return m_Options.list != 0; }
    void SetListing(bool value) { m_Options.list = value ? 1 : 0; }
    bool DisplayComment() const { return m_Options.displayComment != 0; }
    void SetDisplayComment(bool value) { m_Options.displayComment = value ? 1 : 0; }
    bool UseFolderNames() const { return m_Options.useFolderNames != 0; }
    void SetUseFolderNames(bool value) { m_Options.useFolderNames = value ? 1 : 0; }
    bool OverwriteExisting() const { return m_Options.overwrite != 0; }
    void SetOverwriteExisting(bool value) { m_Options.overwrite = value ? 1 : 0; }
    bool ConvertCRToCRLF() const { return m_Options.crToCrlf != 0; }
    void SetConvertCRToCRLF(bool value) { m_Options.crToCrlf = value ? 1 : 0; }
    bool CaseSensitiveFileNames() const { return m_Options.caseSensitive != 0; }
    void SetCaseSensitiveFileNames(bool value) { m_Options.caseSensitive = value ? 1 : 0; }

    QString ZipFile() const { return m_ZipFile; }
    /// Stores the path and empties the listing.
    void SetZipFile(const QString& value);
    QString UnzipFolder() const { return m_UnzipFolder; }
    /// Stores the folder with "/" appended unless it ends with one; an empty
    /// text becomes "/".
    void SetUnzipFolder(const QString& value);

    int FileCount() const { return int(m_Entries.size()); }
    // The listing's entries, lIndex from 1 to FileCount; any other index fails
    // with error 9 (and gives an empty value).
    QString Filename(int lIndex);
    QString FileDirectory(int lIndex);
    int FileSize(int lIndex);
    int FilePackedSize(int lIndex);
    int FileCompressionRatio(int lIndex);
    /// ISO 8601, local time.
    QString FileDate(int lIndex);
    int FileCRC(int lIndex);
    QString FileCompressionMethod(int lIndex);
    bool FileEncrypted(int lIndex);
    bool FileSelected(int lIndex);
    void SetFileSelected(int lIndex, bool bSelected);

    // The listing in bulk (org.brumo.Tarnel.UnzipListing).
    /// The FileDirectory of entries lFirst to lFirst + lCount - 1 (fewer at
    /// the end of the listing), with their Filename, FileSize, FileDate and
    /// FileEncrypted in the out arguments. A lFirst outside 1 to FileCount + 1
    /// or a negative lCount fails with error 9 and gives nothing.
    QStringList Entries(int lFirst, int lCount, QStringList& sNames, QList<int>& lSizes, QStringList& sDates,
                        QList<bool>& bEncrypted);
    /// FileSelected of entries lFirst, lFirst + 1, ... from bSelected, in
    /// order; entries past FileCount (or lFirst below 1) fail with error 9
    /// and nothing changes.
    void SetFilesSelected(int lFirst, const QList<bool>& bSelected);

    int TotalSizeCompressed() const { return m_TotalSizeCompressed; }
    int TotalSize() const { return m_TotalSize; }
    int CompressionFactor() const { return m_CompressionFactor; }
    int NumMembers() const { return m_NumMembers; }

    /// Lists ZipFile within the call, appending to the listing, and returns the
    /// library's result. A library that cannot be loaded fails the call with
    /// the platform's error.
    int Directory();
    /// The library's Wiz_Validate of ZipFile, unchanged.
    int IsValidArchive();
    /// The ZipInfo and Windows library versions in hexadecimal ("3.00",
    /// "6.00") and the library's date; the incoming texts are ignored.
    QString GetVersion(const QString& ZVersion, const QString& UZVersion, const QString& dDate,
                       QString& UZVersionOut, QString& dDateOut);

    /// The job run: the library call (none for an empty ZipFile, result 13),
    /// then Complete, then the running flag cleared.
    void Start() override;

    /// The option record as the properties set it; its texts are left empty.
    const BrmUnzipOptions& Options() const { return m_Options; }
    const QList<ArchiveEntry>& Entries() const { return m_Entries; }
    /// The archive name of an entry: FileDirectory, "/" and Filename.
    static QString EntryArchiveName(const ArchiveEntry& entry);

    // What the library binding hands to the job during a library call.
    void AddListedEntry(const ArchiveEntry& entry) { m_Entries.append(entry); }
    void SetTotals(const BrmUnzipCallbacks& callbacks);

    // The job's events, raised by the library binding; each waits for the
    // clients' handlers and hands back what they left in the by-reference
    // arguments.
    void RaiseProgress(const QString& sMsg);
    /// True to stop. Going ahead, the question is posted and the answer
    /// comes with Confirm; else the entry waits for it.
    bool RaiseCancel(const QString& sMsg);
    /// Whether the library may go on before the Cancel answers (its one sink
    /// takes the events over the event channel, where a stop answer ends what
    /// the sink is given); the posted events are then held for Confirm. Until
    /// StopGoingAhead.
    bool StartGoingAhead();
    void StopGoingAhead();
    /// The library's confirm: waits for the answers of the oldest wanted
    /// Cancel questions not confirmed yet, and gives how many said go on
    /// before one said stop; sends those posted since meanwhile.
    int Confirm(int wanted);
    void RaisePasswordRequest(QString& sPassword, bool& bCancel, const QString& sFile);
    int RaiseOverwritePrompt(const QString& sFile, int eResponse);
    void RaiseComplete(int& lResult, const std::function<void()>& answered = {});
    QString ErrorSource() const override;

private:
    /// The entry lIndex, or null after raising error 9.
    ArchiveEntry* At(int lIndex);
    /// False, after raising tarnel::ErrLibraryBusy, while a library call runs.
    bool CheckLibraryFree();

    QString m_ZipFile;
    QString m_UnzipFolder;
    BrmUnzipOptions m_Options{};
    QList<ArchiveEntry> m_Entries;
    int m_TotalSizeCompressed = 0;
    int m_TotalSize = 0;
    int m_CompressionFactor = 0;
    int m_NumMembers = 0;
    bool m_Running = false;
    bool m_GoingAhead = false;
    qint64 m_ConfirmedQuestions = 0; // the number of the oldest Cancel question not confirmed
};
