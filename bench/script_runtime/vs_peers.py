#!/usr/bin/env python3
"""Times whole programs in the script language, Lua 5.4 and Python 3 in one run.

Each workload in peers/ is written three times the same way (NAME.ds, NAME.lua,
NAME.py).  Every program runs --runs times; the table shows the best wall time,
the largest peak resident size, and the ratio of the script's time (and peak)
to Lua's.  The outputs of the three must agree, else the run fails.

    bench/script_runtime/vs_peers.py [--build DIR] [--runs N] [WORKLOAD...]
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
PEERS = os.path.join(HERE, "peers")
WORKLOADS = ["arith", "strings", "growth", "arrays", "tables", "calls", "fib", "fields", "records"]
RECORD_COUNT = 500000


def make_records(path):
    """The input of the records workload: little-endian uint, ushort, byte, byte."""
    with open(path, "wb") as f:
        f.write(b"".join(
            struct.pack("<IHBB", i * 2654435761 % 2**31, i % 65536, i % 256, i % 7)
            for i in range(RECORD_COUNT)))


def measure(argv):
    """Runs argv once under GNU time; answers (stdout, seconds, peak KiB).

    GNU time forks from a small process: a fork of this interpreter would
    carry its own peak into the child's figure."""
    report = OUTPUT + ".time"
    start = time.perf_counter()
    child = subprocess.run([TIME, "-f", "%M", "-o", report] + argv, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, check=False)
    seconds = time.perf_counter() - start
    if child.returncode != 0:
        sys.exit("%s failed (exit %d): %s" % (" ".join(argv), child.returncode,
                                              (child.stdout + child.stderr)[-400:]))
    with open(report) as f:
        kib = int(f.read().split()[-1])
    return child.stdout, seconds, kib


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("workloads", nargs="*", default=WORKLOADS)
    args = parser.parse_args()

    cli = os.path.join(args.build, "bin", "byteloom-cli")
    if not os.access(cli, os.X_OK):
        subprocess.check_call(["cmake", "--build", args.build, "--target", "byteloom-cli"])
    lua = shutil.which("lua5.4")
    if not lua:
        sys.exit("lua5.4 is missing: apt-get install lua5.4")
    python = sys.executable
    global TIME
    TIME = shutil.which("time") or "/usr/bin/time"
    if not os.access(TIME, os.X_OK):
        sys.exit("GNU time is missing: apt-get install time")

    global OUTPUT
    work = tempfile.mkdtemp(prefix="vs_peers.")
    OUTPUT = os.path.join(work, "out")
    records = os.path.join(work, "records.bin")
    make_records(records)

    print("whole programs, best of %d runs; ratio = script / Lua (1.00 or less: as fast)" %
          args.runs)
    print("%-8s %9s %9s %9s %7s   %9s %9s %9s %7s" %
          ("workload", "script s", "lua s", "python s", "ratio", "script MB", "lua MB",
           "python MB", "ratio"))
    slower = 0
    for name in args.workloads:
        extra = [records] if name == "records" else []
        peers = {
            "script": [cli, "run", os.path.join(PEERS, name + ".ds")] + extra,
            "lua": [lua, os.path.join(PEERS, name + ".lua")] + extra,
            "python": [python, os.path.join(PEERS, name + ".py")] + extra,
        }
        best = {}
        peak = {}
        outputs = {}
        for _ in range(args.runs):
            for peer, argv in peers.items():
                output, seconds, kib = measure(argv)
                outputs.setdefault(peer, output)
                if outputs[peer] != output:
                    sys.exit("%s: %s answers differently between runs" % (name, peer))
                best[peer] = min(best.get(peer, seconds), seconds)
                peak[peer] = max(peak.get(peer, 0), kib)
        if len(set(outputs.values())) != 1:
            sys.exit("%s: the outputs differ: %r" % (name, outputs))
        ratio = best["script"] / best["lua"]
        slower += ratio > 1.0
        print("%-8s %9.3f %9.3f %9.3f %7.2f   %9.1f %9.1f %9.1f %7.2f" %
              (name, best["script"], best["lua"], best["python"], ratio, peak["script"] / 1024,
               peak["lua"] / 1024, peak["python"] / 1024, peak["script"] / peak["lua"]))
    shutil.rmtree(work, ignore_errors=True)
    print("%d of %d workloads slower than Lua" % (slower, len(args.workloads)))


if __name__ == "__main__":
    main()
