#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct evp_mac_ctx_st EVP_MAC_CTX;

namespace brmzip {

/// The data of one entry in WinZip's AES format (AE-1 and AE-2), both ways:
/// keys and password check derived from the password and the entry's salt
/// (DeriveAesKeys), AES in the format's counter mode (a little-endian block
/// counter from 1) and an HMAC-SHA1 of the encrypted data, cut to 10 bytes.
/// An entry's data is the salt, the 2-byte password check, the encrypted
/// data, then the code. All with OpenSSL's primitives.
class WinZipAes
{
public:
    static constexpr size_t kVerifierLength = 2;
    static constexpr size_t kCodeLength = 10;
    /// What the zip library writes: AES-256, with a 16-byte salt.
    static constexpr int kWrittenStrength = 3;
    static constexpr size_t kWrittenHeader = 16 + kVerifierLength;
    static constexpr size_t kWrittenOverhead = kWrittenHeader + kCodeLength;

    /// The salt's length for a key strength (1, 2, 3 for 128, 192, 256 bits),
    /// 0 for any other.
    static size_t saltLength(int strength);

    WinZipAes() = default;
    ~WinZipAes();
    WinZipAes(const WinZipAes&) = delete;
    WinZipAes& operator=(const WinZipAes&) = delete;

    /// Starts writing an entry in AES-256: draws its salt, derives its keys
    /// and writes the salt and the password check into header. False when
    /// OpenSSL fails (no randomness, no memory).
    bool beginEncryption(const std::string& password, uint8_t header[kWrittenHeader]);
    /// Starts reading an entry; false when the strength is unknown, the
    /// password does not give the entry's check, or OpenSSL fails.
    bool beginDecryption(int strength, const std::string& password, const uint8_t* salt, const uint8_t* verifier);

    /// Encrypts the next n bytes of the entry in place.
    bool encrypt(uint8_t* data, size_t n);
    /// Decrypts the next n bytes of the entry in place.
    bool decrypt(uint8_t* data, size_t n);

    /// The authentication code of all the encrypted data since the start.
    bool finish(uint8_t code[kCodeLength]);
    /// True when the entry's stored code is that of the data read.
    bool authenticate(const uint8_t* code);

private:
    bool begin(int strength, const std::string& password, const uint8_t* salt, uint8_t* verifier);
    bool applyKeyStream(uint8_t* data, size_t n);

    EVP_CIPHER_CTX* m_cipher = nullptr;
    EVP_MAC_CTX* m_mac = nullptr;
    uint64_t m_counter = 0;    // key blocks used
    uint8_t m_stream[16] = {}; // the rest of the last key block
    size_t m_streamLeft = 0;
};

} // namespace brmzip
