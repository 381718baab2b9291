#!/usr/bin/env python3
"""The contracts of the headers, checked.

Every header (.h) of the source folders must

  module    open with a comment that says what the module is, before the
            include guard;
  comments  give every declaration at file level (function, extern, struct,
            enum, constant, inline function) its comment: a comment line
            right above it, or a comment on one of its lines before its
            body opens; in a run of declarations with no blank line
            between them (a table of key codes, a family of functions) the
            comment above the run's first line serves the whole run;
  guard     be wrapped in an include guard (#ifndef NAME, #define NAME)
            whose #endif is the last thing in the file: nothing but blank
            lines follows it;
  source    have its .cpp beside it (foo.h, foo.cpp), unless it is on
            WITHOUT_SOURCE below.

An allow-list file (tools/header-allowlist.txt by default) names headers
that are known to fail a check for now: one header a line, the checks it
may fail, and a comment saying why, as in

    platform/dos.h  comments  # being split; the new files get their comments

A line that no longer matches a failure is reported, so that the list only
shrinks. --only DIR... checks the headers of those folders alone.

Usage: tools/check-headers.py [--root DIR] [--allowlist FILE | --no-allowlist] [--only DIR...]
Exit status: 0 every header passes, 1 a header fails, 2 bad usage.
"""
import argparse
import os
import re
import sys

FOLDERS = ["app", "commands", "db", "doom", "inserter", "platform", "ui"]
CHECKS = ["module", "comments", "guard", "source"]

# Headers that have no .cpp of their own, and why.
WITHOUT_SOURCE = {
    # Records and constants only.
    "app/view_state.h": "the one view state record",
    "ui/geometry.h": "the table of the main screen's boxes (constexpr)",
    "platform/keys.h": "the key codes",
    "platform/doom_names.h": "the file names both programs agree on",
    "inserter/bytes.h": "little-endian reads and writes, inline",
    # One header for a folder of modules.
    "commands/commands.h": "the sound commands: add.cpp, apply.cpp, restore.cpp, save.cpp",
    # A backend's header named for what it is, its .cpp for how.
    "platform/scripted.h": "the scripted console backend: scripted_backend.cpp",
    # Shared between the .cpp files of one module.
    "platform/dos_internal.h": "what dos.cpp, dos_files.cpp and dos_names.cpp share",
}

DEFAULT_ALLOWLIST = os.path.join("tools", "header-allowlist.txt")

LINE_COMMENT = re.compile(r"^\s*//")
GUARD_OPEN = re.compile(r"^\s*#\s*ifndef\s+(\w+)\s*$")
GUARD_DEFINE = re.compile(r"^\s*#\s*define\s+(\w+)\s*$")
CONDITIONAL_OPEN = re.compile(r"^\s*#\s*if(n?def)?\b")
CONDITIONAL_CLOSE = re.compile(r"^\s*#\s*endif\b")
# Statements at file level that declare nothing a reader needs told.
NOT_A_DECLARATION = re.compile(r"^(static_assert|using\s+namespace|namespace\b|extern\s+\"C\"\s*\{|\}|\{)")


def strip_code(line):
    """The line without its strings, character literals and // comment,
    and whether it had a comment."""
    out = []
    i = 0
    quote = None
    while i < len(line):
        c = line[i]
        if quote:
            if c == "\\":
                i += 2
                continue
            if c == quote:
                quote = None
            i += 1
            continue
        if c in "\"'":
            quote = c
            out.append(c + c)
            i += 1
            continue
        if line.startswith("//", i):
            return "".join(out), True
        if line.startswith("/*", i):
            end = line.find("*/", i + 2)
            if end < 0:
                return "".join(out), True
            i = end + 2
            continue
        out.append(c)
        i += 1
    return "".join(out), False


def check_module(lines):
    for line in lines:
        if not line.strip():
            continue
        text = line.strip()
        if text.startswith("//") and len(text[2:].split()) >= 3:
            return []
        return ["module: the header does not open with a comment saying what the module is"]
    return ["module: the header is empty"]


def check_guard(lines):
    """The guard opens with #ifndef/#define and its #endif is the last
    thing in the file."""
    directives = [(i, l) for i, l in enumerate(lines) if l.strip().startswith("#")]
    if len(directives) < 2:
        return ["guard: no include guard"]
    (first, open_line), (_, define_line) = directives[0], directives[1]
    opened = GUARD_OPEN.match(open_line)
    defined = GUARD_DEFINE.match(define_line)
    if not opened or not defined or opened.group(1) != defined.group(1):
        return ["guard: the first directives are not #ifndef NAME / #define NAME"]
    if any(l.strip() and not LINE_COMMENT.match(l) for l in lines[:first]):
        return [f"guard: code before the include guard (line {first + 1})"]
    depth = 0
    for i in range(first, len(lines)):
        if CONDITIONAL_OPEN.match(lines[i]):
            depth += 1
        elif CONDITIONAL_CLOSE.match(lines[i]):
            depth -= 1
            if depth == 0:
                after = [j for j in range(i + 1, len(lines)) if lines[j].strip()]
                if after:
                    return [f"guard: the include guard closes at line {i + 1} but line {after[0] + 1} follows it"]
                return []
    return ["guard: the include guard is never closed"]


