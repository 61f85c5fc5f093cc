#!/usr/bin/env python3
"""Writes hand-made Deflate64 archives (zip method 9) into OUTDIR: what 7-Zip
never writes (matches longer than 258 bytes with length code 285, empty
streams, every kind of block in one stream) and damaged streams, one fault
per archive. The streams are encoded here from the format: deflate's stored
and fixed-code blocks, with a 64 KiB window, length code 285 = 3 + 16 extra
bits, and distance codes 30 and 31 (14 extra bits).

    make-deflate64.py OUTDIR

OUTDIR/deflate64-handmade.zip holds the good entries, and OUTDIR/expected/
the data they decode to; deflate64-handmade-small.zip those of them whose
streams are small; OUTDIR/deflate64-FAULT.zip each hold one damaged
entry "damaged.bin" between two good ones ("before.txt", "after.txt").
"""
import os
import random
import struct
import sys
import zlib

LENGTH_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115,
               131, 163, 195, 227]
LENGTH_EXTRA = [0] * 8 + [1] * 4 + [2] * 4 + [3] * 4 + [4] * 4 + [5] * 4
DIST_BASE = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537,
             2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153]
DIST_EXTRA = [0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12,
              13, 13, 14, 14]


class Bits:
    """Bits in deflate's order: first bit lowest in each byte."""

    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, count):
        self.acc |= value << self.n
        self.n += count
        while self.n >= 8:
            self.out.append(self.acc & 0xFF)
            self.acc >>= 8
            self.n -= 8

    def code(self, code, length):
        # Huffman codes go first bit highest.
        self.put(int(format(code, '0%db' % length)[::-1], 2), length)

    def align(self):
        if self.n:
            self.put(0, 8 - self.n)

    def data(self):
        self.align()
        return bytes(self.out)


def fixed_literal(bits, symbol):
    if symbol < 144:
        bits.code(0x30 + symbol, 8)
    elif symbol < 256:
        bits.code(0x190 + symbol - 144, 9)
    elif symbol < 280:
        bits.code(symbol - 256, 7)
    else:
        bits.code(0xC0 + symbol - 280, 8)


def fixed_match(bits, length, distance):
    if length > 258:
        fixed_literal(bits, 285)
        bits.put(length - 3, 16)
    else:
        i = max(k for k in range(28) if LENGTH_BASE[k] <= length)
        fixed_literal(bits, 257 + i)
        bits.put(length - LENGTH_BASE[i], LENGTH_EXTRA[i])
    d = max(k for k in range(32) if DIST_BASE[k] <= distance)
    bits.code(d, 5)
    bits.put(distance - DIST_BASE[d], DIST_EXTRA[d])


def encode(blocks, checked=True):
    """blocks: ('stored', bytes) or ('fixed', [bytes or (length, distance)]);
    the last one is final. Returns the stream and the data it decodes to."""
    bits = Bits()
    out = bytearray()
    for i, (kind, body) in enumerate(blocks):
        final = 1 if i == len(blocks) - 1 else 0
        if kind == 'stored':
            bits.put(final, 1)
            bits.put(0, 2)
            bits.align()
            bits.put(len(body), 16)
            bits.put(len(body) ^ 0xFFFF, 16)
            bits.out += body
            out += body
            continue
        bits.put(final, 1)
        bits.put(1, 2)
        for op in body:
            if isinstance(op, bytes):
                for b in op:
                    fixed_literal(bits, b)
                out += op
            else:
                length, distance = op
                assert not checked or 3 <= length <= 65538 and 1 <= distance <= min(len(out), 65536)
                fixed_match(bits, length, distance)
                if distance >= length:
                    out += out[len(out) - distance:len(out) - distance + length]
                else:
                    pattern = bytes(out[len(out) - distance:])
                    out += (pattern * (length // distance + 1))[:length]
        fixed_literal(bits, 256)
    return bits.data(), bytes(out)


def archive(path, entries):
    """entries: (name, stream, size, crc, method). A zip of them as 7-Zip and
    the Windows shell write Deflate64 entries (version needed 2.1); the
    Deflate64 entries take each level of the general flags in turn (normal,
    maximum, fast, super fast), as listings show them."""
    body = bytearray()
    central = bytearray()
    for i, (name, stream, size, crc, method) in enumerate(entries):
        n = name.encode()
        version = 21 if method == 9 else 20
        flags = (i % 4) << 1 if method == 9 else 0
        central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 0x0314, version, flags, method, 0x6000, 0x5264,
                               crc, len(stream), size, len(n), 0, 0, 0, 0, 0o100644 << 16, len(body)) + n
        body += struct.pack('<IHHHHHIIIHH', 0x04034B50, version, flags, method, 0x6000, 0x5264, crc, len(stream),
                            size, len(n), 0) + n + stream
    end = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, len(entries), len(entries), len(central), len(body), 0)
    with open(path, 'wb') as f:
        f.write(bytes(body) + bytes(central) + end)


