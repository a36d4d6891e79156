#!/usr/bin/env python3
"""Reads every name a page puts in backticks and fails on one the tree does not have, so the
page cannot go on naming a file or a function that has moved or gone.

    check-doc-names.py [--root .] PAGE...

Which spans are checked is decided by their look alone:

- A span with a space in it, or one that starts with '-', '"', '[' or '<', is text (a command
  line, an option flag, a quoted label, a table line): not checked. So is a span with any
  character outside letters, digits and _ - / . * : < > , ~ … (a key combination such as
  Ctrl+K).
- A span with a '/' in it, or one that ends in a file extension (.h, .cpp, .py, .txt, ...), is
  a path. A path with a '/' must exist from the root of the tree, as a file or a folder (a
  trailing '/' or '/…' is dropped, and '*' matches as in a shell); a bare file name must be
  the name of a file somewhere under the source folders.
- A span of two or more dotted lowercase words (track.update) is a method of the local API:
  its name must be a row of the method table, studio/model/api/methods/APIMethodTable.cpp.
- Any other span is a C or C++ name: `Name`, `ns::Name`, `Class::method`, `Name<Other>`,
  `name()`, or a family with a '*' (`quorl_project_*`), of which one name must exist. A
  `quorl_…` name must be declared in the public header, core/interface/include/quorl/quorl.h,
  or be a target or test of a CMakeLists.txt. Every other name must occur as a whole word in
  the sources (core/, studio/, mcp/, pluginhost/, remotelink/, tests/, bench/, tools/,
  cmake/, scripts/ and the top CMakeLists.txt; this script is not read), and `A::b` must
  occur as written, or a file that defines `A` (a class, struct or enum with its body, or a
  namespace; a forward declaration does not count) must declare `b` as a function (`b(`), a
  type or an alias.
"""
import argparse
import fnmatch
import glob
import os
import re
import sys

SOURCE_FOLDERS = ('core', 'studio', 'mcp', 'pluginhost', 'remotelink', 'tests', 'bench', 'tools', 'cmake',
                  'scripts')
SOURCE_SUFFIXES = ('.h', '.hpp', '.c', '.cc', '.cpp', '.mm', '.py', '.sh', '.cmake', '.txt', '.in', '.json')
FILE_EXTENSIONS = ('.h', '.hpp', '.c', '.cc', '.cpp', '.mm', '.py', '.sh', '.cmake', '.txt', '.md', '.in', '.json',
                   '.quorlpatch')
HEADER = 'core/interface/include/quorl/quorl.h'
METHOD_TABLE = 'studio/model/api/methods/APIMethodTable.cpp'

SPAN = re.compile(r'`([^`\n]+)`')
TEXT_CHARACTERS = re.compile(r'[^A-Za-z0-9_/.*:<>,~…-]')
API_METHOD = re.compile(r'^[a-z][A-Za-z0-9]*(\.[a-z][A-Za-z0-9]*)+$')
IDENTIFIER = re.compile(r'[A-Za-z_~][A-Za-z0-9_]*')
WORD = re.compile(r'[A-Za-z_][A-Za-z0-9_]*')
QUALIFIED = re.compile(r'[A-Za-z_][A-Za-z0-9_]*(?:::~?[A-Za-z_][A-Za-z0-9_]*)+')
# A definition, not a forward declaration: the name is followed by its body or its bases.
DECLARES = re.compile(r'\b(?:class|struct|enum(?:\s+class)?|union)\s+(?:alignas\([^)]*\)\s+)?'
                      r'([A-Za-z_][A-Za-z0-9_]*)(?:\s+final)?\s*(?:\{|:(?!:))')
NAMESPACE = re.compile(r'\bnamespace\s+([A-Za-z_][A-Za-z0-9_]*(?:::[A-Za-z_][A-Za-z0-9_]*)*)\s*\{')
CALLED = re.compile(r'\b([A-Za-z_][A-Za-z0-9_]*)\s*\(')
NAMED_TYPE = re.compile(r'\b(?:class|struct|enum(?:\s+class)?|using)\s+([A-Za-z_][A-Za-z0-9_]*)')
CMAKE_NAME = re.compile(r'\b(?:add_library|add_executable|quorl_add_test|add_custom_target)\s*\(\s*([A-Za-z0-9_]+)'
                        r'|add_test\s*\(\s*NAME\s+([A-Za-z0-9_.]+)')


