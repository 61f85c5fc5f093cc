/*
 * Finds the end record in the last bytes of the file, lets a Zip64 end record replace its figures,
 * then loads the whole directory and turns it into one record per entry. Sizes and counts are
 * checked against the file before memory is reserved for them. A false result from read() leaves
 * no records behind, so hasOverlaps() then reports nothing. hasOverlaps() depends on the records
 * and the directory offset that read() stored, so read() has to come first.
 */
#include "centraldirectory.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace brmuz {

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEnd64Signature = 0x06064b50;
constexpr uint32_t kEnd64LocatorSignature = 0x07064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr size_t kEndSize = 22;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalHeaderSize = 30;
// Central directories above this are not read a second time; the archive is
// then used without the extra facts.
constexpr uint64_t kMaxDirectorySize = uint64_t(1) << 31;

// Values are put together byte by byte in little-endian order, whatever the host's byte order or
// alignment. The bytes 50 4b 01 02 give 0x4b50 and 0x0201, hence 0x02014b50, the central record
// signature.
uint16_t get16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t get32(const unsigned char* p) { return uint32_t(get16(p)) | (uint32_t(get16(p + 2)) << 16); }
uint64_t get64(const unsigned char* p) { return uint64_t(get32(p)) | (uint64_t(get32(p + 4)) << 32); }

} // namespace

