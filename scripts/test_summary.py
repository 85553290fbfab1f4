#!/usr/bin/env python3
"""One summary of the test command's suites, from ctest's JUnit files:
    test_summary.py NAME=FILE...   (e.g. normal=build/junit.xml)
Prints each suite's counts, every skipped test with its reason (a GoogleTest skip's message, and
the tests that a Python program test skipped inside itself), every failure with the end of its
output, and a closing count. Exits 1 when a test failed or a suite left no results."""
import re
import sys
import xml.etree.ElementTree as ElementTree

# ctest's own marks for a test that skipped (SKIP_REGULAR_EXPRESSION, SKIP_RETURN_CODE).
SKIP_MESSAGES = re.compile(r"^SKIP_(REGULAR_EXPRESSION_MATCHED|RETURN_CODE)")
# Python's unittest at verbosity 2: "test_x (module.Class.test_x) ... skipped 'why'". Output of the
# test itself may come between the name and the verdict.
UNITTEST_START = re.compile(r"^(\w+) \(([\w.]+)\) \.\.\. ")
UNITTEST_SKIP = re.compile(r"skipped '(.*)'$")
FAILURE_TAIL_LINES = 15


def gtest_skip_reason(output):
    """The message between GoogleTest's "file:line: Skipped" and its "[  SKIPPED ]" line."""
    match = re.search(r": Skipped\n(.*?)\n?\[  SKIPPED \]", output, re.S)
    if not match:
        return None
    return " ".join(line.strip() for line in match.group(1).splitlines() if line.strip()) or None


def unittest_skips(output):
    """(test, reason) for each test that Python's unittest reported skipped in this output."""
    skips, current = [], None
    for line in output.splitlines():
        start = UNITTEST_START.match(line)
        if start:
            current = start.group(1)
            line = line[start.end():]
        skipped = UNITTEST_SKIP.match(line)
        if skipped and current:
            skips.append((current, skipped.group(1)))
            current = None
    return skips


def read_suite(path):
    """(passed, failed, skipped, inner_skips) of one JUnit file, or None when it cannot be read."""
    try:
        cases = ElementTree.parse(path).getroot().iter("testcase")
    except (OSError, ElementTree.ParseError):
        return None
    passed, failed, skipped, inner = [], [], [], []
    for case in cases:
        name, status = case.get("name"), case.get("status")
        output = case.findtext("system-out") or ""
        skip = case.find("skipped")
        if status == "run":
            passed.append(name)
        elif status == "notrun" and skip is not None and SKIP_MESSAGES.match(skip.get("message", "")):
            skipped.append((name, gtest_skip_reason(output) or skip.get("message")))
        else:
            mark = case.find("failure")
            why = (mark.get("message") if mark is not None else None) or \
                (skip.get("message") if skip is not None else None) or ("failed" if status == "fail" else status)
            failed.append((name, why, output))
        if status != "notrun":
            inner += [(name, test, reason) for test, reason in unittest_skips(output)]
    return passed, failed, skipped, inner


def main(arguments):
    suites = [argument.split("=", 1) for argument in arguments]
    totals = [0, 0, 0]
    skip_lines, inner_lines, failure_blocks, missing = [], [], [], []
    print("\n== Summary")
    for name, path in suites:
        result = read_suite(path)
        if result is None:
            missing.append(name)
            print("%-10s no results (%s): the suite did not finish" % (name, path))
            continue
        passed, failed, skipped, inner = result
        print("%-10s %d passed, %d failed, %d skipped" % (name, len(passed), len(failed), len(skipped)))
        totals = [totals[0] + len(passed), totals[1] + len(failed), totals[2] + len(skipped)]
        skip_lines += ["  %s: %s: %s" % (name, test, reason) for test, reason in skipped]
        inner_lines += ["  %s: %s %s: %s" % (name, test, part, reason) for test, part, reason in inner]
        for test, why, output in failed:
            tail = output.rstrip("\n").splitlines()[-FAILURE_TAIL_LINES:]
            failure_blocks.append("\n".join(["  %s: %s (%s)" % (name, test, why)] + ["    " + l for l in tail]))
    if skip_lines:
        print("skipped:")
        print("\n".join(skip_lines))
    if inner_lines:
        print("skipped inside tests that ran:")
        print("\n".join(inner_lines))
    if failure_blocks:
        print("failed:")
        print("\n".join(failure_blocks))
    print("suites run: %s" % ", ".join(name for name, _ in suites if name not in missing))
    print("total: %d passed, %d failed, %d skipped" % tuple(totals))
    return 1 if totals[1] or missing else 0


if __name__ == "__main__":
    if len(sys.argv) < 2 or not all("=" in argument for argument in sys.argv[1:]):
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1:]))
