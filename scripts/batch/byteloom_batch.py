#!/usr/bin/env python3
"""Parses many files on a Dask cluster with `byteloom-cli parse --jsonl`.

    byteloom_batch.py [--scheduler ADDRESS] [--workers N] [--chunk N]
                      [--cli PATH] [--scripts DIR] [--jobs N] [--retries N]
                      [--output FILE] LIST|-

LIST holds one path a line ("-": standard input).  The list is cut into
chunks; each chunk is one task, which runs `byteloom-cli parse --jsonl` over
its paths on a worker and gives back the JSON lines.  A chunk whose worker
dies is run again elsewhere (--retries times); a chunk that still fails
gives one "failed" line per path, so every path appears exactly once in the
output.  Without --scheduler a LocalCluster of worker processes runs on this
machine.  Every worker must see the files and byteloom-cli under the same
paths.
"""

import argparse
import json
import os
import subprocess
import sys


def parse_chunk(paths, cli, scripts, jobs, timeout):
    """Runs byteloom-cli over one chunk on a worker; the JSON lines it wrote."""
    argv = [cli, "parse", "--jsonl", "--jobs", str(jobs)]
    if scripts:
        argv += ["--scripts", scripts]
    if timeout:
        argv += ["--timeout", str(timeout)]
    # "--" ends the switches: a path may begin with "-".
    r = subprocess.run(argv + ["--"] + list(paths), capture_output=True, text=True)
    if r.returncode not in (0, 1):
        raise RuntimeError(f"byteloom-cli ended with {r.returncode}: {r.stderr.strip()[:500]}")
    lines = [line for line in r.stdout.splitlines() if line.strip()]
    # A path the program did not report on (it died midway) is reported here.
    seen = {json.loads(line)["path"] for line in lines}
    for p in paths:
        if p not in seen:
            lines.append(failed_line(p, "no result from byteloom-cli"))
    return lines


def failed_line(path, error):
    return json.dumps({"path": path, "script": None, "status": "failed", "error": error},
                      ensure_ascii=True, separators=(",", ":"))


def chunks(items, size):
    return [items[i:i + size] for i in range(0, len(items), size)]


def run(paths, args, out):
    from dask.distributed import Client, LocalCluster, as_completed

    if args.scheduler:
        client = Client(args.scheduler)
        cluster = None
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        client = Client(cluster)
    try:
        futures = {}
        for i, chunk in enumerate(chunks(paths, args.chunk)):
            f = client.submit(parse_chunk, chunk, args.cli, args.scripts, args.jobs, args.timeout,
                              retries=args.retries, pure=False, key=f"byteloom-chunk-{i}")
            futures[f] = chunk
        count = 0
        for f in as_completed(list(futures)):
            try:
                lines = f.result()
            except Exception as e:  # the chunk failed on every try
                lines = [failed_line(p, f"chunk failed: {e}") for p in futures[f]]
            for line in lines:
                out.write(line + "\n")
            count += len(lines)
        return count
    finally:
        client.close()
        if cluster is not None:
            cluster.close()


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("list", help="a file with one path a line, or - for standard input")
    parser.add_argument("--scheduler", help="the address of a running Dask scheduler")
    parser.add_argument("--workers", type=int, default=os.cpu_count(),
                        help="worker processes of the LocalCluster (default: the cores)")
    parser.add_argument("--chunk", type=int, default=1000, help="paths per task (default 1000)")
    parser.add_argument("--cli", default="byteloom-cli", help="the byteloom-cli program")
    parser.add_argument("--scripts", help="the scripts folder of the parser choice")
    parser.add_argument("--jobs", type=int, default=1, help="files parsed side by side in a task")
    parser.add_argument("--timeout", type=float, help="seconds a script may run on one file")
    parser.add_argument("--retries", type=int, default=2,
                        help="times a chunk runs again when its worker dies (default 2)")
    parser.add_argument("--output", help="where the JSON lines go (default: standard output)")
    args = parser.parse_args(argv)
    if args.chunk < 1 or args.workers < 1 or args.jobs < 1:
        parser.error("--chunk, --workers and --jobs must be at least 1")
    source = sys.stdin if args.list == "-" else open(args.list, encoding="utf-8")
    with source:
        paths = [line.rstrip("\n") for line in source if line.strip()]
    out = open(args.output, "w", encoding="utf-8") if args.output else sys.stdout
    try:
        count = run(paths, args, out)
    finally:
        if args.output:
            out.close()
    print(f"{count} lines for {len(paths)} paths", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
