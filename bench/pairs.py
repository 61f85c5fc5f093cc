#!/usr/bin/env python3
"""Times two shell commands in interleaved pairs, A then B, after a warm-up
pair that is not counted, and prints the median wall time of each, the median
of the pairs' ratios A/B (a change of the machine's load during the call falls
on both sides of each pair) and its spread:

  pairs.py [-n RUNS] [--label TEXT] [--target RATIO] [--setup CMD] [--check-a CMD] -- A -- B

A and B are shell commands (sh -c). --setup runs before each of them, untimed
(say, removing what the last run wrote). A run whose command exits with a
status other than 0 is reported and ends the call with status 1. --check-a
runs a command after the last A (say, that the archive it wrote is whole) and
reports its failure the same way. The line printed (A's CPU time and peak
resident size are those of A and the processes it waited for):

  TEXT  A 0.91 s  B 2.61 s  ratio 0.35 (0.33-0.38, 5 pairs)  A cpu 1.20 s  peak 20 MiB  target 0.35 ok
"""

import argparse
import os
import statistics
import sys
import time


def run(command):
    """Wall seconds and CPU seconds (the command and what it waited for) of one run."""
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        try:
            null = os.open(os.devnull, os.O_RDWR)
            os.dup2(null, 0)
            os.dup2(null, 1)
            os.execvp("sh", ["sh", "-c", command])
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    wall = time.monotonic() - start
    code = os.waitstatus_to_exitcode(status)
    return wall, usage.ru_utime + usage.ru_stime, code, usage.ru_maxrss / 1024


def main():
    args = sys.argv[1:]
    if args.count("--") != 2:
        sys.exit(__doc__)
    first = args.index("--")
    second = args.index("--", first + 1)
    parser = argparse.ArgumentParser()
    parser.add_argument("-n", type=int, default=5)
    parser.add_argument("--label", default="A vs B")
    parser.add_argument("--target", type=float)
    parser.add_argument("--setup")
    parser.add_argument("--check-a")
    options = parser.parse_args(args[:first])
    a = " ".join(args[first + 1:second])
    b = " ".join(args[second + 1:])

    def timed(command):
        if options.setup:
            run(options.setup)
        return run(command)

    walls_a, walls_b, cpus_a, peaks_a, ratios = [], [], [], [], []
    for i in range(options.n + 1):
        wa, ca, code_a, peak_a = timed(a)
        wb, _, code_b, _ = timed(b)
        for name, code in (("A", code_a), ("B", code_b)):
            if code != 0:
                print("%s  %s exited with %d: %s" % (options.label, name, code, a if name == "A" else b))
                return 1
        if i == 0:
            continue  # the warm-up pair
        walls_a.append(wa)
        walls_b.append(wb)
        cpus_a.append(ca)
        peaks_a.append(peak_a)
        ratios.append(wa / wb)
    if options.check_a:
        code = run(options.check_a)[2]
        if code != 0:
            print("%s  the check of A failed (%d): %s" % (options.label, code, options.check_a))
            return 1
    ratio = statistics.median(ratios)
    verdict = ""
    if options.target is not None:
        verdict = "  target %.2f %s" % (options.target, "ok" if ratio <= options.target else "MISSED")
    print("%-58s A %6.2f s  B %6.2f s  ratio %5.2f (%.2f-%.2f, %d pairs)  A cpu %5.2f s  peak %3.0f MiB%s" % (
        options.label, statistics.median(walls_a), statistics.median(walls_b), ratio, min(ratios),
        max(ratios), len(ratios), statistics.median(cpus_a), max(peaks_a), verdict), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
