/*
 * Encrypts the data of one entry at a time in place and authenticates the result, with OpenSSL
 * doing the cipher, the MAC and the random salt. begin has to succeed before encrypt, as it sets
 * up both contexts and starts the counter anew. The block counter and the unused key bytes kept
 * between calls make pieces of uneven length join as if they were one.
 */
#include "winzipaes.h"

#include <aeskeys.h>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>

namespace brmz {

namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kSaltSize = 16;

// Key blocks are made this many at a time.
constexpr size_t kBatchBlocks = 256;

} // namespace

WinZipAes::WinZipAes() = default;

WinZipAes::~WinZipAes()
{
    EVP_CIPHER_CTX_free(m_cipher);
    EVP_MAC_CTX_free(m_mac);
    OPENSSL_cleanse(m_stream, sizeof m_stream);
}

bool WinZipAes::begin(const std::string& password, uint8_t header[kHeaderSize])
{
    uint8_t* salt = header;
    if (RAND_bytes(salt, int(kSaltSize)) != 1)
        return false;
    // Bytes 0 to 31 are the cipher key, 32 to 63 the HMAC key, and 64 and 65 the password check
    // that ends the header.
    uint8_t derived[2 * kKeySize + 2];
    brmzip::DeriveAesKeys(password, salt, kSaltSize, derived, sizeof derived);
    header[kSaltSize] = derived[2 * kKeySize];
    header[kSaltSize + 1] = derived[2 * kKeySize + 1];

    bool ok = true;
    if (!m_cipher)
        m_cipher = EVP_CIPHER_CTX_new();
    // OpenSSL's own counter mode counts big-endian, so encrypt builds the counter blocks itself
    // and runs them through plain ECB.
    ok = m_cipher && EVP_EncryptInit_ex(m_cipher, EVP_aes_256_ecb(), nullptr, derived, nullptr) == 1;
    if (ok)
        EVP_CIPHER_CTX_set_padding(m_cipher, 0);
    if (ok) {
        EVP_MAC_CTX_free(m_mac);
        m_mac = nullptr;
        EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        m_mac = hmac ? EVP_MAC_CTX_new(hmac) : nullptr;
        EVP_MAC_free(hmac);
        char digest[] = "SHA1";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
        ok = m_mac && EVP_MAC_init(m_mac, derived + kKeySize, kKeySize, params) == 1;
    }
    OPENSSL_cleanse(derived, sizeof derived);
    m_counter = 0;
    // Key bytes left from an entry before belong to another key and must not be used here.
    m_streamLeft = 0;
    return ok;
}

bool WinZipAes::encrypt(uint8_t* data, size_t n)
{
    // data moves on below, while the MAC at the end needs the whole encrypted piece from its
    // start.
    const uint8_t* const start = data;
    const size_t total = n;
    // What is left of the last key block first.
    while (n > 0 && m_streamLeft > 0) {
        *data++ ^= m_stream[16 - m_streamLeft];
        --m_streamLeft;
        --n;
    }
    uint8_t counters[kBatchBlocks * 16];
    uint8_t keys[kBatchBlocks * 16];
    while (n > 0) {
        // Rounded up to whole blocks: 20 bytes take 2 blocks, use 20 of the 32 key bytes and leave
        // 12.
        const size_t blocks = std::min(kBatchBlocks, (n + 15) / 16);
        for (size_t b = 0; b < blocks; ++b) {
            const uint64_t value = ++m_counter;
            uint8_t* block = counters + 16 * b;
            for (int i = 0; i < 8; ++i)
                block[i] = uint8_t(value >> (8 * i));
            std::memset(block + 8, 0, 8);
        }
        int produced = 0;
        if (EVP_EncryptUpdate(m_cipher, keys, &produced, counters, int(blocks * 16)) != 1
            || produced != int(blocks * 16))
            return false;
        const size_t use = std::min(n, blocks * 16);
        for (size_t i = 0; i < use; ++i)
            data[i] ^= keys[i];
        data += use;
        n -= use;
        if (use < blocks * 16) {
            // The rest is at most 15 bytes and goes to the end of m_stream: 12 bytes lie at 4 to
            // 15, where the next call starts reading at 16 - 12.
            m_streamLeft = blocks * 16 - use;
            std::memcpy(m_stream + 16 - m_streamLeft, keys + use, m_streamLeft);
        }
    }
    OPENSSL_cleanse(keys, sizeof keys);
    return EVP_MAC_update(m_mac, start, total) == 1;
}

bool WinZipAes::finish(uint8_t code[kCodeSize])
{
    uint8_t full[EVP_MAX_MD_SIZE];
    size_t length = 0;
    if (EVP_MAC_final(m_mac, full, &length, sizeof full) != 1 || length < kCodeSize)
        return false;
    std::memcpy(code, full, kCodeSize);
    return true;
}

} // namespace brmz
