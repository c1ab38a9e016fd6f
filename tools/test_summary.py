#!/usr/bin/env python3
"""The last line of `make test`: every run's tests added up, in one line.

Each argument is LABEL=FILE: a CTest JUnit file (ctest --output-junit) or the output of
tests/fuzz/run.sh (one line per target: "NAME: ok, ...", "NAME: FAILED; ...", and so on). Prints

    make test: 1063 passed, 0 failed, 3 skipped (sanitizers 502/505, ...)

and exits 1 when a test failed or a run left no results (it did not start, or stopped early).

Usage: test_summary.py LABEL=FILE...
"""

import os
import re
import sys
import xml.etree.ElementTree as ElementTree


def junit_counts(path):
    """(passed, failed, skipped) of a CTest JUnit file."""
    suite = ElementTree.parse(path).getroot()
    tests = int(suite.get("tests", 0))
    failed = int(suite.get("failures", 0)) + int(suite.get("errors", 0))
    skipped = int(suite.get("skipped", 0)) + int(suite.get("disabled", 0))
    return tests - failed - skipped, failed, skipped


def fuzz_counts(path):
    """(passed, failed, skipped) of tests/fuzz/run.sh's output: a target is passed when it ran
    clean or found only a fault it knows of, failed when it found another (or a known reproducer
    fails otherwise), skipped when it was not built."""
    passed = failed = skipped = 0
    with open(path, errors="replace") as f:
        for line in f:
            if re.match(r"^\w+: (ok,|known fault found again)", line):
                passed += 1
            elif re.match(r"^\w+: (FAILED;|.* fails otherwise than known)", line):
                failed += 1
            elif re.match(r"^\w+: not built, skipped", line):
                skipped += 1
    return passed, failed, skipped


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    totals = [0, 0, 0]
    parts = []
    missing = []
    for arg in sys.argv[1:]:
        label, _, path = arg.partition("=")
        if not os.path.exists(path) or os.path.getsize(path) == 0:
            missing.append(label)
            continue
        try:
            counts = junit_counts(path) if path.endswith(".xml") else fuzz_counts(path)
        except ElementTree.ParseError:
            missing.append(label)
            continue
        if sum(counts) == 0:
            missing.append(label)
            continue
        totals = [t + c for t, c in zip(totals, counts)]
        passed, failed, skipped = counts
        parts.append(f"{label} {passed}/{passed + failed}" +
                     (f" and {skipped} skipped" if skipped else ""))
    passed, failed, skipped = totals
    line = f"make test: {passed} passed, {failed} failed, {skipped} skipped ({', '.join(parts)})"
    if missing:
        line += f"; no results from {', '.join(missing)}"
    print(line)
    return 1 if failed or missing else 0


if __name__ == "__main__":
    sys.exit(main())
