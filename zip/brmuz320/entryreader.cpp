/*
 * Delivers an entry's data through a chain of pulls: read() asks the decoder for output, the
 * decoder takes input from readRaw(), and readRaw() takes bytes from libzip, decrypting AES on the
 * way. open() sets up the layers from the entry's method and encryption and must return Ok before
 * read() is used. m_rawEnd marks the end of the stored bytes and m_streamEnd the end of the
 * compressed stream, which may come earlier. A caller has to read until 0 or -1, because the AES
 * code may be checked only in the last call.
 */
#include "entryreader.h"

#include <cstring>

namespace brmuz {

namespace {

constexpr size_t kInputSize = 128 * 1024;
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
constexpr uint16_t kDeflate64 = 9;
constexpr uint16_t kBzip2 = 12;

} // namespace

EntryReader::EntryReader() = default;

EntryReader::~EntryReader()
{
    close();
}

// Can be called repeatedly, since the flags tell which decoder needs ending. The input buffer and
// the Deflate64 decoder stay allocated for the next entry.
void EntryReader::close()
{
    if (m_zlibOpen)
        inflateEnd(&m_zlib);
    if (m_bzipOpen)
        BZ2_bzDecompressEnd(&m_bzip);
    m_zlibOpen = m_bzipOpen = false;
    m_file.reset();
    m_aes.reset();
}

bool EntryReader::compressionSupported(uint16_t method)
{
    return method == kStored || method == kDeflated || method == kDeflate64 || method == kBzip2;
}

bool EntryReader::encryptionSupported(uint16_t encryption)
{
    switch (encryption) {
    case ZIP_EM_NONE:
    case ZIP_EM_TRAD_PKWARE:
    case ZIP_EM_AES_128:
    case ZIP_EM_AES_192:
    case ZIP_EM_AES_256:
        return true;
    default:
        return false;
    }
}

// The method is not tested here, so compressionSupported() has to be asked first: read() takes
// whatever is not stored, Deflate or Deflate64 for bzip2. After a Damaged result, whatever was
// already opened is released by the next open() or the destructor.
EntryReader::Status EntryReader::open(zip_t* zip, const Entry& entry, const std::string& password)
{
    // Must come before the stream structures are overwritten, or the decoder memory they point to
    // would be lost.
    close();
    // Nothing of the entry before, whose stream may have stopped short of its
    // input, is taken for this one's data.
    m_zlib = z_stream{};
    m_bzip = bz_stream{};
    m_method = entry.method;
    m_failure = Failure::None;
    m_rawEnd = m_streamEnd = m_crcFailed = false;

    const bool aes = entry.encryption == ZIP_EM_AES_128 || entry.encryption == ZIP_EM_AES_192
                     || entry.encryption == ZIP_EM_AES_256;
    if (aes) {
        // ZIP_FL_ENCRYPTED makes libzip hand over the bytes still encrypted, beginning with the
        // salt and the password verifier.
        m_file.reset(zip_fopen_index(zip, entry.index, ZIP_FL_ENCRYPTED));
        if (!m_file)
            return Status::Damaged;
        const int strength = entry.encryption == ZIP_EM_AES_128 ? 1 : entry.encryption == ZIP_EM_AES_192 ? 2 : 3;
        using brmzip::WinZipAes;
        const size_t salt = WinZipAes::saltLength(strength);
        const size_t overhead = salt + WinZipAes::kVerifierLength + WinZipAes::kCodeLength;
        // Salt, verifier and closing code surround the data; for AES-256 they take 16 + 2 + 10 =
        // 28 bytes. An entry of 128 bytes thus has 100 bytes of data, while one below 28 would
        // make the subtraction for m_encryptedLeft wrap.
        if (entry.compressedSize < overhead)
            return Status::Damaged;
        uint8_t header[16 + WinZipAes::kVerifierLength];
        if (zip_fread(m_file.get(), header, salt + WinZipAes::kVerifierLength) != zip_int64_t(salt + WinZipAes::kVerifierLength))
            return Status::Damaged;
        m_aes = std::make_unique<WinZipAes>();
        // The verifier is only two bytes long, so a wrong password can match it by chance; the
        // code at the end of the data then exposes it.
        if (!m_aes->beginDecryption(strength, password, header, header + salt)) {
            close();
            return Status::WrongPassword;
        }
        m_encryptedLeft = entry.compressedSize - overhead;
    } else if (entry.encrypted()) {
        // ZIP_FL_COMPRESSED leaves decompression to this class, while libzip removes the
        // traditional encryption.
        m_file.reset(zip_fopen_index_encrypted(zip, entry.index, ZIP_FL_COMPRESSED, password.c_str()));
        if (!m_file)
            return zip_error_code_zip(zip_get_error(zip)) == ZIP_ER_WRONGPASSWD ? Status::WrongPassword
                                                                                 : Status::Damaged;
    } else {
        m_file.reset(zip_fopen_index(zip, entry.index, ZIP_FL_COMPRESSED));
        if (!m_file)
            return Status::Damaged;
    }

    if (m_method == kDeflated) {
        // Negative window bits select raw deflate: ZIP data has no zlib header or checksum around
        // it.
        if (inflateInit2(&m_zlib, -MAX_WBITS) != Z_OK)
            return Status::Damaged;
        m_zlibOpen = true;
    } else if (m_method == kBzip2) {
        if (BZ2_bzDecompressInit(&m_bzip, 0, 0) != BZ_OK)
            return Status::Damaged;
        m_bzipOpen = true;
    } else if (m_method == kDeflate64) {
        if (!m_inflate64)
            m_inflate64 = std::make_unique<Inflate64>();
        m_inflate64->reset();
    }
    if (m_method != kStored && !m_input)
        m_input.reset(new unsigned char[kInputSize]);
    return Status::Ok;
}

bool EntryReader::fail(Failure failure)
{
    m_failure = failure;
    return false;
}

// Returns stored bytes, decrypted but still compressed; 0 is the end and -1 a failure with
// m_failure set. The size must be above zero, since an unencrypted read of no bytes is taken for
// the end.
int64_t EntryReader::readRaw(unsigned char* buffer, size_t size)
{
    if (m_rawEnd)
        return 0;
    // Stops short of the closing code, which must not be decrypted as data. With 100 bytes left
    // and a buffer of 64, the calls bring 64 and then 36.
    if (m_aes && m_encryptedLeft < size)
        size = size_t(m_encryptedLeft);
    zip_int64_t n = size ? zip_fread(m_file.get(), buffer, size) : 0;
    if (n < 0) {
        // libzip checks stored data against the CRC itself, at the end; the
        // caller's own check says it better.
        if (zip_error_code_zip(zip_file_get_error(m_file.get())) == ZIP_ER_CRC) {
            // Reported as an ordinary end, not as a failure, so the caller has to ask crcFailed()
            // afterwards.
            m_rawEnd = m_crcFailed = true;
            return 0;
        }
        m_failure = Failure::Damaged;
        return -1;
    }
    if (m_aes) {
        // libzip has run out before the promised amount of encrypted data, so the entry is cut
        // short.
        if (n == 0 && m_encryptedLeft > 0) {
            m_failure = Failure::Damaged;
            return -1;
        }
        if (!m_aes->decrypt(buffer, size_t(n))) {
            m_failure = Failure::Damaged;
            return -1;
        }
        m_encryptedLeft -= uint64_t(n);
        // The code is checked before the last piece is returned, so a mismatch withholds that
        // piece, though earlier ones are already out. An entry without data gets here on its first
        // call, with n at 0.
        if (m_encryptedLeft == 0) {
            uint8_t mac[brmzip::WinZipAes::kCodeLength];
            if (zip_fread(m_file.get(), mac, sizeof mac) != zip_int64_t(sizeof mac)) {
                m_failure = Failure::Damaged;
                return -1;
            }
            if (!m_aes->authenticate(mac)) {
                m_failure = Failure::Authentication;
                return -1;
            }
            m_rawEnd = true;
        }
    } else if (n == 0) {
        m_rawEnd = true;
    }
    return n;
}

int64_t EntryReader::read(char* buffer, size_t size)
{
    // A failure is lasting: further calls return -1 until open() clears it.
    if (m_failure != Failure::None)
        return -1;
    if (m_method == kStored)
        return readRaw(reinterpret_cast<unsigned char*>(buffer), size);
    if (m_streamEnd) {
        // Whatever follows the compressed stream is read through, so that an
        // AES code is still checked.
        while (!m_rawEnd) {
            const int64_t n = readRaw(m_input.get(), kInputSize);
            if (n < 0)
                return -1;
            if (n == 0)
                break;
        }
        return 0;
    }

    if (m_method == kDeflate64) {
        // The decoder calls back into readRaw() through m_rawSource whenever it needs input.
        const int64_t n = m_inflate64->read(buffer, size, m_rawSource);
        if (n > 0)
            return n;
        if (n < 0) {
            // A source that failed has said why (an AES code, a read error).
            if (m_failure == Failure::None)
                m_failure = Failure::Damaged;
            return -1;
        }
        m_streamEnd = true;
        // With m_streamEnd set, this call goes to the branch above, reads the rest and returns 0
        // or -1.
        return read(buffer, size);
    }

    size_t produced = 0;
    // Input may be consumed without giving output yet, and 0 would mean the end to the caller, so
    // the loop runs until there is data, an end or a failure.
    while (produced == 0) {
        const bool zlib = m_method == kDeflated;
        const unsigned available = zlib ? m_zlib.avail_in : m_bzip.avail_in;
        bool end = false;
        // Refilled only when empty, as the decoder's next_in points into m_input and unread bytes
        // would be overwritten. At the end of the input the decoder is still called with nothing,
        // because it may hold output back.
        if (available == 0) {
            const int64_t n = readRaw(m_input.get(), kInputSize);
            if (n < 0)
                return -1;
            end = n == 0;
            if (zlib) {
                m_zlib.next_in = m_input.get();
                m_zlib.avail_in = unsigned(n);
            } else {
                m_bzip.next_in = reinterpret_cast<char*>(m_input.get());
                m_bzip.avail_in = unsigned(n);
            }
        }
        if (zlib) {
            m_zlib.next_out = reinterpret_cast<Bytef*>(buffer);
            m_zlib.avail_out = unsigned(size);
            const int status = inflate(&m_zlib, Z_NO_FLUSH);
            produced = size - m_zlib.avail_out;
            if (status == Z_STREAM_END)
                m_streamEnd = true;
            else if (status != Z_OK && !(status == Z_BUF_ERROR && !end))
                return fail(Failure::Damaged), -1;
        } else {
            m_bzip.next_out = buffer;
            m_bzip.avail_out = unsigned(size);
            const int status = BZ2_bzDecompress(&m_bzip);
            produced = size - m_bzip.avail_out;
            if (status == BZ_STREAM_END)
                m_streamEnd = true;
            else if (status != BZ_OK)
                return fail(Failure::Damaged), -1;
        }
        // Output that arrives with the end of the stream is returned first; the next call reads
        // the remaining input. Without output that happens at once.
        if (m_streamEnd) {
            if (produced == 0)
                return read(buffer, size);
            break;
        }
        // Input ended without the end of the stream: the data is cut short.
        if (end && produced == 0)
            return fail(Failure::Damaged), -1;
    }
    return int64_t(produced);
}

} // namespace brmuz
