#!/usr/bin/python3
"""Checks the layers' include rules; prints every breach and fails on any.

- engine/ and saver/ include only the C and C++ standard library and the
  project's own headers: every Linux library and POSIX header is reached
  through platform/ alone.
- platform/ includes nothing of engine/ or saver/; engine/ nothing of saver/.
- The engine's folders stand on floors (FLOORS, from the ground up): a file
  of engine/ includes only headers of its own folder and of folders on lower
  floors; two folders of one floor include nothing of each other. A folder
  that is on no floor fails, so a new folder gets its place here.
- A `_internal.h` header is included only from its own folder (in platform/
  also from the folder's subfolders: one area of the layer); a test file may
  include those of the folder it tests (tests/engine/media/sound_test.cpp:
  engine/media; tests/platform/gfx_test.cpp: platform/gfx) and the one of the
  file it tests (joystick_test.cpp: joystick_internal.h), and tests/support,
  which serves every test, any. What one platform folder offers the others
  has a header of its own (platform/window/window_shared.h).
"""
import os
import re
import sys

STANDARD = set("""
algorithm any array atomic barrier bit bitset charconv chrono codecvt compare complex concepts condition_variable
coroutine deque exception execution expected filesystem format forward_list fstream functional future
initializer_list iomanip ios iosfwd iostream istream iterator latch limits list locale map memory memory_resource
mutex new numbers numeric optional ostream queue random ranges ratio regex scoped_allocator semaphore set
shared_mutex source_location span spanstream sstream stack stacktrace stdexcept stop_token streambuf string
string_view syncstream system_error thread tuple type_traits typeindex typeinfo unordered_map unordered_set
utility valarray variant vector version
cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp csignal cstdarg cstddef cstdint cstdio
cstdlib cstring ctime cuchar cwchar cwctype
assert.h ctype.h errno.h fenv.h float.h inttypes.h limits.h locale.h math.h setjmp.h signal.h stdarg.h stddef.h
stdint.h stdio.h stdlib.h string.h time.h uchar.h wchar.h wctype.h
""".split())

# The engine's floors, from the ground up. The names are folders of engine/
# ("" is engine/ itself, where the module list lives); one entry of several
# names is one floor. The static world (universe/, its compiler in
# universe/compiler/ below it) stands on the object library alone and the
# object module holds a universe, so it lies below the scene; the world's
# folders (grids, emitters, levels and the lightmapper) use the scene's
# objects and cameras and stand in the order in which they call each other.
FLOORS = [
    ('core',),
    ('system', 'display'),
    ('input',),
    ('data',),
    ('graphics2d',),
    ('media',),
    ('model',),
    ('universe/compiler',),
    ('universe',),
    ('scene',),
    ('world',),
    ('world/position',),
    ('world/terrain',),
    ('world/particles',),
    ('world/level',),
    ('world/lightmap',),
    ('net',),
    ('calls', ''),
]
FLOOR = {folder: number for number, floor in enumerate(FLOORS) for folder in floor}


# Folders whose subfolders stand on floors of their own.
SPLIT = ('world', 'universe')


def engine_folder(path):
    """The floor folder of an engine/ path: engine/scene/x.h -> scene,
    engine/world/level/x.h -> world/level, engine/universe/compiler/x.h ->
    universe/compiler, engine/modules.cpp -> ''."""
    parts = path.split('/')[1:-1]
    if parts[:1] and parts[0] in SPLIT and len(parts) > 1:
        return parts[0] + '/' + parts[1]
    return parts[0] if parts else ''


def floor_breach(source, header):
    """Why the engine file source may not include the engine header, or None."""
    mine, theirs = engine_folder(source), engine_folder(header)
    if theirs == mine or mine not in FLOOR:
        return None
    if theirs not in FLOOR:
        return '"%s" is of engine/%s/, which stands on no floor' % (header, theirs)
    if FLOOR[theirs] == FLOOR[mine]:
        return '"%s" is of engine/%s/, on the same floor as engine/%s/' % (header, theirs, mine or '.')
    if FLOOR[theirs] > FLOOR[mine]:
        return '"%s" is of engine/%s/, a floor above engine/%s/' % (header, theirs, mine or '.')
    return None


INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCES = ('.cpp', '.h', '.hpp', '.c', '.cc')


def files(root, top):
    for folder, _, names in os.walk(os.path.join(root, top)):
        for name in names:
            if name.endswith(SOURCES):
                yield os.path.relpath(os.path.join(folder, name), root)


def internal_allowed(source, header):
    """True when source may include the _internal.h header."""
    header_folder = os.path.dirname(header)
    if source.startswith('platform/'):
        return (os.path.dirname(source) + '/').startswith(header_folder + '/')
    if source.startswith('tests/support/'):
        return True
    if source.startswith('tests/'):
        rel = source[len('tests/'):]
        folder = os.path.dirname(rel)
        stem = re.sub(r'_test\.\w+$', '', os.path.basename(rel))
        header_stem = re.sub(r'_internal\.h$', '', os.path.basename(header))
        return header_folder in (folder, os.path.join(folder, stem)) or header_stem == stem
    return header_folder == os.path.dirname(source)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..')
    breaches = []
    for top in ('engine', 'saver', 'platform', 'tests', 'bench', 'fuzz'):
        for source in files(root, top):
            if top == 'engine' and engine_folder(source) not in FLOOR:
                breaches.append('%s: engine/%s/ stands on no floor: give it its place in FLOORS' %
                                (source, engine_folder(source)))
            with open(os.path.join(root, source), encoding='utf-8', errors='replace') as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    kind, header = m.groups()
                    where = '%s:%d: ' % (source, number)
                    if top in ('engine', 'saver'):
                        if kind == '<' and header not in STANDARD:
                            breaches.append(where + '<%s> is not the standard library: reach it through platform/' % header)
                        if kind == '"' and not header.startswith(('engine/', 'platform/', 'saver/')):
                            breaches.append(where + '"%s" is outside the project' % header)
                    if top == 'platform' and header.startswith(('engine/', 'saver/')):
                        breaches.append(where + 'the platform layer includes "%s" of a layer above it' % header)
                    if top == 'engine' and header.startswith('saver/'):
                        breaches.append(where + 'the engine includes "%s" of the saver' % header)
                    if top == 'engine' and header.startswith('engine/'):
                        why = floor_breach(source, header)
                        if why:
                            breaches.append(where + why)
                    if header.endswith('_internal.h') and not internal_allowed(source, header):
                        breaches.append(where + '"%s" is internal to another folder' % header)
    for breach in breaches:
        print(breach)
    if breaches:
        print('%d include rule breaches' % len(breaches))
        return 1
    print('layers: every include keeps to its layer')
    return 0


if __name__ == '__main__':
    sys.exit(main())
