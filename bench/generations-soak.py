#!/usr/bin/env python3
"""A year of nightly runs of one backup set, with faults at random.

Runs CYCLES nights (500 by default) of one set with `korvane --console`,
through the real engine, as the user "nobody" (so that permission bits count)
onto a small tmpfs mounted here (so that the disk can fill up). Each night,
between runs and inside them, faults are injected at random:

  - korvane killed (SIGKILL) at a random moment, or just before its Nth rename
    (strace's fault injection on rename or renameat2);
  - Tarnel killed at a random moment, or just before its own rename of the
    finished archive (strace attached to it);
  - a second run of the set started at the same moment;
  - source files made unreadable and readable again, a file that vanishes
    while the run reads;
  - the disk filled by a file that is not the set's, and emptied again;
  - some nights as under cron: no session bus, korvane starts its own.

A night whose run was killed ends with the morning's catch-up run. After every
run the script checks that every archive of the set is valid, that the newest
complete archive is never gone before a newer one exists, that the set is
never left without an archive once it had one, and that no file that is not
the set's changed; after every night, in addition, that the set holds at most
the keep count of archives and no other file of its own (intermediate names,
temporary archives, working copies, lock), and that the numbers follow the
archives' ages. It prints the nights, the faults by kind, the outcomes and
every violation (the target is none), and ends with status 1 on a violation.

Needs root (mount, and runs as "nobody"), strace, unzip, dbus-daemon, and the
build (scripts/build.sh). Usage:
    sudo CYCLES=500 SEED=1 python3 bench/generations-soak.py
"""

import hashlib
import os
import random
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("KORVANE_BUILD_DIR", os.path.join(TOP, "build"))
CYCLES = int(os.environ.get("CYCLES", "500"))
SEED = int(os.environ.get("SEED", str(int(time.time()))))
KEEP = 4  # at first; the user changes it now and then
BASE = "Travail"
NOBODY = 65534

GENERATION = re.compile(r"^" + re.escape(BASE) + r"([0-9]{2})\.zip$", re.I)
INTERMEDIATE = re.compile(r"^" + re.escape(BASE) + r"([0-9]{2})\.zi_$", re.I)
TEMPORARY = re.compile(r"^" + re.escape(BASE) + r"[0-9]{2}\.zip\.en-cours-[a-z0-9]{6}$", re.I)
WORKING = re.compile(r"^" + re.escape(BASE) + r"[0-9]{2}\.zip\.en-cours-[a-z0-9]{6}\.[A-Za-z0-9]{6}$", re.I)
ASIDE = re.compile(r"^" + re.escape(BASE) + r" - nouvelle sauvegarde du [0-9]{4}-[0-9]{2}-[0-9]{2} "
                   r"[0-9]{2}\.[0-9]{2}\.[0-9]{2}( \([0-9]{1,2}\))?\.zip$", re.I)
LOCK = "." + BASE.lower() + ".lock"


def kind_of(name):
    for kind, pattern in (("generation", GENERATION), ("intermediate", INTERMEDIATE),
                          ("temporary", TEMPORARY), ("working", WORKING), ("aside", ASIDE)):
        if pattern.match(name):
            return kind
    return "lock" if name.lower() == LOCK else None


