#include "inflate64.h"

#include <algorithm>
#include <cstring>

namespace brmuz {

namespace {

constexpr size_t kWindowSize = 65536;
// Decoded ahead of the caller between two slides of the window.
constexpr size_t kSpace = 256 * 1024;
constexpr size_t kCapacity = kWindowSize + kSpace;
// A match is copied eight bytes at a time and may write up to seven bytes
// past its end.
constexpr size_t kSlack = 8;
// The window slides when less than this is left after the data.
constexpr size_t kMinRoom = 32 * 1024;
constexpr size_t kInputSize = 64 * 1024;

constexpr unsigned kMaxCodeLength = 15;
constexpr unsigned kLiteralRootBits = 10;
constexpr unsigned kDistanceRootBits = 8;
constexpr unsigned kCodeLengthRootBits = 7;
constexpr unsigned kLiteralCodes = 288;
constexpr unsigned kDistanceCodes = 32;
constexpr unsigned kCodeLengthCodes = 19;
constexpr unsigned kEndOfBlock = 256;

// A table entry: the bits it takes (from its own level), the number of extra
// bits that follow, its kind, and a value (the literal, the base of a length
// or distance, or where a second level starts).
enum Kind : uint32_t { kLiteral, kBase, kEnd, kLink, kInvalid };

constexpr uint32_t makeEntry(Kind kind, uint32_t value, uint32_t extra = 0, uint32_t bits = 0)
{
    return (value << 16) | (uint32_t(kind) << 13) | (extra << 8) | bits;
}
constexpr unsigned entryBits(uint32_t e) { return e & 0xFF; }
constexpr unsigned entryExtra(uint32_t e) { return (e >> 8) & 0x1F; }
constexpr Kind entryKind(uint32_t e) { return Kind((e >> 13) & 7); }
constexpr uint32_t entryValue(uint32_t e) { return e >> 16; }
constexpr uint32_t kInvalidEntry = makeEntry(kInvalid, 0);

// Lengths 3 to 258 as in deflate; code 285 is 3 plus 16 extra bits.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// Distances as in deflate, and codes 30 and 31 up to 65,536.
constexpr uint16_t kDistanceBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                        49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                        2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t kDistanceExtra[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                        7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// The order in which a dynamic block gives the code lengths' code lengths.
constexpr uint8_t kCodeLengthOrder[kCodeLengthCodes] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                        11, 4,  12, 3, 13, 2, 14, 1, 15};

uint32_t literalEntry(unsigned symbol)
{
    if (symbol < 256)
        return makeEntry(kLiteral, symbol);
    if (symbol == kEndOfBlock)
        return makeEntry(kEnd, 0);
    if (symbol <= 285)
        return makeEntry(kBase, kLengthBase[symbol - 257], kLengthExtra[symbol - 257]);
    return kInvalidEntry; // 286 and 287 have codes in the fixed block, but no meaning
}

uint32_t distanceEntry(unsigned symbol)
{
    return makeEntry(kBase, kDistanceBase[symbol], kDistanceExtra[symbol]);
}

uint32_t codeLengthEntry(unsigned symbol)
{
    return makeEntry(kLiteral, symbol);
}

unsigned reversed(unsigned code, unsigned length)
{
    unsigned r = 0;
    for (unsigned i = 0; i < length; ++i) {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return r;
}

// Builds the decoding table of the canonical code given by lengths. False
// when they make no code: over-subscribed, or incomplete with more than one
// code (one code of one bit is allowed, as a block with a single distance
// needs). A code without any symbol gives a table where every lookup fails.
bool buildTable(const uint8_t* lengths, unsigned count, unsigned rootBits, uint32_t (*entryFor)(unsigned),
                Inflate64::Table& table)
{
    unsigned counts[kMaxCodeLength + 1] = {};
    for (unsigned s = 0; s < count; ++s)
        ++counts[lengths[s]];
    counts[0] = 0;
    int left = 1;
    unsigned used = 0;
    unsigned longest = 0;
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
        left = left * 2 - int(counts[length]);
        if (left < 0)
            return false;
        used += counts[length];
        if (counts[length])
            longest = length;
    }
    if (used == 0) {
        table.rootBits = 1;
        table.entries.assign(2, kInvalidEntry);
        return true;
    }
    if (left > 0 && !(used == 1 && longest == 1))
        return false;

    const unsigned root = std::min(rootBits, longest);
    // The symbols by length, then by value: the order of their codes.
    unsigned offsets[kMaxCodeLength + 2] = {};
    for (unsigned length = 1; length <= kMaxCodeLength; ++length)
        offsets[length + 1] = offsets[length] + counts[length];
    uint16_t sorted[kLiteralCodes];
    for (unsigned s = 0; s < count; ++s) {
        if (lengths[s])
            sorted[offsets[lengths[s]]++] = uint16_t(s);
    }
    // The canonical codes, first bit highest.
    uint16_t codes[kLiteralCodes];
    unsigned code = 0;
    unsigned previous = 0;
    for (unsigned i = 0; i < used; ++i) {
        const unsigned length = lengths[sorted[i]];
        if (i > 0)
            code = (code + 1) << (length - previous);
        previous = length;
        codes[i] = uint16_t(code);
    }

    // Codes longer than the first level share second levels by their first
    // root bits; those are consecutive in code order, and the last of each
    // run is its longest.
    auto prefix = [&](unsigned i) { return unsigned(codes[i]) >> (lengths[sorted[i]] - root); };
    auto lastWithPrefix = [&](unsigned i) {
        while (i + 1 < used && prefix(i + 1) == prefix(i))
            ++i;
        return i;
    };
    size_t size = size_t(1) << root;
    for (unsigned i = 0; i < used;) {
        const unsigned length = lengths[sorted[i]];
        if (length <= root) {
            ++i;
            continue;
        }
        const unsigned j = lastWithPrefix(i);
        size += size_t(1) << (lengths[sorted[j]] - root);
        i = j + 1;
    }
    table.rootBits = root;
    table.entries.assign(size, kInvalidEntry);
    uint32_t* const t = table.entries.data();

    size_t next = size_t(1) << root;
    for (unsigned i = 0; i < used;) {
        const unsigned length = lengths[sorted[i]];
        if (length <= root) {
            const uint32_t entry = entryFor(sorted[i]) | length;
            for (size_t at = reversed(codes[i], length); at < (size_t(1) << root); at += size_t(1) << length)
                t[at] = entry;
            ++i;
            continue;
        }
        const unsigned j = lastWithPrefix(i);
        const unsigned subBits = lengths[sorted[j]] - root;
        t[reversed(prefix(i), root)] = makeEntry(kLink, uint32_t(next), subBits, root);
        for (unsigned k = i; k <= j; ++k) {
            const unsigned rest = lengths[sorted[k]] - root;
            const uint32_t entry = entryFor(sorted[k]) | rest;
            const unsigned low = codes[k] & ((1u << rest) - 1);
            for (size_t at = reversed(low, rest); at < (size_t(1) << subBits); at += size_t(1) << rest)
                t[next + at] = entry;
        }
        next += size_t(1) << subBits;
        i = j + 1;
    }
    return true;
}

struct FixedTables
{
    Inflate64::Table literals;
    Inflate64::Table distances;

