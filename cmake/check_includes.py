#!/usr/bin/env python3
"""Checks the include graph of the sources: no circle, no arrow up.

A module is NAME.h with NAME.cpp (a private header NAME_internal.h or
NAME_context.h belongs to NAME).  A circle is a set of modules that reach
each other through their #include lines; it is broken by moving the shared
declarations into a header of their own.  Every folder has a layer, and a
file may include only files of its own layer or below.

Usage: check_includes.py [SOURCE_ROOT]; prints each fault, exits 1 on any.
"""

import collections
import os
import re
import sys

# Lower layers first; a folder not named here takes the layer of its parent.
LAYERS = [
    ["base", "platform"],
    ["bridge"],
    ["bytestore"],
    ["hexview", "script", "script/lexer", "script/regex"],
    ["hexview/qt", "script/runtime"],
    ["script/compiler", "script/tree"],
    ["app", "tools", "console"],
    ["app/qt"],
    ["ui"],
    ["apps"],
]
LAYER_OF = {folder: level for level, folders in enumerate(LAYERS) for folder in folders}
PRIVATE_SUFFIXES = ("_internal", "_context")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer(path):
    folder = os.path.dirname(path)
    while folder and folder not in LAYER_OF:
        folder = os.path.dirname(folder)
    return LAYER_OF.get(folder)


def sources(root):
    found = set()
    for top in {f.split("/")[0] for f in LAYER_OF}:
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                if name.endswith((".h", ".cpp")):
                    found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def module(path, files):
    stem = os.path.splitext(path)[0]
    for suffix in PRIVATE_SUFFIXES:
        if stem.endswith(suffix) and stem[: -len(suffix)] + ".h" in files:
            return stem[: -len(suffix)]
    return stem


def includes(root, path, files):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for line in f:
            m = INCLUDE.match(line)
            if not m:
                continue
            for candidate in (
                os.path.normpath(os.path.join(os.path.dirname(path), m.group(1))),
                os.path.normpath(m.group(1)),
            ):
                if candidate in files:
                    yield candidate
                    break


def circles(graph):
    """The strongly connected sets of more than one module (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                found.append(sorted(group))

    sys.setrecursionlimit(100000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    files = sources(root)
    faults = 0
    graph = collections.defaultdict(set)
    edges = []
    for path in sorted(files):
        for target in includes(root, path, files):
            edges.append((path, target))
            if layer(target) > layer(path):
                print(f"{path} includes {target}, a layer above it")
                faults += 1
            a, b = module(path, files), module(target, files)
            if a != b:
                graph[a].add(b)
    for group in circles(graph):
        members = set(group)
        print("include circle: " + ", ".join(group))
        for path, target in edges:
            a, b = module(path, files), module(target, files)
            if a in members and b in members and a != b:
                print(f"  {path} -> {target}")
        faults += 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
