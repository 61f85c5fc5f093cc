#!/usr/bin/env python3
"""A whole home folder, and a copy of a real tree of the system, saved with
`korvane --console` and restored with the unzip job (`tarnelunzip -o`),
against Info-ZIP's `zip -r -q -6` on the same tree.

The home-like tree, at scale 1: 60,000 folders at most 12 levels deep,
400,000 files of mixed sizes (mostly small texts and configuration files,
some documents and tables, a few photos and PDFs), about 30 % of the bytes
incompressible data (the photos and PDFs, 4 % of the files; FILE_KINDS sets
the mix, and the tree's line gives the share it made), some 3.2 GB;
dot folders and files as a real home has them (8 %); made once, from a
fixed seed, under the work folder.
The system tree: a copy of /usr/share/doc, /usr/include and the Python
library (whatever of them this machine has).

For each tree and each scale it prints: the wall time of the backup and of
zip (whole processes, Tarnel's start included) and their ratio (target: 0.5
at most, with the library's default workers), the peak resident memory of
Tarnel and of Korvane (targets 512 MiB and 256 MiB), the restore's time, and
the time per file; over the scales, the time per file against the smallest
scale's (target: within 1.3 of it). The restore is checked byte for byte,
with the modification times, against the source. Runs take the hidden files
too (the setting [Run] IncludeHidden=1 of a settings store of the bench's
own), so both archives hold the same tree.

    bench/home-bench.py [--scales 0.0625,0.25,1] [--trees home,system] [--work DIR] [--restore-up-to SCALE]

A scale multiplies the home tree's 60,000 folders and 400,000 files; the
default runs 1/16, 1/4 and 1, a range of 16 times ending at the full tree
(--scales 1,4,16 needs some 3.2 GB at 1, and about 2.5 times the tree's
size free for the tree, its archive and the restore: some 130 GB and 15
million inodes at 16; with --restore-up-to 1 the larger scales are timed
and not restored, 1.5 times the tree). The system tree is taken at scale 1
only. Runs on a session bus of its own (dbus-run-session).
"""
import argparse
import filecmp
import os
import random
import shutil
import subprocess
import sys
import threading
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("KORVANE_BUILD_DIR", os.path.join(TOP, "build"))
BIN = os.path.join(BUILD, "bin")

# Names a home has: folders of a desktop, of programs' settings, of projects.
FOLDER_WORDS = ["Documents", "Photos", "Musique", "Projets", "src", "notes", "factures", "2023", "2024",
                "vacances", "clients", "archives", "modèles", "lib", "test", "données", "été", "brouillons"]
FILE_KINDS = [  # (share of files, extension, size range, incompressible)
    (0.60, ".txt", (0, 2048), False),
    (0.12, ".conf", (16, 1024), False),
    (0.13, ".odt", (2048, 40960), False),
    (0.07, ".json", (512, 16384), False),
    (0.04, ".csv", (4096, 65536), False),
    (0.025, ".jpg", (20000, 110000), True),
    (0.015, ".pdf", (8192, 100000), True),
]
HIDDEN_SHARE = 0.08  # folders and files whose names begin with "."


def text_block(rng, size):
    words = ["sauvegarde", "dossier", "fichier", "bonjour", "facture", "projet", "le", "la", "de", "et",
             "données", "rapport", "config", "value", "true", "false", "0", "1", "=", "\n"]
    out = []
    n = 0
    while n < size:
        w = rng.choice(words)
        out.append(w)
        n += len(w) + 1
    return (" ".join(out)).encode("utf-8")[:size]


def mix_key():
    return repr((FILE_KINDS, HIDDEN_SHARE, FOLDER_WORDS))


