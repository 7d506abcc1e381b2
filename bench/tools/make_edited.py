#!/usr/bin/env python3
"""Writes a copy of a file with scattered edits, streaming.

make_edited.py SOURCE TARGET EDITS [--replace]
EDITS inserts and deletes of 1 to 100 bytes at random, sorted offsets (with
--replace: EDITS single bytes changed in place instead).
"""
import random
import sys

source, target, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
replace = "--replace" in sys.argv
rng = random.Random(42)
with open(source, "rb") as f:
    f.seek(0, 2)
    size = f.tell()
offsets = sorted(rng.randrange(size) for _ in range(count))
CHUNK = 1 << 22
with open(source, "rb") as src, open(target, "wb") as dst:
    pos = 0
    for offset in offsets:
        if offset < pos:
            continue
        while pos < offset:
            n = min(CHUNK, offset - pos)
            dst.write(src.read(n))
            pos += n
        if replace:
            b = src.read(1)
            dst.write(bytes([b[0] ^ 0xFF]))
            pos += 1
        elif rng.random() < 0.5:
            dst.write(rng.randbytes(rng.randint(1, 100)))
        else:
            n = rng.randint(1, 100)
            src.read(n)
            pos += n
    while True:
        block = src.read(CHUNK)
        if not block:
            break
        dst.write(block)
