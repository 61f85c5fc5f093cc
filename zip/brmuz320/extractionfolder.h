#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

namespace brmuz {

/// The extraction folder, and the one place that turns an extracted name into
/// a place on disk. Every file, folder and link the library writes goes through
/// resolve(): a name that is absolute or climbs above the folder with ".." is
/// refused, and the walk down to the name's folder opens each level with
/// O_NOFOLLOW, so a symbolic link (from the archive or already on disk) is
/// never followed out of the folder. Files are written under a temporary name
/// in their folder and renamed over the final name only when complete, or,
/// where the system has them, as files without a name given theirs only
/// when published (nothing of them shows before, nothing is left if they
/// are dropped).
class ExtractionFolder
{
public:
    enum class Status {
        Ok,
        Unsafe,      ///< absolute, climbing out with "..", or (for a file) the folder itself
        NotAFolder,  ///< a level of the path exists and is not a real folder
        CannotCreate ///< a level could not be created (error() tells why)
    };

    /// Where a name lands: the open folder that holds it and the last part.
    struct Place
    {
        int folder = -1;  ///< owned by the ExtractionFolder, valid until its next call
        std::string leaf;
        std::string path; ///< relative to the extraction folder, "/" separators
    };

    ExtractionFolder() = default;
    ExtractionFolder(const ExtractionFolder&) = delete;
    ExtractionFolder& operator=(const ExtractionFolder&) = delete;
    ~ExtractionFolder();

    /// Opens the folder ("" is the current folder), creating it and its missing
    /// parents. Returns 0 or an errno value.
    int open(const std::string& path);

    /// The lexical check: the parts of name relative to the folder, with "."
    /// and empty parts dropped and ".." resolved. False when name is absolute
    /// or climbs above the folder; no parts at all name the folder itself.
    static bool cleanName(const std::string& name, std::vector<std::string>& parts);
    /// cleanName with the parts joined by "/".
    static bool cleanPath(const std::string& name, std::string& clean);

    /// Finds the place of name, creating its missing parent folders when create
    /// is true. On NotAFolder or CannotCreate, failedPath() is the level at fault.
    Status resolve(const std::string& name, bool create, Place& out);
    /// Makes sure the folder name exists (created tells whether it was made here).
    Status makeFolder(const std::string& name, bool& created);
    /// An open descriptor of the existing folder name, or -1 (never follows links).
    int openFolder(const std::string& name);

    /// True when the place holds something (a link is not followed); st gets it.
    static bool exists(const Place& place, struct stat& st);

    /// The user and group a file or folder is given.
    struct Owner
    {
        uid_t uid = 0;
        gid_t gid = 0;
    };

    /// A file being written under a temporary name next to its place, or
    /// without a name (createUnnamed).
    class PendingFile
    {
    public:
        PendingFile() = default;
        PendingFile(const PendingFile&) = delete;
        PendingFile& operator=(const PendingFile&) = delete;
        ~PendingFile() { discard(); }

        int fd() const { return m_fd; }
        /// Gives the file its owner (when given; a refusal is no failure), mode
        /// and times, closes it and renames it over the final name (an unnamed
        /// one: finish and publish). Returns 0 or an errno value; on failure
        /// the temporary is gone.
        int commit(mode_t mode, const struct timespec& time, const Owner* owner = nullptr);
        /// An unnamed file's owner (when given), mode and times, given while it
        /// still has no name.
        int finish(mode_t mode, const struct timespec& time, const Owner* owner = nullptr);
        /// Gives a finished unnamed file its name, which must be free (EEXIST
        /// otherwise: nothing is replaced). Returns 0 or an errno value; the
        /// file is gone on failure.
        int publish();
        /// Removes the temporary file.
        void discard();

    private:
        friend class ExtractionFolder;
        int m_fd = -1;
        int m_folder = -1;
        bool m_unnamed = false;
        ExtractionFolder* m_pinnedBy = nullptr; // holds m_folder open for a later publish
        mode_t m_mode = 0;                      // given when created (0: to be given)
        std::string m_temp;
        std::string m_leaf;
    };

    /// Creates the temporary file for place. Returns 0 or an errno value.
    int createFile(const Place& place, PendingFile& file);
    /// Creates a file without a name in place's folder, to be published
    /// under place's name: before the next call when not later, else at any
    /// time (the file then holds its folder open). mode, when not 0, is the
    /// file's from the start (the caller knows the umask takes nothing of it).
    /// Returns 0 or an errno value; EOPNOTSUPP when the system or the file
    /// system has no such files.
    int createUnnamed(const Place& place, PendingFile& file, bool later = false, mode_t mode = 0);
    /// The same from any thread, for a place whose folder the caller keeps
    /// open (pin) until the file is named or dropped.
    static int createUnnamedIn(const Place& place, PendingFile& file, mode_t mode = 0);

    /// Keeps the folder descriptor open, whatever the cache drops, until as
    /// many unpin: files that will be named there later hold it.
    void pin(int folder) { ++m_pins[folder]; }
    void unpin(int folder);

    /// True when a link at name with this target resolves inside the folder:
    /// the target is relative, stays inside once ".." is applied, and every
    /// level it passes through is, now, a real folder inside.
    bool linkStaysInside(const std::string& name, const std::string& target);
    /// Creates the link at place (replacing what is there). Returns 0 or an errno value.
    int createLink(const Place& place, const std::string& target);

    /// The level at fault after NotAFolder or CannotCreate, relative to the folder.
    const std::string& failedPath() const { return m_failedPath; }
    int error() const { return m_error; }

private:
    /// The open folder for parts[0, count), walked down without following links.
    int folderFor(const std::vector<std::string>& parts, size_t count, bool create, Status& status);
    /// Closes the cached folders when there are too many; only at the start of
    /// a public call, so a Place handed out stays valid until the next one.
    void trimCache();
    static std::string temporaryName();

    int m_root = -1;
    std::unordered_map<std::string, int> m_folders; // relative path -> open descriptor
    std::unordered_map<int, int> m_pins;            // descriptor -> files that will be named in it
    std::string m_failedPath;
    int m_error = 0;
};

} // namespace brmuz
