// Feeds any bytes to the unzip library's Deflate64 decoder as one raw stream:
// the first three bytes choose how the input comes in, how the output is
// asked for and where the source fails; the rest is the stream. Besides the
// sanitizers' checks: read in pieces of any size, a stream decodes to the same
// bytes and ends the same way as read whole; no call gives more than asked;
// after the end or a failure every call says the same again; a source that
// fails is told from damaged data, and what came before it is what the whole
// stream gives. One decoder serves every stream, so nothing of one may reach
// the next.
#include "fuzzinput.h"

#include "inflate64.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// A few bytes can stand for gigabytes: decoding stops beyond this.
constexpr size_t kOutputLimit = 1 << 20;

using Failure = brmuz::Inflate64::Failure;

uint32_t next(uint32_t& seed)
{
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
}

struct Source final : brmuz::Inflate64::Source
{
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    size_t piece = 0;        // at most this much per call (0: as much as asked)
    size_t failAt = SIZE_MAX; // fails once this much has been given
    uint32_t seed = 1;
    bool ended = false;

    int64_t read(unsigned char* buffer, size_t n) override
    {
        FUZZ_EXPECT(!ended, QStringLiteral("read again after the end"));
        FUZZ_EXPECT(n > 0, QString());
        if (pos >= failAt)
            return -1;
        size_t take = std::min({n, size - pos, failAt - pos});
        if (piece)
            take = std::min<size_t>(take, 1 + next(seed) % piece);
        std::memcpy(buffer, data + pos, take);
        pos += take;
        ended = take == 0;
        return int64_t(take);
    }
};

struct Outcome
{
    std::string data;
    Failure failure = Failure::None;
    bool cut = false; // stopped at kOutputLimit
};

brmuz::Inflate64& decoder()
{
    static brmuz::Inflate64 d;
    return d;
}

Outcome decode(const uint8_t* data, size_t size, size_t inPiece, size_t outPiece, size_t failAt, uint32_t seed)
{
    brmuz::Inflate64& d = decoder();
    d.reset();
    Source source;
    source.data = data;
    source.size = size;
    source.piece = inPiece;
    source.failAt = failAt;
    source.seed = seed;
    Outcome outcome;
    static char buffer[255 * 300 + 1];
    for (;;) {
        const size_t want = outPiece ? 1 + next(seed) % outPiece : sizeof buffer;
        const int64_t n = d.read(buffer, want, source);
        FUZZ_EXPECT(n <= int64_t(want), QString::number(n));
        if (n < 0) {
            outcome.failure = d.failure();
            FUZZ_EXPECT(outcome.failure != Failure::None, QString());
            FUZZ_EXPECT(d.read(buffer, want, source) == -1 && d.failure() == outcome.failure, QString());
            return outcome;
        }
        if (n == 0) {
            FUZZ_EXPECT(d.failure() == Failure::None, QString());
            FUZZ_EXPECT(d.read(buffer, want, source) == 0, QString());
            return outcome;
        }
        outcome.data.append(buffer, size_t(n));
        if (outcome.data.size() >= kOutputLimit) {
            outcome.data.resize(kOutputLimit);
            outcome.cut = true;
            return outcome;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const size_t inPiece = data[0] & 0x3F;
    const size_t outPiece = size_t(data[1]) * 300;
    const size_t stream = size - 3;
    const size_t failAt = stream ? data[2] * stream / 256 : 0;
    data += 3;

    const Outcome whole = decode(data, stream, 0, 0, SIZE_MAX, 1);
    // The stream's own failure is never the source's.
    FUZZ_EXPECT(whole.failure != Failure::Source, QString());

    const Outcome pieces = decode(data, stream, inPiece, outPiece, SIZE_MAX, size);
    FUZZ_EXPECT(pieces.data == whole.data, QString::number(whole.data.size()) + u' ' + QString::number(pieces.data.size()));
    FUZZ_EXPECT(pieces.failure == whole.failure && pieces.cut == whole.cut, QString());

    // A source that fails part way: what came before is the stream's own.
    const Outcome failing = decode(data, stream, inPiece, outPiece, failAt, size + 1);
    FUZZ_EXPECT(whole.data.compare(0, failing.data.size(), failing.data) == 0, QString());
    if (failing.failure == Failure::None)
        FUZZ_EXPECT(failing.data == whole.data && failing.cut == whole.cut, QString());
    return 0;
}
