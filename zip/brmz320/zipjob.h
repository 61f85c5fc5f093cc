#pragma once

#include <zip.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "brmz320.h"
#include "ziphandles.h"
#include "filecollector.h"
#include "zipjoboptions.h"
#include "zipreporter.h"

namespace brmz {

class ArchiveFile;
class CompressionQueue;
class EntryData;
class EntrySource;

/// One ZpArchive call: collects the names, plans what changes in the archive,
/// writes a complete new archive to a temporary file through libzip and moves
/// it into place. Every callback is made on the calling thread.
class ZipJob
{
public:
    /// finalCheck, when given, is asked once before a written archive takes its place.
    ZipJob(const BrmZipCallbacks& callbacks, const ZipJobOptions& options, BrmZipFinalCheck finalCheck = nullptr);
    ~ZipJob();
    ZipJob(const ZipJob&) = delete;
    ZipJob& operator=(const ZipJob&) = delete;

    /// The result code of the call (zip's exit codes); more than maxNames
    /// names is BRMZ_PARMS.
    int run(int count, const char* archivePath, char** names, size_t maxNames = BRMZ_MAX_NAMES);

    // Called by the entry sources while libzip writes the archive.
    /// Starts an item; false when the service callback asks to stop.
    bool startItem(size_t item);
    /// The prepared data of a file item.
    std::unique_ptr<EntryData> takeData(size_t item);
    /// The data of a file item is the stored form: libzip must not deflate it.
    void storeItem(size_t item);
    /// The item could not be read (its messages are given here). True when
    /// the writing goes on with a stand-in that finish() takes out again;
    /// false when the archive must be written again without it (it replaces
    /// an entry the archive keeps then).
    bool itemFailed(size_t item, int error);
    void itemDone(size_t item, bool deflated, uint64_t size, uint64_t packed);
    void binaryKept(size_t item);
    bool isFolder(size_t item) const;
    time_t mtimeOf(size_t item) const;
    /// The deflate level of the job (0 stores).
    int level() const { return m_options.level; }
    bool encrypts() const { return m_options.encrypt; }

private:
    enum class Action { Add, Update, Freshen };

    struct Item
    {
        Candidate file;
        Action action = Action::Add;
        int knownError = 0;      // found before writing: never given to libzip
        bool skipped = false;    // could not be read: left out of the archive
        bool current = false;    // up to date in the archive: kept as it is
        bool reported = false;   // its messages are out (they are not repeated on a retry)
        bool storeAtAdd = false; // stored whatever the level
        bool sizeChanged = false; // read with another size than it was found with
        size_t job = SIZE_MAX;   // its index in the compression queue
        zip_int64_t index = -1;  // its index in the libzip archive
        zip_int64_t oldIndex = -1; // the entry of the same name it replaces
        uint64_t packed = 0;
    };

    struct OldEntry
    {
        zip_uint64_t index;
        time_t mtime;
    };

    int runChecked(int count, char** names);
    int openExisting();
    int deleteEntries(int count, char** names);
    int collect(int count, char** names);
    int plan();
    /// Before anything is written: whether the archive can be held by the
    /// destination (its free space and largest file) and its writing by the
    /// memory that remains. Reports and returns BRMZ_WRITE, BRMZ_BIG or
    /// BRMZ_MEM when it plainly cannot.
    int checkRoom();
    int askPassword();
    void askComment();
    int write();
    int writeAttempt(bool& retry);
    /// Before writing again: the files not yet left out that can no longer
    /// be read are left out now, so each attempt meets new failures only.
    void recheckUnwritten();
    /// Takes the stand-ins of the files whose reading failed out of the
    /// written temporary archive (a copy of the rest as it is).
    int dropStandIns();
    bool standIn(const Item& it) const { return it.index >= 0 && it.skipped; }
    int addItems(zip_t* archive);
    int finish();
    int installFailed(int error);
    void reportKnownFailures(size_t upTo);
    void moveSources();
    time_t latestTime() const;
    bool newer(time_t fileTime, time_t entryTime) const;

    BrmZipCallbacks m_callbacks;
    BrmZipFinalCheck m_finalCheck;
    ZipJobOptions m_options;
    ZipReporter m_reporter;
    std::string m_archivePath;

    std::unique_ptr<ArchiveFile> m_archive;
    bool m_existed = false;
    std::unordered_map<std::string, OldEntry> m_oldEntries;
    std::vector<zip_uint64_t> m_oldToDelete; // entries deleted by name (zip -d)
    std::vector<zip_uint64_t> m_oldGone;     // those and the entries replaced
    size_t m_oldCount = 0;
    std::string m_oldComment;
    std::string m_comment;
    bool m_commentChanged = false;
    std::vector<std::string> m_deletedNames;

    std::vector<Item> m_items;
    std::vector<std::unique_ptr<EntrySource>> m_sources;
    std::unique_ptr<CompressionQueue> m_queue;
    brmzip::ZipArchive m_zip; // the archive being written
    std::string m_password;
    size_t m_nextToReport = 0;
    bool m_stopped = false;
    size_t m_failedItem = SIZE_MAX;
    bool m_anyFile = false;
    unsigned m_workers = 1;    // threads preparing files (and listing folders)
    bool m_adaptiveWorkers = false; // m_workers is then the most, as the work keeps them busy
    bool m_onlyChecks = false; // items matched but none needs writing (zip -u, -f)
};

} // namespace brmz
