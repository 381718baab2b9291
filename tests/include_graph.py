#!/usr/bin/env python3
"""The folder dependency graph of the sources, and its two rules.

Every #include "folder/file.h" in a source folder (app, commands, db, doom,
inserter, platform, ui) is an edge from its folder to that folder; every
target_link_libraries line of a folder's CMakeLists.txt that names another
folder's tk_<folder> library is one too. The script prints both graphs and
fails (status 1) when either has a cycle or when db/ depends on anything
but platform/: the database answers and never paints.

Usage: tests/include_graph.py [SOURCE_DIR]
"""
import os
import re
import sys

FOLDERS = ["app", "commands", "db", "doom", "inserter", "platform", "ui"]
# What each folder may depend on, where a rule is stricter than "no cycle".
ALLOWED = {"db": {"platform"}, "platform": set()}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/[^"]+"', re.M)
LINK = re.compile(r"target_link_libraries\(([^)]*)\)")


def include_graph(root):
    graph = {f: {} for f in FOLDERS}
    for folder in FOLDERS:
        base = os.path.join(root, folder)
        for dirpath, _, names in os.walk(base):
            for name in sorted(names):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for target in INCLUDE.findall(text):
                    if target in graph and target != folder:
                        graph[folder].setdefault(target, os.path.relpath(path, root))
    return graph


def link_graph(root):
    graph = {f: {} for f in FOLDERS}
    for folder in FOLDERS:
        path = os.path.join(root, folder, "CMakeLists.txt")
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for args in LINK.findall(text):
            for word in args.split():
                if word.startswith("tk_") and word[3:] in graph and word[3:] != folder:
                    graph[folder].setdefault(word[3:], os.path.relpath(path, root))
    return graph


def find_cycle(graph):
    """A list of folders that closes a cycle, or None."""
    state = {}

    def visit(node, trail):
        state[node] = "open"
        for nxt in sorted(graph[node]):
            if state.get(nxt) == "open":
                return trail[trail.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt, trail + [nxt])
                if found:
                    return found
        state[node] = "done"
        return None

    for node in FOLDERS:
        if node not in state:
            found = visit(node, [node])
            if found:
                return found
    return None


def check(kind, graph):
    print(f"{kind} graph (folder -> what it uses):")
    for folder in FOLDERS:
        print(f"  {folder:9} -> {' '.join(sorted(graph[folder])) or '(nothing)'}")
    faults = []
    cycle = find_cycle(graph)
    if cycle:
        faults.append(f"{kind}: a cycle: {' -> '.join(cycle)}")
    for folder, allowed in ALLOWED.items():
        for used, where in sorted(graph[folder].items()):
            if used not in allowed:
                faults.append(f"{kind}: {folder}/ must not use {used}/ ({where})")
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    faults = check("include", include_graph(root)) + check("link", link_graph(root))
    for fault in faults:
        print("FAIL:", fault)
    if faults:
        return 1
    print("include graph: no cycle, db/ below ui/ (it uses platform/ only)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