def declarations(lines):
    """The file-level statements of a header: (first line, last line
    before its body, last line, statement text), preprocessor lines and
    comments left out."""
    found = []
    depth = 0
    start = None
    head_end = None
    text = []
    for i, line in enumerate(lines):
        code, _ = strip_code(line)
        stripped = code.strip()
        if start is None and (not stripped or stripped.startswith("#")):
            continue
        if start is None:
            if depth != 0:
                depth += stripped.count("{") - stripped.count("}")
                continue
            start = i
            head_end = None
            text = []
        text.append(stripped)
        before = depth
        for c in stripped:
            if c == "{":
                if depth == 0 and head_end is None:
                    head_end = i
                depth += 1
            elif c == "}":
                depth -= 1
        ended = depth == 0 and (stripped.endswith(";") or (before > 0 and stripped.endswith("}")))
        if depth == 0 and stripped.endswith("}") and before == 0 and "{" in stripped:
            ended = True  # an inline function on one line
        if ended:
            found.append((start, head_end if head_end is not None else i, i, " ".join(text)))
            start = None
    return found


def check_comments(lines):
    faults = []
    previous_end = None
    run_commented = False
    for start, head_end, end, text in declarations(lines):
        above = lines[start - 1] if start > 0 else ""
        own = bool(LINE_COMMENT.match(above)) or above.rstrip().endswith("*/")
        for j in range(start, head_end + 1):
            if strip_code(lines[j])[1]:
                own = True
        in_run = previous_end is not None and start == previous_end + 1
        run_commented = own or (in_run and run_commented)
        previous_end = end
        if NOT_A_DECLARATION.match(text) or run_commented:
            continue
        faults.append(f"comments: line {start + 1} has no comment: {lines[start].strip()[:70]}")
    return faults


def check_source(root, rel):
    if rel in WITHOUT_SOURCE:
        return []
    cpp = os.path.join(root, rel[:-2] + ".cpp")
    if os.path.exists(cpp):
        return []
    return [f"source: no {os.path.basename(cpp)} beside it (and it is not on the list of headers without one)"]


def check_header(root, rel):
    """The faults of one header, each as 'check: text'."""
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return check_module(lines) + check_comments(lines) + check_guard(lines) + check_source(root, rel)


def read_allowlist(path):
    """{header: {check: line number}} from the allow-list file; faults of
    its own lines."""
    allowed = {}
    faults = []
    if path is None or not os.path.exists(path):
        return allowed, faults
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            body, _, comment = line.partition("#")
            words = body.split()
            if not words:
                continue
            where = f"{path}:{number}"
            if len(words) != 2 or not comment.strip():
                faults.append(f"{where}: a line is HEADER CHECK[,CHECK] # why")
                continue
            checks = words[1].split(",")
            unknown = [c for c in checks if c not in CHECKS]
            if unknown:
                faults.append(f"{where}: no such check: {', '.join(unknown)}")
                continue
            for check in checks:
                allowed.setdefault(words[0], {})[check] = where
    return allowed, faults


def headers(root, folders):
    for folder in folders:
        base = os.path.join(root, folder)
        for dirpath, dirnames, names in os.walk(base):
            dirnames.sort()
            for name in sorted(names):
                if name.endswith(".h"):
                    yield os.path.relpath(os.path.join(dirpath, name), root)


def main(argv):
    parser = argparse.ArgumentParser(description="Check the contracts of the headers.")
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--allowlist", help=f"the allow-list file (default {DEFAULT_ALLOWLIST})")
    parser.add_argument("--no-allowlist", action="store_true", help="allow nothing")
    parser.add_argument("--only", nargs="+", metavar="DIR", help="check the headers of these folders alone")
    args = parser.parse_args(argv)

    root = os.path.normpath(args.root)
    folders = [d.strip("/") for d in args.only] if args.only else FOLDERS
    missing = [d for d in folders if not os.path.isdir(os.path.join(root, d))]
    if missing:
        print(f"check-headers: no folder {', '.join(missing)} in {root}", file=sys.stderr)
        return 2
    listpath = None if args.no_allowlist else (args.allowlist or os.path.join(root, DEFAULT_ALLOWLIST))
    allowed, faults = read_allowlist(listpath)

    count = 0
    excused = 0
    used = set()
    for rel in headers(root, folders):
        count += 1
        for fault in check_header(root, rel):
            check = fault.split(":", 1)[0]
            if check in allowed.get(rel, {}):
                used.add((rel, check))
                excused += 1
                continue
            faults.append(f"{rel}: {fault}")
        for check in allowed.get(rel, {}):
            if (rel, check) not in used:
                faults.append(f"{allowed[rel][check]}: {rel} passes '{check}' now: take it off the list")
    for fault in faults:
        print("FAIL:", fault)
    if faults:
        print(f"check-headers: {len(faults)} faults in {count} headers")
        return 1
    note = f" ({excused} faults excused by the allow-list)" if excused else ""
    print(f"check-headers: {count} headers keep their contracts{note}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
