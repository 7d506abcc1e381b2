#!/usr/bin/env python3
"""Times the format scripts and batch parsing against Kaitai Struct's
JavaScript runtime (the npm packages kaitai-struct and
kaitai-struct-compiler, installed into WORK on the first run) in one run.

    formats_bench.py CLI [--work DIR] [--records N] [--entries N] [--repeat N]

Prints one line per figure: Byteloom's time (and memory), the peer's, and
the ratio.  With --repeat each side is timed N times, taking turns, and
the best time of each counts (a loaded machine varies from run to run).
"""

import argparse
import os
import struct
import subprocess
import sys
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.join(HERE, "..", "..", "scripts", "formats")


def timed(argv, count=None):
    """Seconds, peak memory in MiB and what was counted in the output."""
    start = time.monotonic()
    p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    counted = 0
    tail = b""
    while True:
        chunk = p.stdout.read(1 << 20)
        if not chunk:
            break
        if count:
            data = tail + chunk
            counted += data.count(count)
            tail = data[len(data) - len(count) + 1:]
    err = p.stderr.read()
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = status
    seconds = time.monotonic() - start
    return seconds, usage.ru_maxrss / 1024, counted, err.decode(errors="replace")


def kaitai(modules, ksy, path, form):
    seconds, mib, _, err = timed(["node", os.path.join(HERE, "kaitai_run.js"), modules, ksy, path, form])
    import json
    line = [l for l in err.splitlines() if l.startswith("{")]
    if not line:
        raise RuntimeError(err)
    return seconds, mib, json.loads(line[-1])["fields"]


def fastest(runs, *measures):
    """Runs each measure `runs` times, taking turns; the fastest result of each."""
    results = [[] for _ in measures]
    for _ in range(runs):
        for kept, measure in zip(results, measures):
            kept.append(measure())
    return [min(kept, key=lambda r: r[0]) for kept in results]


def install_kaitai(work):
    modules = os.path.join(work, "node_modules")
    if not os.path.isdir(os.path.join(modules, "kaitai-struct-compiler")):
        subprocess.run(["npm", "install", "--silent", "--no-audit", "--no-fund", "--prefix", work,
                        "kaitai-struct", "kaitai-struct-compiler"], check=True)
    return modules


def report(label, ours, peer, unit="s", higher_is_better=False):
    """The ratio says how many times better Byteloom does than the peer."""
    if higher_is_better:
        ratio = ours / peer if peer else float("inf")
    else:
        ratio = peer / ours if ours else float("inf")
    print(f"{label:58} byteloom {ours:8.3f} {unit}   peer {peer:8.3f} {unit}   ratio {ratio:5.2f}x")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("cli")
    ap.add_argument("--work", default="/tmp/byteloom-formats-bench")
    ap.add_argument("--records", type=int, default=1_000_000)
    ap.add_argument("--entries", type=int, default=100_000)
    ap.add_argument("--repeat", type=int, default=1)
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    modules = install_kaitai(args.work)

    records = os.path.join(args.work, "records.bin")
    if not os.path.exists(records) or os.path.getsize(records) != 12 * args.records:
        with open(records, "wb") as f:
            f.write(b"".join(struct.pack("<IHHI", i, i % 7, i & 3, i * 3) for i in range(args.records)))
    script = os.path.join(HERE, "records.ds")
    ksy = os.path.join(HERE, "records.ksy")
    run_s, _, _, _ = fastest(args.repeat, lambda: timed([args.cli, "run", script, records]))[0]
    print(f"{args.records} records: records.ds run alone {run_s:.3f} s")
    for form, flag in [("json", ["--json"]), ("text", [])]:
        (ours, our_mib, _, _), (peer, peer_mib, _) = fastest(
            args.repeat, lambda: timed([args.cli, "parse", script, records] + flag),
            lambda: kaitai(modules, ksy, records, form))
        report(f"{args.records} records, parse {'--json' if flag else '(text)'} vs Kaitai + {'JSON.stringify' if flag else 'text'}", ours, peer)
        report("  peak memory", our_mib, peer_mib, "MiB")

    archive = os.path.join(args.work, f"entries{args.entries}.zip")
    if not os.path.exists(archive):
        with zipfile.ZipFile(archive, "w") as z:
            body = bytes(1000)
            for i in range(args.entries):
                z.writestr(f"dir{i // 1000}/file{i}.bin", body)
    zip_script = os.path.join(SCRIPTS, "zip.ds")
    run_s, _, _, _ = fastest(args.repeat, lambda: timed([args.cli, "run", zip_script, archive]))[0]
    (ours, _, our_fields, _), (peer, _, peer_fields) = fastest(
        args.repeat, lambda: timed([args.cli, "parse", zip_script, archive, "--json"], b'"value":'),
        lambda: kaitai(modules, os.path.join(HERE, "zip_central.ksy"), archive, "json"))
    print(f"{os.path.getsize(archive) >> 20} MiB ZIP, {args.entries} entries: zip.ds run {run_s:.3f} s (target < 1 s)")
    report("  fields per second, parse --json vs Kaitai + JSON.stringify", our_fields / ours / 1e6,
           peer_fields / peer / 1e6, "M/s", higher_is_better=True)
    print(f"  (byteloom {our_fields} fields in {ours:.3f} s, Kaitai {peer_fields} fields in {peer:.3f} s)")

    libs = []
    for root, _, names in os.walk("/usr/lib"):
        for n in names:
            p = os.path.join(root, n)
            if ".so" in n and os.path.isfile(p) and not os.path.islink(p):
                libs.append((os.path.getsize(p), p))
    size, largest = max(libs)
    with open(largest, "rb") as f:
        if f.read(4) == b"\x7fELF":
            best = min(timed([args.cli, "parse", os.path.join(SCRIPTS, "elf.ds"), largest, "--json"])[0] for _ in range(3))
            print(f"largest ELF shared object {largest} ({size >> 20} MiB): parse --json {best * 1000:.1f} ms (target < 50 ms)")

    cores = os.cpu_count()
    folder = os.path.join(args.work, "scripts")
    if not os.path.isdir(folder):
        os.makedirs(folder)
        subprocess.run(["cp", "-r", SCRIPTS, os.path.join(folder, "formats")], check=True)
    seconds, _, files, _ = fastest(args.repeat, lambda: timed(
        [args.cli, "parse", "--jsonl", "/usr/lib", "--recursive", "--types", "--jobs", str(cores), "--scripts",
         folder], b"\n"))[0]
    print(f"batch choice over /usr/lib, --jobs {cores}: {files} files in {seconds:.2f} s = {files / seconds:.0f} files/s (target >= 10000)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
