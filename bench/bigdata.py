#!/usr/bin/env python3
"""Big data through the whole program, both ways: 100,000 files in 100
folders and a 5 GiB sparse file (with data at its start, across the 4 GiB
mark and at its end) are backed up by `korvane --console` (its own bus and
Tarnel, as from a terminal without a session bus), the archive is checked
(Zip64 end records, entry count, Info-ZIP's `unzip -t`), then restored
through Tarnel's unzip job (`tarnelunzip`) and compared byte for byte with
the sources.

Prints, for each step, the wall time of the whole process and the peak
resident memory (VmHWM) of the Tarnel that served it, which is where the zip
and unzip libraries run; optionally (--cancel) how long Ctrl-C takes to end a
run that is inside the 5 GiB file.

Needs about 5.5 GiB free in --dir for the restored copy (the sources are
sparse and the archive small).

usage: bench/bigdata.py [--dir DIR] [--bin DIR] [--files N] [--big-gib G] [--level 0-3]
                        [--cancel] [--zip] [--keep]
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import uuid
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
MIB = 1 << 20
GIB = 1 << 30


def make_sources(root, files, big_gib):
    """The small files (text of varied length, each its own) and the sparse
    big file; returns (count, bytes, path of the big file)."""
    per_folder = 1000
    total = 0
    for i in range(files):
        folder = os.path.join(root, "small", "d%03d" % (i // per_folder))
        if i % per_folder == 0:
            os.makedirs(folder, exist_ok=True)
        line = ("fichier %06d : sauvegarde de données, générations et archives\n" % i).encode()
        data = line * (1 + (i * 7919) % 40)
        with open(os.path.join(folder, "f%06d.txt" % i), "wb") as f:
            f.write(data)
        total += len(data)
    big = os.path.join(root, "big", "gros.bin")
    os.makedirs(os.path.dirname(big), exist_ok=True)
    size = big_gib * GIB
    with open(big, "wb") as f:
        f.truncate(size)
        # Data where Zip64 matters: at 0, across 4 GiB, at the very end.
        for offset in (0, 4 * GIB - MIB // 2, size - MIB):
            if 0 <= offset < size:
                f.seek(offset)
                f.write(os.urandom(min(MIB, size - offset)))
    return files + 1, total + size, big


def write_set(path, destination, level, lines):
    text = "\r\n".join(["Set de sauvegarde Korvane", "2.0.0", destination, str(level), "1", "0", "0"] + lines)
    with open(path, "wb") as f:
        f.write((text + "\r\n").encode("cp1252"))


class Peak:
    """Polls the peak resident memory of the Tarnel processes tagged with
    marker, and of korvane, while a step runs."""

    def __init__(self, marker, tarnel):
        self.tag = ("KORVANE_BIGDATA=" + marker).encode()
        self.tarnel = os.path.realpath(tarnel)
        self.peaks = {}
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def run(self):
        while not self.stop.is_set():
            for pid in os.listdir("/proc"):
                if not pid.isdigit():
                    continue
                try:
                    with open("/proc/%s/environ" % pid, "rb") as f:
                        if self.tag not in f.read().split(b"\0"):
                            continue
                    exe = os.path.realpath("/proc/%s/exe" % pid)
                    with open("/proc/%s/status" % pid) as f:
                        for line in f:
                            if line.startswith("VmHWM:"):
                                kib = int(line.split()[1])
                                name = os.path.basename(exe)
                                self.peaks[name] = max(self.peaks.get(name, 0), kib)
                except OSError:
                    pass
            self.stop.wait(0.2)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join()

    def mib(self, name):
        return self.peaks.get(name, 0) / 1024.0


def environment(marker, home):
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(name, None)
    env["XDG_DATA_HOME"] = os.path.join(home, "data")
    env["XDG_CONFIG_HOME"] = os.path.join(home, "config")
    env["KORVANE_BIGDATA"] = marker
    return env


def step(title, cmd, env, bin_dir):
    marker = env["KORVANE_BIGDATA"]
    with Peak(marker, os.path.join(bin_dir, "tarnel")) as peak:
        start = time.monotonic()
        proc = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        wall = time.monotonic() - start
        # Tarnel ends shortly after its client: its peak is read meanwhile.
        time.sleep(0.5)
    if proc.returncode != 0:
        sys.stderr.write("%s a échoué (code %d)\n%s\n%s\n" % (title, proc.returncode, proc.stdout[-4000:],
                                                                proc.stderr[-4000:]))
        sys.exit(1)
    print("%-34s %8.1f s   Tarnel %6.1f MiB   %s %6.1f MiB" % (
        title, wall, peak.mib("tarnel"), os.path.basename(cmd[0]), peak.mib(os.path.basename(cmd[0]))))
    return wall


def zip64_records(path):
    """Whether the archive ends with the Zip64 end records."""
    with open(path, "rb") as f:
        f.seek(0, os.SEEK_END)
        size = f.tell()
        f.seek(max(0, size - 65536 - 98))
        tail = f.read()
    return b"PK\x06\x06" in tail and b"PK\x06\x07" in tail


def same_file(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x = fa.read(8 * MIB)
            y = fb.read(8 * MIB)
            if x != y:
                return False
            if not x:
                return True


def compare_trees(source, restored):
    """Every file of source under restored with the same bytes, and nothing
    more; returns the number of files compared."""
    count = 0
    for folder, dirs, names in os.walk(source):
        rel = os.path.relpath(folder, source)
        other = os.path.normpath(os.path.join(restored, rel))
        if sorted(n for n in os.listdir(other) if os.path.isfile(os.path.join(other, n))) != sorted(names):
            raise SystemExit("différence de contenu dans %s" % other)
        for name in names:
            if not same_file(os.path.join(folder, name), os.path.join(other, name)):
                raise SystemExit("fichier différent : %s" % os.path.join(other, name))
            count += 1
    return count


def cancel_latency(args, work, big, bin_dir):
    """Ctrl-C to the process group 2 s into the big file; the time until
    korvane has ended."""
    dest = os.path.join(work, "dest-cancel")
    os.makedirs(dest, exist_ok=True)
    set_path = os.path.join(work, "Annulation.ksv")
    write_set(set_path, dest, args.level, ["X" + big])
    env = environment(uuid.uuid4().hex, os.path.join(work, "home"))
    proc = subprocess.Popen([os.path.join(bin_dir, "korvane"), "--console", set_path], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, process_group=0)
    for line in proc.stdout:
        if line.startswith(b"Traite ") and b"gros.bin" in line:
            break
    time.sleep(2)
    start = time.monotonic()
    os.killpg(proc.pid, signal.SIGINT)
    proc.stdout.read()
    status = proc.wait()
    wall = time.monotonic() - start
    left = os.listdir(dest)
    print("%-34s %8.1f s   (status %d, %d file(s) left in the destination)" % (
        "Ctrl-C inside the 5 GiB file", wall, status, len(left)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", default=None, help="work folder (a new one under /var/tmp by default)")
    parser.add_argument("--bin", default=os.path.join(HERE, "..", "build", "bin"))
    parser.add_argument("--files", type=int, default=100000)
    parser.add_argument("--big-gib", type=int, default=5)
    parser.add_argument("--level", type=int, default=1, help="set file compression line: 0 Maximale .. 3 Aucune")
    parser.add_argument("--cancel", action="store_true", help="also time Ctrl-C inside the big file")
    parser.add_argument("--zip", action="store_true", help="also time Info-ZIP zip -r on the same sources")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()

    bin_dir = os.path.realpath(args.bin)
    for tool in ("korvane", "tarnel", "tarnelunzip"):
        if not os.access(os.path.join(bin_dir, tool), os.X_OK):
            raise SystemExit("%s introuvable dans %s (construire d'abord : scripts/build.sh)" % (tool, bin_dir))
    work = args.dir or tempfile.mkdtemp(prefix="korvane-bigdata-", dir="/var/tmp")
    os.makedirs(work, exist_ok=True)
    try:
        src = os.path.join(work, "src")
        dest = os.path.join(work, "dest")
        restored = os.path.join(work, "restored")
        for folder in (src, dest, restored):
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
        start = time.monotonic()
        count, size, big = make_sources(src, args.files, args.big_gib)
        print("%-34s %8.1f s   %d files, %.2f GiB (sparse)" % ("sources made", time.monotonic() - start,
                                                             count, size / GIB))

        set_path = os.path.join(work, "Gros.ksv")
        write_set(set_path, dest, args.level, ["A" + os.path.join(src, "small", "*.*"), "X" + big])
        env = environment(uuid.uuid4().hex, os.path.join(work, "home"))
        step("backup (korvane --console)", [os.path.join(bin_dir, "korvane"), "--console", set_path], env,
             bin_dir)
        archive = os.path.join(dest, "Gros01.zip")
        if os.listdir(dest) != ["Gros01.zip"]:
            raise SystemExit("destination inattendue : %s" % os.listdir(dest))
        with zipfile.ZipFile(archive) as z:
            entries = z.infolist()
        files_in = sum(1 for e in entries if not e.is_dir())
        print("%-34s %8s     %d entries (%d files), %.1f MiB, Zip64 end records: %s" % (
            "archive", "", len(entries), files_in, os.path.getsize(archive) / MIB,
            "yes" if zip64_records(archive) else "NO"))
        if files_in != count or not zip64_records(archive):
            raise SystemExit("l'archive ne contient pas tout, ou pas en Zip64")

        start = time.monotonic()
        test = subprocess.run(["unzip", "-tqq", archive], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        print("%-34s %8.1f s   %s" % ("Info-ZIP unzip -t", time.monotonic() - start,
                                      "no error" if test.returncode == 0 else test.stdout[-2000:]))
        if test.returncode != 0:
            raise SystemExit(1)

        env = environment(uuid.uuid4().hex, os.path.join(work, "home"))
        step("restore (tarnelunzip, unzip job)", [os.path.join(bin_dir, "tarnelunzip"), "-q", archive, restored],
             env, bin_dir)
        start = time.monotonic()
        compared = compare_trees(src, os.path.join(restored, src.lstrip("/")))
        print("%-34s %8.1f s   %d files identical" % ("byte-for-byte comparison", time.monotonic() - start,
                                                     compared))
        if compared != count:
            raise SystemExit("fichiers comparés : %d sur %d" % (compared, count))
        if args.cancel:
            cancel_latency(args, work, big, bin_dir)
        if args.zip:
            # The yardstick, at the level of the set's compression line.
            level = {0: "-9", 1: "-6", 2: "-2", 3: "-0"}.get(args.level, "-6")
            target = os.path.join(work, "infozip.zip")
            start = time.monotonic()
            subprocess.run(["zip", "-r", "-q", level, target, "."], cwd=src, check=True)
            print("%-34s %8.1f s" % ("Info-ZIP zip -r %s, same sources" % level, time.monotonic() - start))
    finally:
        if not args.keep and not args.dir:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
