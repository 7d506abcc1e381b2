#!/usr/bin/env python3
"""The Dask batch driver on a LocalCluster over a folder of samples.

  batch_test.py CLI SCRIPTS_DIR DRIVER

Every sample appears exactly once with the script the parser choice names,
also when the worker of a chunk is killed while it runs.  Skips (exit 77)
when Dask distributed is not installed.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import samples  # noqa: E402

try:
    import distributed  # noqa: F401
except ImportError:
    print("SKIP: Dask distributed is not installed")
    sys.exit(77)

CLI, SCRIPTS, DRIVER = sys.argv[1:4]
FORMATS = {"png.ds", "zip.ds", "gzip.ds", "tar.ds", "elf.ds", "sqlite.ds", "bmp.ds", "riff.ds"}


def main():
    work = tempfile.mkdtemp(prefix="byteloom-batch-")
    failures = []
    try:
        scripts = os.path.join(work, "scripts")
        shutil.copytree(SCRIPTS, os.path.join(scripts, "formats"))
        expected = {}
        for script, make, _, tools in samples.FORMATS:
            if script in FORMATS and all(samples.have(t) for t in tools):
                folder = os.path.join(work, "samples", script[:-3])
                os.makedirs(folder, exist_ok=True)
                expected.update({p: script for p in make(folder)})
        text = os.path.join(work, "samples", "notes.txt")
        open(text, "w").write("no format\n")
        expected[text] = None
        listing = os.path.join(work, "list.txt")
        open(listing, "w").write("".join(p + "\n" for p in sorted(expected)))
        # The first run of the program kills the worker that started it.
        marker = os.path.join(work, "killed")
        wrapper = os.path.join(work, "cli.sh")
        open(wrapper, "w").write(f"#!/bin/sh\nif [ ! -e '{marker}' ]; then : > '{marker}'; kill -9 $PPID; exit 9; fi\n"
                                 f"exec '{CLI}' \"$@\"\n")
        os.chmod(wrapper, 0o755)
        subprocess.run([CLI, "table", "--scripts", scripts], check=True, capture_output=True)
        for cli in [CLI, wrapper]:
            r = subprocess.run([sys.executable, DRIVER, listing, "--workers", "2", "--chunk", "3",
                                "--cli", cli, "--scripts", scripts, "--jobs", "2"],
                               capture_output=True, text=True, timeout=240)
            if r.returncode != 0:
                failures.append(f"{os.path.basename(cli)}: exit status {r.returncode}: {r.stderr[-800:]}")
                continue
            seen = {}
            for line in r.stdout.splitlines():
                record = json.loads(line)
                seen[record["path"]] = seen.get(record["path"], 0) + 1
                if record["script"] != expected.get(record["path"], "?"):
                    failures.append(f"{record['path']}: {record['script']} ({record.get('error')})")
                if record["status"] != ("ok" if record["script"] else "none"):
                    failures.append(f"{record['path']}: status {record['status']}: {record.get('error')}")
            for path in expected:
                if seen.get(path) != 1:
                    failures.append(f"{os.path.basename(cli)}: {path} appears {seen.get(path, 0)} times")
            if len(seen) != len(expected):
                failures.append(f"{os.path.basename(cli)}: {len(seen)} paths for {len(expected)}")
        if not os.path.exists(marker):
            failures.append("the worker was never killed")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL", f)
    print(f"batch driver: {len(expected)} files, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
