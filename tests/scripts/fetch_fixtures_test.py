#!/usr/bin/python3
"""The fixture scripts (scripts/fetch-level-fixtures.sh and
scripts/fetch-model-fixtures.sh) in a copy of the scripts folder, with an
apt-get of the test's own in front of the path: only a registry that cannot be
reached lets them end with 0 and no fixtures (said in one line); every other
failure to fetch or read a package ends with 1 and says so."""
import os
import shutil
import subprocess
import tempfile
import unittest

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts')
FIXTURES = {'fetch-level-fixtures.sh': 'levels', 'fetch-model-fixtures.sh': 'md3'}

UNREACHABLE = [
    "Err:1 http://deb.debian.org/debian bookworm/main amd64 openarena-data all 0.8.5split-14\n"
    "  Temporary failure resolving 'deb.debian.org'\n"
    "E: Failed to fetch http://deb.debian.org/debian/pool/main/o/openarena-data/x.deb"
    "  Temporary failure resolving 'deb.debian.org'\n",
    "E: Failed to fetch http://deb.debian.org/x.deb  Could not connect to deb.debian.org:80 (151.101.2.132), "
    "connection timed out\n",
    "E: Failed to fetch http://deb.debian.org/x.deb  Unable to connect to deb.debian.org:http:\n",
]
REACHED = [
    "E: Failed to fetch http://deb.debian.org/x.deb  404  Not Found [IP: 151.101.2.132 80]\n",
    "E: Unable to locate package openarena-data\n",
    "E: Failed to fetch http://deb.debian.org/x.deb  Hash Sum mismatch\n",
]


class FetchFixturesTest(unittest.TestCase):
    def run_script(self, script, apt_output, apt_status, deb_bytes=None):
        """Runs the script with an apt-get that writes apt_output and ends with
        apt_status (writing a .deb of deb_bytes into the current folder when
        given); gives the exit code, standard error and whether fixtures exist."""
        with tempfile.TemporaryDirectory() as root:
            shutil.copytree(SCRIPTS, os.path.join(root, 'scripts'))
            bin_folder = os.path.join(root, 'bin')
            os.makedirs(bin_folder)
            with open(os.path.join(root, 'apt-output'), 'w') as f:
                f.write(apt_output)
            if deb_bytes is not None:
                with open(os.path.join(root, 'deb'), 'wb') as f:
                    f.write(deb_bytes)
            apt = os.path.join(bin_folder, 'apt-get')
            with open(apt, 'w') as f:
                f.write('#!/bin/sh\n'
                        f'cat "{root}/apt-output" >&2\n'
                        f'[ -f "{root}/deb" ] && cp "{root}/deb" "${{2}}_1.0_all.deb"\n'
                        f'exit {apt_status}\n')
            os.chmod(apt, 0o755)
            env = dict(os.environ, PATH=bin_folder + ':' + os.environ['PATH'],
                       XDG_CACHE_HOME=os.path.join(root, 'cache'), HOME=root)
            result = subprocess.run(['/bin/bash', os.path.join(root, 'scripts', script)], env=env,
                                    capture_output=True, text=True, timeout=120)
            made = os.path.exists(os.path.join(root, 'build-fixtures', FIXTURES[script], 'expected.txt'))
            return result.returncode, result.stderr, made

    def test_an_unreachable_registry_skips_in_one_line(self):
        for script in FIXTURES:
            for output in UNREACHABLE:
                with self.subTest(script=script, output=output):
                    status, stderr, made = self.run_script(script, output, 100)
                    self.assertEqual(status, 0, stderr)
                    self.assertFalse(made)
                    lines = stderr.splitlines()
                    self.assertEqual(len(lines), 1, stderr)
                    self.assertIn('cannot reach the package registry', lines[0])

    def test_a_registry_that_answers_with_an_error_fails(self):
        for script in FIXTURES:
            for output in REACHED:
                with self.subTest(script=script, output=output):
                    status, stderr, made = self.run_script(script, output, 100)
                    self.assertEqual(status, 1, stderr)
                    self.assertFalse(made)
                    self.assertIn('reached the package registry', stderr)
                    self.assertIn(output.strip().split('\n')[-1].strip()[:20], stderr, "apt's own words")

    def test_a_package_that_cannot_be_read_fails(self):
        for script in FIXTURES:
            with self.subTest(script=script):
                status, stderr, made = self.run_script(script, '', 0, deb_bytes=b'not a package')
                self.assertNotEqual(status, 0, stderr)
                self.assertFalse(made)
                self.assertIn('could not be read', stderr)


if __name__ == '__main__':
    unittest.main()
