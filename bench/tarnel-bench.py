#!/usr/bin/env python3
"""The whole path of a backup run against Info-ZIP zip: a client creating a zip
job in Tarnel over D-Bus and answering every event, on the trees of the zip
benchmark (bench/zip-corpus.py: mixed, about 200 MB in 2,000 files; small,
20,000 small files).

For each tree, the median wall time of:
  zip      zip -r -q, Info-ZIP, the yardstick
  tarnel   dbus-run-session -- tarnelzip -q -r ...: a fresh session bus, the
           engine started by the client, every event answered (whole process)
  library  brmzipdrive -R: the zip library alone, called in-process
and the cost of one event round trip: (tarnel - library) / events, beside the
round trip of a plain call (tarnelzip --ping).

usage: bench/tarnel-bench.py [--corpus DIR] [--bin DIR] [--runs N] [--tree mixed|small]
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def timed(cmd, cwd, out=None):
    start = time.monotonic()
    proc = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE if out is not None else subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, text=True)
    wall = time.monotonic() - start
    if out is not None:
        out.append(proc.stdout)
    return wall, proc.returncode


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--corpus", default=os.path.join(tempfile.gettempdir(), "korvane-bench"))
    parser.add_argument("--bin", default=os.path.join(HERE, "..", "build", "bin"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--tree", action="append", choices=["mixed", "small"])
    args = parser.parse_args()
    binDir = os.path.abspath(args.bin)
    trees = args.tree or ["mixed", "small"]
    for tool in ("zip", "dbus-run-session"):
        if not shutil.which(tool):
            sys.exit("tarnel-bench: %s is missing" % tool)
    if not os.path.isdir(os.path.join(args.corpus, "small")):
        print("building the corpus in %s ..." % args.corpus, flush=True)
        subprocess.run([sys.executable, os.path.join(HERE, "zip-corpus.py"), args.corpus], check=True)

    out_dir = tempfile.mkdtemp(prefix="tarnel-bench-")
    try:
        ping = []
        timed(["dbus-run-session", "--", os.path.join(binDir, "tarnelzip"), "--ping", "20000"], out_dir, ping)
        m = re.search(r"round trip ([0-9.]+) us", ping[0])
        print("plain call round trip (client -> Tarnel -> client): %s us" % (m.group(1) if m else "?"))

        for tree in trees:
            root = os.path.join(args.corpus, tree)
            archive = os.path.join(out_dir, "out.zip")
            commands = {
                "zip": (["zip", "-r", "-q", archive, tree], args.corpus),
                "tarnel": (["dbus-run-session", "--", os.path.join(binDir, "tarnelzip"), "-q", "-r",
                            "-b", root, archive, "*"], out_dir),
                "library": ([os.path.join(binDir, "brmzipdrive"), "-R", os.path.join(binDir, "libbrmz320.so"),
                             archive, "*"], root),
            }
            walls = {name: [] for name in commands}
            events = 0
            for _ in range(args.runs):
                for name, (cmd, cwd) in commands.items():
                    out = [] if name == "tarnel" else None
                    wall, code = timed(cmd, cwd, out)
                    if code != 0 or (out is not None and "Complete 0" not in out[0]):
                        sys.exit("tarnel-bench: %s failed (%d): %s" % (name, code, out[0] if out else ""))
                    if out is not None:
                        m = re.search(r"events (\d+)", out[0])
                        events = int(m.group(1)) if m else 0
                    walls[name].append(wall)
                    os.remove(archive)
            med = {name: statistics.median(w) for name, w in walls.items()}
            print("%s (%d runs, median wall s): zip %.2f  tarnel %.2f  library %.2f" %
                  (tree, args.runs, med["zip"], med["tarnel"], med["library"]))
            print("  tarnel / zip %.2f   library / zip %.2f" % (med["tarnel"] / med["zip"], med["library"] / med["zip"]))
            if events:
                print("  %d events; cost of one event round trip %.0f us" %
                      (events, (med["tarnel"] - med["library"]) / events * 1e6))
    finally:
        shutil.rmtree(out_dir, ignore_errors=True)


if __name__ == "__main__":
    main()
