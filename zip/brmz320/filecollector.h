#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "zipjoboptions.h"

namespace brmz {

class ZipReporter;

/// What a look at one name found: its status (the target's for a link).
struct FolderEntry
{
    std::string name;
    struct stat st = {};
    bool link = false;
    bool broken = false; ///< a link that leads nowhere: st is the link's own
    bool wanted = true;
    int readError = -1;  ///< from a readability check; -1 when none was made
};

/// A folder to list for the last part of a pattern: the entries whose names
/// pattern matches, hidden ones too when asked.
struct FolderQuery
{
    std::string folder;
    std::string pattern;
    bool hidden = false;

    bool operator==(const FolderQuery& other) const;
};

class FolderPrefetch;

/// One file or folder found for the archive.
struct Candidate
{
    std::string diskPath; ///< as it is opened, relative to the current folder or absolute
    std::string zipName;  ///< as it is stored: "/" separators, folders end with "/"
    bool folder = false;
    int openError = 0; ///< a reason known in advance why it cannot be read (a socket)
    bool readChecked = false; ///< readability already taken into openError
    uint64_t size = 0;
    time_t mtime = 0;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

/// Turns the names of one call into the files and folders to archive, the way
/// zip reads its names: files, folders (walked with recursion), wildcard
/// patterns matched with the project's one matcher. Hidden names (beginning
/// with ".") found by a pattern or a walk are left out unless asked for; a
/// name given as it stands is always taken. Folders reached through a symbolic
/// link are never walked into; a file that is a link stands for its target.
class FileCollector
{
public:
    FileCollector(const ZipJobOptions& options, ZipReporter& reporter);
    ~FileCollector();
    FileCollector(const FileCollector&) = delete;
    FileCollector& operator=(const FileCollector&) = delete;

    /// Leaves out the file with this identity (the archive being written).
    void exclude(dev_t device, ino_t inode);

    /// A name as zip takes it without -R: a file, a folder or a pattern.
    /// Returns false when the name ended the collection (a stored name that
    /// two different files would share, already reported).
    bool addName(const std::string& name);
    /// Lists ahead, on that many threads, the folders that names (to be given
    /// to addName in this order) match patterns in. Nothing found changes;
    /// fewer than two threads list nothing ahead.
    void listAhead(const std::vector<std::string>& names, unsigned threads);
    /// The names as zip -R takes them: patterns matched against every file and
    /// folder below the current folder.
    bool addPatterns(const std::vector<std::string>& patterns);

    const std::vector<Candidate>& candidates() const { return m_candidates; }
    std::vector<Candidate>& candidates() { return m_candidates; }

    /// The stored name for a path as given: no leading "/", no "." or empty
    /// parts, ".." parts resolved (never above the top), folders with a
    /// trailing "/". Empty for the current folder itself.
    static std::string storedName(const std::string& path, bool folder);

private:
    enum class Found { Nothing, Added, Conflict };

    Found addPath(const std::string& diskPath);
    Found addFound(const std::string& diskPath, const FolderEntry& found);
    bool addMatches(const std::string& name);
    /// The one folder listing addMatches makes for name, when only its last
    /// part is a pattern.
    bool patternQuery(const std::string& name, FolderQuery& query) const;
    bool hiddenWanted(const std::string& pattern) const;
    bool walk(const std::string& diskPath);
    bool walkPatterns(const std::string& diskPath, const std::string& relPath,
                      const std::vector<std::vector<std::string>>& patterns);
    bool take(Candidate&& candidate);
    bool dateAllows(time_t mtime) const;
    bool excluded(const struct stat& st) const;
    std::string displayName(const std::string& diskPath) const;
    std::string finalName(const std::string& zipName, bool folder) const;

    const ZipJobOptions& m_options;
    ZipReporter& m_reporter;
    std::vector<Candidate> m_candidates;
    /// The candidates by stored name, as indexes: the names are the
    /// candidates' own, not copies.
    struct NameHash
    {
        const std::vector<Candidate>* candidates;
        size_t operator()(size_t index) const { return std::hash<std::string>()((*candidates)[index].zipName); }
    };
    struct NameEqual
    {
        const std::vector<Candidate>* candidates;
        bool operator()(size_t a, size_t b) const { return (*candidates)[a].zipName == (*candidates)[b].zipName; }
    };
    std::unordered_set<size_t, NameHash, NameEqual> m_byName;
    bool m_hasExcluded = false;
    dev_t m_excludedDevice = 0;
    ino_t m_excludedInode = 0;
    bool m_conflict = false;
    std::unique_ptr<FolderPrefetch> m_prefetch;
};

} // namespace brmz