class Tree:
    """What the sources hold, read once: their words, their qualified names, which files
    declare which names, the file names, the public header's words and the API's method names."""

    def __init__(self, root):
        self.root = root
        self.words = set()
        self.qualified = set()
        self.declared_in = {}  # name -> [members of each file that defines it]
        self.file_names = set()
        self.cmake_names = set()
        for folder in SOURCE_FOLDERS:
            for directory, dirs, files in os.walk(os.path.join(root, folder)):
                dirs[:] = sorted(d for d in dirs if d != '__pycache__')
                for name in files:
                    self.file_names.add(name)
                    path = os.path.join(directory, name)
                    if not name.endswith(SOURCE_SUFFIXES) or os.path.abspath(path) == os.path.abspath(__file__):
                        continue
                    self._read(path, name)
        top = os.path.join(root, 'CMakeLists.txt')
        if os.path.exists(top):
            self._read(top, 'CMakeLists.txt')
        self.header_words = set(WORD.findall(self._text(HEADER)))
        self.api_methods = set(re.findall(r'\{"([a-z][A-Za-z0-9.]*)",\s*Access::', self._text(METHOD_TABLE)))

    def _text(self, relative):
        try:
            with open(os.path.join(self.root, relative), encoding='utf-8', errors='replace') as source:
                return source.read()
        except OSError:
            return ''

    def _read(self, path, name):
        with open(path, encoding='utf-8', errors='replace') as source:
            text = source.read()
        words = set(WORD.findall(text))
        self.words |= words
        # What a file can declare as a member: a function (a name before '('), a type or an alias.
        members = set(CALLED.findall(text)) | set(NAMED_TYPE.findall(text))
        for found in QUALIFIED.findall(text):
            parts = found.split('::')
            # Every run of two or more parts: audio::PlanHandoff::take gives three.
            for start in range(len(parts) - 1):
                for end in range(start + 2, len(parts) + 1):
                    self.qualified.add('::'.join(parts[start:end]))
        declared = set(DECLARES.findall(text))
        for nested in NAMESPACE.findall(text):
            declared.update(nested.split('::'))
        for name in declared:
            self.declared_in.setdefault(name, []).append(members)
        if name == 'CMakeLists.txt' or name.endswith('.cmake'):
            for library, test in CMAKE_NAME.findall(text):
                self.cmake_names.add(library or test)

    def path_exists(self, span):
        path = span.rstrip('…').rstrip('/')
        if not path:
            return False
        if '/' not in span:
            return any(fnmatch.fnmatch(name, path) for name in self.file_names) if '*' in path \
                else path in self.file_names
        full = os.path.join(self.root, path)
        return bool(glob.glob(full)) if '*' in path else os.path.exists(full)

    def name_exists(self, span):
        name = span[:-2] if span.endswith('()') else span
        if '<' in name:
            # A template with its arguments: each name in it must exist.
            return all(self.name_exists(part) for part in re.split(r'[<>,]', name) if part)
        if '*' in name:
            # A family of names (quorl_project_*): at least one must exist.
            words = self.header_words if name.startswith('quorl_') else self.words
            return '::' not in name and any(fnmatch.fnmatchcase(word, name) for word in words)
        parts = name.lstrip(':').split('::')
        if not all(IDENTIFIER.fullmatch(part) for part in parts):
            return False
        if len(parts) == 1:
            word = parts[0]
            if word.startswith('quorl_'):
                return word in self.header_words or word in self.cmake_names
            return word in self.words
        if '::'.join(parts) in self.qualified:
            return True
        # A member declared inside its class (an inline body, a signal, a nested type).
        owner, member = parts[-2], parts[-1].lstrip('~')
        return any(member in members for members in self.declared_in.get(owner, []))


def kind(span):
    """'text', 'path', 'api' or 'name', from the look of the span alone."""
    if span[0] in '-"[<' or TEXT_CHARACTERS.search(span):
        return 'text'
    if '/' in span or span.rstrip('…').endswith(FILE_EXTENSIONS):
        return 'path'
    if API_METHOD.match(span):
        return 'api'
    return 'name'


def spans(path):
    """(line number, span) of every inline code span outside fenced blocks."""
    fenced = False
    with open(path, encoding='utf-8') as page:
        for number, line in enumerate(page, 1):
            if line.lstrip().startswith('```'):
                fenced = not fenced
                continue
            if not fenced:
                for found in SPAN.findall(line):
                    yield number, found.strip()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument('--root', default=os.path.dirname(here))
    parser.add_argument('pages', nargs='+')
    args = parser.parse_args()
    tree = Tree(args.root)

    missing = []
    checked = 0
    for page in args.pages:
        shown = os.path.relpath(page, args.root)
        for number, span in spans(page):
            what = kind(span)
            if what == 'text':
                continue
            checked += 1
            if what == 'path':
                found = tree.path_exists(span)
            elif what == 'api':
                found = span in tree.api_methods
            else:
                found = tree.name_exists(span)
            if not found:
                missing.append(f'{shown}:{number}: `{span}` ({what}) is not in the tree')

    for line in missing:
        print(line)
    if missing:
        print(f'{len(missing)} of {checked} names are missing')
        return 1
    print(f'{checked} names checked, all in the tree')
    return 0


if __name__ == '__main__':
    sys.exit(main())
