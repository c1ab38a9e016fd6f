#!/usr/bin/env python3
"""Fails when a source file includes a folder that CONTRIBUTING.md's layout table forbids it.

The table is read from CONTRIBUTING.md itself (the first table under "## The layout"), so the
rule and its check cannot drift apart. Each row names its folders in backticks, ending in a slash,
in the first cell, and what they may include in the third: more such folders, "the standard
library" (nothing of ours), "everything above" (every folder of the rows above) or "anything".
A folder may also include itself and, through the folders it names, whatever those may include.

The table itself is checked too: every folder it names exists, a row names only folders above it
(so no two folders can include each other), and every source file lies in one of its folders.

Usage: check_includes.py [SOURCE_ROOT]   (default: the folder above this script's)
Prints one line per fault, as path:line: what, and exits 1 when there is any.
"""

import os
import re
import subprocess
import sys

SOURCE_SUFFIXES = (".cpp", ".cc", ".h", ".hpp", ".h.in", ".cpp.in")
INCLUDE = re.compile(r'^\s*#\s*include\s*(["<])([^">]+)[">]')
FOLDER = re.compile(r"`([A-Za-z0-9_./-]+/)`")


class Row:
    def __init__(self, number, folders, allowed, everything):
        self.number = number      # line number in CONTRIBUTING.md
        self.folders = folders    # e.g. ["platform/posix"]
        self.allowed = allowed    # folders named in the third cell
        self.everything = everything


def read_table(contributing):
    """The layout table's rows, in order, and the faults found in the table itself."""
    rows, faults = [], []
    with open(contributing, encoding="utf-8") as f:
        lines = f.read().split("\n")
    in_section = in_table = False
    for number, line in enumerate(lines, 1):
        if line.startswith("## "):
            if in_table:
                break
            in_section = line.strip() == "## The layout"
            continue
        if not in_section:
            continue
        if not line.startswith("|"):
            if in_table:
                break
            continue
        in_table = True
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 3 or set(cells[0]) <= set("-: "):
            continue  # the separator line
        folders = [f.rstrip("/") for f in FOLDER.findall(cells[0])]
        if not folders:
            continue  # the header line
        may = cells[2]
        everything = re.search(r"\b(anything|everything)\b(?! above)", may) is not None
        above = re.search(r"\b(all|everything) above\b", may) is not None
        allowed = [f.rstrip("/") for f in FOLDER.findall(may)]
        if above:
            allowed += [f for row in rows for f in row.folders]
        elif not allowed and not everything and "standard library" not in may:
            faults.append(f"{contributing}:{number}: the row of {', '.join(folders)} says neither"
                          " which folders it may include nor 'the standard library'")
        rows.append(Row(number, folders, allowed, everything))
    if not rows:
        faults.append(f"{contributing}: no layout table under '## The layout'")
    return rows, faults


def check_table(rows, root, contributing):
    faults = []
    seen = set()
    for row in rows:
        for folder in row.folders:
            if not os.path.isdir(os.path.join(root, folder)):
                faults.append(f"{contributing}:{row.number}: {folder}/ is not a folder")
        for folder in row.allowed:
            if folder not in seen:
                faults.append(f"{contributing}:{row.number}: {', '.join(row.folders)} may include"
                              f" {folder}/, which is not in a row above it")
        seen.update(row.folders)
    return faults


def reachable(rows):
    """Each folder's includable folders: itself, what its row names, and theirs in turn."""
    by_folder = {f: row for row in rows for f in row.folders}
    closure = {}
    for row in rows:  # rows name only rows above, so those are complete already
        for folder in row.folders:
            reach = {folder}
            for other in row.allowed:
                reach |= closure.get(other, {other})
            closure[folder] = reach
    return closure, by_folder


def owner(path, folders):
    """The table folder holding path (the longest that is a prefix of it), or None."""
    best = None
    for folder in folders:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def source_files(root):
    try:
        out = subprocess.run(["git", "-C", root, "ls-files", "--cached", "--others",
                              "--exclude-standard"], check=True, capture_output=True, text=True)
        files = out.stdout.split("\n")
    except (OSError, subprocess.CalledProcessError):
        files = []
        for top, dirs, names in os.walk(root):
            if top != root and os.path.exists(os.path.join(top, "CMakeCache.txt")):
                dirs[:] = []  # a build tree: what it generates is not laid out by the table
                continue
            dirs[:] = [d for d in dirs if not d.startswith(".")]
            files += [os.path.relpath(os.path.join(top, n), root) for n in names]
    return sorted(f for f in files if f.endswith(SOURCE_SUFFIXES)
                  and os.path.isfile(os.path.join(root, f)))


def resolve(root, source, quote, name, folders):
    """The repository path an include names, or None for a header not of this repository."""
    if quote == '"':
        beside = os.path.normpath(os.path.join(os.path.dirname(source), name))
        if os.path.isfile(os.path.join(root, beside)):
            return beside
    name = os.path.normpath(name)
    top = name.split("/")[0]
    if "/" in name and (os.path.isdir(os.path.join(root, top)) or owner(name, folders)):
        return name  # from the source root; generated headers (common/Version.h) too
    return None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1
                           else os.path.join(os.path.dirname(__file__), ".."))
    contributing = "CONTRIBUTING.md"
    rows, faults = read_table(os.path.join(root, contributing))
    faults += check_table(rows, root, contributing)
    closure, by_folder = reachable(rows)
    folders = list(by_folder)
    for source in source_files(root):
        home = owner(source, folders)
        if home is None:
            faults.append(f"{source}: in no folder of the layout table")
            continue
        if by_folder[home].everything:
            continue
        with open(os.path.join(root, source), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = resolve(root, source, match.group(1), match.group(2), folders)
                if target is None:
                    continue
                there = owner(target, folders)
                if there is None:
                    faults.append(f"{source}:{number}: includes {match.group(2)}, in no folder"
                                  " of the layout table")
                elif there not in closure[home]:
                    faults.append(f"{source}:{number}: {home}/ includes {match.group(2)}"
                                  f" ({there}/), which its row does not allow")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the layout table in {contributing}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
