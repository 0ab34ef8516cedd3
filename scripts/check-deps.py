#!/usr/bin/python3
"""Checks that scripts/install-deps.sh brings everything the build and the
tests use; prints every file it does not bring and fails on any.

A machine that has a package from earlier work builds whether or not the
script names it; a fresh one does not. So every file the build used and
every program the tests and scripts run must belong (dpkg -S) to a package
the script names or to one of their dependencies (apt-cache depends
--recurse, without recommends or suggests), or to an essential package:

- from the build folder's CMakeCache.txt, the CMake config files of
  find_package(... CONFIG), the libraries pkg_check_modules found and their
  .pc files, the compiler and the build tool;
- from build.ninja, every library a link command names by its path;
- from `ninja -t deps`, every system header a compile read;
- the programs in PROGRAMS and the Python modules in PYTHON_MODULES.

Usage: check-deps.py [--install-script FILE] BUILD_DIR...
"""
import argparse
import glob
import os
import re
import shlex
import subprocess
import sys

# Programs the tests and scripts run, as they name them. Add a program here
# when a test or script starts calling it.
PROGRAMS = [
    'cmake', 'ninja', 'ccache', 'pkg-config', 'git', 'cc', 'c++', 'clang', 'clang++', 'python3', 'apt-get',
    'dpkg-deb', 'Xvfb', 'xauth', 'xdotool', 'xprop', 'import', 'pulseaudio', 'xdg-open', 'zip', 'unzip', '7zz',
    'sox', 'xmllint', 'man', 'manpath',
]
# Python modules the tests' and scripts' Python code imports (beyond the
# standard library's, which python3 itself brings).
PYTHON_MODULES = ['pyftpdlib']
# Where Debian's packages put programs: a program found elsewhere (a
# virtual environment, /usr/local) does not count.
SYSTEM_PATH = ['/usr/bin', '/bin', '/usr/sbin', '/sbin']
# The package manager itself runs the install script.
GIVEN_PACKAGES = {'apt', 'dpkg'}


def run(argv, check=True):
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if check and done.returncode != 0:
        sys.exit('check-deps: %s failed: %s' % (' '.join(argv[:3]), done.stderr.strip()))
    return done.stdout


def named_packages(script):
    return run(['bash', script, '--list']).split()


def allowed_packages(named):
    """The named packages, all they depend on (virtual packages by every
    provider), and the essential packages every Debian system has."""
    out = run(['apt-cache', 'depends', '--recurse', '--no-recommends', '--no-suggests', '--no-conflicts',
               '--no-breaks', '--no-replaces', '--no-enhances'] + named)
    allowed = set(GIVEN_PACKAGES)
    for line in out.splitlines():
        word = line.strip().split(': ')[-1].strip('<>')
        allowed.add(word.split(':')[0])
    for line in run(['dpkg-query', '-W', '-f=${Package} ${Essential}\\n']).splitlines():
        name, _, essential = line.partition(' ')
        if essential == 'yes':
            allowed.add(name)
    return allowed


def cache_entries(build):
    entries = {}
    with open(os.path.join(build, 'CMakeCache.txt'), encoding='utf-8') as f:
        for line in f:
            m = re.match(r'^([^#/][^:=]*):[A-Z]+=(.*)$', line.rstrip('\n'))
            if m:
                entries[m.group(1)] = m.group(2)
    return entries


