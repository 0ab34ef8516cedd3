#!/usr/bin/python3
"""`cmake --install` of the build, twice, reusing the configured build:

- into a folder of its own (DESTDIR) with the system's prefix /usr/local:
  the saver is linked from the desktop saver's own folders, the manifest
  lists every file and link the install made and nothing else, every line
  of it lies in the prefix or in those two folders, the links lead to the
  installed program, and the manual page lands where man looks and reads
  without a warning;
- with another prefix (a temporary folder, no DESTDIR): every line of the
  manifest lies inside that prefix, the desktop saver's link and
  description included;
- the engine's part alone (--component engine), as a package for
  programs: the libraries, the headers, the CMake package, the pkg-config
  file and the modules and media programs need, without the saver.

Usage: install_test.py BUILD_DIR
"""
import os
import subprocess
import sys
import tempfile

build = sys.argv[1]
failures = []
SYSTEM_HACKS = '/usr/libexec/xscreensaver'
SYSTEM_HACK_CONFIG = '/usr/share/xscreensaver/config'


def install(prefix, root=None, component=None):
    """Installs with the prefix (under root as DESTDIR when given; only the
    component when given); the manifest's lines, or None when the install
    failed."""
    env = dict(os.environ)
    env.pop('DESTDIR', None)
    if root:
        env['DESTDIR'] = root
    only = ['--component', component] if component else []
    done = subprocess.run(['cmake', '--install', build, '--prefix', prefix] + only, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        failures.append('cmake --install --prefix %s failed:\n%s' % (prefix, done.stdout))
        return None
    manifest = 'install_manifest_%s.txt' % component if component else 'install_manifest.txt'
    with open(os.path.join(build, manifest), encoding='utf-8') as f:
        return set(line for line in f.read().split('\n') if line)


def inside(path, folder):
    return os.path.normpath(path).startswith(folder.rstrip('/') + '/')


def check_made(listed, folder, root, label):
    """Every file and link in the folder is listed, and every listed one is
    there. Links (to files, or dangling: they lead outside the folder) come
    among the files. The manifest names each as installed, without DESTDIR
    (root, '' for none). The paths made, as installed."""
    made = set()
    for path, _, files in os.walk(folder):
        made.update(os.path.join(path, name)[len(root):] for name in files)
    for path in sorted(made - listed):
        failures.append('%s: installed but not in the manifest: %s' % (label, path))
    for path in sorted(listed - made):
        failures.append('%s: in the manifest but not installed: %s' % (label, path))
    return made


def check_links(made, root, label):
    """One program named vantrel and two links to it; the links."""
    named = [path for path in made if os.path.basename(path) == 'vantrel']
    programs = [path for path in named if not os.path.islink(root + path)]
    links = [path for path in named if os.path.islink(root + path)]
    if len(programs) != 1 or len(links) != 2:
        failures.append('%s: one program and two links named vantrel expected: %s' % (label, sorted(named)))
    for link in links:
        if programs and os.readlink(root + link) != programs[0]:
            failures.append('%s: %s leads to %s, not to the program' % (label, link, os.readlink(root + link)))
    return links


# The system's prefix, under DESTDIR as packagers install.
with tempfile.TemporaryDirectory() as root:
    prefix = '/usr/local'
    listed = install(prefix, root)
    if listed is not None:
        made = check_made(listed, root, root, 'DESTDIR')
        for path in sorted(listed):
            if not (inside(path, prefix) or inside(path, SYSTEM_HACKS) or inside(path, SYSTEM_HACK_CONFIG)):
                failures.append('DESTDIR: outside the prefix and the desktop saver\'s folders: ' + path)
        links = check_links(made, root, 'DESTDIR')
        if SYSTEM_HACKS + '/vantrel' not in links:
            failures.append('DESTDIR: no link in %s: %s' % (SYSTEM_HACKS, sorted(links)))
        if SYSTEM_HACK_CONFIG + '/vantrel.xml' not in made:
            failures.append('DESTDIR: no description in ' + SYSTEM_HACK_CONFIG)

        # The page is found by man's own search path, as the system has it.
        search = subprocess.run(['manpath', '-q'], stdout=subprocess.PIPE, text=True).stdout.strip().split(':')
        pages = [root + folder + '/man6/vantrel.6' for folder in search
                 if os.path.isfile(root + folder + '/man6/vantrel.6')]
        if not pages:
            failures.append('vantrel.6 is in none of man\'s folders %s' % search)
        else:
            shown = subprocess.run(['man', '--warnings', '-l', pages[0]],
                                   env=dict(os.environ, MANWIDTH='80', LC_ALL='C.UTF-8'),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            if shown.returncode != 0 or shown.stderr:
                failures.append('man warns of the page:\n' + shown.stderr)
            for heading in ('SYNOPSIS', 'OPTIONS', 'ENVIRONMENT', 'FILES'):
                if '\n' + heading + '\n' not in shown.stdout:
                    failures.append('the page has no ' + heading)

# Any other prefix: nothing outside it.
with tempfile.TemporaryDirectory() as prefix:
    listed = install(prefix)
    if listed is not None:
        for path in sorted(listed):
            if not inside(path, prefix):
                failures.append('prefix: outside %s: %s' % (prefix, path))
        made = check_made(listed, prefix, '', 'prefix')
        links = check_links(made, '', 'prefix')
        if prefix + '/libexec/xscreensaver/vantrel' not in links:
            failures.append('prefix: no link in <prefix>/libexec/xscreensaver: %s' % sorted(links))
        if prefix + '/share/xscreensaver/config/vantrel.xml' not in made:
            failures.append('prefix: no description in <prefix>/share/xscreensaver/config')

# The engine's part: what a program is built with and what it needs at run
# time, and nothing of the saver.
with tempfile.TemporaryDirectory() as prefix:
    listed = install(prefix, component='engine')
    if listed is not None:
        made = check_made(listed, prefix, '', 'engine')
        for name in ('lib/libvantrel-engine.a', 'lib/cmake/Vantrel/VantrelConfig.cmake', 'lib/pkgconfig/vantrel.pc',
                     'include/vantrel/engine/calls/call_layer.h', 'include/vantrel/engine/calls/package_home.h',
                     'lib/vantrel/vantrel-audio.so', 'lib/vantrel/vantrel-media.so', 'lib/vantrel/vantrel-dialog.so',
                     'lib/vantrel/vantrel-fonts.so', 'lib/vantrel/media/quad.fx'):
            if os.path.join(prefix, name) not in made:
                failures.append('engine: not installed: ' + name)
        saver = sorted(path for path in made if os.path.basename(path) == 'vantrel')
        if saver:
            failures.append('engine: the saver came with it: %s' % saver)

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
