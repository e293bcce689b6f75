#!/usr/bin/env python3
"""Fails when a product folder reaches a folder above its own.

Reads the layer order from tests/tools/layers.txt, then every `#include "..."`
of the product folders, every link dependency of the product's CMake targets
and every source path their CMake files name (include folders, resources),
and names the file and line of each one that runs up the layers or
out to a folder outside the product.

Usage: check_layers.py [source root]   (default: $PW_SOURCE_DIR, else the
checkout this script sits in)
"""
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cpp", ".inc", ".rc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
# The commands whose first argument names a new target.
DEFINERS = {"add_library", "add_executable", "add_custom_target", "pw_add_library", "pw_add_test",
            "pw_add_test_program", "pw_add_fuzz_target", "pw_add_idl"}
# A source path named from the top of the checkout, as include folders and
# resource dependencies name them.
SOURCE_PATH = re.compile(r"\$\{(?:CMAKE_SOURCE_DIR|PROJECT_SOURCE_DIR|PW_ROOT)\}/([^;\s]+)")
KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "LINK_PUBLIC", "LINK_PRIVATE", "debug", "optimized", "general"}


def read_layers(path):
    """The product layers in order, the outside folders, and the allowed
    interfaces (header paths and target names)."""
    layers, outside, interfaces = [], [], set()
    section = layers
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            if line == "[outside]":
                section = outside
            elif line == "[interfaces]":
                section = None
            elif section is None:
                interfaces.add(line)
            else:
                section.append(line.rstrip("/"))
    return layers, outside, interfaces


class Folders:
    def __init__(self, layers, outside):
        self.rank = {name: i for i, name in enumerate(layers)}
        self.outside = set(outside)
        self.names = sorted(list(self.rank) + outside, key=len, reverse=True)

    def of(self, path):
        """The listed folder a repository path belongs to, or None."""
        for name in self.names:
            if path == name or path.startswith(name + "/"):
                return name
        return None

    def breach(self, user, used):
        """Why `user` may not use `used`, or None when it may."""
        if user is None or used is None or user == used or user in self.outside:
            return None
        if used in self.outside:
            return "%s uses %s, which is outside the product" % (user, used)
        if self.rank[used] > self.rank[user]:
            return "%s uses %s, a layer above it" % (user, used)
        return None


def product_files(root, folders):
    for top in folders.rank:
        base = os.path.join(root, top)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames.sort()
            for name in sorted(filenames):
                yield os.path.relpath(os.path.join(dirpath, name), root)


def unlisted_sources(root, folders):
    """Source folders that layers.txt does not place."""
    found = set()
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        dirnames[:] = sorted(d for d in dirnames if not d.startswith(".") and not (rel == "." and d == "build"))
        if rel != "." and folders.of(rel) is None and any(f.endswith(SOURCE_SUFFIXES) for f in filenames):
            found.add(rel)
    return ["%s holds sources but stands in no layer of layers.txt" % rel for rel in sorted(found)]


def check_includes(root, folders, interfaces, files):
    problems = []
    for rel in files:
        if not rel.endswith(SOURCE_SUFFIXES):
            continue
        user = folders.of(rel)
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m or "/" not in m.group(1) or m.group(1) in interfaces:
                    continue
                why = folders.breach(user, folders.of(m.group(1)))
                if why:
                    problems.append('%s:%d: includes "%s": %s' % (rel, number, m.group(1), why))
    return problems


def cmake_commands(text):
    """(command name, [(argument, line)]) for each command of a CMake file."""
    line = 1
    token = re.compile(r'#\[\[.*?\]\]|#[^\n]*|"(?:\\.|[^"\\])*"|\(|\)|\n|[^\s()#"]+', re.S)
    name, args, depth = None, [], 0
    for m in token.finditer(text):
        t = m.group(0)
        if t == "\n":
            line += 1
            continue
        if t.startswith("#"):
            line += t.count("\n")
            continue
        if name is None:
            if re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", t):
                name, args, depth = t.lower(), [], 0
            continue
        if t == "(":
            depth += 1
            if depth > 1:
                args.append((t, line))
        elif t == ")":
            depth -= 1
            if depth == 0:
                yield name, args
                name = None
            else:
                args.append((t, line))
        else:
            args.append((t.strip('"'), line))
            line += t.count("\n")


def cmake_files(root, tops):
    for top in tops:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames.sort()
            if "CMakeLists.txt" in filenames:
                yield os.path.relpath(os.path.join(dirpath, "CMakeLists.txt"), root)


def check_links(root, folders, interfaces):
    parsed = []
    home = {}  # target -> folder that defines it
    for rel in cmake_files(root, list(folders.rank) + sorted(folders.outside)):
        with open(os.path.join(root, rel), encoding="utf-8") as f:
            commands = list(cmake_commands(f.read()))
        parsed.append((rel, commands))
        for name, args in commands:
            if name in DEFINERS and args:
                home.setdefault(args[0][0], folders.of(rel))
    problems = []
    for rel, commands in parsed:
        user = folders.of(rel)
        if user in folders.outside:
            continue
        for name, args in commands:
            for arg, number in args:
                for path in SOURCE_PATH.findall(arg):
                    why = folders.breach(user, folders.of(path))
                    if why:
                        problems.append("%s:%d: names %s: %s" % (rel, number, path, why))
            deps = []
            if name == "target_link_libraries":
                deps = [a for a in args[1:] if a[0] not in KEYWORDS]
            elif name == "pw_add_library":
                section = None
                for a in args[1:]:
                    if a[0].isupper() and re.fullmatch(r"[A-Z_]+", a[0]):
                        section = a[0]
                    elif section in ("DEPS", "WINDOWS_DEPS"):
                        deps.append(a)
            for dep, number in deps:
                if dep in interfaces or dep not in home:
                    continue
                why = folders.breach(user, home[dep])
                if why:
                    problems.append("%s:%d: links %s: %s" % (rel, number, dep, why))
    return problems


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("PW_SOURCE_DIR") or os.path.dirname(
        os.path.dirname(here))
    layers, outside, interfaces = read_layers(os.path.join(root, "tests", "tools", "layers.txt"))
    folders = Folders(layers, outside)
    missing = [name for name in layers + outside if not os.path.isdir(os.path.join(root, name))]
    problems = ["layers.txt names %s, which is no folder" % name for name in missing]
    problems += unlisted_sources(root, folders)
    files = list(product_files(root, folders))
    problems += check_includes(root, folders, interfaces, files)
    problems += check_links(root, folders, interfaces)
    for p in problems:
        print(p)
    print("%d files checked, %d layer breaches" % (len(files), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
