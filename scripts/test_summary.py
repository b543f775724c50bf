"""Prints the short account of a test run from CTest's JUnit report: how many tests passed, each
failed test with its whole output, and each test that did not run with the reason it gave.

Usage: python3 scripts/test_summary.py BUILD_DIR/junit.xml
"""

import re
import sys
import xml.etree.ElementTree as ElementTree


def short_name(case):
    """The test's name without GoogleTest's parameter note."""
    return case.get("name").split("  # ")[0]


def skip_reason(output):
    """The message of a GoogleTest skip (the lines after "file:line: Skipped"), else pytest's."""
    match = re.search(r": Skipped\n(.*?)\n\[  SKIPPED \]", output, re.S)
    if match and match.group(1).strip():
        return " ".join(match.group(1).split())
    match = re.search(r"SKIPPED \[\d+\] (.*)", output)
    return match.group(1).strip() if match else "no reason given"


def main(report):
    cases = ElementTree.parse(report).getroot().findall("testcase")
    failed = [case for case in cases if case.find("failure") is not None
              or case.get("status") == "fail"]
    skipped = [case for case in cases if case.find("skipped") is not None]
    for case in failed:
        print(f"---- FAILED: {short_name(case)}")
        print(case.findtext("system-out", default="").rstrip())
    if skipped:
        print(f"{len(skipped)} tests did not run:")
        for case in skipped:
            print(f"  {short_name(case)}: {skip_reason(case.findtext('system-out', default=''))}")
    ran = len(cases) - len(skipped)
    print(f"{ran - len(failed)} of {ran} tests passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
