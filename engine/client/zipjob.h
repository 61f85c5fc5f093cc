#pragma once

#include "jobclient.h"

#include <memory>

class ZipProxy;

namespace tarnel {

class ZipEventSink;

/// A zip job of Tarnel ("Tarnel.cAsyncZip") seen from a client: its
/// properties and methods as blocking D-Bus calls, its events as signals.
///
/// Handlers of the events are called on the client's thread while Tarnel
/// waits for them (a handler may show a dialog, and may call the job); what a
/// handler leaves in a by-reference argument is the answer Tarnel reads.
/// Handlers must be connected directly (the default within one thread).
///
/// Getters return the value, or an empty one with LastError() set; setters
/// and methods return the error (number 0 on success).
class ZipJob : public JobClient
{
    Q_OBJECT

public:
    /// Creates a zip job in Tarnel on Engine::Bus() (or bus), activating or
    /// starting the engine as needed, and connects its events. On failure
    /// returns null and sets *error to ErrCannotCreate, "Impossible de
    /// démarrer le moteur de compression.", with the cause in *detail.
    static std::unique_ptr<ZipJob> Create(brm::Error* error = nullptr, QString* detail = nullptr);
    static std::unique_ptr<ZipJob> Create(const QDBusConnection& bus, brm::Error* error = nullptr,
                                          QString* detail = nullptr);
    ~ZipJob() override;

    /// Starts the job and returns at once; its events follow, then Complete.
    /// Fails with 32540 "Already running." while it runs, up to the end of
    /// its Complete handler.
    brm::Error Zip();
    /// True from a successful Zip to the Complete event.
    bool IsRunning() const { return m_Running; }

    QString ZipFile() const;
    brm::Error SetZipFile(const QString& value);
    QString BasePath() const;
    brm::Error SetBasePath(const QString& value);
    bool Encrypt() const;
    brm::Error SetEncrypt(bool value);
    bool IncludeSystemAndHiddenFiles() const;
    brm::Error SetIncludeSystemAndHiddenFiles(bool value);
    bool StoreVolumeLabel() const;
    brm::Error SetStoreVolumeLabel(bool value);
    bool StoreDirectories() const;
    brm::Error SetStoreDirectories(bool value);
    bool StoreFolderNames() const;
    brm::Error SetStoreFolderNames(bool value);
    bool RecurseSubDirs() const;
    brm::Error SetRecurseSubDirs(bool value);
    bool UpdateOnlyIfNewer() const;
    brm::Error SetUpdateOnlyIfNewer(bool value);
    bool FreshenFiles() const;
    brm::Error SetFreshenFiles(bool value);
    bool MoveFiles() const;
    brm::Error SetMoveFiles(bool value);
    bool AddComment() const;
    brm::Error SetAddComment(bool value);
    /// tarnel::EZPMsgLevel; -1 on failure.
    int MessageLevel() const;
    brm::Error SetMessageLevel(int value);
    /// tarnel::EZPCompLevel; -1 on failure.
    int CompressionLevel() const;
    brm::Error SetCompressionLevel(int value);
    bool ConvertCRLFToLF() const;
    brm::Error SetConvertCRLFToLF(bool value);
    bool ConvertLFToCRLF() const;
    brm::Error SetConvertLFToCRLF(bool value);
    bool AllowAppend() const;
    brm::Error SetAllowAppend(bool value);
    bool DeleteEntries() const;
    brm::Error SetDeleteEntries(bool value);

    brm::Error ClearFileSpecs();
    /// Appends a file or pattern; returns Tarnel's answer (0), -1 on failure.
    /// Like every text the job sends, one holding U+0000 is refused with
    /// ErrTextHoldsNul and not sent (a D-Bus text would end there).
    int AddFileSpec(const QString& sSpec);
    /// Appends the specifications in order: a few thousand to a call of the
    /// engine's AddFileSpecs, or, with an engine that has not that method,
    /// one AddFileSpec each, without waiting for each answer before sending
    /// the next (a few at a time are awaited together). False at the first
    /// call that fails, with LastError() set; some that follow it may have
    /// been appended too.
    bool AddFileSpecs(const QStringList& specs);
    /// -1 on failure.
    int FileSpecCount() const;
    /// Specification nIndex, from 1; an index out of range fails with error 9.
    QVariant FileSpec(int nIndex);

Q_SIGNALS:
    // The job's events. sMsg of Progress ends with one NUL character, as the
    // library's messages do (Tarnel sends it without, D-Bus texts cannot hold it).
    void Cancel(const QString& sMsg, bool& bCancel);
    void PasswordRequest(QString& sPassword, bool& bCancel);
    void CommentRequest(QString& sComment, bool& bCancel, bool& bClear);
    void Progress(const QString& sMsg);
    void Complete(int& lResult);

private:
    friend class ZipEventSink;
    ZipJob(const QDBusConnection& bus, const QString& owner, const QString& path);
    bool BoolProperty(const char* name) const;
    int IntProperty(const char* name) const;
    brm::Error Set(const char* name, const QVariant& value);

    bool AddFileSpecsOneByOne(const QStringList& specs);

    ZipProxy* m_Zip = nullptr;
    bool m_Running = false;
    bool m_NoBatches = false; // the engine has no AddFileSpecs
};

} // namespace tarnel
