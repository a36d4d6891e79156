#!/usr/bin/env python3
"""Reads the quoted includes of the trees named in the floors table and fails on one that runs
up a floor: a folder of a tree using a folder on a floor above its own, or a tree using one
listed above it.

    check-floors.py [--table docs/floors.txt] [--root .] [--list]

Prints, for each tree and each of its floors, how many includes run up a floor (the excepted
ones among them), and how many more a single file listed on a floor below its folder's lets
through: includes that would run up if the file sat with its folder.

--list prints every upward include, exceptions marked, the includes such a file entry lets
through, and the pairs of files (a header with its source counting as one) that include each
other, and exits 0.
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCES = ('.h', '.hpp', '.c', '.cc', '.cpp', '.mm')


def read_table(path):
    """The trees, top first, each with its floors top first, and the excepted includes."""
    trees = []  # [(tree, [the folders of each floor])]
    exceptions = {}  # (file, include) -> reason
    tree = None
    with open(path, encoding='utf-8') as table:
        for number, raw in enumerate(table, 1):
            line = raw.split('#', 1)[0].strip()
            if not line:
                continue
            if line.startswith('[') and line.endswith(']'):
                tree = (line[1:-1].strip(), [])
                trees.append(tree)
            elif line.startswith('except '):
                words = line.split(None, 3)
                if len(words) < 4:
                    sys.exit(f'{path}:{number}: an exception names the file, the include and a reason')
                exceptions[(words[1], words[2])] = words[3]
            elif tree is None:
                sys.exit(f'{path}:{number}: a floor before the first [tree] line')
            else:
                tree[1].append(dict.fromkeys(line.split()))  # ordered, for the report
    return trees, exceptions


def place(path, trees, shortest=None):
    """(tree index, floor index, folder) of a file: the floor of the longest entry that holds
    it (a folder, a folder within one, or a file; with `shortest`, only entries of fewer parts
    than that), None when no entry does."""
    for t, (tree, floors) in enumerate(trees):
        if not path.startswith(tree + '/'):
            continue
        parts = path[len(tree) + 1:].split('/')
        for length in range(min(len(parts), shortest - 1 if shortest else len(parts)), 0, -1):
            entry = '/'.join(parts[:length])
            for f, names in enumerate(floors):
                if entry in names:
                    return t, f, entry
        return t, None, parts[0] if len(parts) > 1 else ''
    return None


def above(there, here):
    """Whether the place `there` is on a higher tree, or a higher floor of the same tree, than `here`."""
    return there[0] < here[0] or (there[0] == here[0] and there[1] < here[1])


def listed_file(path, where, trees):
    """Whether `where`, the place of `path`, comes from an entry naming the file itself."""
    return where[2] == path[len(trees[where[0]][0]) + 1:]


def with_folder(path, where, trees):
    """The place of `path` by its folders alone, when `where` comes from an entry naming the file
    and one of its folders is on a floor; else `where`."""
    if not listed_file(path, where, trees):
        return where
    folder = place(path, trees, shortest=where[2].count('/') + 1)
    return folder if folder is not None and folder[1] is not None else where


def report(trees, counts):
    """The upward includes of each tree and each of its floors, top first."""
    lines = []
    for t, (tree, floors) in enumerate(trees):
        per_floor = [counts.get((t, f), [0, 0, 0]) for f in range(len(floors))]
        total = [sum(c[i] for c in per_floor) for i in range(3)]
        lines.append(f'[{tree}] {describe(total)}')
        for f, names in enumerate(floors):
            shown = ' '.join(list(names)[:3]) + (' ...' if len(names) > 3 else '')
            lines.append(f'  {f + 1:2} {shown}: {describe(per_floor[f])}')
    return lines


def describe(count):
    upward, excepted, hidden = count
    text = f'{upward} upward include{"" if upward == 1 else "s"}'
    if excepted:
        text += f' ({excepted} excepted)'
    if hidden:
        text += f', {hidden} more let through by a file listed below its folder'
    return text


def unit(path):
    return os.path.splitext(path)[0]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument('--root', default=os.path.dirname(here))
    parser.add_argument('--table', default=None)
    parser.add_argument('--list', action='store_true')
    args = parser.parse_args()
    root = args.root
    table = args.table or os.path.join(root, 'docs', 'floors.txt')
    trees, exceptions = read_table(table)

    includes = {}  # file -> [(line number, include)]
    for tree, _ in trees:
        for folder, dirs, files in os.walk(os.path.join(root, tree)):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCES):
                    continue
                full = os.path.join(folder, name)
                path = os.path.relpath(full, root)
                found = []
                with open(full, encoding='utf-8', errors='replace') as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if match:
                            found.append((number, match.group(1)))
                includes[path] = found

    faults, excepted, hidden, used = [], [], [], set()
    unplaced = set()
    # (tree, floor) of the including file -> [upward, of which excepted, let through by a file entry]
    counts = {}
    for path, found in sorted(includes.items()):
        here_place = place(path, trees)
        if here_place[1] is None:
            unplaced.add(f'{trees[here_place[0]][0]}/{here_place[2]}')
            continue
        for number, target in found:
            there = place(target, trees)
            if there is None:
                continue
            if there[1] is None:
                unplaced.add(f'{trees[there[0]][0]}/{there[2]}')
                continue
            count = counts.setdefault(here_place[:2], [0, 0, 0])
            text = f'{path}:{number}: includes "{target}", which is on a higher floor'
            # A lower tree using a higher one, or a lower floor of one tree using a higher floor.
            if above(there, here_place):
                count[0] += 1
                key = (path, target) if (path, target) in exceptions else ('*', target)
                if key in exceptions:
                    count[1] += 1
                    used.add(key)
                    excepted.append(f'{text} (excepted: {exceptions[key]})')
                else:
                    faults.append(text)
            elif listed_file(target, there, trees):
                # The target is listed as a file: would it run up if both files sat with their
                # folders (so that the files of one folder listed apart still use each other)?
                folder = with_folder(target, there, trees)
                if above(folder, with_folder(path, here_place, trees)):
                    count[2] += 1
                    hidden.append(f'{path}:{number}: includes "{target}", listed on a floor below its folder\'s')

    # Two units (a header and its source) that include each other.
    uses = {}
    for path, found in includes.items():
        for _, target in found:
            if target in includes and unit(target) != unit(path):
                uses.setdefault(unit(path), set()).add(unit(target))
    circles = [f'{a} and {b} include each other' for a in sorted(uses) for b in sorted(uses[a])
               if a < b and a in uses.get(b, set())]

    for folder in sorted(unplaced):
        faults.append(f'{folder}: a folder on no floor of {os.path.relpath(table, root)}')
    # An exception that no longer applies is only noted: a move on another branch may end it.
    stale = [f'note: the exception of {f} for "{i}" no longer applies' for f, i in sorted(set(exceptions) - used)]

    if args.list:
        for line in faults + excepted + hidden + circles:
            print(line)
        return 0
    for line in report(trees, counts):
        print(line)
    for line in stale + faults:
        print(line, file=sys.stderr)
    if faults:
        print(f'{len(faults)} include(s) break the floors of {os.path.relpath(table, root)}', file=sys.stderr)
        return 1
    print(f'{len(includes)} files keep their floors ({len(excepted)} excepted includes)')
    return 0


if __name__ == '__main__':
    sys.exit(main())
