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

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
PEERS = os.path.join(HERE, "peers")
WORKLOADS = ["arith", "strings", "growth", "arrays", "tables", "calls", "fib", "fields", "records",
             "globals"]
RECORD_COUNT = 500000
GLOBAL_COUNT = 72000


def make_records(path):
    """The input of the records workload: little-endian uint, ushort, byte, byte."""
    with open(path, "wb") as f:
        f.write(b"".join(
            struct.pack("<IHBB", i * 2654435761 % 2**31, i % 65536, i % 256, i % 7)
            for i in range(RECORD_COUNT)))


def make_globals(folder):
    """The globals workload, mostly compile time: a program of 72,000 lines, each
    a top-level variable made from the one before (globals in Lua and Python,
    which keep at most 200 locals in a function)."""
    rows = {"ds": ("var v0 = 1;", "var v%d = v%d + %d;", "print v%d;"),
            "lua": ("v0 = 1", "v%d = v%d + %d", "print(v%d)"),
            "py": ("v0 = 1", "v%d = v%d + %d", "print(v%d)")}
    for suffix, (first, line, last) in rows.items():
        with open(os.path.join(folder, "globals." + suffix), "w") as f:
            f.write(first + "\n")
            for i in range(1, GLOBAL_COUNT):
                f.write(line % (i, i - 1, i % 7) + "\n")
            f.write(last % (GLOBAL_COUNT - 1) + "\n")


def measure(argv):
    """Runs argv once; answers (stdout, CPU seconds, peak KiB).

    The program runs under GNU time, which forks it from a small process (a
    fork of this interpreter would carry its own peak into the child's
    figure) and reports its peak.  The time is the user plus system time
    that wait4 gives for GNU time and the program it waited for: other work
    on the machine disturbs it less than the wall clock."""
    report = OUTPUT + ".time"
    with open(OUTPUT, "wb") as out:
        child = subprocess.Popen([TIME, "-f", "%M", "-o", report] + argv, stdout=out,
                                 stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
    with open(OUTPUT, "rb") as f:
        output = f.read()
    if child.returncode != 0:
        sys.exit("%s failed (exit %d): %s" % (" ".join(argv), child.returncode, output[-400:]))
    with open(report) as f:
        kib = int(f.read().split()[-1])
    return output, usage.ru_utime + usage.ru_stime, kib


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
    make_globals(work)

    print("whole programs, CPU seconds, best of %d runs; ratio = script / Lua (1.00 or less: "
          "as fast)" %
          args.runs)
    print("%-8s %9s %9s %9s %7s   %9s %9s %9s %7s" %
          ("workload", "script s", "lua s", "python s", "ratio", "script MB", "lua MB",
           "python MB", "ratio"))
    slower = 0
    for name in args.workloads:
        extra = [records] if name == "records" else []
        folder = work if name == "globals" else PEERS
        peers = {
            "script": [cli, "run", os.path.join(folder, name + ".ds")] + extra,
            "lua": [lua, os.path.join(folder, name + ".lua")] + extra,
            "python": [python, os.path.join(folder, name + ".py")] + extra,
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