def make_home(root, scale, seed=20260101):
    """The home-like tree at scale; returns (folders, files, bytes, incompressible bytes)."""
    marker = os.path.join(root, ".complete-home")
    if os.path.exists(marker):
        # A tree made with another mix is made again.
        lines = open(marker).read().split("\n")
        counts = tuple(int(x) for x in lines[0].split())
        if len(counts) == 4 and lines[1:2] == [mix_key()]:
            return counts
    shutil.rmtree(root, ignore_errors=True)
    rng = random.Random(seed)
    n_folders = max(1, int(60000 * scale))
    n_files = max(1, int(400000 * scale))
    noise = os.urandom(1 << 20)
    texts = [text_block(rng, 1 << 16) for _ in range(8)]
    folders = [root]
    os.makedirs(root)
    # A tree of uneven depth, at most 12 levels as homes have: each new
    # folder under one already made, recent ones more often (a project's
    # tree), some hidden.
    depth = {root: 0}
    open_parents = [root]
    for i in range(1, n_folders):
        pool = open_parents
        parent = pool[rng.randrange(max(0, len(pool) - 300), len(pool))] if rng.random() < 0.7 \
            else pool[rng.randrange(len(pool))]
        name = rng.choice(FOLDER_WORDS) + "-%d" % i
        if rng.random() < HIDDEN_SHARE:
            name = "." + name
        path = os.path.join(parent, name)
        os.mkdir(path)
        folders.append(path)
        depth[path] = depth[parent] + 1
        if depth[path] < 12:
            open_parents.append(path)
    total = noisy = 0
    kinds = []
    for share, ext, span, rand in FILE_KINDS:
        kinds.append((share, ext, span, rand))
    weights = [k[0] for k in kinds]
    for i in range(n_files):
        share, ext, (lo, hi), rand = rng.choices(kinds, weights)[0]
        size = rng.randint(lo, hi)
        folder = folders[rng.randrange(len(folders))]
        name = "fichier-%d%s" % (i, ext)
        if rng.random() < HIDDEN_SHARE:
            name = "." + name
        if rand:
            off = rng.randrange(len(noise))
            data = (noise[off:] + noise[:off])[:size]
            noisy += size
        else:
            t = texts[i % len(texts)]
            data = (t * (size // len(t) + 1))[:size]
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        total += size
    # Times of a real home: spread over two years, to the second.
    now = int(time.time())
    for dirpath, dirnames, filenames in os.walk(root):
        for n in filenames:
            t = now - rng.randrange(2 * 365 * 86400)
            os.utime(os.path.join(dirpath, n), (t, t))
    with open(marker, "w") as f:
        f.write("%d %d %d %d\n%s" % (len(folders), n_files, total, noisy, mix_key()))
    return len(folders), n_files, total, noisy


def make_system(root):
    marker = os.path.join(root, ".complete-system")
    if not os.path.exists(marker):
        shutil.rmtree(root, ignore_errors=True)
        os.makedirs(root)
        py = "/usr/lib/python3.%d" % sys.version_info[1]
        for src in ["/usr/share/doc", "/usr/include", py]:
            if os.path.isdir(src):
                # Links kept as links; what cannot be read is skipped.
                subprocess.run(["cp", "-a", src, os.path.join(root, os.path.basename(src))],
                               stderr=subprocess.DEVNULL)
        open(marker, "w").close()
    folders = files = size = 0
    for dirpath, dirnames, filenames in os.walk(root):
        folders += 1
        for n in filenames:
            p = os.path.join(dirpath, n)
            if os.path.isfile(p) and not os.path.islink(p):
                files += 1
                size += os.path.getsize(p)
    return folders, files, size


def ours(pid):
    """Whether the process runs a program of this build (other builds may
    run their own on the same machine)."""
    try:
        return os.path.realpath("/proc/%s/exe" % pid).startswith(os.path.realpath(BIN) + "/")
    except OSError:
        return False


def our_engines():
    return [p for p in os.listdir("/proc") if p.isdigit() and ours(p)
            and os.path.basename(os.path.realpath("/proc/%s/exe" % p)) == "tarnel"]


class PeakWatch:
    """The peak resident memory (VmHWM) of every process of a name, polled."""

    def __init__(self, names):
        self.names = names
        self.peak = {n: 0 for n in names}
        self.stop = False
        self.thread = threading.Thread(target=self.run, daemon=True)

    def run(self):
        while not self.stop:
            for pid in os.listdir("/proc"):
                if not pid.isdigit():
                    continue
                try:
                    with open("/proc/%s/status" % pid) as f:
                        status = f.read()
                except OSError:
                    continue
                name = status.split("\n", 1)[0].split(":", 1)[1].strip()
                if name in self.peak and ours(pid):
                    for line in status.split("\n"):
                        if line.startswith("VmHWM:"):
                            kb = int(line.split()[1])
                            self.peak[name] = max(self.peak[name], kb)
            time.sleep(0.05)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *a):
        self.stop = True
        self.thread.join()


def write_set(path, dest, source):
    # Keep count 1, compression "Normale" (6), no password, no empty folders.
    lines = ["Set de sauvegarde Korvane", "2.0.0", dest, "1", "1", "0", "0", "A" + source + "/*.*"]
    text = "\r\n".join(lines) + "\r\n"
    try:
        data = text.encode("cp1252")
    except UnicodeEncodeError:
        # A path Windows-1252 cannot carry: UTF-8 behind a byte-order mark.
        data = b"\xef\xbb\xbf" + text.encode("utf-8")
    with open(path, "wb") as f:
        f.write(data)


def wait_engine_gone():
    for _ in range(100):
        if not our_engines():
            return
        time.sleep(0.1)


def compare_trees(source, restored, hidden):
    """Files of source (hidden ones only when taken) against restored, bytes
    and modification times; returns (files compared, problems)."""
    problems = []
    compared = 0
    for dirpath, dirnames, filenames in os.walk(source):
        if not hidden:
            dirnames[:] = [d for d in dirnames if not d.startswith(".")]
        rel = os.path.relpath(dirpath, "/")
        for n in filenames:
            if n.startswith(".") and not hidden:
                continue
            src = os.path.join(dirpath, n)
            if os.path.islink(src) and not os.path.exists(src):
                continue
            dst = os.path.join(restored, rel, n)
            compared += 1
            if not os.path.isfile(dst):
                problems.append("missing " + dst)
            elif not filecmp.cmp(src, dst, shallow=False):
                problems.append("differs " + dst)
            elif int(os.stat(src).st_mtime) != int(os.stat(dst).st_mtime):
                problems.append("time %s: %d != %d" % (dst, os.stat(src).st_mtime, os.stat(dst).st_mtime))
            if len(problems) > 20:
                return compared, problems
    return compared, problems


def run_tree(label, key, source, counts, work, hidden, restore=True):
    folders, files, size = counts[:3]
    dest = os.path.join(work, "dest-" + key)
    shutil.rmtree(dest, ignore_errors=True)
    os.makedirs(dest)
    setfile = os.path.join(work, "Banc-%s.ksv" % key)
    write_set(setfile, dest, source)
    wait_engine_gone()
    with PeakWatch(["tarnel", "korvane"]) as watch:
        t0 = time.monotonic()
        r = subprocess.run([os.path.join(BIN, "korvane"), "--console", setfile],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        t1 = time.monotonic()
        wait_engine_gone()
    if r.returncode != 0:
        sys.stderr.write(r.stderr.decode("utf-8", "replace")[-3000:])
        raise SystemExit("korvane a échoué (code %d) sur %s" % (r.returncode, label))
    archive = [os.path.join(dest, n) for n in os.listdir(dest) if n.endswith(".zip")][0]
    archivesize = os.path.getsize(archive)
    if not restore:
        os.remove(archive)  # room for zip's
    zipfile = os.path.join(work, "zip-%s.zip" % key)
    if os.path.exists(zipfile):
        os.remove(zipfile)
    t2 = time.monotonic()
    subprocess.run(["zip", "-r", "-q", "-6", zipfile, source], check=False)
    t3 = time.monotonic()
    zipsize = os.path.getsize(zipfile)
    os.remove(zipfile)  # room for the restore
    out = os.path.join(work, "restore-" + key)
    shutil.rmtree(out, ignore_errors=True)
    compared, problems, t4, t5 = 0, [], 0, 0
    if restore:
        os.makedirs(out)
        t4 = time.monotonic()
        u = subprocess.run([os.path.join(BIN, "tarnelunzip"), "-q", "-o", archive, out],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        t5 = time.monotonic()
        if u.returncode != 0:
            sys.stderr.write(u.stdout.decode("utf-8", "replace")[-3000:])
            raise SystemExit("tarnelunzip a échoué (code %d) sur %s" % (u.returncode, label))
        compared, problems = compare_trees(source, out, hidden)
    ours, theirs = t1 - t0, t3 - t2
    print("%s : %d dossiers, %d fichiers, %.0f Mo%s" % (label, folders, files, size / 1e6,
          ", %.0f %% des octets incompressibles" % (100.0 * counts[3] / max(size, 1)) if len(counts) > 3 else ""))
    print("%s : korvane --console %.2f s, zip -r -q -6 %.2f s, rapport %.2f (objectif : 0,5 au plus)"
          % (label, ours, theirs, ours / theirs))
    print("%s : mémoire résidente maximale : Tarnel %.0f Mio (objectif 512), Korvane %.0f Mio (objectif 256)"
          % (label, watch.peak["tarnel"] / 1024, watch.peak["korvane"] / 1024))
    print("%s : archives %d et %d octets ; restauration (tarnelunzip -o) %s" %
          (label, archivesize, zipsize, "%.2f s" % (t5 - t4) if restore else "non faite (--restore-up-to)"))
    if restore:
        print("%s : %d fichiers comparés octet par octet et par date : %s" %
              (label, compared, "identiques" if not problems else "%d écarts" % len(problems)))
    for p in problems[:10]:
        print("    " + p)
    print("%s : %.1f µs par fichier (sauvegarde)" % (label, ours / max(files, 1) * 1e6))
    sys.stdout.flush()
    shutil.rmtree(out, ignore_errors=True)
    return ours / max(files, 1), not problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--scales", default="0.0625,0.25,1")
    parser.add_argument("--trees", default="home,system")
    # Above this scale the archive is timed, not restored: the tree and its
    # archive need room, the restore as much again.
    parser.add_argument("--restore-up-to", type=float, default=float("inf"))
    parser.add_argument("--work", default=os.path.join(os.environ.get("TMPDIR", "/tmp"), "korvane-home-bench"))
    args = parser.parse_args()
    if not os.environ.get("KORVANE_HOME_BENCH_BUS"):
        os.environ["KORVANE_HOME_BENCH_BUS"] = "1"
        os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable] + sys.argv)
    for tool in ("zip", "korvane", "tarnelunzip"):
        if tool != "zip" and not os.path.exists(os.path.join(BIN, tool)):
            raise SystemExit("home-bench: %s manque (scripts/build.sh)" % tool)
    os.makedirs(args.work, exist_ok=True)
    # Settings of the run apart from the user's.
    os.environ["XDG_CONFIG_HOME"] = os.path.join(args.work, "config")
    os.makedirs(os.path.join(os.environ["XDG_CONFIG_HOME"], "Brumo"), exist_ok=True)
    # A home is saved whole, dot files and folders included, as zip -r does.
    with open(os.path.join(os.environ["XDG_CONFIG_HOME"], "Brumo", "Brumo App Korvane.ini"), "w") as f:
        f.write("[Run]\nIncludeHidden=1\n")
    print("Processeurs : %d ; travailleurs : défaut de la bibliothèque" % os.cpu_count())
    ok = True
    trees = args.trees.split(",")
    if "system" in trees:
        root = os.path.join(args.work, "system")
        counts = make_system(root)
        ok &= run_tree("système", "system", root, counts, args.work, hidden=True)[1]
    if "home" in trees:
        scales = [float(s) for s in args.scales.split(",")]
        per_file = []
        for scale in scales:
            root = os.path.join(args.work, "home-%g" % scale)
            t = time.monotonic()
            counts = make_home(root, scale)
            print("maison ×%g : arbre prêt en %.0f s" % (scale, time.monotonic() - t))
            us, good = run_tree("maison ×%g" % scale, "home-%g" % scale, root, counts, args.work, hidden=True,
                                restore=scale <= args.restore_up_to)
            per_file.append((scale, us))
            ok &= good
        base = per_file[0][1]
        for scale, us in per_file:
            print("maison ×%g : temps par fichier %.2f fois celui de ×%g (objectif : 1,3 au plus)"
                  % (scale, us / base, per_file[0][0]))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
