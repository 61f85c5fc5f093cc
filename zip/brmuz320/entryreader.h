#pragma once

#include "archive.h"
#include "inflate64.h"

#include <winzipaes.h>
#include <ziphandles.h>

#include <zip.h>
#include <zlib.h>
#include <bzlib.h>

#include <memory>
#include <string>
#include <vector>

namespace brmuz {

/// The data of one entry, decompressed. libzip finds the data and undoes
/// traditional encryption; WinZip AES, decompression and the size limit are
/// done here, so that every entry is read the same way. The CRC is the caller's.
class EntryReader
{
public:
    enum class Status { Ok, WrongPassword, Damaged };
    enum class Failure { None, Damaged, Authentication };

    EntryReader();
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;
    ~EntryReader();

    /// True when the entry's method and encryption can be read.
    static bool compressionSupported(uint16_t method);
    static bool encryptionSupported(uint16_t encryption);

    /// Opens the entry; password is used for an encrypted entry (may be empty).
    Status open(zip_t* zip, const Entry& entry, const std::string& password);
    /// Up to size bytes of data; 0 at the end, -1 on failure (see failure()).
    int64_t read(char* buffer, size_t size);
    Failure failure() const { return m_failure; }
    /// True when libzip checks the data against the entry's CRC itself (stored
    /// data without WinZip AES), so that the caller need not.
    bool crcChecked() const { return m_method == 0 && !m_aes; }
    /// After the end: libzip found the data does not match the CRC.
    bool crcFailed() const { return m_crcFailed; }

private:
    int64_t readRaw(unsigned char* buffer, size_t size);
    // The Deflate64 decoder pulls the entry's data as stored.
    struct RawSource final : Inflate64::Source
    {
        explicit RawSource(EntryReader& reader) : reader(reader) {}
        int64_t read(unsigned char* buffer, size_t size) override { return reader.readRaw(buffer, size); }
        EntryReader& reader;
    };
    bool fail(Failure failure);
    void close();

    brmzip::ZipFile m_file;
    uint16_t m_method = 0;
    std::unique_ptr<brmzip::WinZipAes> m_aes;
    uint64_t m_encryptedLeft = 0; // AES data still to come before the code
    Failure m_failure = Failure::None;
    bool m_rawEnd = false;
    bool m_crcFailed = false;
    bool m_streamEnd = false;
    std::unique_ptr<unsigned char[]> m_input; // kept from entry to entry
    z_stream m_zlib {};
    bool m_zlibOpen = false;
    bz_stream m_bzip {};
    bool m_bzipOpen = false;
    std::unique_ptr<Inflate64> m_inflate64; // kept from entry to entry
    RawSource m_rawSource{*this};
};

} // namespace brmuz