def build_files(build):
    """(file, why) for every file the build found or used."""
    entries = cache_entries(build)
    found = []
    for name, value in entries.items():
        if name.endswith('_DIR') and os.path.isdir(value) and not name.endswith('INCLUDE_DIR'):
            for config in glob.glob(os.path.join(value, '*onfig.cmake')):
                found.append((config, 'find_package(%s)' % name[:-4]))
        elif name.startswith('pkgcfg_lib_') and os.path.isfile(value):
            found.append((value, 'pkg_check_modules: ' + name[len('pkgcfg_lib_'):]))
        elif name in ('CMAKE_CXX_COMPILER', 'CMAKE_C_COMPILER', 'CMAKE_MAKE_PROGRAM', 'PKG_CONFIG_EXECUTABLE',
                      'CMAKE_CXX_COMPILER_LAUNCHER', 'CMAKE_C_COMPILER_LAUNCHER'):
            for program in value.split(';'):
                path = program if os.path.isabs(program) else which(program)
                if path:
                    found.append((path, name))
    modules = []
    for name, value in entries.items():
        if name.startswith('__pkg_config_arguments_'):
            modules += [m for m in value.split(';') if m not in ('REQUIRED', 'QUIET', 'IMPORTED_TARGET', 'GLOBAL')]
    if modules:
        pkg_config = entries.get('PKG_CONFIG_EXECUTABLE', 'pkg-config')
        for pc in run([pkg_config, '--path'] + sorted(set(modules))).split():
            found.append((pc, 'pkg_check_modules'))
    with open(os.path.join(build, 'build.ninja'), encoding='utf-8') as f:
        for line in f:
            if line.lstrip().startswith('LINK_LIBRARIES = '):
                for word in shlex.split(line.split('=', 1)[1]):
                    if word.startswith('/usr/') and os.path.isfile(word):
                        found.append((word, 'linked'))
    for line in run(['ninja', '-C', build, '-t', 'deps']).splitlines():
        if line.startswith('    /'):
            found.append((line.strip(), 'included'))
    source = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
    return [(path, why) for path, why in found if not os.path.abspath(path).startswith((source + os.sep, build))]


def which(program):
    for folder in SYSTEM_PATH:
        path = os.path.join(folder, program)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    return None


def program_files():
    found, missing = [], []
    for program in PROGRAMS:
        path = which(program)
        if path:
            found.append((path, 'program ' + program))
        else:
            missing.append('program %s: not installed in %s' % (program, ':'.join(SYSTEM_PATH)))
    python = which('python3')
    for module in PYTHON_MODULES if python else []:
        out = run([python, '-c', 'import %s; print(%s.__file__)' % (module, module)], check=False).strip()
        if out:
            found.append((out, 'python3 module ' + module))
        else:
            missing.append('python3 module %s: cannot be imported by %s' % (module, python))
    return found, missing


def alternatives(path):
    """Other names of a file dpkg may know it by: its target, and the same
    path with and without /usr (merged /usr)."""
    names = [os.path.realpath(path)]
    for name in (path, names[0]):
        names.append(name[4:] if name.startswith('/usr/') else '/usr' + name)
    return [n for n in names if n != path]


def owners(paths):
    """{path: set of packages}, in one dpkg -S call for all the paths and
    one more for the files dpkg knows only by another name."""
    result = packages_of(set(paths))
    unknown = set(paths) - set(result)
    if unknown:
        other_names = {other: path for path in unknown for other in alternatives(path)}
        for other, packages in packages_of(set(other_names)).items():
            result.setdefault(other_names[other], set()).update(packages)
    return result


def packages_of(paths):
    result = {}
    out = run(['dpkg', '-S'] + sorted(paths), check=False) if paths else ''
    for line in out.splitlines():
        packages, sep, path = line.rpartition(': ')
        if sep and not line.startswith('diversion ') and path in paths:
            result.setdefault(path, set()).update(p.strip().split(':')[0] for p in packages.split(','))
    return result


def main():
    parser = argparse.ArgumentParser()
    script = os.path.normpath(os.path.join(os.path.dirname(__file__), 'install-deps.sh'))
    parser.add_argument('--install-script', default=script)
    parser.add_argument('build', nargs='+')
    args = parser.parse_args()
    named = named_packages(args.install_script)
    allowed = allowed_packages(named)
    files, problems = program_files()
    for build in args.build:
        files += build_files(os.path.abspath(build))
    owned = owners([path for path, _ in files])
    reported = set()
    for path, why in files:
        if path in reported:
            continue
        packages = owned.get(path)
        if not packages:
            problems.append('%s (%s): belongs to no package' % (path, why))
        elif not packages & allowed:
            problems.append('%s (%s): from %s, which %s neither names nor pulls in' %
                            (path, why, ', '.join(sorted(packages)), args.install_script))
        else:
            continue
        reported.add(path)
    for problem in problems:
        print('check-deps: ' + problem)
    if problems:
        print('check-deps: name the packages in %s' % args.install_script)
        return 1
    print('check-deps: %d files and programs, all from the packages of %s' %
          (len({path for path, _ in files}), args.install_script))
    return 0


if __name__ == '__main__':
    sys.exit(main())
