#!/usr/bin/env python3
"""Builds the zip benchmark's trees under a folder:
  mixed/  about 200 MB in 2,000 files: text, tables, incompressible data,
          a few files above the in-memory limit of the zip library;
  small/  20,000 small text files in 200 folders.
The content is the same for the same seed, so runs can be compared."""

import os
import random
import sys

WORDS = ("the of and to in is for on that with as by at from this be are or an it was "
         "backup archive folder file data value result error index count buffer stream "
         "compress deflate entry header record table column level option folder name "
         "print service comment password temporary rename update freshen move delete").split()


def text_bytes(rng, size):
    parts = []
    total = 0
    while total < size:
        line = " ".join(rng.choices(WORDS, k=rng.randint(4, 14)))
        if rng.random() < 0.3:
            line = "%08d %s = %d;" % (rng.randint(0, 99999999), line, rng.randint(0, 1 << 20))
        parts.append(line)
        total += len(line) + 1
    return ("\n".join(parts) + "\n").encode()[:size]


def table_bytes(rng, size):
    rows = []
    total = 0
    while total < size:
        row = bytes(rng.getrandbits(8) & 0x3F for _ in range(12)) + (total // 16).to_bytes(4, "little")
        rows.append(row * 2)
        total += 32
    return b"".join(rows)[:size]


def random_bytes(rng, size):
    return rng.getrandbits(size * 8).to_bytes(size, "little") if size else b""


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def log_size(rng, low, high):
    import math
    return int(math.exp(rng.uniform(math.log(low), math.log(high))))


def mixed(root, rng):
    n = 0
    # Big files: streamed by the library, not held in memory.
    big = [("text", 24 << 20), ("random", 16 << 20), ("text", 12 << 20), ("table", 10 << 20)]
    for kind, size in big:
        gen = {"text": text_bytes, "random": random_bytes, "table": table_bytes}[kind]
        write(os.path.join(root, "big", "%s%d.bin" % (kind, n)), gen(rng, size))
        n += 1
    kinds = [("text", 1250, 1 << 10, 200 << 10), ("table", 380, 4 << 10, 400 << 10),
             ("random", 366, 4 << 10, 700 << 10)]
    for kind, count, low, high in kinds:
        gen = {"text": text_bytes, "random": random_bytes, "table": table_bytes}[kind]
        for i in range(count):
            folder = os.path.join(root, "d%02d" % (n % 40), "s%d" % (n % 3))
            ext = {"text": ".txt", "random": ".jpg", "table": ".db"}[kind]
            write(os.path.join(folder, "%s%04d%s" % (kind, i, ext)), gen(rng, log_size(rng, low, high)))
            n += 1
    return n


def small(root, rng):
    for i in range(20000):
        folder = os.path.join(root, "f%03d" % (i % 200))
        write(os.path.join(folder, "n%05d.txt" % i), text_bytes(rng, rng.randint(100, 8000)))


def main():
    top = sys.argv[1]
    rng = random.Random(320)
    count = mixed(os.path.join(top, "mixed"), rng)
    small(os.path.join(top, "small"), rng)
    print("corpus: %d files in mixed, 20000 in small" % count)


if __name__ == "__main__":
    main()
