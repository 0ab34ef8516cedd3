#!/usr/bin/env python3
"""Says whether every test that failed in a ctest run met the leak checker's
own thread tracer fault (in the test program, or in a program it ran and
whose exit status it checks) and no sanitizer report.

Reads ctest's LastTest.log; exits 0 when at least one test failed and each
failure is such a fault, 1 otherwise."""
import re
import sys

TRACER_FAULT = "LeakSanitizer has encountered a fatal error"


def failures(log_text):
    """(name, output) of every test of the log that did not pass."""
    blocks = re.split(r"^\d+/\d+ Testing: ", log_text, flags=re.M)[1:]
    for block in blocks:
        name = block.split("\n", 1)[0].strip()
        output, _, verdict = block.partition("<end of output>")
        if "Test Passed." not in verdict:
            yield name, output


def tracer_fault_only(output):
    return (TRACER_FAULT in output and "runtime error:" not in output
            and "ERROR: AddressSanitizer" not in output and "ERROR: LeakSanitizer" not in output)


def main(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            failed = list(failures(f.read()))
    except OSError as e:
        print(f"cannot read {path}: {e}", file=sys.stderr)
        return 1
    if not failed:
        return 1
    others = [name for name, output in failed if not tracer_fault_only(output)]
    for name in others:
        print(f"{name} failed on its own merits", file=sys.stderr)
    return 0 if not others else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]) if len(sys.argv) == 2 else 2)
