/*
 * Opens a zip archive through libzip and describes its entries, with names and comment in valid
 * UTF-8 and times, modes and owners taken from attributes and extra fields. The central directory
 * is read twice: by m_directory, for details libzip does not hand out, and by libzip for the rest.
 * The two are matched by index, so the first reading is used only when both count the same
 * entries. entry() and owner() need an open() that returned Ok.
 */
#include "archive.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace brmuz {

namespace {

constexpr uint16_t kExtraUnixTime = 0x5455;
constexpr uint16_t kExtraNtfs = 0x000a;
constexpr uint16_t kExtraUnixOwner = 0x7875;
constexpr uint32_t kDosReadOnly = 0x01;

// Least significant byte first: 78 56 34 12 gives 0x12345678. Each byte is widened to unsigned
// before the shift, so a high top byte does not shift into the sign of an int.
uint32_t get32(const zip_uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
uint64_t get64(const zip_uint8_t* p) { return uint64_t(get32(p)) | (uint64_t(get32(p + 4)) << 32); }

// The modification time of the Unix time field: a flag byte, then the time
// when bit 0 is set.
bool unixTime(zip_t* zip, uint64_t index, time_t& out)
{
    zip_uint16_t length = 0;
    const zip_uint8_t* data = zip_file_extra_field_get_by_id(zip, index, kExtraUnixTime, 0, &length, ZIP_FL_CENTRAL);
    if (!data || length < 5 || !(data[0] & 1))
        return false;
    // Going through int32_t keeps times before 1970 negative: FF FF FF FF is -1, one second before
    // the epoch, not a date in 2106.
    out = time_t(int32_t(get32(data + 1)));
    return true;
}

// The modification time of the NTFS field (100 ns since 1601), as 7-Zip writes it.
bool ntfsTime(zip_t* zip, uint64_t index, struct timespec& out)
{
    zip_uint16_t length = 0;
    const zip_uint8_t* data = zip_file_extra_field_get_by_id(zip, index, kExtraNtfs, 0, &length, ZIP_FL_CENTRAL);
    if (!data || length < 4)
        return false;
    // Four reserved bytes come first, then blocks made of a 2-byte tag, a 2-byte size and their
    // data.
    size_t pos = 4;
    while (pos + 4 <= length) {
        const unsigned tag = unsigned(data[pos]) | (unsigned(data[pos + 1]) << 8);
        const size_t size = size_t(data[pos + 2]) | (size_t(data[pos + 3]) << 8);
        pos += 4;
        if (pos + size > length)
            return false;
        // Block 1 holds the modification, access and creation times, 8 bytes each; only the first
        // is read.
        if (tag == 1 && size >= 8) {
            const uint64_t ticks = get64(data + pos);
            constexpr uint64_t kEpochTicks = 116444736000000000ULL; // 1601 to 1970
            // An earlier time is refused, as the unsigned subtraction below would wrap.
            if (ticks < kEpochTicks)
                return false;
            // 15,000,000 ticks after the epoch give 1 second and 500,000,000 nanoseconds.
            out.tv_sec = time_t((ticks - kEpochTicks) / 10000000);
            out.tv_nsec = long((ticks - kEpochTicks) % 10000000) * 100;
            return true;
        }
        pos += size;
    }
    return false;
}

// Real UTF-8: no overlong form, no surrogate, nothing above U+10FFFF.
bool isUtf8(const std::string& text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        size_t length;
        uint32_t code, least;
        if (c < 0x80) { ++i; continue; }
        // least is the smallest code that needs this many bytes. C0 AF decodes to 0x2F, below
        // 0x80, and is refused as overlong.
        if ((c & 0xE0) == 0xC0) { length = 2; code = c & 0x1F; least = 0x80; }
        else if ((c & 0xF0) == 0xE0) { length = 3; code = c & 0x0F; least = 0x800; }
        else if ((c & 0xF8) == 0xF0) { length = 4; code = c & 0x07; least = 0x10000; }
        else return false;
        if (n - i < length)
            return false;
        for (size_t k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// libzip gives any text shaped like UTF-8 as it stands, overlong forms and
// surrogates included, and the callbacks promise UTF-8: such a text is read
// as code page 437, as libzip reads every other text that is not UTF-8.
// Distinct names stay distinct.
std::string asUtf8(std::string text)
{
    if (isUtf8(text))
        return text;
    std::string out(text.size() * 3, '\0'); // a character of code page 437 takes at most 3 bytes
    iconv_t cd = iconv_open("UTF-8", "CP437");
    if (cd != iconv_t(-1)) {
        char* in = text.data();
        size_t inLeft = text.size();
        char* o = out.data();
        size_t outLeft = out.size();
        const size_t done = iconv(cd, &in, &inLeft, &o, &outLeft);
        iconv_close(cd);
        // Only a complete conversion counts. The bytes C0 AF become a 3-byte and a 2-byte
        // character, so 5 of the 6 bytes reserved are kept.
        if (done != size_t(-1) && inLeft == 0) {
            out.resize(out.size() - outLeft);
            return out;
        }
    }
    // Without the conversion: "?" for each byte outside ASCII.
    for (char& c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            c = '?';
    }
    return text;
}

} // namespace

std::string MethodName(uint16_t method, uint16_t generalFlags)
{
    static const char kLevels[] = "NXFS";
    switch (method) {
    case 0: return "Stored";
    case 1: return "Shrunk";
    case 2: case 3: case 4: case 5: return "Reduce" + std::to_string(method - 1);
    case 6: return "Implode";
    case 7: return "Token";
    // Bits 1 and 2 of the flags tell the deflate level: flags of 4 give index 2, hence "Defl:F".
    case 8: return std::string("Defl:") + kLevels[(generalFlags >> 1) & 3];
    case 9: return std::string("Def64") + kLevels[(generalFlags >> 1) & 3];
    case 10: return "ImplDCL";
    case 12: return "BZip2";
    case 14: return "LZMA";
    case 18: return "IBMTerse";
    case 19: return "IBMLZ77";
    case 97: return "WavPack";
    case 98: return "PPMd";
    default: {
        char text[16];
        // At least three digits, so method 11 reads "Unk:011"; the longest, "Unk:65535", fits the
        // buffer.
        std::snprintf(text, sizeof text, "Unk:%03u", unsigned(method));
        return text;
    }
    }
}

int CompressionFactor(uint64_t size, uint64_t packedSize)
{
    if (size == 0)
        return 0;
    // Per mille first, then percent, each rounded half away from zero.
    const bool smaller = packedSize <= size;
    // 128 bits, because the product with 1000 can exceed 64 bits for very large sizes.
    const unsigned __int128 saved = smaller ? size - packedSize : packedSize - size;
    const unsigned __int128 perMille = (saved * 1000 + size / 2) / size;
    // Rounding twice can differ from rounding once: 10000 bytes packed to 5555 save 44.45 percent,
    // which becomes 445 per mille and then 45, not 44.
    const unsigned __int128 percent = (perMille + 5) / 10;
    // An entry that grew enormously is held at -32768, the lowest value returned.
    if (percent > 32768)
        return smaller ? 32767 : -32768;
    return smaller ? int(percent) : -int(percent);
}

Archive::OpenResult Archive::open(const std::string& path, std::string& detail)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // A folder can be opened read-only without an error, so the file type is checked here and a
    // folder gets its own message.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        detail = std::strerror(fd < 0 ? errno : (S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
        if (fd >= 0)
            ::close(fd);
        return OpenResult::NotFound;
    }
    m_path = path;
    m_device = st.st_dev;
    m_inode = st.st_ino;
    // This reading comes before zip_fdopen, because libzip owns the descriptor once that succeeds.
    // When it fails the descriptor is still ours, hence the close below.
    m_haveDirectory = m_directory.read(fd, uint64_t(st.st_size));

    int error = 0;
    m_zip.reset(zip_fdopen(fd, ZIP_RDONLY, &error));
    if (!m_zip) {
        ::close(fd);
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        detail = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        switch (error) {
        case ZIP_ER_NOZIP:
        case ZIP_ER_MULTIDISK:
            return OpenResult::NotZip;
        case ZIP_ER_MEMORY:
            return OpenResult::NoMemory;
        default:
            return OpenResult::Damaged;
        }
    }
    const zip_int64_t count = zip_get_num_entries(m_zip.get(), 0);
    m_count = count > 0 ? uint64_t(count) : 0;
    // With differing counts an index could point to another entry's record, or past the end, so
    // the whole second reading is dropped.
    if (m_haveDirectory && m_directory.records().size() != m_count)
        m_haveDirectory = false;

    int commentLength = 0;
    if (const char* comment = zip_get_archive_comment(m_zip.get(), &commentLength, ZIP_FL_ENC_GUESS))
        m_comment = asUtf8(std::string(comment, size_t(commentLength)));
    return OpenResult::Ok;
}

bool Archive::entry(uint64_t index, Entry& out) const
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(m_zip.get(), index, ZIP_FL_ENC_GUESS, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
        return false;
    out = Entry();
    out.index = index;
    out.name = asUtf8(st.name);
    // Done before the folder test below, so that a name ending in a backslash counts as a folder
    // too.
    for (char& c : out.name) {
        if (c == '\\')
            c = '/';
    }
    out.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    out.compressedSize = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    out.crc = (st.valid & ZIP_STAT_CRC) ? st.crc : 0;
    out.method = (st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : 0;
    out.encryption = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) ? st.encryption_method : ZIP_EM_NONE;
    out.packedSize = out.compressedSize;
    // Traditional encryption puts a 12-byte header before the data and counts it in the compressed
    // size: 112 becomes 100. A size below 12 gives 0 instead of wrapping.
    if (out.encryption == ZIP_EM_TRAD_PKWARE)
        out.packedSize = out.compressedSize >= 12 ? out.compressedSize - 12 : 0;
    out.isFolder = !out.name.empty() && out.name.back() == '/';
    // WinZip AE-2 stores no CRC (its authentication code stands for it).
    // libzip keeps the AES field to itself, so its version comes from the
    // second reading; a CRC of 0 says the same when that reading failed.
    if (out.encryption != ZIP_EM_NONE && out.encryption != ZIP_EM_TRAD_PKWARE)
        out.crcStored = out.crc != 0 && !(m_haveDirectory && m_directory.records()[index].aesVersion == 2);
    if (m_haveDirectory) {
        const CentralRecord& record = m_directory.records()[index];
        out.generalFlags = record.generalFlags;
        out.isText = record.internalAttributes & 1;
    }

    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(m_zip.get(), index, 0, &system, &attributes) == 0) {
        if (system == ZIP_OPSYS_UNIX) {
            // Unix systems keep the mode in the upper 16 bits: 0x81A40000 gives octal 100644, a
            // regular file with permissions 0644.
            const uint32_t mode = attributes >> 16;
            out.unixMode = mode & 07777;
            out.isSymlink = !out.isFolder && S_ISLNK(mode);
        } else {
            out.readOnly = attributes & kDosReadOnly;
        }
    }

