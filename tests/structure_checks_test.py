#!/usr/bin/env python3
"""The two structure checks on planted violations.

Each case builds a small source tree in a temporary directory (one sound
module in every folder, each keeping every rule), breaks one rule in it,
and runs the check that guards the rule: tests/include_graph.py for the
layer rule, tools/check-headers.py for the header contracts. The check
must fail and name the fault; on the tree as built both must pass.

Usage: tests/structure_checks_test.py [SOURCE_DIR]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
INCLUDE_GRAPH = os.path.join(ROOT, "tests", "include_graph.py")
CHECK_HEADERS = os.path.join(ROOT, "tools", "check-headers.py")

# What each folder of the planted tree includes and links.
USES = {
    "platform": [],
    "db": ["platform"],
    "ui": ["db"],
    "doom": ["db"],
    "commands": ["ui"],
    "app": ["doom", "commands"],
    "inserter": ["platform"],
}

GOOD_HEADER = """// The {folder} module of the planted tree: one function.
#ifndef TK_{upper}_THING_H
#define TK_{upper}_THING_H

{includes}
// Do the {folder} thing. Returns 0.
int {folder}Thing();

#endif
"""


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def run(*args):
    done = subprocess.run([sys.executable, *args], capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


class Tree(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tk_structure_")
        for folder, uses in USES.items():
            includes = "".join(f'#include "{u}/thing.h"\n' for u in uses)
            write(self.path(f"{folder}/thing.h"),
                  GOOD_HEADER.format(folder=folder, upper=folder.upper(), includes=includes))
            write(self.path(f"{folder}/thing.cpp"), f'// {folder}\n#include "{folder}/thing.h"\n')
            libs = " ".join(f"tk_{u}" for u in uses)
            write(self.path(f"{folder}/CMakeLists.txt"),
                  f"tk_library(tk_{folder} thing.cpp)\ntarget_link_libraries(tk_{folder} PUBLIC {libs})\n")
            write(self.path(f"tests/{folder}/thing_test.cpp"), f'#include "{folder}/thing.h"\n')

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, relative):
        return os.path.join(self.dir, relative)

    def append(self, relative, text):
        with open(self.path(relative), "a", encoding="utf-8") as f:
            f.write(text)

    def replace(self, relative, old, new):
        with open(self.path(relative), encoding="utf-8") as f:
            text = f.read()
        self.assertIn(old, text)
        write(self.path(relative), text.replace(old, new))

    def graph(self):
        return run(INCLUDE_GRAPH, self.dir)

    def headers(self):
        return run(CHECK_HEADERS, "--root", self.dir, "--no-allowlist")

    def assertFails(self, result, text):
        status, output = result
        self.assertEqual(status, 1, output)
        self.assertIn(text, output)


class LayerRule(Tree):
    def test_the_tree_as_built_passes(self):
        status, output = self.graph()
        self.assertEqual(status, 0, output)

    def test_an_include_above_the_layer(self):
        self.append("db/thing.cpp", '#include "ui/thing.h"\n')
        self.assertFails(self.graph(), "include: db/ must not use ui/ (db/thing.cpp)")

    def test_the_inserter_on_anything_but_platform(self):
        self.append("inserter/thing.h", '#include "db/thing.h"\n')
        self.assertFails(self.graph(), "include: inserter/ must not use db/")

    def test_a_link_line_above_the_layer(self):
        self.replace("doom/CMakeLists.txt", "PUBLIC tk_db", "PUBLIC tk_ui tk_db")
        self.assertFails(self.graph(), "link: doom/ must not use ui/")

    def test_a_link_line_naming_another_folders_part(self):
        # A folder may build several libraries; each belongs to its folder.
        self.append("platform/CMakeLists.txt", "tk_library(tk_console console.cpp)\n")
        self.replace("inserter/CMakeLists.txt", "PUBLIC tk_platform", "PUBLIC tk_platform tk_console")
        status, output = self.graph()
        self.assertEqual(status, 0, output)
        self.replace("db/CMakeLists.txt", "PUBLIC tk_platform", "PUBLIC tk_platform tk_inserter")
        self.assertFails(self.graph(), "link: db/ must not use inserter/")

    def test_a_unit_test_that_reaches_above_its_folder(self):
        self.append("tests/db/thing_test.cpp", '#include "app/thing.h"\n')
        self.assertFails(self.graph(), "tests: db/ must not use app/ (tests/db/thing_test.cpp)")

    def test_a_unit_test_through_another_folders_helpers(self):
        self.append("tests/ui/thing_test.cpp", '#include "tests/commands/fixture.h"\n')
        self.assertFails(self.graph(), "tests: ui/ must not use commands/")

    def test_system_tests_may_use_everything(self):
        write(self.path("tests/system/whole_test.cpp"), '#include "app/thing.h"\n#include "inserter/thing.h"\n')
        status, output = self.graph()
        self.assertEqual(status, 0, output)

    def test_a_library_folder_without_a_row(self):
        write(self.path("extra/CMakeLists.txt"), "tk_library(tk_extra extra.cpp)\n")
        self.assertFails(self.graph(), "extra/ builds a library but has no row in the layer table")


class HeaderContracts(Tree):
    def test_the_tree_as_built_passes(self):
        status, output = self.headers()
        self.assertEqual(status, 0, output)

    def test_no_module_comment(self):
        self.replace("ui/thing.h", "// The ui module of the planted tree: one function.\n", "")
        self.assertFails(self.headers(), "ui/thing.h: module:")

    def test_a_declaration_without_its_comment(self):
        self.replace("db/thing.h", "int dbThing();\n", "int dbThing();\n\nconst int DB_SIZE = 3;\nstruct DbRecord {\n    int n;  // a field\n};\n")
        status, output = self.headers()
        self.assertFails((status, output), "db/thing.h: comments: line 10 has no comment: const int DB_SIZE = 3;")
        self.assertIn("line 11 has no comment: struct DbRecord {", output)

    def test_a_run_of_declarations_shares_the_comment_above_it(self):
        self.replace("db/thing.h", "int dbThing();\n", "int dbThing();\nint dbOther();\n\n// Sizes.\nconst int A = 1;\nconst int B = 2;\n")
        status, output = self.headers()
        self.assertEqual(status, 0, output)

    def test_declarations_after_the_guard(self):
        # As a header whose #endif stands before half of its declarations.
        self.replace("app/thing.h", "#endif\n", "#endif\n\n// Another thing.\nint appOther();\n")
        self.assertFails(self.headers(), "app/thing.h: guard: the include guard closes at line 11 but line 13 follows it")

    def test_a_header_without_its_source(self):
        os.remove(self.path("commands/thing.cpp"))
        self.assertFails(self.headers(), "commands/thing.h: source: no thing.cpp beside it")

    def test_the_allowlist_excuses_and_only_shrinks(self):
        os.remove(self.path("doom/thing.cpp"))
        listed = self.path("allow.txt")
        write(listed, "doom/thing.h  source  # planted\n")
        status, output = run(CHECK_HEADERS, "--root", self.dir, "--allowlist", listed)
        self.assertEqual(status, 0, output)
        write(self.path("doom/thing.cpp"), "// back\n")
        self.assertFails(run(CHECK_HEADERS, "--root", self.dir, "--allowlist", listed),
                         "doom/thing.h passes 'source' now: take it off the list")

    def test_only_checks_the_folders_named(self):
        os.remove(self.path("inserter/thing.cpp"))
        status, output = run(CHECK_HEADERS, "--root", self.dir, "--no-allowlist", "--only", "app", "db")
        self.assertEqual(status, 0, output)
        self.assertIn("2 headers", output)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
