#pragma once

#include "jobclient.h"

#include <QDateTime>

#include <memory>

class UnzipProxy;
class UnzipListingProxy;

namespace tarnel {

class UnzipEventSink;

/// Entries of the listing read in one call: the same index in each list is
/// one entry (FileDirectory, Filename, FileSize, FileDate as ISO 8601 text in
/// local time, FileEncrypted).
struct ListingPage
{
    QStringList directories;
    QStringList names;
    QList<int> sizes;
    QStringList dates;
    QList<bool> encrypted;
};

/// An unzip job of Tarnel ("Tarnel.cAsyncUnzip") seen from a client: its
/// properties and methods as blocking D-Bus calls, its events as signals.
///
/// Handlers of the events are called on the client's thread while Tarnel
/// waits for them (a handler may show a dialog, and may call the job); what a
/// handler leaves in a by-reference argument is the answer Tarnel reads.
/// Handlers must be connected directly (the default within one thread).
///
/// Getters return the value, or an empty one with LastError() set; setters
/// and methods return the error (number 0 on success).
class UnzipJob : public JobClient
{
    Q_OBJECT

public:
    /// Creates an unzip job in Tarnel on Engine::Bus() (or bus), activating or
    /// starting the engine as needed, and connects its events. On failure
    /// returns null and sets *error to ErrCannotCreate with the cause in *detail.
    static std::unique_ptr<UnzipJob> Create(brm::Error* error = nullptr, QString* detail = nullptr);
    static std::unique_ptr<UnzipJob> Create(const QDBusConnection& bus, brm::Error* error = nullptr,
                                            QString* detail = nullptr);
    ~UnzipJob() override;

    /// Starts the extraction, test or listing and returns at once; its events
    /// follow, then Complete. Fails with 32540 "Already running." while it runs.
    brm::Error unzip();
    /// True from a successful unzip to the Complete event.
    bool IsRunning() const { return m_Running; }

    bool ExtractOnlyNewer() const;
    brm::Error SetExtractOnlyNewer(bool value);
    bool ExtractOnlyExistingNewer() const;
    brm::Error SetExtractOnlyExistingNewer(bool value);
    bool SpaceToUnderscore() const;
    brm::Error SetSpaceToUnderscore(bool value);
    bool PromptToOverwrite() const;
    brm::Error SetPromptToOverwrite(bool value);
    /// tarnel::EUZMsgLevel; -1 on failure.
    int MessageLevel() const;
    brm::Error SetMessageLevel(int value);
    bool TestZip() const;
    brm::Error SetTestZip(bool value);
    bool Listing() const;
    brm::Error SetListing(bool value);
    bool DisplayComment() const;
    brm::Error SetDisplayComment(bool value);
    bool UseFolderNames() const;
    brm::Error SetUseFolderNames(bool value);
    bool OverwriteExisting() const;
    brm::Error SetOverwriteExisting(bool value);
    bool ConvertCRToCRLF() const;
    brm::Error SetConvertCRToCRLF(bool value);
    bool CaseSensitiveFileNames() const;
    brm::Error SetCaseSensitiveFileNames(bool value);
    QString ZipFile() const;
    brm::Error SetZipFile(const QString& value);
    QString UnzipFolder() const;
    brm::Error SetUnzipFolder(const QString& value);

    /// -1 on failure.
    int FileCount() const;
    // Entry lIndex of the listing, from 1; an index out of range fails with error 9.
    QString Filename(int lIndex);
    QString FileDirectory(int lIndex);
    int FileSize(int lIndex);
    int FilePackedSize(int lIndex);
    int FileCompressionRatio(int lIndex);
    QDateTime FileDate(int lIndex);
    int FileCRC(int lIndex);
    QString FileCompressionMethod(int lIndex);
    bool FileEncrypted(int lIndex);
    bool FileSelected(int lIndex);
    brm::Error SetFileSelected(int lIndex, bool bSelected);

    // The listing in bulk, one call for many entries.
    /// Entries lFirst to lFirst + lCount - 1, fewer at the end of the listing
    /// (lFirst may be FileCount() + 1: none); error 9 for a lFirst outside 1
    /// to FileCount() + 1. page is emptied first.
    brm::Error Entries(int lFirst, int lCount, ListingPage& page);
    /// FileSelected of entries lFirst, lFirst + 1, ... from bSelected; error 9,
    /// and nothing changed, when they go past FileCount().
    brm::Error SetFilesSelected(int lFirst, const QList<bool>& bSelected);

    /// The library's result, -1 on failure (LastError() says why). These three
    /// serve the job's events while they wait (the engine raises them within
    /// the call), so handlers may run before they return.
    int Directory();
    int IsValidArchive();
    brm::Error GetVersion(QString& ZVersion, QString& UZVersion, QString& dDate);

    // -1 on failure.
    int TotalSizeCompressed() const;
    int TotalSize() const;
    int CompressionFactor() const;
    int NumMembers() const;

Q_SIGNALS:
    // The job's events. sMsg of Progress ends with one NUL character, as the
    // library's messages do (Tarnel sends it without).
    void Cancel(const QString& sMsg, bool& bCancel);
    void OverwritePrompt(const QString& sFile, int& eResponse);
    void PasswordRequest(QString& sPassword, bool& bCancel, const QString& sFile);
    void Progress(const QString& sMsg);
    void Complete(int& lResult);

private:
    friend class UnzipEventSink;
    UnzipJob(const QDBusConnection& bus, const QString& owner, const QString& path);
    bool BoolProperty(const char* name) const;
    int IntProperty(const char* name) const;
    QString TextProperty(const char* name) const;
    brm::Error Set(const char* name, const QVariant& value);

    UnzipProxy* m_Unzip = nullptr;
    UnzipListingProxy* m_Listing = nullptr;
    bool m_Running = false;
};

} // namespace tarnel
