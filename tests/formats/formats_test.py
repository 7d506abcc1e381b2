#!/usr/bin/env python3
"""Checks the bundled format scripts against independent readers.

  formats_test.py CLI SCRIPTS_DIR readers   key fields of real sample files
  formats_test.py CLI SCRIPTS_DIR choice    the parser choice picks each script
  formats_test.py CLI SCRIPTS_DIR robust    truncated and bit-flipped samples
  formats_test.py CLI SCRIPTS_DIR batch     parse --jsonl over a folder of samples

The samples are made in a temporary folder by samples.py; a format whose
tools are missing is reported and skipped.
"""

import concurrent.futures
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import samples  # noqa: E402

CLI, SCRIPTS = sys.argv[1], sys.argv[2]
MODE = sys.argv[3] if len(sys.argv) > 3 else "readers"
failures = []


def fail(message):
    failures.append(message)


def parse(script, path, timeout=20):
    r = subprocess.run([CLI, "parse", os.path.join(SCRIPTS, script), path, "--json"],
                       capture_output=True, text=True, timeout=timeout)
    tree = json.loads(r.stdout) if r.stdout.strip() else None
    return r, tree


def find(tree, path):
    """The node a path names, or None."""
    path, _, attr = path.partition("@")
    node = tree
    for part in path.split("/"):
        name, _, index = part.partition("#")
        same = [c for c in node.get("children", []) if c["name"] == name]
        i = int(index or 0)
        if i >= len(same):
            return None, attr
        node = same[i]
    return node, attr


def agrees(node, attr, expected):
    if attr:
        return node.get(attr) == expected, node.get(attr)
    if "count" in node:
        return node["count"] == expected, node["count"]
    value = node.get("value", "")
    if isinstance(expected, bytes):
        shown = value.replace("...", "").split()
        try:
            got = bytes(int(x, 16) for x in shown)
        except ValueError:
            got = value.encode()
        return got == expected[:len(got)] and (len(got) == min(len(expected), 64)), value
    if isinstance(expected, int):
        try:
            return int(value.split()[0], 0) == expected, value
        except (ValueError, IndexError):
            return False, value
    return value == expected, value


def made_samples(work):
    """(script, reader, path) for every format whose tools exist."""
    out = []
    for script, make, reader, tools in samples.FORMATS:
        missing = [t for t in tools if not samples.have(t)]
        if missing:
            print(f"SKIP {script}: missing {' '.join(missing)}")
            continue
        folder = os.path.join(work, "samples", script[:-3])
        os.makedirs(folder, exist_ok=True)
        for path in make(folder):
            out.append((script, reader, path))
    return out


def check_readers(script, reader, path):
    r, tree = parse(script, path)
    if r.returncode != 0 or tree is None:
        fail(f"{script} {path}: parse failed ({r.returncode}): {r.stderr.strip()[:300]}")
        return 0
    try:
        checks = reader(path)
    except Exception as e:  # a reader that cannot read the sample is a failure too
        fail(f"{script} {path}: the reader failed: {e!r}")
        return 0
    if not checks:
        fail(f"{script} {path}: the reader found nothing to check")
    for where, expected in checks:
        node, attr = find(tree, where)
        if node is None:
            fail(f"{script} {os.path.basename(path)}: no node {where} (expected {expected!r})")
            continue
        ok, got = agrees(node, attr, expected)
        if not ok:
            fail(f"{script} {os.path.basename(path)}: {where} is {got!r}, the reader says {expected!r}")
    return len(checks)


def scripts_folder_in(work):
    """A scripts folder whose sub-folder holds the bundled scripts."""
    folder = os.path.join(work, "scripts")
    if not os.path.isdir(folder):
        shutil.copytree(SCRIPTS, os.path.join(folder, "formats"))
    return folder


def odd_files(folder):
    """Random bytes of several sizes and plain text: no script claims them."""
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(20)
    out = []
    for i, size in enumerate([0, 1, 100, 4096, 70000]):
        p = os.path.join(folder, f"random{i}.bin")
        open(p, "wb").write(bytes(rng.randrange(256) for _ in range(size)))
        out.append(p)
    text = os.path.join(folder, "notes.txt")
    open(text, "w").write("Plain text, several lines of it.\n" * 200)
    out.append(text)
    return out


def choice(path, scripts_folder):
    r = subprocess.run([CLI, "types", path, "--scripts", scripts_folder], capture_output=True,
                       text=True, timeout=20)
    return r.stdout.strip()


def check_choice(found, work):
    scripts_folder = scripts_folder_in(work)
    cases = [(path, "hex:" + script) for script, _, path in found]
    cases += [(p, "hex") for p in odd_files(os.path.join(work, "odd"))]
    # The table is built once before the choices run side by side.
    choice(cases[-1][0], scripts_folder)
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
        results = list(pool.map(lambda c: choice(c[0], scripts_folder), cases))
    for (path, expected), got in zip(cases, results):
        if got != expected:
            fail(f"choice for {os.path.basename(path)} is {got!r}, expected {expected!r}")
    return len(cases)