class Soak:
    def __init__(self):
        self.rng = random.Random(SEED)
        self.root = tempfile.mkdtemp(prefix="korvane-soak-")
        os.chmod(self.root, 0o755)
        self.bin = os.path.join(self.root, "bin")
        self.src = os.path.join(self.root, "src")
        self.dest = os.path.join(self.root, "dest")
        self.home = os.path.join(self.root, "home")
        self.set_path = os.path.join(self.root, BASE + ".ksv")
        self.faults = {}
        self.outcomes = {}
        self.notes = {"recovered": 0, "temporary removed": 0, "made room": 0, "already running": 0,
                      "left out": 0, "kept apart": 0}
        self.violations = []
        self.newest = None          # identity and time of the newest complete archive
        self.had_archive = False
        self.valid_cache = {}
        self.bus_address = None
        self.bus = None
        self.night = 0
        self.runs = 0
        self.last_status = None     # of the last run that could change the set's files
        self.keep = KEEP
        # The most archives the set may hold: a lowered keep count holds once
        # a run has written its new archive.
        self.bound = KEEP
        self.listed = {}
        self.last_placed = False
        self.log = []               # what the night's runs said, for a violation
        self.shown = 0

    # --- setting up -------------------------------------------------------

    def setup(self):
        os.makedirs(self.bin)
        for name in os.listdir(os.path.join(BUILD, "bin")):
            path = os.path.join(BUILD, "bin", name)
            if os.path.isfile(path):
                shutil.copy(path, os.path.join(self.bin, name))
                os.chmod(os.path.join(self.bin, name), 0o755)
        for folder in (self.home, os.path.join(self.home, "data"), os.path.join(self.home, "config")):
            os.makedirs(folder, exist_ok=True)
            os.chown(folder, NOBODY, NOBODY)
        os.makedirs(self.dest)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64m,nr_inodes=4096", "tmpfs", self.dest], check=True)
        os.chown(self.dest, NOBODY, NOBODY)
        os.chmod(self.dest, 0o755)
        # The user's own files beside the archives, which korvane could delete
        # and must not: names close to the set's, and the file that fills the disk.
        for name in ("Travailab.zip", "Travail-1.zip", "Travail001.zip", "Travail01.zip.bak", "notes.txt"):
            self.write_user_file(name, name.encode() * 50)
        self.write_user_file("remplissage.bin", b"")
        # The data: text that deflate shrinks, and noise big enough for a job
        # to take a moment.
        os.makedirs(os.path.join(self.src, "docs"))
        for i in range(30):
            with open(os.path.join(self.src, "docs", "lettre%02d.txt" % i), "wb") as f:
                f.write("".join("ligne %d du document %d\n" % (j, i) for j in range(300)).encode())
        with open(os.path.join(self.src, "photo.bin"), "wb") as f:
            f.write(random.Random(SEED + 1).randbytes(1 << 20))
        # Above 8 MiB a file is read only at its turn: it can vanish under the job.
        with open(os.path.join(self.src, "docs", "disparait.bin"), "wb") as f:
            f.write(random.Random(SEED + 2).randbytes(9 << 20))
        self.write_set()
        # The desktop's session bus, as "nobody", that activates Tarnel.
        env = self.environment(with_bus=False)
        subprocess.run(self.as_user([os.path.join(self.bin, "tarnel"), "--regserver"]), env=env, check=True,
                       stdout=subprocess.DEVNULL)
        self.bus = subprocess.Popen(self.as_user(["dbus-daemon", "--session", "--nofork", "--print-address=1"]),
                                    env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.bus_address = self.bus.stdout.readline().decode().strip()
        if not self.bus_address:
            raise SystemExit("dbus-daemon gave no address")

    def write_set(self):
        # The data, and the user's files beside the archives whose names begin
        # as the set's: the destination is one of the folders saved.
        lines = ["Set de sauvegarde Korvane", "2.0.0", self.dest, "1", str(self.keep), "0", "0",
                 "A" + self.src + "/*.*", "B" + self.dest + "/" + BASE + "*"]
        with open(self.set_path, "wb") as f:
            f.write(("\r\n".join(lines) + "\r\n").encode("cp1252"))

    def write_user_file(self, name, data):
        path = os.path.join(self.dest, name)
        with open(path, "wb") as f:
            f.write(data)
        os.chown(path, NOBODY, NOBODY)

    def cleanup(self):
        for p in self.tarnels():
            os.kill(p, signal.SIGKILL)
        if self.bus:
            self.bus.kill()
            self.bus.wait()
        subprocess.run(["umount", "-l", self.dest])
        shutil.rmtree(self.root, ignore_errors=True)

    @staticmethod
    def as_user(command):
        return ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"] + command

    def environment(self, with_bus=True, marker=""):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home,
               "XDG_DATA_HOME": os.path.join(self.home, "data"),
               "XDG_CONFIG_HOME": os.path.join(self.home, "config"), "LANG": "C.UTF-8",
               "KORVANE_SOAK": marker}
        if with_bus and self.bus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        return env

    def tarnels(self, marker=None):
        tarnel = os.path.realpath(os.path.join(self.bin, "tarnel"))
        found = []
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                if os.path.realpath("/proc/%s/exe" % pid) != tarnel:
                    continue
                if marker:
                    with open("/proc/%s/environ" % pid, "rb") as f:
                        if ("KORVANE_SOAK=" + marker).encode() not in f.read().split(b"\0"):
                            continue
                found.append(int(pid))
            except OSError:
                pass
        return found

    # --- the disk as the script sees it ---------------------------------

    def listing(self):
        entries = {}
        for name in os.listdir(self.dest):
            st = os.lstat(os.path.join(self.dest, name))
            entries[name] = st
        return entries

    def valid(self, name, st):
        key = (st.st_dev, st.st_ino, st.st_size, st.st_mtime_ns)
        if key not in self.valid_cache:
            result = subprocess.run(["unzip", "-tqq", os.path.join(self.dest, name)],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.valid_cache[key] = result.returncode == 0
        return self.valid_cache[key]

    def others_snapshot(self):
        snap = {}
        for name, st in self.listing().items():
            if kind_of(name) is None:
                snap[name] = self.digest(os.path.join(self.dest, name), st)
        for folder, _, files in os.walk(self.src):
            for name in files:
                path = os.path.join(folder, name)
                snap[path] = self.digest(path, os.lstat(path))
        return snap

    @staticmethod
    def digest(path, st):
        h = hashlib.sha1()
        try:
            with open(path, "rb") as f:
                for chunk in iter(lambda: f.read(1 << 20), b""):
                    h.update(chunk)
        except OSError:
            h.update(b"?")
        return (st.st_size, st.st_mtime_ns, stat.S_IMODE(st.st_mode), h.hexdigest())

    def violation(self, text):
        self.violations.append("nuit %d, exécution %d : %s" % (self.night, self.runs, text))
        # The first ones with what the night's runs said and the folder.
        if self.shown < 5:
            self.shown += 1
            print("VIOLATION " + self.violations[-1], flush=True)
            for entry in self.log:
                print("    " + entry.replace("\n", "\n    "), flush=True)
            print("    dossier : " + ", ".join(sorted(os.listdir(self.dest))), flush=True)

    def check_run(self, before_others, vanished=None):
        """What holds after any run, killed or not."""
        entries = self.listing()
        archives = {}
        for name, st in entries.items():
            kind = kind_of(name)
            if kind in ("generation", "aside", "intermediate"):
                archives[name] = st
                if not self.valid(name, st):
                    self.violation("%s n'est pas une archive valide" % name)
            elif kind == "temporary" and not self.valid(name, st):
                self.violation("archive temporaire %s invalide" % name)
        if self.had_archive and not archives:
            self.violation("plus aucune archive du set")
        if archives:
            self.had_archive = True
        identities = {(st.st_dev, st.st_ino, st.st_size, st.st_mtime_ns) for st in archives.values()}
        if self.newest:
            ident, mtime = self.newest
            if ident not in identities and not any(st.st_mtime_ns > mtime for st in archives.values()):
                self.violation("la plus récente archive a disparu sans qu'une plus récente existe")
        if archives:
            st = max(archives.values(), key=lambda s: s.st_mtime_ns)
            ident = (st.st_dev, st.st_ino, st.st_size, st.st_mtime_ns)
            if not self.newest or st.st_mtime_ns >= self.newest[1]:
                self.newest = (ident, st.st_mtime_ns)
        after = self.others_snapshot()
        for name, value in before_others.items():
            if name == vanished:
                continue
            if after.get(name) != value:
                self.violation("%s, qui n'est pas au set, a changé" % name)
        for name in after:
            if name not in before_others:
                self.violation("%s est apparu" % name)

    def check_night(self, last_status):
        """What holds at the end of every night."""
        entries = self.listing()
        generations = []
        count = 0
        for name, st in entries.items():
            kind = kind_of(name)
            if kind in ("generation", "aside"):
                count += 1
                if kind == "generation":
                    generations.append((int(GENERATION.match(name).group(1)), st.st_mtime_ns, name))
            elif kind is not None:
                self.violation("fichier du set laissé : %s" % name)
        if count > self.bound:
            self.violation("%d archives pour %d à conserver" % (count, self.bound))
        if generations:
            newest = max(generations, key=lambda g: g[1])[2]
            st = entries[newest]
            key = (st.st_dev, st.st_ino, st.st_size, st.st_mtime_ns)
            if key not in self.listed:
                listing = subprocess.run(["unzip", "-Z1", os.path.join(self.dest, newest)],
                                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode()
                self.listed[key] = [n for n in listing.splitlines() if kind_of(n.rsplit("/", 1)[-1])]
            for name in self.listed[key]:
                self.violation("%s contient %s, un fichier du set" % (newest, name))
        generations.sort()
        for (n1, t1, a), (n2, t2, b) in zip(generations, generations[1:]):
            if t2 < t1:
                self.violation("%s est plus récente que %s" % (a, b))
        # Numbered from 01 without gaps after a run that placed its archive.
        if self.last_placed and [g[0] for g in generations] != list(range(1, len(generations) + 1)):
            self.violation("numéros après une réussite : %s" % [g[2] for g in generations])

    # --- runs ------------------------------------------------------------

    def start(self, with_bus=True, strace=None, marker=""):
        command = self.as_user([os.path.join(self.bin, "korvane"), "--console", self.set_path])
        if strace:
            command = ["strace", "-qq", "-o", "/dev/null"] + strace + command
        return subprocess.Popen(command, env=self.environment(with_bus, marker), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

    def finish(self, process, timeout=120):
        try:
            out, err = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            out, err = process.communicate()
            self.violation("korvane ne s'est pas terminé en %d s" % timeout)
        self.runs += 1
        status = process.returncode
        text = err.decode("utf-8", "replace") + out.decode("utf-8", "replace")
        # Status 1 is also a run that could write nothing (a full disk).
        placed = status == 0 or (status == 1 and "sans ces fichiers, est" in text)
        if status != 3:
            self.last_status = status
            self.last_placed = placed
        # Kept apart (6), the new archive exists too: the keep count holds.
        if placed or status == 6:
            self.bound = self.keep
        self.log.append("exécution %d : statut %s%s\n%s" % (self.runs, status, " (archive placée)" if placed else "",
                                                            text.strip()[-1500:]))
        key = "tué" if status is not None and status < 0 or status == 137 else str(status)
        self.outcomes[key] = self.outcomes.get(key, 0) + 1
        self.notes["recovered"] += text.count("a été remise à sa place")
        self.notes["temporary removed"] += text.count("laissée par une exécution interrompue, a été supprimée")
        self.notes["made room"] += text.count("pour faire de la place")
        self.notes["already running"] += text.count("déjà en cours de sauvegarde")
        self.notes["left out"] += text.count("laissés de côté")
        self.notes["kept apart"] += text.count("conservée sous le nom")
        if status is not None and status not in (0, 1, 3, 5, 6, 9, 12, -9, 137):
            self.violation("statut %s : %s" % (status, text.strip()[-300:]))
        return status

    def wait_line(self, process, prefix, timeout):
        """Reads korvane's output until a line begins with prefix; the rest is kept."""
        found = threading.Event()
        kept = []

        def read():
            for line in iter(process.stdout.readline, b""):
                kept.append(line)
                if line.decode("utf-8", "replace").startswith(prefix):
                    found.set()
            found.set()

        thread = threading.Thread(target=read, daemon=True)
        thread.start()
        found.wait(timeout)
        return thread

    @staticmethod
    def gone(pid, wait=2.0):
        """Whether the process has ended (a zombie counts), waiting up to wait s."""
        deadline = time.time() + wait
        while True:
            try:
                with open("/proc/%d/stat" % pid) as f:
                    if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                        return True
            except OSError:
                return True
            if time.time() > deadline:
                return False
            time.sleep(0.02)

    def fault(self, kind, landed=True):
        counts = self.faults.setdefault(kind, [0, 0])
        counts[0] += 1
        counts[1] += 1 if landed else 0

    def night_run(self):
        """The night's run with at most one fault inside it. Returns "killed"
        when a process of the run was killed, "vanished" when a source file
        went during it."""
        r = self.rng.random()
        cron = self.rng.random() < 0.25
        marker = "n%d-%d" % (self.night, self.rng.randrange(1 << 30))
        if cron:
            self.fault("nuit sans bus de session (cron)")
        if r < 0.18:
            p = self.start(not cron, marker=marker)
            time.sleep(self.rng.uniform(0.0, 0.6))
            landed = p.poll() is None
            p.kill()
            self.fault("korvane tué à un instant pris au hasard", landed)
            self.finish(p)
            return "killed"
        if r < 0.36:
            call = self.rng.choice(["renameat2", "renameat2", "rename"])
            n = self.rng.randint(1, 5 if call == "renameat2" else 2)
            p = self.start(not cron, ["-e", "trace=" + call, "-e", "inject=%s:signal=KILL:when=%d" % (call, n)],
                           marker=marker)
            landed = self.finish(p) in (-9, 137)
            self.fault("korvane tué avant son renommage n° %d (%s)" % (n, call), landed)
            return "killed"
        if r < 0.42:
            n = self.rng.randint(1, 5)
            p = self.start(not cron, ["-e", "trace=renameat2", "-e", "inject=renameat2:error=EIO:when=%d" % n],
                           marker=marker)
            landed = self.finish(p) == 6
            self.fault("renommage n° %d de korvane refusé par le système (EIO)" % n, landed)
            return None
        if r < 0.50:
            p = self.start(not cron, marker=marker)
            time.sleep(self.rng.uniform(0.05, 0.7))
            pids = self.tarnels(marker if cron else None) if p.poll() is None else []
            for pid in pids:
                os.kill(pid, signal.SIGKILL)
            self.fault("Tarnel tué à un instant pris au hasard", bool(pids))
            self.finish(p)
            return "killed"
        if r < 0.61:
            p = self.start(not cron, marker=marker)
            reader = self.wait_line(p, "Etablit la liste", 20)
            tracer = None
            pids = self.tarnels(marker if cron else None)
            if pids and p.poll() is None:
                tracer = subprocess.Popen(["strace", "-f", "-qq", "-o", "/dev/null", "-p", str(pids[0]), "-e",
                                           "trace=rename", "-e", "inject=rename:signal=KILL:when=1"],
                                          stderr=subprocess.DEVNULL)
            reader.join(60)
            self.finish(p)
            landed = False
            if tracer:
                landed = self.gone(pids[0])
                if tracer.poll() is None:
                    tracer.terminate()
                try:
                    tracer.wait(5)
                except subprocess.TimeoutExpired:
                    # Stuck on a tracee that has ended but was never reaped.
                    tracer.kill()
                    tracer.wait()
            self.fault("Tarnel tué avant son renommage de l'archive", landed)
            return "killed"
        if r < 0.75:
            a = self.start(not cron, marker=marker)
            b = self.start(not cron, marker=marker + "b")
            statuses = (self.finish(a), self.finish(b))
            self.fault("deuxième exécution au même instant", 3 in statuses)
            return None
        if r < 0.85:
            victim = os.path.join(self.src, "docs", "disparait.bin")
            with open(victim, "rb") as f:
                data = f.read()
            p = self.start(not cron, marker=marker)
            time.sleep(self.rng.uniform(0.0, 0.3))
            landed = p.poll() is None
            os.unlink(victim)
            self.finish(p)
            with open(victim, "wb") as f:
                f.write(data)
            self.fault("fichier qui disparaît pendant l'exécution", landed)
            return "vanished"
        self.fault("nuit sans incident dans l'exécution")
        self.finish(self.start(not cron, marker=marker))
        return None

    def between_runs(self):
        docs = os.path.join(self.src, "docs")
        if self.rng.random() < 0.04:
            self.keep = self.rng.choice([k for k in (1, 2, 4, 6) if k != self.keep])
            self.bound = max(self.bound, self.keep)
            self.write_set()
            self.fault("nombre de sauvegardes à conserver changé")
        if self.rng.random() < 0.15:
            letters = [os.path.join(docs, "lettre%02d.txt" % i) for i in range(30)]
            closed = [name for name in letters if stat.S_IMODE(os.stat(name).st_mode) == 0]
            if closed and self.rng.random() < 0.8:
                os.chmod(self.rng.choice(closed), 0o644)
                self.fault("fichier de nouveau lisible")
            else:
                os.chmod(self.rng.choice(letters), 0)
                self.fault("fichier rendu illisible")
        secret = os.path.join(docs, "secret.txt")
        if self.rng.random() < (0.5 if os.path.exists(secret) else 0.1):
            if os.path.exists(secret):
                os.unlink(secret)
                self.fault("fichier illisible qui s'en va")
            else:
                with open(secret, "wb") as f:
                    f.write(b"secret")
                os.chmod(secret, 0)
                self.fault("fichier illisible qui apparaît")
        r = self.rng.random()
        filler = os.path.join(self.dest, "remplissage.bin")
        if r < 0.15:
            vfs = os.statvfs(self.dest)
            free = vfs.f_bavail * vfs.f_frsize + os.path.getsize(filler)
            # Leave between a fifth and twice an archive's size.
            room = int(self.rng.uniform(0.2, 2.0) * (10.5 * (1 << 20)))
            size = max(0, free - room)
            with open(filler, "r+b") as f:
                f.truncate(size)
                # tmpfs counts written pages only.
                f.seek(0)
                block = b"\0" * (1 << 20)
                left = size
                while left > 0:
                    f.write(block[:min(left, len(block))])
                    left -= len(block)
            self.fault("disque rempli")
        elif r < 0.30 and os.path.getsize(filler) > 0:
            with open(filler, "r+b") as f:
                f.truncate(0)
            self.fault("disque libéré")

    def run(self):
        started = time.time()
        self.setup()
        try:
            for self.night in range(1, CYCLES + 1):
                self.log = []
                self.between_runs()
                before = self.others_snapshot()
                what = self.night_run()
                self.check_run(before, os.path.join(self.src, "docs", "disparait.bin") if what == "vanished" else None)
                if what == "killed":
                    self.fault("exécution de rattrapage au matin")
                    before = self.others_snapshot()
                    self.finish(self.start(True))
                    self.check_run(before)
                self.check_night(self.last_status)
                if self.night % 50 == 0:
                    print("nuit %d : %d exécutions, %d violations, %.0f s" %
                          (self.night, self.runs, len(self.violations), time.time() - started), flush=True)
        finally:
            self.cleanup()
        self.report(time.time() - started)

    def report(self, elapsed):
        print()
        print("Nuits : %d, exécutions de korvane : %d, durée : %.0f s (graine %d, %d à conserver au départ)" %
              (CYCLES, self.runs, elapsed, SEED, KEEP))
        print("Fautes injectées (fois, dont arrivées à temps : le processus tournait encore) :")
        for kind in sorted(self.faults):
            print("  %6d %6d  %s" % (self.faults[kind][0], self.faults[kind][1], kind))
        print("Issues des exécutions (statut de sortie) :")
        for key in sorted(self.outcomes):
            print("  %6d  %s" % (self.outcomes[key], key))
        print("Ce que disent les messages :")
        for key in self.notes:
            print("  %6d  %s" % (self.notes[key], key))
        print("Violations : %d" % len(self.violations))
        for v in self.violations[:50]:
            print("  " + v)


def main():
    if os.geteuid() != 0:
        raise SystemExit("À lancer en root (montage d'un tmpfs, exécutions en tant que nobody).")
    for tool in ("strace", "unzip", "dbus-daemon", "setpriv"):
        if not shutil.which(tool):
            raise SystemExit("Outil manquant : " + tool)
    if not os.path.exists(os.path.join(BUILD, "bin", "korvane")):
        subprocess.run([os.path.join(TOP, "scripts", "build.sh")], check=True)
    soak = Soak()
    soak.run()
    sys.exit(1 if soak.violations else 0)


if __name__ == "__main__":
    main()
