#pragma once

#include "archive.h"
#include "entryreader.h"
#include "extractionfolder.h"
#include "filewriters.h"
#include "readahead.h"

#include "brmuz320.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace brmuz {

/// One Wiz_SingleEntryUnzip call: lists, tests or extracts the archive of the
/// options, reports through the callbacks in Info-ZIP UnZip's words and
/// returns Info-ZIP UnZip's exit code. With a confirm (Wiz_SetConfirm), what
/// shows nothing goes on before the service callbacks' answers are in.
class Unzipper
{
public:
    Unzipper(int32_t includeCount, char** includeNames, int32_t excludeCount, char** excludeNames,
             const BrmUnzipOptions& options, BrmUnzipCallbacks& callbacks, BrmUnzipConfirm confirm = nullptr);

    int32_t run();

    /// Checks that the archive opens as a zip archive; see Wiz_Validate.
    static int32_t validate(const char* path);

private:
    enum class Mode { List, Comment, Test, Extract };
    enum class DataError { None, Crc, Corrupt, Authentication, DiskFull, Write };

    struct Pattern
    {
        std::string text; // UTF-8, "/" between folders
        bool wildcards = false;
        bool matched = false;
    };
    struct Link
    {
        std::string output;  // relative to the extraction folder
        std::string display;
        std::string target;
        std::string entryName;
    };
    struct Folder
    {
        std::string output;
        uint32_t mode = 0;
        struct timespec time {};
        bool hasOwner = false;
        ExtractionFolder::Owner owner;
    };
    /// Where decompressed data goes.
    struct Sink
    {
        int fd = -1;               // the file being written, or -1
        std::string* text = nullptr; // or a text (a link's target)
        bool convertLineEnds = false;
        bool computeCrc = true;     // false when libzip checks it (stored data into a file)
        uint32_t crc = 0;
        bool lastWasCr = false;
        int error = 0;             // errno of a failed write
    };

    /// What an entry whose service call is not confirmed yet has made: a
    /// file without a name, given it once confirmed.
    struct Unconfirmed
    {
        FileWriters::File written; // its file without a name, written here or by the writers
        bool hasFile = false;
        bool handedOver = false;   // to the writers, its folder pinned
        std::string output;        // its name relative to the folder
        std::string display;
    };

    /// Confirms every service call not confirmed yet: the files of those
    /// answered go on get their names, the rest are dropped. False, stopped,
    /// when one was answered stop; true at once when none waits.
    bool settle();
    /// The same for the oldest wanted of them (0 included: the confirm then
    /// only hands the others' questions on).
    bool confirmOldest(size_t wanted);
    /// Writes a file the writers could not make without a name under a
    /// temporary name renamed into place; 0 or an errno value.
    int writeNamed(FileWriters::File& file);
    /// Whether an entry may be extracted before its service call is
    /// confirmed to output: a file written without a name shows nothing
    /// (not one named as another that waits: the later replaces the earlier).
    bool mayGoAhead(const Entry& entry, const std::string& output) const;

    // Messages, by quiet level: info only with all messages, warn also with fewer.
    void print(const std::string& text);
    void info(const std::string& text) { if (m_quiet == 0) print(text); }
    void warn(const std::string& text) { if (m_quiet <= 1) print(text); }
    void worsen(int code) { if (code > m_worst) m_worst = code; }

    int32_t openArchive();
    bool selected(const Entry& entry);
    bool matches(std::vector<Pattern>& patterns, const std::string& name,
                 const std::unordered_map<std::u32string, std::vector<size_t>>& literals);
    void indexLiterals(std::vector<Pattern>& patterns,
                       std::unordered_map<std::u32string, std::vector<size_t>>& literals) const;
    std::u32string literalKey(const std::string& text) const;

