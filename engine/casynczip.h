#pragma once

#include "jobobject.h"

#include <brmz320.h>

#include <QDBusVariant>
#include <QStringList>

/// The zip job, program identifier "Tarnel.cAsyncZip". A client sets the
/// archive path and the options, adds file specifications and calls Zip,
/// which returns at once; the job runs later from the start queue, raises its
/// events and ends with Complete carrying the library's result code (or one
/// of tarnel::EngineResult when the library call cannot be made).
///
/// Each boolean property stores 1 or 0 in its field of the library's option
/// record (StoreDirectories and StoreFolderNames inverted, RecurseSubDirs 2),
/// MessageLevel drives the verbose and quiet flags, CompressionLevel the level
/// character.
class cAsyncZip : public JobObject
{
    Q_OBJECT
    Q_PROPERTY(QString ZipFile READ ZipFile WRITE SetZipFile)
    Q_PROPERTY(QString BasePath READ BasePath WRITE SetBasePath)
    Q_PROPERTY(bool Encrypt READ Encrypt WRITE SetEncrypt)
    Q_PROPERTY(bool IncludeSystemAndHiddenFiles READ IncludeSystemAndHiddenFiles WRITE SetIncludeSystemAndHiddenFiles)
    Q_PROPERTY(bool StoreVolumeLabel READ StoreVolumeLabel WRITE SetStoreVolumeLabel)
    Q_PROPERTY(bool StoreDirectories READ StoreDirectories WRITE SetStoreDirectories)
    Q_PROPERTY(bool StoreFolderNames READ StoreFolderNames WRITE SetStoreFolderNames)
    Q_PROPERTY(bool RecurseSubDirs READ RecurseSubDirs WRITE SetRecurseSubDirs)
    Q_PROPERTY(bool UpdateOnlyIfNewer READ UpdateOnlyIfNewer WRITE SetUpdateOnlyIfNewer)
    Q_PROPERTY(bool FreshenFiles READ FreshenFiles WRITE SetFreshenFiles)
    Q_PROPERTY(bool MoveFiles READ MoveFiles WRITE SetMoveFiles)
    Q_PROPERTY(bool AddComment READ AddComment WRITE SetAddComment)
    Q_PROPERTY(int MessageLevel READ MessageLevel WRITE SetMessageLevel)
    Q_PROPERTY(int CompressionLevel READ CompressionLevel WRITE SetCompressionLevel)
    Q_PROPERTY(bool ConvertCRLFToLF READ ConvertCRLFToLF WRITE SetConvertCRLFToLF)
    Q_PROPERTY(bool ConvertLFToCRLF READ ConvertLFToCRLF WRITE SetConvertLFToCRLF)
    Q_PROPERTY(int FileSpecCount READ FileSpecCount)
    Q_PROPERTY(bool AllowAppend READ AllowAppend WRITE SetAllowAppend)
    Q_PROPERTY(bool DeleteEntries READ DeleteEntries WRITE SetDeleteEntries)

public:
    cAsyncZip(const QDBusConnection& bus, const QString& path);
    static JobObject* CreateInstance(const QDBusConnection& bus, const QString& path);

    /// Queues the job and returns. Fails with error 32540 "Already running."
    /// while the job is queued or running, up to the return of its Complete
    /// handler, and with error 32545 when BasePath is blank and ZipFile or a
    /// specification is a relative path (it would be taken from tarnel's
    /// own folder); nothing is queued then.
    void Zip();