def entry(name, stream, data):
    return name, stream, len(data), zlib.crc32(data), 9


def main():
    out = sys.argv[1]
    expected = os.path.join(out, 'expected')
    os.makedirs(expected, exist_ok=True)
    rng = random.Random(64)
    noise = bytes(rng.getrandbits(8) for _ in range(65536))
    text = b''.join(b'ligne %d du texte\n' % i for i in range(4000))

    good = {
        # The longest match (65,538 bytes) and others above 258, short and far.
        'long-matches.bin': [('fixed', [b'ab', (65538, 2), b'c', (259, 1), (65538, 65536), (40000, 3),
                                         b'fin\n'])],
        # A full window of noise, then matches at the farthest distances
        # (65,536, and the first of codes 31 and 30) and of the longest length.
        'far-matches.bin': [('stored', noise[:65535]), ('stored', noise[65535:]),
                            ('fixed', [(65538, 65536), (300, 49153), (258, 32769), (65538, 32768),
                                       (1000, 65535)])],
        # Every kind of block after another, empty ones included.
        'mixed-blocks.bin': [('stored', text[:30000]), ('fixed', [b'x', (5000, 30001)]), ('stored', b''),
                             ('fixed', []), ('stored', text[30000:]), ('fixed', [(65538, 65536), b'\n'])],
        # Far matches of a few bytes of input.
        'far-fixed.bin': [('fixed', [b'abc', (40000, 3), b'd', (300, 40001), (30000, 1), (65538, 65536), b'e'])],
        # Empty data, as a fixed block and as a stored block.
        'empty-fixed.bin': [('fixed', [])],
        'empty-stored.bin': [('stored', b'')],
    }
    entries = []
    for name, blocks in good.items():
        stream, data = encode(blocks)
        with open(os.path.join(expected, name), 'wb') as f:
            f.write(data)
        entries.append(entry(name, stream, data))
    archive(os.path.join(out, 'deflate64-handmade.zip'), entries)
    # The entries of a few bytes, for inputs that must be small (fuzzing seeds).
    archive(os.path.join(out, 'deflate64-handmade-small.zip'), [e for e in entries if len(e[1]) < 1000])

    def damaged(fault, stream, data):
        before = ('before.txt', b'avant\n', 6, zlib.crc32(b'avant\n'), 0)
        after = ('after.txt', b'apres\n', 6, zlib.crc32(b'apres\n'), 0)
        archive(os.path.join(out, 'deflate64-%s.zip' % fault), [before, entry('damaged.bin', stream, data), after])

    whole, data = encode([('stored', text[:20000]), ('fixed', [b'y', (30000, 20001), b'z'])])
    # The stream stops before its final block.
    damaged('truncated', whole[:20010], data)
    # A match reaching before the start of the data.
    stream, _ = encode([('fixed', [b'abc', (10, 4)])], checked=False)
    damaged('too-far-back', stream, b'abc' * 4 + b'a')
    # Length code 286, which the fixed code has but means nothing.
    bits = Bits()
    bits.put(1, 1)
    bits.put(1, 2)
    fixed_literal(bits, ord('a'))
    fixed_literal(bits, 286)
    bits.code(0, 5)
    fixed_literal(bits, 256)
    damaged('length-code-286', bits.data(), b'a' * 4)
    # A stored block whose length and its complement disagree.
    stream = bytearray(encode([('stored', text[:100])])[0])
    stream[3] ^= 0x01
    damaged('stored-complement', bytes(stream), text[:100])
    # Block type 3, which does not exist.
    damaged('block-type-3', bytes([0x07]) + whole[1:], data)
    # A dynamic block whose code lengths' code is over-subscribed (four codes
    # of one bit).
    bits = Bits()
    bits.put(1, 1)
    bits.put(2, 2)
    bits.put(0, 5)
    bits.put(0, 5)
    bits.put(0, 4)
    for length in (1, 1, 1, 1):
        bits.put(length, 3)
    damaged('over-subscribed', bits.data() + b'\0' * 16, b'x' * 10)
    # More data than the entry declares.
    stream, data = encode([('fixed', [b'q', (5000, 1)])])
    name, stream, _, _, method = entry('damaged.bin', stream, data)
    archive(os.path.join(out, 'deflate64-longer-than-declared.zip'),
            [('before.txt', b'avant\n', 6, zlib.crc32(b'avant\n'), 0),
             (name, stream, 4000, zlib.crc32(data[:4000]), method),
             ('after.txt', b'apres\n', 6, zlib.crc32(b'apres\n'), 0)])


if __name__ == '__main__':
    main()
