#!/usr/bin/python3
"""`cmake --install` of the build into a folder of its own (DESTDIR): its
manifest lists every file and link the install made and nothing else, the
links lead to the installed program, and the manual page lands where man
looks and reads without a warning.

Usage: install_test.py BUILD_DIR
"""
import os
import subprocess
import sys
import tempfile

build = sys.argv[1]
failures = []

with tempfile.TemporaryDirectory() as root:
    done = subprocess.run(['cmake', '--install', build], env=dict(os.environ, DESTDIR=root),
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        print('cmake --install failed:\n' + done.stdout)
        sys.exit(1)
    made = set()
    # Links (to files, or dangling: they lead outside the folder) come among
    # the files. The manifest names each as installed, without DESTDIR.
    for folder, _, files in os.walk(root):
        made.update(os.path.join(folder, name)[len(root):] for name in files)
    with open(os.path.join(build, 'install_manifest.txt'), encoding='utf-8') as f:
        listed = set(line for line in f.read().split('\n') if line)
    for path in sorted(made - listed):
        failures.append('installed but not in the manifest: ' + path)
    for path in sorted(listed - made):
        failures.append('in the manifest but not installed: ' + path)

    named = [path for path in made if os.path.basename(path) == 'vantrel']
    programs = [path for path in named if not os.path.islink(root + path)]
    links = [path for path in named if os.path.islink(root + path)]
    if len(programs) != 1 or len(links) != 2:
        failures.append('one program and two links named vantrel expected: %s' % sorted(named))
    for link in links:
        if programs and os.readlink(root + link) != programs[0]:
            failures.append('%s leads to %s, not to the program' % (link, os.readlink(root + link)))

    # The page is found by man's own search path, as the system has it.
    search = subprocess.run(['manpath', '-q'], stdout=subprocess.PIPE, text=True).stdout.strip().split(':')
    pages = [root + folder + '/man6/vantrel.6' for folder in search if os.path.isfile(root + folder + '/man6/vantrel.6')]
    if not pages:
        failures.append('vantrel.6 is in none of man\'s folders %s' % search)
    else:
        shown = subprocess.run(['man', '--warnings', '-l', pages[0]], env=dict(os.environ, MANWIDTH='80', LC_ALL='C.UTF-8'),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if shown.returncode != 0 or shown.stderr:
            failures.append('man warns of the page:\n' + shown.stderr)
        for heading in ('SYNOPSIS', 'OPTIONS', 'ENVIRONMENT', 'FILES'):
            if '\n' + heading + '\n' not in shown.stdout:
                failures.append('the page has no ' + heading)

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