    const time_t dosTime = (st.valid & ZIP_STAT_MTIME) ? st.mtime : 0;
    time_t utime = 0;
    if (unixTime(m_zip.get(), index, utime)) {
        out.listTime = utime;
        out.fileTime.tv_sec = utime;
    } else {
        // Without the Unix field the list shows the DOS time, while the file gets the finer NTFS
        // time if there is one. ntfsTime() writes its result only on success, so the DOS time can
        // still fill in.
        out.listTime = dosTime;
        if (!ntfsTime(m_zip.get(), index, out.fileTime))
            out.fileTime.tv_sec = dosTime;
    }
    return true;
}

bool Archive::owner(uint64_t index, uint32_t& uid, uint32_t& gid) const
{
    zip_uint16_t length = 0;
    const zip_uint8_t* data =
        zip_file_extra_field_get_by_id(m_zip.get(), index, kExtraUnixOwner, 0, &length, ZIP_FL_CENTRAL);
    // The local header's copy is tried when the central directory has none or an empty one.
    if (!data || length == 0)
        data = zip_file_extra_field_get_by_id(m_zip.get(), index, kExtraUnixOwner, 0, &length, ZIP_FL_LOCAL);
    if (!data || length < 1 || data[0] != 1)
        return false;
    // Each id: its size, then that many bytes, least significant first.
    size_t pos = 1;
    // After the version byte 1, the bytes 04 E8 03 00 00 04 64 00 00 00 give uid 1000 and gid 100.
    uint32_t ids[2] = {0, 0};
    for (uint32_t& id : ids) {
        if (pos >= length)
            return false;
        const size_t size = data[pos++];
        if (pos + size > length)
            return false;
        for (size_t i = 0; i < size; ++i) {
            // An id may be stored in more than 4 bytes, as long as the extra ones are zero; a
            // larger value is refused rather than cut.
            if (i >= 4 && data[pos + i] != 0)
                return false;
            if (i < 4)
                id |= uint32_t(data[pos + i]) << (8 * i);
        }
        pos += size;
    }
    // Assigned only once both ids are read, so on false the caller's values are unchanged.
    uid = ids[0];
    gid = ids[1];
    return true;
}

} // namespace brmuz
