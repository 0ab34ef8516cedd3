#!/usr/bin/python3
"""scripts/check-deps.py fails, naming what is missing, when the install
script loses a package the build or the tests need, and passes on the list
as it stands.

Usage: check_deps_test.py SOURCE_DIR BUILD_DIR
"""
import os
import re
import subprocess
import sys
import tempfile

source, build = sys.argv[1], sys.argv[2]
check = os.path.join(source, 'scripts', 'check-deps.py')
with open(os.path.join(source, 'scripts', 'install-deps.sh'), encoding='utf-8') as f:
    script = f.read()

# Packages left out, with texts the report must then hold: a CMake config
# package whose headers and library the build uses, a program the tests run,
# and a Python module the FTP tests' server imports. None of them comes in
# as a dependency of another package of the list. One run serves them all.
LEFT_OUT = {
    'libmeshoptimizer-dev': ['meshoptimizerConfig.cmake', '/usr/include/meshoptimizer.h', 'from libmeshoptimizer-dev'],
    'xdotool': ['/usr/bin/xdotool (program xdotool): from xdotool'],
    'python3-pyftpdlib': ['(python3 module pyftpdlib): from python3-pyftpdlib'],
}


def run_check(text, folder):
    copy = os.path.join(folder, 'install-deps.sh')
    with open(copy, 'w', encoding='utf-8') as f:
        f.write(text)
    done = subprocess.run(['/usr/bin/python3', check, '--install-script', copy, build],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return done.returncode, done.stdout


failures = []
with tempfile.TemporaryDirectory() as folder:
    code, report = run_check(script, folder)
    if code != 0:
        failures.append('the list as it stands fails the check:\n' + report)
    text = script
    for package in LEFT_OUT:
        text, count = re.subn(r'(?<=[ (])%s(?=[ \n)])' % re.escape(package), '', text)
        assert count == 1, '%s is not named once in install-deps.sh' % package
    code, report = run_check(text, folder)
    if code != 1:
        failures.append('without %s the check gave %d, not 1:\n%s' % (', '.join(LEFT_OUT), code, report))
    for package, expected in LEFT_OUT.items():
        for needle in expected:
            if needle not in report:
                failures.append('without %s the report lacks %r:\n%s' % (package, needle, report))

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
