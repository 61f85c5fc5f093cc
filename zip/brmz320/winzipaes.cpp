#include "winzipaes.h"

// SHA1_Transform is deprecated for applications, but it is what makes the
// key derivation's 8,000 block operations per entry cheap.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstring>

namespace brmz {

namespace {

constexpr int kRounds = 1000;
constexpr size_t kKeySize = 32;
constexpr size_t kSaltSize = 16;

// Key blocks are made this many at a time.
constexpr size_t kBatchBlocks = 256;

// HMAC-SHA1 keyed with the password, as the two SHA-1 states after the
// padded key blocks; each round of PBKDF2 is then two block operations.
struct HmacStates
{
    SHA_CTX inner;
    SHA_CTX outer;
};

void KeyStates(const std::string& password, HmacStates& states)
{
    uint8_t key[64] = {};
    if (password.size() > 64) {
        SHA1(reinterpret_cast<const uint8_t*>(password.data()), password.size(), key);
    } else {
        std::memcpy(key, password.data(), password.size());
    }
    uint8_t pad[64];
    for (int i = 0; i < 64; ++i)
        pad[i] = key[i] ^ 0x36;
    SHA1_Init(&states.inner);
    SHA1_Update(&states.inner, pad, 64);
    for (int i = 0; i < 64; ++i)
        pad[i] = key[i] ^ 0x5c;
    SHA1_Init(&states.outer);
    SHA1_Update(&states.outer, pad, 64);
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(pad, sizeof pad);
}

// One 20-byte message after a 64-byte block: the digest of the state.
void Digest20(const SHA_CTX& start, const uint8_t message[20], uint8_t out[20])
{
    uint8_t block[64] = {};
    std::memcpy(block, message, 20);
    block[20] = 0x80;
    // (64 + 20) * 8 = 672 bits, big-endian.
    block[62] = 0x02;
    block[63] = 0xA0;
    SHA_CTX ctx = start;
    SHA1_Transform(&ctx, block);
    const SHA_LONG h[5] = {ctx.h0, ctx.h1, ctx.h2, ctx.h3, ctx.h4};
    for (int i = 0; i < 5; ++i) {
        out[4 * i] = uint8_t(h[i] >> 24);
        out[4 * i + 1] = uint8_t(h[i] >> 16);
        out[4 * i + 2] = uint8_t(h[i] >> 8);
        out[4 * i + 3] = uint8_t(h[i]);
    }
}

// PBKDF2-HMAC-SHA1 (RFC 8018) with a salt of at most 16 bytes.
void Pbkdf2(const HmacStates& states, const uint8_t* salt, size_t saltSize, int rounds, uint8_t* out,
            size_t outSize)
{
    for (uint32_t blockIndex = 1; outSize > 0; ++blockIndex) {
        // U1 = HMAC(P, salt || INT(i)).
        SHA_CTX ctx = states.inner;
        const uint8_t index[4] = {uint8_t(blockIndex >> 24), uint8_t(blockIndex >> 16), uint8_t(blockIndex >> 8),
                                  uint8_t(blockIndex)};
        SHA1_Update(&ctx, salt, saltSize);
        SHA1_Update(&ctx, index, 4);
        uint8_t u[20];
        SHA1_Final(u, &ctx);
        ctx = states.outer;
        SHA1_Update(&ctx, u, 20);
        SHA1_Final(u, &ctx);
        uint8_t t[20];
        std::memcpy(t, u, 20);
        for (int r = 1; r < rounds; ++r) {
            uint8_t inner[20];
            Digest20(states.inner, u, inner);
            Digest20(states.outer, inner, u);
            for (int i = 0; i < 20; ++i)
                t[i] ^= u[i];
        }
        const size_t n = std::min<size_t>(20, outSize);
        std::memcpy(out, t, n);
        out += n;
        outSize -= n;
        OPENSSL_cleanse(u, sizeof u);
        OPENSSL_cleanse(t, sizeof t);
    }
}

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
    uint8_t derived[2 * kKeySize + 2];
    HmacStates states;
    KeyStates(password, states);
    Pbkdf2(states, salt, kSaltSize, kRounds, derived, sizeof derived);
    OPENSSL_cleanse(&states, sizeof states);
    header[kSaltSize] = derived[2 * kKeySize];
    header[kSaltSize + 1] = derived[2 * kKeySize + 1];

    bool ok = true;
    if (!m_cipher)
        m_cipher = EVP_CIPHER_CTX_new();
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
    m_streamLeft = 0;
    return ok;
}

bool WinZipAes::encrypt(uint8_t* data, size_t n)
{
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