// Fills the whole buffer or fails: pread may return fewer bytes than asked, so the loop goes on
// from where it stopped. Reaching the end of the file early counts as failure, and a length of
// zero succeeds at once. pread leaves the descriptor's file position alone.
bool CentralDirectory::readAt(int fd, uint64_t offset, void* buffer, size_t length) const
{
    auto* out = static_cast<unsigned char*>(buffer);
    while (length > 0) {
        const ssize_t n = ::pread(fd, out, length, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n;
        offset += uint64_t(n);
        length -= size_t(n);
    }
    return true;
}

bool CentralDirectory::read(int fd, uint64_t fileSize)
{
    m_records.clear();
    if (fileSize < kEndSize)
        return false;

    // The end record sits within the last 64 KiB + 22 bytes (its comment).
    const uint64_t tailSize = std::min<uint64_t>(fileSize, 0xFFFF + kEndSize);
    std::vector<unsigned char> tail(tailSize);
    if (!readAt(fd, fileSize - tailSize, tail.data(), tail.size()))
        return false;
    // Starts one past the last possible position because the loop lowers end before testing it.
    // For a file of just 22 bytes, end starts at 1 and offset 0 is tested.
    size_t end = tail.size() - kEndSize + 1;
    bool found = false;
    while (end-- > 0) {
        // The search runs backwards, so the last fitting record wins. The comment length must fit
        // in the remaining bytes, which rules out many chance signatures; bytes after the comment
        // are tolerated.
        if (get32(&tail[end]) == kEndSignature && end + kEndSize + get16(&tail[end + 20]) <= tail.size()) {
            found = true;
            break;
        }
    }
    if (!found)
        return false;
    const uint64_t endOffset = fileSize - tailSize + end;
    uint64_t count = get16(&tail[end + 10]);
    uint64_t size = get32(&tail[end + 12]);
    uint64_t offset = get32(&tail[end + 16]);
    uint64_t directoryEnd = endOffset;

    // A Zip64 locator takes the 20 bytes right before the end record. Without its signature the
    // 32-bit figures stand, but a locator that leads to no Zip64 record makes the whole reading
    // fail.
    if (endOffset >= 20) {
        unsigned char locator[20];
        if (readAt(fd, endOffset - 20, locator, sizeof locator) && get32(locator) == kEnd64LocatorSignature) {
            unsigned char end64[56];
            const uint64_t end64Offset = get64(locator + 8);
            if (!readAt(fd, end64Offset, end64, sizeof end64) || get32(end64) != kEnd64Signature)
                return false;
            count = get64(end64 + 32);
            size = get64(end64 + 40);
            offset = get64(end64 + 48);
            // The directory now ends where the Zip64 record begins, not at the ordinary end
            // record; the shift below is measured from here.
            directoryEnd = end64Offset;
        }
    }
    // A record takes at least 46 bytes, so a directory of 92 bytes can hold two at most. This
    // keeps a false count from making reserve() ask for huge memory, and size > directoryEnd keeps
    // the subtraction below from wrapping.
    if (size > kMaxDirectorySize || size > directoryEnd || count > size / kCentralSize)
        return false;
    // Data before the archive (a self-extractor) shifts every offset alike.
    const uint64_t shift = directoryEnd - size >= offset ? directoryEnd - size - offset : 0;
    offset += shift;
    if (offset > fileSize || size > fileSize - offset)
        return false;

    std::vector<unsigned char> dir(size);
    if (!readAt(fd, offset, dir.data(), dir.size()))
        return false;
    m_records.reserve(count);
    size_t pos = 0;
    for (uint64_t i = 0; i < count; ++i) {
        if (dir.size() - pos < kCentralSize || get32(&dir[pos]) != kCentralSignature) {
            m_records.clear();
            return false;
        }
        const unsigned char* h = &dir[pos];
        CentralRecord r;
        r.generalFlags = get16(h + 8);
        r.internalAttributes = get16(h + 36);
        r.compressedSize = get32(h + 20);
        const uint32_t uncompressed = get32(h + 24);
        r.localHeaderOffset = get32(h + 42);
        const size_t nameLength = get16(h + 28);
        const size_t extraLength = get16(h + 30);
        const size_t commentLength = get16(h + 32);
        const size_t total = kCentralSize + nameLength + extraLength + commentLength;
        // The variable parts are measured before the extra field is touched, so the loop below
        // stays inside dir.
        if (dir.size() - pos < total) {
            m_records.clear();
            return false;
        }
        // Zip64 values come in a fixed order, each only when its field is full.
        const unsigned char* extra = h + kCentralSize + nameLength;
        size_t e = 0;
        while (e + 4 <= extraLength) {
            const uint16_t id = get16(extra + e);
            const size_t length = get16(extra + e + 2);
            // A block that claims more than the extra field holds ends the loop, but the record is
            // kept with what was found so far.
            if (e + 4 + length > extraLength)
                break;
            if (id == 0x0001) {
                const unsigned char* v = extra + e + 4;
                size_t left = length;
                auto take = [&](uint64_t& field) {
                    if (left >= 8) {
                        field = get64(v);
                        v += 8;
                        left -= 8;
                    }
                };
                // The uncompressed size is not stored, yet its value must be consumed when
                // present. If only that size and the offset are full, the block holds two values:
                // the first is skipped here and the second is the offset.
                uint64_t ignored = uncompressed;
                if (uncompressed == 0xFFFFFFFF)
                    take(ignored);
                if (r.compressedSize == 0xFFFFFFFF)
                    take(r.compressedSize);
                if (r.localHeaderOffset == 0xFFFFFFFF)
                    take(r.localHeaderOffset);
            } else if (id == 0x9901 && length >= 2) {
                r.aesVersion = get16(extra + e + 4);
            }
            e += 4 + length;
        }
        // Added after the Zip64 value is in place, so that both forms of the offset are moved.
        r.localHeaderOffset += shift;
        m_records.push_back(r);
        pos += total;
    }
    m_directoryOffset = offset;
    return true;
}

bool CentralDirectory::hasOverlaps() const
{
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    spans.reserve(m_records.size());
    for (const CentralRecord& r : m_records) {
        // The smallest end an honest entry can have: its local header without
        // name or extra field, then its data.
        const uint64_t end = r.localHeaderOffset + kLocalHeaderSize + r.compressedSize;
        // The sum is unsigned, so a huge size wraps round to a smaller end; such an entry counts
        // as overlapping.
        if (end < r.localHeaderOffset)
            return true;
        spans.emplace_back(r.localHeaderOffset, end);
    }
    // Once sorted by start, comparing neighbours is enough: a span that reaches a later one also
    // reaches the next. An entry at 0 with 100 bytes of data ends at 130, so another starting at
    // 120 overlaps it.
    std::sort(spans.begin(), spans.end());
    for (size_t i = 0; i < spans.size(); ++i) {
        if (i + 1 < spans.size() && spans[i + 1].first < spans[i].second)
            return true;
        if (spans[i].first < m_directoryOffset && spans[i].second > m_directoryOffset)
            return true;
    }
    return false;
}

} // namespace brmuz