    FixedTables()
    {
        uint8_t lengths[kLiteralCodes];
        std::fill(lengths, lengths + 144, 8);
        std::fill(lengths + 144, lengths + 256, 9);
        std::fill(lengths + 256, lengths + 280, 7);
        std::fill(lengths + 280, lengths + 288, 8);
        buildTable(lengths, kLiteralCodes, kLiteralRootBits, literalEntry, literals);
        std::fill(lengths, lengths + kDistanceCodes, 5);
        buildTable(lengths, kDistanceCodes, kDistanceRootBits, distanceEntry, distances);
    }
};

const FixedTables& fixedTables()
{
    static const FixedTables tables;
    return tables;
}

inline uint64_t load64(const unsigned char* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

inline uint32_t lowBits(uint64_t bits, unsigned n)
{
    return uint32_t(bits) & ((uint32_t(1) << n) - 1);
}

// The entry the next bits start with, its bits taken; count must be at
// least 15.
inline uint32_t lookUp(const uint32_t* t, unsigned rootBits, uint64_t& bits, unsigned& count)
{
    uint32_t e = t[lowBits(bits, rootBits)];
    if (entryKind(e) == kLink) {
        bits >>= rootBits;
        count -= rootBits;
        e = t[entryValue(e) + lowBits(bits, entryExtra(e))];
    }
    bits >>= entryBits(e);
    count -= entryBits(e);
    return e;
}

} // namespace

Inflate64::Inflate64()
    : m_window(new unsigned char[kCapacity + kSlack])
    , m_input(new unsigned char[kInputSize])
{
    fixedTables();
}

Inflate64::~Inflate64() = default;

void Inflate64::reset()
{
    m_out = m_given = 0;
    m_inPos = m_inEnd = 0;
    m_source = nullptr;
    m_sourceEnd = false;
    m_padding = 0;
    m_bits = 0;
    m_count = 0;
    m_state = State::Header;
    m_failure = Failure::None;
    m_finalBlock = false;
    m_storedLeft = m_copyLength = m_copyDistance = 0;
    m_literalTable = m_distanceTable = nullptr;
}

bool Inflate64::fail(Failure failure)
{
    if (m_failure == Failure::None)
        m_failure = failure;
    return false;
}

int64_t Inflate64::read(char* buffer, size_t size, Source& source)
{
    m_source = &source;
    for (;;) {
        // What was decoded before a failure is given out first, so that the
        // output does not depend on how it is asked for.
        if (m_given < m_out) {
            const size_t n = std::min(size, m_out - m_given);
            std::memcpy(buffer, m_window.get() + m_given, n);
            m_given += n;
            return int64_t(n);
        }
        if (m_failure != Failure::None)
            return -1;
        if (m_state == State::Done || size == 0)
            return 0;
        if (kCapacity - m_out < kMinRoom) {
            // Only the window is kept; everything after it has been given out.
            std::memmove(m_window.get(), m_window.get() + m_out - kWindowSize, kWindowSize);
            m_out = m_given = kWindowSize;
        }
        decode();
    }
}

bool Inflate64::refill()
{
    // Bits taken from the zeros put after the end: the data stops short.
    if (m_count < 8 * m_padding)
        return fail(Failure::Damaged);
    m_bits &= m_count ? ~uint64_t(0) >> (64 - m_count) : 0;
    while (m_count < 56) {
        if (m_inPos == m_inEnd && !m_sourceEnd) {
            const int64_t n = m_source->read(m_input.get(), kInputSize);
            if (n < 0)
                return fail(Failure::Source);
            m_inPos = 0;
            m_inEnd = size_t(n);
            m_sourceEnd = n == 0;
        }
        if (m_inPos < m_inEnd) {
            m_bits |= uint64_t(m_input[m_inPos++]) << m_count;
        } else {
            // Zeros, so that a code can be looked up; taking them is caught above.
            ++m_padding;
        }
        m_count += 8;
    }
    return true;
}

void Inflate64::decode()
{
    while (m_out < kCapacity && m_failure == Failure::None) {
        switch (m_state) {
        case State::Header:
            if (m_finalBlock) {
                if (m_count < 8 * m_padding)
                    fail(Failure::Damaged);
                else
                    m_state = State::Done;
                return;
            }
            if (!header())
                return;
            break;
        case State::Stored:
            if (!copyStored())
                return;
            break;
        case State::Codes:
            if (!decodeCodes())
                return;
            break;
        case State::Done:
            return;
        }
    }
}

bool Inflate64::header()
{
    if (m_count < 3 && !refill())
        return false;
    m_finalBlock = m_bits & 1;
    const unsigned type = unsigned(m_bits >> 1) & 3;
    m_bits >>= 3;
    m_count -= 3;
    switch (type) {
    case 0: {
        // To the byte boundary, then the length and its complement.
        m_bits >>= m_count & 7;
        m_count -= m_count & 7;
        if (m_count < 32 && !refill())
            return false;
        const uint32_t length = uint32_t(m_bits) & 0xFFFF;
        const uint32_t complement = uint32_t(m_bits >> 16) & 0xFFFF;
        m_bits >>= 32;
        m_count -= 32;
        if (length != (~complement & 0xFFFF))
            return fail(Failure::Damaged);
        m_storedLeft = length;
        m_state = State::Stored;
        return true;
    }
    case 1:
        m_literalTable = &fixedTables().literals;
        m_distanceTable = &fixedTables().distances;
        m_state = State::Codes;
        return true;
    case 2:
        if (!readTrees())
            return false;
        m_literalTable = &m_literals;
        m_distanceTable = &m_distances;
        m_state = State::Codes;
        return true;
    default:
        return fail(Failure::Damaged);
    }
}

bool Inflate64::readTrees()
{
    if (m_count < 14 && !refill())
        return false;
    const unsigned literals = 257 + (unsigned(m_bits) & 0x1F);
    const unsigned distances = 1 + (unsigned(m_bits >> 5) & 0x1F);
    const unsigned codeLengths = 4 + (unsigned(m_bits >> 10) & 0xF);
    m_bits >>= 14;
    m_count -= 14;
    if (literals > 286)
        return fail(Failure::Damaged);

    uint8_t lengths[kLiteralCodes + kDistanceCodes] = {};
    for (unsigned i = 0; i < codeLengths; ++i) {
        if (m_count < 3 && !refill())
            return false;
        lengths[kCodeLengthOrder[i]] = uint8_t(m_bits & 7);
        m_bits >>= 3;
        m_count -= 3;
    }
    Table codeLengthTable;
    if (!buildTable(lengths, kCodeLengthCodes, kCodeLengthRootBits, codeLengthEntry, codeLengthTable))
        return fail(Failure::Damaged);

    const unsigned total = literals + distances;
    std::fill(lengths, lengths + kCodeLengthCodes, 0);
    for (unsigned i = 0; i < total;) {
        // A code of at most 7 bits and at most 7 extra bits.
        if (m_count < 14 && !refill())
            return false;
        const uint32_t e = lookUp(codeLengthTable.entries.data(), codeLengthTable.rootBits, m_bits, m_count);
        if (entryKind(e) != kLiteral)
            return fail(Failure::Damaged);
        const unsigned symbol = entryValue(e);
        if (symbol < 16) {
            lengths[i++] = uint8_t(symbol);
            continue;
        }
        unsigned repeat;
        uint8_t value = 0;
        if (symbol == 16) {
            if (i == 0)
                return fail(Failure::Damaged);
            value = lengths[i - 1];
            repeat = 3 + lowBits(m_bits, 2);
            m_bits >>= 2;
            m_count -= 2;
        } else if (symbol == 17) {
            repeat = 3 + lowBits(m_bits, 3);
            m_bits >>= 3;
            m_count -= 3;
        } else {
            repeat = 11 + lowBits(m_bits, 7);
            m_bits >>= 7;
            m_count -= 7;
        }
        if (repeat > total - i)
            return fail(Failure::Damaged);
        std::fill(lengths + i, lengths + i + repeat, value);
        i += repeat;
    }
    // A block without an end cannot be decoded.
    if (lengths[kEndOfBlock] == 0)
        return fail(Failure::Damaged);
    if (!buildTable(lengths, literals, kLiteralRootBits, literalEntry, m_literals)
        || !buildTable(lengths + literals, distances, kDistanceRootBits, distanceEntry, m_distances))
        return fail(Failure::Damaged);
    return true;
}

bool Inflate64::copyStored()
{
    unsigned char* const window = m_window.get();
    // The length came from beyond the end.
    if (m_count < 8 * m_padding)
        return fail(Failure::Damaged);
    // First what the bit buffer already holds, byte by byte, up to the zeros
    // put after the end of the source.
    while (m_storedLeft > 0 && m_count >= 8 && m_out < kCapacity) {
        if (m_count == 8 * m_padding)
            return fail(Failure::Damaged);
        window[m_out++] = uint8_t(m_bits);
        m_bits >>= 8;
        m_count -= 8;
        --m_storedLeft;
    }
    if (m_count == 0) {
        // The rest straight from the input; no bit of the buffer stays behind it.
        m_bits = 0;
        while (m_storedLeft > 0 && m_out < kCapacity) {
            if (m_inPos == m_inEnd) {
                if (m_sourceEnd)
                    return fail(Failure::Damaged);
                const int64_t n = m_source->read(m_input.get(), kInputSize);
                if (n < 0)
                    return fail(Failure::Source);
                if (n == 0)
                    return fail(Failure::Damaged);
                m_inPos = 0;
                m_inEnd = size_t(n);
            }
            const size_t n = std::min({size_t(m_storedLeft), m_inEnd - m_inPos, kCapacity - m_out});
            std::memcpy(window + m_out, m_input.get() + m_inPos, n);
            m_out += n;
            m_inPos += n;
            m_storedLeft -= uint32_t(n);
        }
    }
    if (m_storedLeft == 0)
        m_state = State::Header;
    return true;
}

bool Inflate64::decodeCodes()
{
    unsigned char* const window = m_window.get();
    const uint32_t* const literals = m_literalTable->entries.data();
    const unsigned literalBits = m_literalTable->rootBits;
    const uint32_t* const distances = m_distanceTable->entries.data();
    const unsigned distanceBits = m_distanceTable->rootBits;

    // A match that the end of the window cut short goes on first.
    if (m_copyLength > 0) {
        const size_t n = std::min(size_t(m_copyLength), kCapacity - m_out);
        unsigned char* to = window + m_out;
        const unsigned char* from = to - m_copyDistance;
        for (size_t i = 0; i < n; ++i)
            to[i] = from[i];
        m_out += n;
        m_copyLength -= uint32_t(n);
        if (m_copyLength > 0)
            return true;
    }

    // Kept in locals while decoding, so that writes to the window cannot be
    // taken for changes to them.
    size_t out = m_out;
    uint64_t bits = m_bits;
    unsigned count = m_count;
    const unsigned char* const input = m_input.get();
    size_t inPos = m_inPos;
    size_t inEnd = m_inEnd;
    // Bits at the top of the buffer that are zeros put after the end of the
    // source: a code that takes any of them stops the stream before it gives
    // anything, wherever the input was cut.
    unsigned padding = 8 * m_padding;
    auto store = [&] {
        m_out = out;
        m_bits = bits;
        m_count = count;
        m_inPos = inPos;
    };
    // At least 56 bits afterwards.
    auto fill = [&]() -> bool {
        if (inEnd - inPos >= 8) {
            bits |= load64(input + inPos) << count;
            inPos += (63 - count) >> 3;
            count |= 56;
            return true;
        }
        store();
        const bool ok = refill();
        bits = m_bits;
        count = m_count;
        inPos = m_inPos;
        inEnd = m_inEnd;
        padding = 8 * m_padding;
        return ok;
    };

    while (out < kCapacity) {
        // A length code and its extra bits: at most 15 + 16.
        if (count < 31 && !fill())
            return false;
        uint32_t e = lookUp(literals, literalBits, bits, count);
        const Kind kind = entryKind(e);
        if (count < padding) {
            store();
            return fail(Failure::Damaged);
        }
        if (kind == kLiteral) {
            window[out++] = uint8_t(entryValue(e));
            continue;
        }
        if (kind == kEnd) {
            store();
            m_state = State::Header;
            return true;
        }
        if (kind != kBase) {
            store();
            return fail(Failure::Damaged);
        }
        const uint32_t length = entryValue(e) + lowBits(bits, entryExtra(e));
        bits >>= entryExtra(e);
        count -= entryExtra(e);
        // A distance code and its extra bits: at most 15 + 14.
        if (count < 29 && !fill())
            return false;
        e = lookUp(distances, distanceBits, bits, count);
        if (entryKind(e) != kBase) {
            store();
            return fail(Failure::Damaged);
        }
        const uint32_t distance = entryValue(e) + lowBits(bits, entryExtra(e));
        bits >>= entryExtra(e);
        count -= entryExtra(e);
        // Never before the start of the data, nor from beyond its end.
        if (distance > out || count < padding) {
            store();
            return fail(Failure::Damaged);
        }

        const size_t n = std::min(size_t(length), kCapacity - out);
        unsigned char* to = window + out;
        const unsigned char* from = to - distance;
        if (distance >= 8) {
            for (size_t i = 0; i < n; i += 8)
                std::memcpy(to + i, from + i, 8);
        } else if (distance == 1) {
            std::memset(to, *from, n);
        } else {
            for (size_t i = 0; i < n; ++i)
                to[i] = from[i];
        }
        out += n;
        if (n < length) {
            m_copyLength = uint32_t(length - n);
            m_copyDistance = distance;
        }
    }
    store();
    return true;
}

} // namespace brmuz