def damaged_copies(path, work, rng):
    """Truncated copies at several lengths, and copies with flipped bits."""
    data = samples.read(path)
    base = os.path.join(work, "damaged", os.path.basename(path))
    out = []
    cuts = sorted({1, 7, 33, len(data) // 3, len(data) // 2, len(data) - 1} - {0, len(data)})
    for n in cuts:
        if 0 < n < len(data):
            out.append((f"{base}.cut{n}", data[:n], "cut"))
    head = min(len(data), 4096)
    for k in range(6):
        flipped = bytearray(data)
        for _ in range(8):
            i = rng.randrange(head)
            flipped[i] ^= 1 << rng.randrange(8)
        out.append((f"{base}.flip{k}", bytes(flipped), "flip"))
    return out


def check_robust(found, work):
    os.makedirs(os.path.join(work, "damaged"))
    rng = random.Random(3)
    jobs = []
    originals = {}
    for script, _, path in found:
        _, tree = parse(script, path)
        children = tree.get("children") if tree else None
        originals[os.path.join(work, "damaged", os.path.basename(path))] = children[0] if children else None
        for target, data, kind in damaged_copies(path, work, rng):
            open(target, "wb").write(data)
            jobs.append((script, target, kind))

    def one(job):
        script, target, kind = job
        try:
            r, tree = parse(script, target, timeout=10)
        except subprocess.TimeoutExpired:
            return f"{script} {target}: no result within 10 s"
        except json.JSONDecodeError:
            return f"{script} {target}: the output is not JSON"
        if r.returncode not in (0, 1):
            return f"{script} {target}: exit status {r.returncode}: {r.stderr[-300:]}"
        if tree is None:
            return f"{script} {target}: no tree"
        if r.returncode == 1 and not r.stderr.strip():
            return f"{script} {target}: failed without a message"
        if kind == "cut" and r.returncode == 1 and "Read beyond" not in r.stderr \
                and "Error" not in r.stderr:
            return f"{script} {target}: unexpected failure: {r.stderr[:300]}"
        # A first node that lies wholly before the cut stays as it was.
        first = originals[target.rsplit(".", 1)[0]]
        if kind == "cut" and first and first["offset"] + first["size"] <= len(samples.read(target)):
            if not tree.get("children") or tree["children"][0] != first:
                return f"{script} {target}: the first node differs from the whole file's"
        return None

    with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
        for message in pool.map(one, jobs):
            if message:
                fail(message)
    return len(jobs)


def hex_values_agree(node, data, where):
    """Hex runs longer than 64 bytes show their first 64 and say so."""
    if node.get("truncated"):
        shown = bytes.fromhex(node["value"].replace(" ", ""))
        if node["size"] <= 64 or shown != data[node["offset"]:node["offset"] + 64]:
            fail(f"batch {where}: {node['name']} at {node['offset']} shows {node['value'][:40]}...")
    for child in node.get("children", []):
        hex_values_agree(child, data, where)


def check_batch(found, work):
    scripts_folder = scripts_folder_in(work)
    expected = {path: script for script, _, path in found}
    expected.update({p: None for p in odd_files(os.path.join(work, "samples", "odd"))})
    outputs = []
    for jobs in ["1", "4"]:
        r = subprocess.run([CLI, "parse", "--jsonl", os.path.join(work, "samples"), "--recursive",
                            "--jobs", jobs, "--scripts", scripts_folder],
                           capture_output=True, text=True, timeout=60)
        if r.returncode != 0:
            fail(f"batch --jobs {jobs}: exit status {r.returncode}: {r.stderr[:300]}")
        lines = r.stdout.splitlines()
        outputs.append(sorted(lines))
        seen = {}
        for line in lines:
            try:
                record = json.loads(line)
            except json.JSONDecodeError:
                fail(f"batch: not a JSON line: {line[:100]}")
                continue
            seen[record["path"]] = seen.get(record["path"], 0) + 1
            want = expected.get(record["path"], "?")
            if record.get("script") != want:
                fail(f"batch: {record['path']} parsed with {record.get('script')}, expected {want}")
            status = "ok" if want else "none"
            if record.get("status") != status:
                fail(f"batch: {record['path']} has status {record.get('status')}: {record.get('error')}")
            if "tree" in record:
                hex_values_agree(record["tree"], samples.read(record["path"]), record["path"])
        for path in expected:
            if seen.get(path) != 1:
                fail(f"batch --jobs {jobs}: {path} appears {seen.get(path, 0)} times")
        if len(seen) != len(expected):
            fail(f"batch --jobs {jobs}: {len(seen)} files reported, {len(expected)} expected")
    if outputs[0] != outputs[1]:
        fail("batch: --jobs 4 gives other lines than --jobs 1")
    # The choice alone names the same scripts.
    r = subprocess.run([CLI, "parse", "--jsonl", os.path.join(work, "samples"), "--recursive", "--types",
                        "--jobs", "4", "--scripts", scripts_folder], capture_output=True, text=True, timeout=60)
    for line in r.stdout.splitlines():
        record = json.loads(line)
        want = expected.get(record["path"], "?")
        if record["script"] != want or record["status"] != ("chosen" if want else "none") or "tree" in record:
            fail(f"batch --types: {line[:200]}")
    if len(r.stdout.splitlines()) != len(expected):
        fail(f"batch --types: {len(r.stdout.splitlines())} lines for {len(expected)} files")
    # A missing file gets a line of its own with the reason.
    r = subprocess.run([CLI, "parse", "--jsonl", os.path.join(work, "missing.bin"), "--scripts",
                        scripts_folder], capture_output=True, text=True, timeout=20)
    record = json.loads(r.stdout)
    if r.returncode != 1 or record["status"] != "failed" or "missing.bin" not in record["error"]:
        fail(f"batch: a missing file gives {r.returncode} {r.stdout.strip()}")
    return len(expected)


def main():
    work = tempfile.mkdtemp(prefix="byteloom-formats-")
    try:
        found = made_samples(work)
        if MODE == "readers":
            with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
                counts = list(pool.map(lambda f: check_readers(*f), found))
            count = sum(counts)
        elif MODE == "choice":
            count = check_choice(found, work)
        elif MODE == "batch":
            count = check_batch(found, work)
        else:
            count = check_robust(found, work)
        for message in failures:
            print("FAIL", message)
        print(f"{MODE}: {len(found)} samples, {count} checks, {len(failures)} failures")
        return 1 if failures else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
