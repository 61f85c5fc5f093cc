#pragma once

#include <zip.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace brmz {

/// The archive as libzip sees it: reads come from the existing archive (if
/// any), writes go to a temporary file in the archive's folder or in the
/// temporary folder, never to the archive itself. Committing only completes
/// the temporary file; install() then moves it into place. Whatever happens
/// before install(), the archive's name keeps what it had.
class ArchiveFile
{
public:
    /// folder: where the temporary file goes (empty: the archive's folder).
    ArchiveFile(std::string archivePath, std::string tempFolder);
    ~ArchiveFile();
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    /// Opens the existing archive for reading; false with errno when it exists
    /// and cannot be opened. A missing archive is no error.
    bool openExisting();
    bool exists() const { return m_readFd >= 0; }
    const struct stat& existingStat() const { return m_readStat; }

    /// A new libzip source on this file (the archive keeps ownership of the
    /// object; the source only refers to it).
    zip_source_t* createSource(zip_error_t* error);

    /// The temporary file was written completely and closed.
    bool committed() const { return m_committed; }
    /// Moves the committed temporary file to the archive's name; false with
    /// errno when it cannot.
    bool install();
    /// Writes an archive without entries (the end record and the comment) as
    /// the temporary file and commits it.
    bool writeEmpty(const std::string& comment);
    /// Removes the temporary file if one is left.
    void discard();

    /// errno of the last failure of the write side, and whether it was the
    /// creation of the temporary file.
    int writeError() const { return m_writeErrno; }
    bool createFailed() const { return m_createFailed; }
    const std::string& tempPath() const { return m_tempPath; }

private:
    static zip_int64_t callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd);
    zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd);

    bool beginWrite();
    bool write(const uint8_t* data, size_t len);
    bool flush();
    bool writeOut(const uint8_t* data, size_t len, uint64_t offset);
    bool commit();
    void rollback();
    zip_int64_t fail(int zipError, int systemError);

    std::string m_path;
    std::string m_tempFolder;
    int m_readFd = -1;
    struct stat m_readStat{};
    uint64_t m_readPos = 0;

    int m_writeFd = -1;
    std::string m_tempPath;
    std::vector<uint8_t> m_buffer; // file bytes from m_bufferStart on, not yet written
    uint64_t m_bufferStart = 0;
    uint64_t m_writePos = 0;
    uint64_t m_writeEnd = 0;
    uint64_t m_fileEnd = 0;     // bytes written to the file
    uint64_t m_writtenBack = 0; // of which handed to the disk ahead of the last sync
    bool m_committed = false;
    int m_writeErrno = 0;
    bool m_createFailed = false;
    zip_error_t m_error;
};

} // namespace brmz
