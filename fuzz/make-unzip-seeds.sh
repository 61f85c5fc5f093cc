#!/bin/sh
# Writes the unzip seed corpus (fuzz/corpus/unzip/seed-*.zip): small archives
# made by Info-ZIP zip, 7z and Python's zipfile, and hostile ones made by hand;
# Deflate64 streams made by hand by tests/unzip/make-deflate64.py, good and
# damaged.
# The seeds are kept in the repository; run this again only to change them.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out="$here/corpus/unzip"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
rm -f "$out"/seed-*.zip

cd "$tmp"
mkdir -p src/dossier/sous src/vide
printf 'ligne 1\nligne 2\r\nligne 3\n' > src/texte.txt
printf 'Été à Noël\n' > src/dossier/accentué.txt
head -c 600 /dev/zero | tr '\0' 'a' > src/dossier/sous/répété.txt
printf '\000\001\002\003\377binaire' > src/binaire.bin
: > src/vide.txt
ln -s texte.txt src/lien
ln -s ../../outside src/dossier/lien-dehors
touch -d '2001-02-03 04:05:06' src/texte.txt
# Text that comes back 40 KB later: Deflate64's farther distances.
python3 -c 'import random, sys; r = random.Random(7); t = " ".join("mot%d" % r.randrange(300) for _ in range(6000)).encode(); sys.stdout.buffer.write(t + b"\n" + t)' > src/lointain.txt

(cd src && zip -q -X "$out/seed-zip-deflate.zip" texte.txt dossier/accentué.txt binaire.bin)
(cd src && zip -q -X -0 "$out/seed-zip-stored.zip" texte.txt vide.txt)
(cd src && zip -q -r -X "$out/seed-zip-folders.zip" dossier vide)
(cd src && zip -q -X -P motdepasse "$out/seed-zip-zipcrypto.zip" texte.txt dossier/sous/répété.txt)
(cd src && zip -q -X -y "$out/seed-zip-symlinks.zip" lien texte.txt dossier/lien-dehors)
(cd src && zip -q -X -fz "$out/seed-zip-zip64.zip" texte.txt)
(cd src && zip -q -X -l "$out/seed-zip-text-crlf.zip" texte.txt)
(cd src && printf 'commentaire de l archive\n' | zip -q -X -z "$out/seed-zip-comment.zip" binaire.bin)
(cd src && printf 'flux' | zip -q -X - - > "$out/seed-zip-stdin-descriptor.zip")

(cd src && 7z a -bd -tzip -mx=9 "$out/seed-7z-deflate.zip" texte.txt dossier/sous/répété.txt >/dev/null)
(cd src && 7z a -bd -tzip -mm=Deflate64 "$out/seed-7z-deflate64.zip" dossier/sous/répété.txt >/dev/null)
(cd src && 7z a -bd -tzip -mm=Deflate64 -mx=9 "$out/seed-7z-deflate64-mx9.zip" texte.txt lointain.txt vide.txt >/dev/null)
(cd src && 7z a -bd -tzip -mm=Deflate64 -pmotdepasse -mem=AES256 "$out/seed-7z-deflate64-aes256.zip" lointain.txt >/dev/null)
python3 "$here/../tests/unzip/make-deflate64.py" "$tmp/d64"
for f in "$tmp"/d64/deflate64-*.zip; do
    name=$(basename "$f" .zip)
    # The archive of good streams is larger than the fuzzer's inputs.
    [ "$name" = deflate64-handmade ] || cp "$f" "$out/seed-$name.zip"
done
(cd src && 7z a -bd -tzip -mm=BZip2 "$out/seed-7z-bzip2.zip" texte.txt >/dev/null)
(cd src && 7z a -bd -tzip -mm=LZMA "$out/seed-7z-lzma.zip" texte.txt >/dev/null)
(cd src && 7z a -bd -tzip -pmotdepasse -mem=AES256 "$out/seed-7z-aes256.zip" texte.txt binaire.bin >/dev/null)
(cd src && 7z a -bd -tzip -pmotdepasse -mem=ZipCrypto "$out/seed-7z-zipcrypto.zip" dossier/accentué.txt >/dev/null)

python3 - "$out" <<'PY'
import io, struct, sys, zipfile, zlib
out = sys.argv[1]

def save(name, data):
    with open(f"{out}/seed-{name}.zip", "wb") as f:
        f.write(data)

def build(entries, comment=b""):
    b = io.BytesIO()
    with zipfile.ZipFile(b, "w") as z:
        for name, data, method in entries:
            info = zipfile.ZipInfo(name, (1999, 12, 31, 23, 59, 58))
            info.compress_type = method
            info.external_attr = (0o100644 << 16)
            z.writestr(info, data)
        z.comment = comment
    return b.getvalue()

save("py-stored-deflated", build([("a.txt", b"bonjour\n", zipfile.ZIP_STORED),
                                 ("b/c.txt", b"x" * 300, zipfile.ZIP_DEFLATED),
                                 ("b/", b"", zipfile.ZIP_STORED)]))
save("py-bzip2-lzma", build([("bz.txt", b"bz" * 40, zipfile.ZIP_BZIP2),
                            ("lz.txt", b"lz" * 40, zipfile.ZIP_LZMA)]))
save("py-comment", build([("n.txt", b"n", zipfile.ZIP_STORED)], comment=b"un commentaire"))
save("py-empty", build([]))