    void listEntry(const Entry& entry);
    void listFooter();
    void testEntry(const Entry& entry);
    /// False when the run must stop (disk full).
    bool extractEntry(const Entry& entry);
    void extractFolder(const Entry& entry, const std::string& output, const std::string& display);
    /// Reports a file that cannot be written; false when the run must stop (disk full).
    bool cannotCreate(const std::string& display, int error, bool lineOpen);
    void finishLinks();
    void finishFolders();
    void testSummary();
    int32_t result() const;

    bool supported(const Entry& entry);
    /// Opens the entry's data: its copy read ahead when there is one, else
    /// in m_reader, asking for a password as needed.
    EntryReader::Status openData(const Entry& entry);
    DataError readData(const Entry& entry, Sink& sink);
    static bool writeAll(Sink& sink, const char* data, size_t length);
    static bool deliver(Sink& sink, const char* data, size_t length);
    static DataError writeFailure(const Sink& sink);
    void reportDataError(DataError error, const Entry& entry, const std::string& shown,
                         uint32_t actualCrc, bool lineOpen);
    /// Reports a refused place; true when status is Ok.
    bool checkPlace(ExtractionFolder::Status status, const Entry& entry);
    /// Whether the entry may be written where something exists (st) or
    /// nothing does, after the newer test and the overwrite rule, asking
    /// when asked to.
    bool mayWrite(const Entry& entry, bool exists, const struct stat& st, const std::string& display);
    mode_t fileMode(const Entry& entry) const;
    /// The owner the entry's file or folder is given: only when running as
    /// root (only root may give a file away) and the entry has one.
    bool ownerOf(const Entry& entry, ExtractionFolder::Owner& owner) const;
    std::string displayPath(const std::string& output) const;

    const BrmUnzipOptions& m_options;
    BrmUnzipCallbacks& m_callbacks;
    std::vector<Pattern> m_include;
    std::vector<Pattern> m_exclude;
    std::unordered_map<std::u32string, std::vector<size_t>> m_includeLiterals;
    std::unordered_map<std::u32string, std::vector<size_t>> m_excludeLiterals;
    std::string m_archivePath;
    std::string m_folderText;
    Mode m_mode = Mode::Extract;
    int m_quiet = 0;
    bool m_caseSensitive = false;

    Archive m_archive;
    ExtractionFolder m_folder;
    EntryReader m_reader;
    std::vector<char> m_buffer;
    ReadAhead m_readAhead;
    bool m_serviceSlow = false; // the last service callback took long enough to read ahead meanwhile
    bool m_haveReadAhead = false; // openData took the entry's copy into m_readAheadData
    std::vector<char> m_readAheadData;
    mode_t m_defaultMode = 0644;
    mode_t m_umask = 022;
    bool m_restoreOwners = false;

    BrmUnzipConfirm m_confirm = nullptr;
    std::vector<std::unique_ptr<Unconfirmed>> m_unconfirmed; // one per service call not confirmed, oldest first
    size_t m_handedOn = 0;     // the oldest of them, whose questions went at the last confirm
    uint64_t m_groupBytes = 0; // extracted ahead since
    bool m_unnamedFiles = true; // the file system takes files without a name
    FileWriters m_writers;      // after m_unconfirmed: gone first, its threads done with them

    // Overwrite answers that hold for the rest of the run.
    bool m_overwriteAll = false;
    bool m_overwriteNone = false;
    // The password that worked last, and whether the caller declined to give one.
    std::string m_password;
    bool m_passwordRefused = false;

    std::vector<Link> m_links;
    std::vector<Folder> m_folders;

    int m_worst = 0;          // 0, 1 warning, 2 error, 3 severe error
    bool m_stopped = false;
    bool m_diskFull = false;
    uint64_t m_processed = 0; // entries listed, tested or extracted without fault
    uint64_t m_badPassword = 0;
    uint64_t m_unsupported = 0;
    uint64_t m_totalSize = 0;
    uint64_t m_totalPacked = 0;
    uint64_t m_members = 0;
};

} // namespace brmuz
