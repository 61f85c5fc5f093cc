/*
 * Encrypts or decrypts one entry at a time, keeping the key stream position and the running HMAC
 * between calls. A successful beginEncryption() or beginDecryption() comes first, then the data in
 * order, in pieces of any size, then one finish() or authenticate(). Both directions share the
 * same key stream; they differ in when the HMAC is fed, as it covers the encrypted bytes.
 */
#include "winzipaes.h"

#include "aeskeys.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>

namespace brmzip {

namespace {

constexpr size_t kMaxKey = 32;

// Key blocks are made this many at a time.
constexpr size_t kBatchBlocks = 256;

} // namespace

size_t WinZipAes::saltLength(int strength)
{
    switch (strength) {
    case 1: return 8;
    case 2: return 12;
    case 3: return 16;
    default: return 0;
    }
}

WinZipAes::~WinZipAes()
{
    EVP_CIPHER_CTX_free(m_cipher);
    EVP_MAC_CTX_free(m_mac);
    OPENSSL_cleanse(m_stream, sizeof m_stream);
}

bool WinZipAes::begin(int strength, const std::string& password, const uint8_t* salt, uint8_t* verifier)
{
    const size_t saltSize = saltLength(strength);
    if (!saltSize)
        return false;
    // The derived bytes are the cipher key, the HMAC key, then the password check. For strength 3
    // these are bytes 0 to 31, 32 to 63, and 64 to 65.
    const size_t keyLength = 8 + 8 * size_t(strength); // 16, 24, 32
    uint8_t derived[2 * kMaxKey + kVerifierLength];
    DeriveAesKeys(password, salt, saltSize, derived, 2 * keyLength + kVerifierLength);
    std::memcpy(verifier, derived + 2 * keyLength, kVerifierLength);

    // ECB is applied to counter blocks only, never to the data. OpenSSL's own CTR mode counts
    // big-endian, which this format does not.
    const EVP_CIPHER* cipher = strength == 1 ? EVP_aes_128_ecb() : strength == 2 ? EVP_aes_192_ecb()
                                                                                 : EVP_aes_256_ecb();
    if (!m_cipher)
        m_cipher = EVP_CIPHER_CTX_new();
    bool ok = m_cipher && EVP_EncryptInit_ex(m_cipher, cipher, nullptr, derived, nullptr) == 1
         && EVP_CIPHER_CTX_set_padding(m_cipher, 0) == 1;
    if (ok) {
        EVP_MAC_CTX_free(m_mac);
        EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        m_mac = hmac ? EVP_MAC_CTX_new(hmac) : nullptr;
        // The MAC context holds its own reference to the algorithm, so the fetched one can be
        // released here.
        EVP_MAC_free(hmac);
        char digest[] = "SHA1";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
        ok = m_mac && EVP_MAC_init(m_mac, derived + keyLength, keyLength, params) == 1;
    }
    OPENSSL_cleanse(derived, sizeof derived);
    m_counter = 0;
    m_streamLeft = 0;
    return ok;
}

bool WinZipAes::beginEncryption(const std::string& password, uint8_t header[kWrittenHeader])
{
    const size_t saltSize = saltLength(kWrittenStrength);
    if (RAND_bytes(header, int(saltSize)) != 1)
        return false;
    return begin(kWrittenStrength, password, header, header + saltSize);
}

bool WinZipAes::beginDecryption(int strength, const std::string& password, const uint8_t* salt,
                                const uint8_t* verifier)
{
    uint8_t check[kVerifierLength];
    if (!begin(strength, password, salt, check))
        return false;
    // A match does not prove the password: about one wrong password in 65,536 gives the same 2
    // bytes. Only authenticate(), after all the data, settles it.
    return std::memcmp(check, verifier, kVerifierLength) == 0;
}

bool WinZipAes::applyKeyStream(uint8_t* data, size_t n)
{
    // What is left of the last key block first.
    while (n > 0 && m_streamLeft > 0) {
        *data++ ^= m_stream[16 - m_streamLeft];
        --m_streamLeft;
        --n;
    }
    uint8_t counters[kBatchBlocks * 16];
    uint8_t keys[kBatchBlocks * 16];
    while (n > 0) {
        // Rounded up to whole blocks: 40 bytes take 3 blocks, 48 bytes of key, of which 8 are left
        // over.
        const size_t blocks = std::min(kBatchBlocks, (n + 15) / 16);
        for (size_t b = 0; b < blocks; ++b) {
            // Incremented before use, so the first block after begin() is number 1, written as 01
            // followed by fifteen zeros.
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
            // Only the last batch can leave a rest, of 1 to 15 bytes. It sits at the end of
            // m_stream, so 8 left bytes start at index 8, where the next call picks them up.
            m_streamLeft = blocks * 16 - use;
            std::memcpy(m_stream + 16 - m_streamLeft, keys + use, m_streamLeft);
        }
    }
    OPENSSL_cleanse(keys, sizeof keys);
    return true;
}

bool WinZipAes::encrypt(uint8_t* data, size_t n)
{
    return applyKeyStream(data, n) && EVP_MAC_update(m_mac, data, n) == 1;
}

bool WinZipAes::decrypt(uint8_t* data, size_t n)
{
    // The HMAC must see the bytes before they are decrypted in place.
    return EVP_MAC_update(m_mac, data, n) == 1 && applyKeyStream(data, n);
}

bool WinZipAes::finish(uint8_t code[kCodeLength])
{
    uint8_t full[EVP_MAX_MD_SIZE];
    size_t length = 0;
    // HMAC-SHA1 gives 20 bytes, of which the format keeps the first 10.
    if (EVP_MAC_final(m_mac, full, &length, sizeof full) != 1 || length < kCodeLength)
        return false;
    std::memcpy(code, full, kCodeLength);
    return true;
}

bool WinZipAes::authenticate(const uint8_t* code)
{
    uint8_t full[EVP_MAX_MD_SIZE];
    size_t length = 0;
    if (EVP_MAC_final(m_mac, full, &length, sizeof full) != 1 || length < kCodeLength)
        return false;
    return CRYPTO_memcmp(full, code, kCodeLength) == 0;
}

} // namespace brmzip
