#include "aeskeys.h"

// SHA1_Transform is deprecated for applications, but it is what makes the
// key derivation's thousands of block operations per entry cheap.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>

namespace brmzip {

namespace {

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

void Pbkdf2(const HmacStates& states, const uint8_t* salt, size_t saltSize, uint8_t* out, size_t outSize)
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
        for (int r = 1; r < kAesKeyRounds; ++r) {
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

void DeriveAesKeys(const std::string& password, const uint8_t* salt, size_t saltSize, uint8_t* out, size_t outSize)
{
    HmacStates states;
    KeyStates(password, states);
    Pbkdf2(states, salt, saltSize, out, outSize);
    OPENSSL_cleanse(&states, sizeof states);
}

} // namespace brmzip
