#!/usr/bin/env python3
"""The floors check fails on an include that runs up a floor (the fixture tests/data/floors-upward
holds one) and counts the upward includes of every tree and floor, the excepted ones among them
and those a file listed below its folder lets through.
    floors_test.py PATH/TO/check-floors.py PATH/TO/tests/data/floors-upward"""

import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

FIXTURE = pathlib.Path(sys.argv.pop(2) if len(sys.argv) > 2 else "tests/data/floors-upward")
CHECK = pathlib.Path(sys.argv.pop(1) if len(sys.argv) > 1 else "scripts/check-floors.py")


def check(root, table=None):
    """Runs the check on `root` with its floors table; returns the exit status, the report
    lines and the error lines."""
    table = table or pathlib.Path(root) / "floors.txt"
    done = subprocess.run([sys.executable, str(CHECK), "--root", str(root), "--table", str(table)],
                          capture_output=True, text=True, check=False)
    return done.returncode, done.stdout.splitlines(), done.stderr.splitlines()


def tree(folder, table, files):
    """Writes a tree into `folder`: its floors table and files (path -> the paths it includes)."""
    root = pathlib.Path(folder)
    (root / "floors.txt").write_text(table)
    for path, includes in files.items():
        (root / path).parent.mkdir(parents=True, exist_ok=True)
        (root / path).write_text("#pragma once\n" + "".join(f'#include "{i}"\n' for i in includes))
    return root


class UpwardInclude(unittest.TestCase):
    def test_the_fixture_fails_naming_the_file_and_the_include(self):
        status, report, errors = check(FIXTURE)
        self.assertEqual(status, 1, report + errors)
        self.assertIn('lib/low/Gain.h:3: includes "lib/high/Mixer.h", which is on a higher floor', errors)
        self.assertEqual(report, ["[lib] 1 upward include", "   1 high: 0 upward includes",
                                  "   2 low: 1 upward include"])

    def test_an_excepted_upward_include_passes_and_is_still_counted(self):
        with tempfile.TemporaryDirectory() as folder:
            root = pathlib.Path(folder) / "fixture"
            shutil.copytree(FIXTURE, root)
            with open(root / "floors.txt", "a", encoding="utf-8") as table:
                table.write("except lib/low/Gain.h lib/high/Mixer.h  the gain reads the mixer's size\n")
            status, report, errors = check(root)
        self.assertEqual(status, 0, report + errors)
        self.assertIn("[lib] 1 upward include (1 excepted)", report)
        self.assertIn("   2 low: 1 upward include (1 excepted)", report)

    def test_faults_of_trees_and_of_unplaced_folders(self):
        cases = [
            # (what, table, files, the fault named)
            ("a lower tree uses a higher one", "[app]\nui\n[lib]\nlow\n",
             {"app/ui/Window.h": ["lib/low/Gain.h"], "lib/low/Gain.h": ["app/ui/Window.h"]},
             'lib/low/Gain.h:2: includes "app/ui/Window.h", which is on a higher floor'),
            ("a folder on no floor", "[lib]\nlow\n",
             {"lib/low/Gain.h": [], "lib/extra/Pan.h": ["lib/low/Gain.h"]},
             "lib/extra: a folder on no floor of floors.txt"),
        ]
        for what, table, files, fault in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as folder:
                status, report, errors = check(tree(folder, table, files))
                self.assertEqual(status, 1, report + errors)
                self.assertIn(fault, errors)


class FileListedBelowItsFolder(unittest.TestCase):
    def test_the_includes_it_lets_through_are_counted_but_those_of_its_own_folder_are_not(self):
        table = "[lib]\nhigh\nlow\nhigh/Units.h high/Limits.h\n"
        files = {
            "lib/high/Units.h": ["lib/high/Limits.h"],  # beside it in its folder: not counted
            "lib/high/Limits.h": [],
            "lib/low/Gain.h": ["lib/high/Units.h"],  # would run up if Units.h sat in high
        }
        with tempfile.TemporaryDirectory() as folder:
            root = tree(folder, table, files)
            status, report, errors = check(root)
            listed = subprocess.run([sys.executable, str(CHECK), "--root", str(root), "--table",
                                     str(root / "floors.txt"), "--list"], capture_output=True, text=True, check=True)
        self.assertEqual(status, 0, report + errors)
        self.assertIn("[lib] 0 upward includes, 1 more let through by a file listed below its folder", report)
        self.assertIn("   2 low: 0 upward includes, 1 more let through by a file listed below its folder", report)
        self.assertEqual(listed.stdout.splitlines(),
                         ['lib/low/Gain.h:2: includes "lib/high/Units.h", listed on a floor below its folder\'s'])


if __name__ == "__main__":
    unittest.main()
