#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct evp_mac_ctx_st EVP_MAC_CTX;

namespace brmz {

/// The encryption of one entry in WinZip's AES-256 format (AE-2): a random
/// salt, keys derived from the password with PBKDF2-HMAC-SHA1 (1000 rounds),
/// AES-256 in the format's counter mode (a little-endian block counter from
/// 1) and an HMAC-SHA1 of the encrypted data, cut to 10 bytes. The entry's
/// data is the 18-byte header (salt, password check), the encrypted data,
/// then the 10-byte code. All with OpenSSL's primitives.
class WinZipAes
{
public:
    static constexpr size_t kHeaderSize = 18;
    static constexpr size_t kCodeSize = 10;
    static constexpr size_t kOverhead = kHeaderSize + kCodeSize;

    WinZipAes();
    ~WinZipAes();
    WinZipAes(const WinZipAes&) = delete;
    WinZipAes& operator=(const WinZipAes&) = delete;

    /// Starts an entry: draws its salt, derives its keys and writes the
    /// header into header. False when OpenSSL fails (no randomness, no memory).
    bool begin(const std::string& password, uint8_t header[kHeaderSize]);
    /// Encrypts the next n bytes of the entry in place.
    bool encrypt(uint8_t* data, size_t n);
    /// The authentication code of everything encrypted since begin.
    bool finish(uint8_t code[kCodeSize]);

private:
    EVP_CIPHER_CTX* m_cipher = nullptr;
    EVP_MAC_CTX* m_mac = nullptr;
    uint64_t m_counter = 0;     // blocks used
    uint8_t m_stream[16] = {};  // the rest of the last key block
    size_t m_streamLeft = 0;
};

} // namespace brmz
