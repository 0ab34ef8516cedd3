#!/usr/bin/python3
"""scripts/tracer-faults-only.py on ctest logs made here: a rerun is allowed
only when every failed test met the leak checker's tracer fault (its own, or
a child program's that failed a case) and no sanitizer report."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'tracer-faults-only.py')

PASSED = "[  PASSED  ] 3 tests.\n"
TRACER = ("Tracer caught signal 11: addr=0x1780\n"
          "==1==LeakSanitizer has encountered a fatal error.\n")


def block(index, name, output, passed):
    verdict = "Test Passed." if passed else "Test Failed."
    return (f"{index}/9 Testing: {name}\n{index}/9 Test: {name}\nCommand: x\nOutput:\n"
            f"----\n{output}<end of output>\nTest time =   0.1 sec\n----\n{verdict}\n"
            f"\"{name}\" end time: now\n----\n\n")


class TracerFaultsOnlyTest(unittest.TestCase):
    def verdict(self, blocks):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, 'LastTest.log')
            with open(path, 'w') as f:
                f.write("Start testing: now\n----\n" + "".join(blocks))
            return subprocess.run([sys.executable, SCRIPT, path], capture_output=True).returncode

    def test_cases(self):
        cases = [
            ("only tracer faults", [block(1, 'a', PASSED, True), block(2, 'b', PASSED + TRACER, False)], 0),
            ("nothing failed", [block(1, 'a', PASSED, True)], 1),
            ("a case failed by a child's tracer fault", [block(1, 'a', TRACER + "[  FAILED  ] A.B\n", False)], 0),
            ("a failed case", [block(1, 'a', "[  FAILED  ] A.B\n", False)], 1),
            ("a tracer fault beside a failed test without one",
             [block(1, 'a', PASSED + TRACER, False), block(2, 'b', "[  FAILED  ] A.B\n", False)], 1),
            ("a crash before the end", [block(1, 'a', "Segmentation fault\n", False)], 1),
            ("a real leak beside a tracer fault",
             [block(1, 'a', PASSED + TRACER, False), block(2, 'b', PASSED + "ERROR: LeakSanitizer: leaks\n", False)], 1),
            ("an undefined behaviour report", [block(1, 'a', "x.cpp:3: runtime error: overflow\n" + PASSED + TRACER, False)], 1),
        ]
        for label, blocks, expected in cases:
            with self.subTest(label):
                self.assertEqual(self.verdict(blocks), expected)

    def test_a_missing_log_allows_no_rerun(self):
        self.assertEqual(subprocess.run([sys.executable, SCRIPT, '/nonexistent/LastTest.log'],
                                        capture_output=True).returncode, 1)


if __name__ == '__main__':
    unittest.main()
