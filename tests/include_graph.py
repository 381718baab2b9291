#!/usr/bin/env python3
"""The folder dependency graph of the sources, checked against the layer rule.

The layer rule (README, Layout) is the table LAYERS below: one row per
source folder, naming the folders it may use. Three graphs are checked
against it:

  include  every #include "folder/file.h" in a source folder is an edge
           from its folder to that folder;
  link     every library of another folder that a folder's CMakeLists.txt
           links is one (a library belongs to the folder whose
           CMakeLists.txt defines it: tk_dos and tk_files to platform/);
  tests    every #include "folder/..." or "tests/folder/..." in
           tests/<folder>/ is one from that folder: a folder's unit tests
           use what the folder may use (and tests/support/), no more.
           tests/system/ is exempt: it tests the program as a whole.

The script prints the graphs and fails (status 1) on any edge the table
does not allow, on a source folder the table has no row for, and on a
cycle in the table itself.

Usage: tests/include_graph.py [SOURCE_DIR]
"""
import os
import re
import sys

# What each folder may use: platform <- db <- ui <- commands <- app, and
# doom on db (it answers as db does and paints nothing: app shows what it
# answers); the sound inserter stands on platform alone.
# To add a folder: give it a row here (and in the README's Layout), and
# add it to the rows of the folders that may use it.
LAYERS = {
    "platform": set(),
    "db": {"platform"},
    "ui": {"db", "platform"},
    "doom": {"db", "platform"},
    "commands": {"ui", "db", "platform"},
    "app": {"doom", "commands", "ui", "db", "platform"},
    "inserter": {"platform"},
}
FOLDERS = sorted(LAYERS)
# Test folders every test may include from.
TEST_SUPPORT = {"support"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/(?:([a-z_]+)/)?[^"]*"', re.M)
LINK = re.compile(r"target_link_libraries\(([^)]*)\)")
LIBRARY = re.compile(r"tk_library\(")
DEFINED = re.compile(r"(?:tk_library|add_library)\(\s*(tk_\w+)")


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def sources(base):
    """The .h and .cpp files below base, sorted."""
    for dirpath, dirnames, names in os.walk(base):
        dirnames.sort()
        for name in sorted(names):
            if name.endswith((".h", ".cpp")):
                yield os.path.join(dirpath, name)


def include_graph(root):
    graph = {f: {} for f in FOLDERS}
    for folder in FOLDERS:
        for path in sources(os.path.join(root, folder)):
            for target, _ in INCLUDE.findall(read(path)):
                if target in LAYERS and target != folder:
                    graph[folder].setdefault(target, os.path.relpath(path, root))
    return graph


def library_folders(root):
    """Each tk_ library and the folder whose CMakeLists.txt defines it."""
    owner = {}
    for folder in FOLDERS:
        path = os.path.join(root, folder, "CMakeLists.txt")
        if os.path.exists(path):
            for name in DEFINED.findall(read(path)):
                owner[name] = folder
    return owner


def link_graph(root):
    graph = {f: {} for f in FOLDERS}
    owner = library_folders(root)
    for folder in FOLDERS:
        path = os.path.join(root, folder, "CMakeLists.txt")
        if not os.path.exists(path):
            continue
        for args in LINK.findall(read(path)):
            for word in args.split():
                used = owner.get(word)
                if used is not None and used != folder:
                    graph[folder].setdefault(used, os.path.relpath(path, root))
    return graph


def test_graph(root):
    """Edges of tests/<folder>/: the source folders its files include,
    directly ("db/slots.h") or through another folder's test helpers
    ("tests/db/db_support.h" counts as db)."""
    graph = {f: {} for f in FOLDERS}
    faults = []
    for folder in FOLDERS:
        for path in sources(os.path.join(root, "tests", folder)):
            where = os.path.relpath(path, root)
            for first, second in INCLUDE.findall(read(path)):
                used = second if first == "tests" else first
                if first == "tests" and used in TEST_SUPPORT:
                    continue
                if used in LAYERS and used != folder:
                    graph[folder].setdefault(used, where)
                elif used not in LAYERS and first == "tests":
                    faults.append(f"tests: {where} includes tests/{used}/, which no layer owns")
    return graph, faults


def unlisted_folders(root):
    """Folders that build a tk_ library but have no row in LAYERS."""
    found = []
    for name in sorted(os.listdir(root)):
        path = os.path.join(root, name, "CMakeLists.txt")
        if name not in LAYERS and name != "tests" and os.path.exists(path) and LIBRARY.search(read(path)):
            found.append(name)
    return found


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

    for node in sorted(graph):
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
    for folder in FOLDERS:
        for used, where in sorted(graph[folder].items()):
            if used not in LAYERS[folder]:
                allowed = " ".join(sorted(LAYERS[folder])) or "nothing"
                faults.append(f"{kind}: {folder}/ must not use {used}/ ({where}); it may use {allowed}")
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    faults = []
    cycle = find_cycle({f: LAYERS[f] for f in FOLDERS})
    if cycle:
        faults.append(f"the layer table has a cycle: {' -> '.join(cycle)}")
    for name in unlisted_folders(root):
        faults.append(f"{name}/ builds a library but has no row in the layer table")
    faults += check("include", include_graph(root))
    faults += check("link", link_graph(root))
    tests, test_faults = test_graph(root)
    faults += check("tests", tests) + test_faults
    for fault in faults:
        print("FAIL:", fault)
    if faults:
        return 1
    print("include graph: every folder, its link line and its tests keep to the layer rule")
    return 0


if __name__ == "__main__":
    sys.exit(main())