# A data descriptor: written to a stream that cannot seek.
class Stream(io.RawIOBase):
    def __init__(self): self.b = bytearray()
    def writable(self): return True
    def write(self, d): self.b += d; return len(d)
s = Stream()
with zipfile.ZipFile(s, "w", zipfile.ZIP_DEFLATED) as z:
    with z.open("flux.txt", "w") as f:
        f.write(b"donnees en flux\n" * 5)
save("py-data-descriptor", bytes(s.b))

# Data before the archive, as a self-extractor has.
save("py-prefixed", b"#!/bin/sh\nexit 0\n" + build([("p.txt", b"p", zipfile.ZIP_STORED)]))

# Hand-made records for the hostile seeds.
def local(name, data, method=0, csize=None, usize=None, crc=None, flags=0):
    c = zlib.compress(data)[2:-4] if method == 8 else data
    crc = zlib.crc32(data) if crc is None else crc
    csize = len(c) if csize is None else csize
    usize = len(data) if usize is None else usize
    return struct.pack("<IHHHHHIIIHH", 0x04034b50, 20, flags, method, 0, 0x21, crc, csize, usize,
                       len(name), 0) + name + c, (crc, csize, usize, len(c))

def central(name, offset, method, crc, csize, usize, attr=0o100644 << 16, made=0x0314, flags=0, extra=b""):
    return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, made, 20, flags, method, 0, 0x21, crc, csize,
                       usize, len(name), len(extra), 0, 0, 0, attr, offset) + name + extra

def archive(items, comment=b""):
    body, cd = b"", b""
    for name, data, opts in items:
        l, (crc, csize, usize, _) = local(name, data, **opts.get("local", {}))
        cd += central(opts.get("cname", name), len(body), opts.get("local", {}).get("method", 0),
                      opts.get("ccrc", crc), opts.get("ccsize", csize), opts.get("cusize", usize),
                      attr=opts.get("attr", 0o100644 << 16))
        body += l
    end = struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, len(items), len(items), len(cd), len(body), len(comment))
    return body + cd + end + comment

save("hostile-dot-dot", archive([(b"../dehors.txt", b"x", {}), (b"a/../../b.txt", b"y", {})]))
save("hostile-absolute", archive([(b"/tmp/absolu.txt", b"x", {}), (b"\\windows\\c.txt", b"y", {})]))
save("hostile-symlink-out", archive([(b"lien", b"../../../etc", {"attr": 0o120777 << 16}),
                                     (b"lien/passwd", b"z", {})]))
save("hostile-duplicates", archive([(b"meme.txt", b"un", {}), (b"meme.txt", b"deux", {}),
                                    (b"MEME.TXT", b"trois", {})]))
save("hostile-local-disagrees", archive([(b"vrai.txt", b"contenu", {"cname": b"autre.txt", "ccrc": 1})]))
save("hostile-size-lie", archive([(b"bombe.txt", b"a" * 2000, {"local": {"method": 8}, "cusize": 4000000000})]))
save("hostile-size-short", archive([(b"court.txt", b"a" * 2000, {"local": {"method": 8}, "cusize": 10})]))
save("hostile-cp437-name", archive([(b"caf\x82 \x81ber.txt", b"x", {})]))
good = archive([(b"t.txt", b"tronque" * 20, {"local": {"method": 8}})])
save("hostile-truncated", good[: len(good) - 30])

# Overlapping entries: two central records share one local header.
l, (crc, csize, usize, _) = local(b"o.txt", b"b" * 1000, method=8)
cd = central(b"o.txt", 0, 8, crc, csize, usize) + central(b"o2.txt", 0, 8, crc, csize, usize)
save("hostile-overlap", l + cd + struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, 2, 2, len(cd), len(l), 0))

# A Zip64 end record pointing past the file.
e = good[-22:]
loc = struct.pack("<IIQI", 0x07064b50, 0, 0xFFFFFFFFFFFF, 1)
save("hostile-zip64-locator", good[:-22] + loc + e)
PY
ls "$out" | wc -l

# The Deflate64 decoder's own seeds (fuzz/corpus/inflate64): the streams of
# the Deflate64 seeds without encryption, after the fuzzer's three bytes of
# choices (input in pieces of up to 7 bytes, output in pieces of up to 300,
# a source that fails half way).
raw="$here/corpus/inflate64"
mkdir -p "$raw"
rm -f "$raw"/seed-*.bin
python3 - "$out" "$raw" <<'PY'
import glob, os, struct, sys, zipfile
out, raw = sys.argv[1], sys.argv[2]
for path in sorted(glob.glob(f"{out}/seed-*deflate64*.zip")):
    with open(path, "rb") as f:
        data = f.read()
    try:
        infos = zipfile.ZipFile(path).infolist()
    except zipfile.BadZipFile:
        continue
    for i, info in enumerate(infos):
        if info.compress_type != 9 or info.flag_bits & 1:
            continue
        at = info.header_offset
        n, e = struct.unpack("<HH", data[at + 26:at + 30])
        stream = data[at + 30 + n + e:at + 30 + n + e + info.compress_size]
        name = os.path.basename(path)[5:-4]
        with open(f"{raw}/seed-{name}-{i}.bin", "wb") as f:
            f.write(bytes([7, 1, 128]) + stream)
PY
ls "$raw" | wc -l
