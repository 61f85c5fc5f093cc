/*
 * Decrypts WinZip AES entry data in place and checks its authentication code. One key derivation
 * gives the AES key, the HMAC key and a short password check. Calls go in a fixed order: start()
 * once, decrypt() over the data from first byte to last, then authenticate(), since the counter,
 * the key stream and the running HMAC carry over between calls.
 */
#include "winzipaes.h"

#include <aeskeys.h>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstring>

namespace brmuz {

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

bool WinZipAes::start(int strength, const std::string& password, const unsigned char* salt,
                      const unsigned char* verifier)
{
    const size_t keyLength = 8 + 8 * size_t(strength); // 16, 24, 32
    const size_t salted = saltLength(strength);
    if (!salted)
        return false;
    // Laid out as AES key, HMAC key, verifier. Strength 3 fills it: 32 + 32 + 2 = 66 bytes.
    unsigned char keys[2 * 32 + kVerifierLength];
    const size_t derived = 2 * keyLength + kVerifierLength;
    brmzip::DeriveAesKeys(password, salt, salted, keys, derived);
    // Two bytes let about one wrong password in 65536 through, so only authenticate() settles the
    // matter.
    const bool right = std::memcmp(keys + 2 * keyLength, verifier, kVerifierLength) == 0;
    bool ready = false;
    if (right) {
        const EVP_CIPHER* cipher = strength == 1 ? EVP_aes_128_ecb() : strength == 2 ? EVP_aes_192_ecb()
                                                                                     : EVP_aes_256_ecb();
        m_cipher = EVP_CIPHER_CTX_new();
        EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        m_mac = hmac ? EVP_MAC_CTX_new(hmac) : nullptr;
        // The context holds its own reference to the algorithm, so this one can go now.
        EVP_MAC_free(hmac);
        char digest[] = "SHA1";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
        ready = m_cipher && m_mac
                && EVP_EncryptInit_ex(m_cipher, cipher, nullptr, keys, nullptr) == 1
                && EVP_CIPHER_CTX_set_padding(m_cipher, 0) == 1
                && EVP_MAC_init(m_mac, keys + keyLength, keyLength, params) == 1;
    }
    OPENSSL_cleanse(keys, sizeof keys);
    return right && ready;
}

bool WinZipAes::decrypt(unsigned char* data, size_t length)
{
    // The code covers the encrypted bytes, so it must take them before the loop overwrites them.
    if (EVP_MAC_update(m_mac, data, length) != 1)
        return false;
    for (size_t i = 0; i < length; ++i) {
        // m_streamUsed starts at the full size, so the first byte fills the stream. Leftover
        // stream serves the next call, so data may come in pieces of any length.
        if (m_streamUsed == sizeof m_stream) {
            // Many counter blocks at once: the counter is a little-endian
            // number from 1, in the block's first bytes.
            unsigned char blocks[sizeof m_stream];
            for (size_t b = 0; b < sizeof blocks; b += 16) {
                // Counts up before use, so the first block is 1. A byte that wraps to 0 carries
                // on: FF 00 becomes 00 01.
                for (int k = 0; k < 16 && ++m_counter[k] == 0; ++k) {
                }
                std::memcpy(blocks + b, m_counter, 16);
            }
            int out = 0;
            if (EVP_EncryptUpdate(m_cipher, m_stream, &out, blocks, int(sizeof blocks)) != 1
                || out != int(sizeof blocks))
                return false;
            m_streamUsed = 0;
        }
        data[i] ^= m_stream[m_streamUsed++];
    }
    return true;
}

bool WinZipAes::authenticate(const unsigned char* mac)
{
    unsigned char code[EVP_MAX_MD_SIZE];
    size_t length = 0;
    if (EVP_MAC_final(m_mac, code, &length, sizeof code) != 1 || length < kMacLength)
        return false;
    return CRYPTO_memcmp(code, mac, kMacLength) == 0;
}

} // namespace brmuz
