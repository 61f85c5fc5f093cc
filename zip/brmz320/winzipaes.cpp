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

// Key blocks of PBKDF2 worked on side by side: the rounds of one block wait
// on one another, those of different blocks overlap in the processor.
constexpr size_t kChains = 4;

// A word as SHA-1 lays it out in bytes, and back.
uint32_t BigEndian(uint32_t word)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return __builtin_bswap32(word);
#else
    return word;
#endif
}

void PutWords(const SHA_CTX& ctx, uint8_t out[20])
{
    const SHA_LONG h[5] = {ctx.h0, ctx.h1, ctx.h2, ctx.h3, ctx.h4};
    for (int i = 0; i < 5; ++i) {
        const uint32_t word = BigEndian(uint32_t(h[i]));
        std::memcpy(out + 4 * i, &word, 4);
    }
}

// A 64-byte block holding one 20-byte message as the second block of a
// hash: the message, its padding and its length of (64 + 20) * 8 = 672 bits.
void PadMessageBlock(uint8_t block[64])
{
    std::memset(block + 20, 0, 44);
    block[20] = 0x80;
    block[62] = 0x02;
    block[63] = 0xA0;
}

void StartFrom(SHA_CTX& ctx, const SHA_CTX& start)
{
    ctx.h0 = start.h0;
    ctx.h1 = start.h1;
    ctx.h2 = start.h2;
    ctx.h3 = start.h3;
    ctx.h4 = start.h4;
}

// PBKDF2-HMAC-SHA1 (RFC 8018) with a salt of at most 16 bytes.
void Pbkdf2(const HmacStates& states, const uint8_t* salt, size_t saltSize, int rounds, uint8_t* out,
            size_t outSize)
{
    struct Chain
    {
        SHA_CTX ctx;
        uint8_t inner[64]; // the inner hash's message: the last U, padded
        uint8_t outer[64]; // the outer hash's message: the inner hash, padded
        uint32_t sum[5];   // T, as words
    };
    Chain chains[kChains];
    for (uint32_t firstIndex = 1; outSize > 0; firstIndex += kChains) {
        const size_t count = std::min(kChains, (outSize + 19) / 20);
        for (size_t c = 0; c < count; ++c) {
            Chain& chain = chains[c];
            // U1 = HMAC(P, salt || INT(i)).
            const uint32_t blockIndex = BigEndian(firstIndex + uint32_t(c));
            chain.ctx = states.inner;
            SHA1_Update(&chain.ctx, salt, saltSize);
            SHA1_Update(&chain.ctx, &blockIndex, 4);
            SHA1_Final(chain.outer, &chain.ctx);
            chain.ctx = states.outer;
            SHA1_Update(&chain.ctx, chain.outer, 20);
            SHA1_Final(chain.inner, &chain.ctx);
            for (int i = 0; i < 5; ++i) {
                uint32_t word;
                std::memcpy(&word, chain.inner + 4 * i, 4);
                chain.sum[i] = BigEndian(word);
            }
            PadMessageBlock(chain.inner);
            PadMessageBlock(chain.outer);
        }
        for (int r = 1; r < rounds; ++r) {
            for (size_t c = 0; c < count; ++c) {
                Chain& chain = chains[c];
                StartFrom(chain.ctx, states.inner);
                SHA1_Transform(&chain.ctx, chain.inner);
                PutWords(chain.ctx, chain.outer);
            }
            for (size_t c = 0; c < count; ++c) {
                Chain& chain = chains[c];
                StartFrom(chain.ctx, states.outer);
                SHA1_Transform(&chain.ctx, chain.outer);
                PutWords(chain.ctx, chain.inner);
                chain.sum[0] ^= uint32_t(chain.ctx.h0);
                chain.sum[1] ^= uint32_t(chain.ctx.h1);
                chain.sum[2] ^= uint32_t(chain.ctx.h2);
                chain.sum[3] ^= uint32_t(chain.ctx.h3);
                chain.sum[4] ^= uint32_t(chain.ctx.h4);
            }
        }
        for (size_t c = 0; c < count; ++c) {
            uint8_t t[20];
            for (int i = 0; i < 5; ++i) {
                const uint32_t word = BigEndian(chains[c].sum[i]);
                std::memcpy(t + 4 * i, &word, 4);
            }
            const size_t n = std::min<size_t>(20, outSize);
            std::memcpy(out, t, n);
            out += n;
            outSize -= n;
            OPENSSL_cleanse(t, sizeof t);
        }
    }
    OPENSSL_cleanse(chains, sizeof chains);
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
