#pragma once

#include "centraldirectory.h"
#include "ziphandles.h"

#include <zip.h>

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace brmuz {

/// What the library knows of one entry, gathered from libzip and from the
/// second reading of the central directory.
struct Entry
{
    uint64_t index = 0;
    std::string name;            ///< UTF-8, "/" between folders ("\" turned into "/")
    uint64_t size = 0;
    uint64_t compressedSize = 0; ///< as stored, encryption overhead included
    uint64_t packedSize = 0;     ///< as listed: without the 12 bytes of traditional encryption
    uint32_t crc = 0;
    uint16_t method = 0;         ///< the compression method (for AES, the inner one)
    uint16_t generalFlags = 0;
    uint16_t encryption = ZIP_EM_NONE;
    bool crcStored = true;       ///< false for WinZip AE-2, whose code replaces the CRC
    bool isFolder = false;
    bool isSymlink = false;
    bool isText = false;
    uint32_t unixMode = 0;       ///< permission bits from a Unix archiver, 0 when none
    bool readOnly = false;       ///< the DOS read-only attribute
    time_t listTime = 0;         ///< the time a listing shows: Unix time field, else DOS time
    struct timespec fileTime {}; ///< the time given to the extracted file

    bool encrypted() const { return encryption != ZIP_EM_NONE; }
};

/// The method's name as Info-ZIP's listings write it ("Stored", "Defl:N", ...).
std::string MethodName(uint16_t method, uint16_t generalFlags);

/// The compression factor in percent as Info-ZIP computes it (rounded per mille),
/// negative when the packed data is larger.
int CompressionFactor(uint64_t size, uint64_t packedSize);

/// One archive open for reading.
class Archive
{
public:
    enum class OpenResult {
        Ok,
        NotFound,    ///< cannot be opened
        NotZip,      ///< no end-of-central-directory record
        Damaged,     ///< libzip refuses the central directory
        NoMemory,
    };

    Archive() = default;
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    /// Opens the archive; on failure detail holds the system's or libzip's text.
    OpenResult open(const std::string& path, std::string& detail);

    zip_t* handle() const { return m_zip.get(); }
    const std::string& path() const { return m_path; }
    /// True when st describes the file that was opened.
    bool isFile(const struct stat& st) const { return st.st_dev == m_device && st.st_ino == m_inode; }
    uint64_t count() const { return m_count; }
    const std::string& comment() const { return m_comment; }
    /// True when entries share data (see CentralDirectory::hasOverlaps).
    bool hasOverlaps() const { return m_haveDirectory && m_directory.hasOverlaps(); }

    /// The entry at index; false when libzip cannot describe it.
    bool entry(uint64_t index, Entry& out) const;
    /// The owner of the entry at index from its Unix UID/GID field ("ux", as
    /// Info-ZIP zip writes it: version 1, then each id with its size); false
    /// when it has none or ids wider than 32 bits.
    bool owner(uint64_t index, uint32_t& uid, uint32_t& gid) const;

private:
    brmzip::ZipArchive m_zip;
    std::string m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    uint64_t m_count = 0;
    std::string m_comment;
    CentralDirectory m_directory;
    bool m_haveDirectory = false;
};

} // namespace brmuz