    QString ZipFile() const { return m_ZipFile; }
    void SetZipFile(const QString& value) { m_ZipFile = value; }
    QString BasePath() const { return m_BasePath; }
    void SetBasePath(const QString& value) { m_BasePath = value; }
    bool Encrypt() const { return m_Options.encrypt != 0; }
    void SetEncrypt(bool value) { m_Options.encrypt = value ? 1 : 0; }
    bool IncludeSystemAndHiddenFiles() const { return m_Options.includeSystemAndHidden != 0; }
    void SetIncludeSystemAndHiddenFiles(bool value) { m_Options.includeSystemAndHidden = value ? 1 : 0; }
    bool StoreVolumeLabel() const { return m_Options.storeVolumeLabel != 0; }
    void SetStoreVolumeLabel(bool value) { m_Options.storeVolumeLabel = value ? 1 : 0; }
    bool StoreDirectories() const { return m_Options.noFolderEntries == 0; }
    void SetStoreDirectories(bool value) { m_Options.noFolderEntries = value ? 0 : 1; }
    bool StoreFolderNames() const { return m_Options.junkFolderNames == 0; }
    void SetStoreFolderNames(bool value) { m_Options.junkFolderNames = value ? 0 : 1; }
    bool RecurseSubDirs() const { return m_Options.recurse != 0; }
    void SetRecurseSubDirs(bool value) { m_Options.recurse = value ? 2 : 0; }
    bool UpdateOnlyIfNewer() const { return m_Options.update != 0; }
    void SetUpdateOnlyIfNewer(bool value) { m_Options.update = value ? 1 : 0; }
    bool FreshenFiles() const { return m_Options.freshen != 0; }
    void SetFreshenFiles(bool value) { m_Options.freshen = value ? 1 : 0; }
    bool MoveFiles() const { return m_Options.move != 0; }
    void SetMoveFiles(bool value) { m_Options.move = value ? 1 : 0; }
    bool AddComment() const { return m_Options.comment != 0; }
    void SetAddComment(bool value) { m_Options.comment = value ? 1 : 0; }
    /// 0 when verbose is set, else 1 when quiet is set, else 2.
    int MessageLevel() const;
    /// 0, 1 and 2 set the verbose and quiet flags; any other value changes nothing.
    void SetMessageLevel(int value);
    int CompressionLevel() const { return m_Options.level - '0'; }
    /// 0 to 9 become the level character "0" to "9"; any other value changes nothing.
    void SetCompressionLevel(int value);
    bool ConvertCRLFToLF() const { return m_Options.crlfToLf != 0; }
    void SetConvertCRLFToLF(bool value) { m_Options.crlfToLf = value ? 1 : 0; }
    bool ConvertLFToCRLF() const { return m_Options.lfToCrlf != 0; }
    void SetConvertLFToCRLF(bool value) { m_Options.lfToCrlf = value ? 1 : 0; }
    bool AllowAppend() const { return m_Options.grow != 0; }
    void SetAllowAppend(bool value) { m_Options.grow = value ? 1 : 0; }
    bool DeleteEntries() const { return m_Options.deleteEntries != 0; }
    void SetDeleteEntries(bool value) { m_Options.deleteEntries = value ? 1 : 0; }

    void ClearFileSpecs() { m_FileSpecs.clear(); }
    /// Appends sSpec to the specifications and returns 0.
    int AddFileSpec(const QString& sSpec);
    /// Appends each of sSpecs in order and returns 0 (one call for many).
    int AddFileSpecs(const QStringList& sSpecs);
    int FileSpecCount() const { return int(m_FileSpecs.size()); }
    /// Specification nIndex, from 1, as a variant holding a text; any other
    /// index fails with error 9.
    QDBusVariant FileSpec(int nIndex);

    /// The job run: the library call, then Complete, then the running flag cleared.
    void Start() override;
    QString ErrorSource() const override;

    /// The option record as the properties set it; its texts are left empty.
    const BrmZipOptions& Options() const { return m_Options; }
    QStringList FileSpecs() const;
    /// The specifications as the library takes them (UTF-8).
    QList<QByteArray> FileSpecNames() const { return m_FileSpecs; }

    // The job's events, raised by the library binding; each waits for the
    // clients' handlers and hands back what they left in the by-reference
    // arguments.
    void RaiseProgress(const QString& sMsg);
    /// True to stop: the answer of this Cancel when it was waited for, or of
    /// an earlier one that has come back. size is the file's the library is
    /// about to add (its service callback's number): for a big one, what was
    /// raised goes out with its first message, not after it.
    bool RaiseCancel(const QString& sMsg, quint64 size = 0);
    /// Waits for the answers of every Cancel raised; true when one said stop.
    bool WaitForStop();
    void RaisePasswordRequest(QString& sPassword, bool& bCancel);
    void RaiseCommentRequest(QString& sComment, bool& bCancel, bool& bClear);
    void RaiseComplete(int& lResult, const std::function<void()>& answered = {});

private:
    QString m_ZipFile;
    QString m_BasePath;
    BrmZipOptions m_Options{};
    /// Kept in UTF-8, each at its size: the form the library takes, and half
    /// of a text's for the tens of thousands of folders of a home folder.
    QList<QByteArray> m_FileSpecs;
    bool m_Running = false;
    bool m_BigFileNext = false;
};
