#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct evp_mac_ctx_st EVP_MAC_CTX;

namespace brmuz {

/// WinZip AES decryption (AE-1 and AE-2): PBKDF2-SHA1 keys, AES in WinZip's
/// little-endian counter mode, HMAC-SHA1 over the encrypted data.
class WinZipAes
{
public:
    /// Salt length for the key strength (1, 2, 3 for 128, 192, 256 bits), 0 if unknown.
    static size_t saltLength(int strength);
    static constexpr size_t kVerifierLength = 2;
    static constexpr size_t kMacLength = 10;

    WinZipAes() = default;
    WinZipAes(const WinZipAes&) = delete;
    WinZipAes& operator=(const WinZipAes&) = delete;
    ~WinZipAes();

    /// Derives the keys; false when the password does not give verifier.
    bool start(int strength, const std::string& password, const unsigned char* salt,
               const unsigned char* verifier);
    /// Decrypts length bytes in place, adding them to the authentication code first.
    bool decrypt(unsigned char* data, size_t length);
    /// True when the stored code matches what was decrypted.
    bool authenticate(const unsigned char* mac);

private:
    EVP_CIPHER_CTX* m_cipher = nullptr;
    EVP_MAC_CTX* m_mac = nullptr;
    unsigned char m_counter[16] = {};
    unsigned char m_stream[16 * 64] = {};
    size_t m_streamUsed = sizeof m_stream;
};

} // namespace brmuz
