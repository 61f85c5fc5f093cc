#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brmuz {

/// The facts of one central directory record that libzip does not publish.
struct CentralRecord
{
    uint16_t generalFlags = 0;   ///< bits 1-2 give the deflate level
    uint16_t internalAttributes = 0; ///< bit 0: a text entry
    uint64_t compressedSize = 0;
    uint64_t localHeaderOffset = 0;
    uint16_t aesVersion = 0;     ///< 1 or 2 for WinZip AES (AE-1, AE-2), else 0
};

/// A second, independent reading of an archive's central directory, done with
/// pread on an open file. It never fails loudly: read() returns false for
/// anything it cannot make sense of, and callers then do without these facts.
class CentralDirectory
{
public:
    /// Reads the central directory of the archive open on fd (fileSize bytes).
    bool read(int fd, uint64_t fileSize);

    const std::vector<CentralRecord>& records() const { return m_records; }

    /// True when the data of two entries overlap, or an entry's data runs into
    /// the central directory: several entries then share compressed data,
    /// which is how a zip bomb multiplies its size.
    bool hasOverlaps() const;

private:
    bool readAt(int fd, uint64_t offset, void* buffer, size_t length) const;

    std::vector<CentralRecord> m_records;
    uint64_t m_directoryOffset = 0;
};

} // namespace brmuz
