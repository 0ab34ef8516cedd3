#!/usr/bin/python3
"""scripts/check-layers.py on small trees made here: a tree that keeps to the
floors passes, and each planted bad include fails it, named by file and line."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'check-layers.py')

# Includes that keep to the rules: down the floors, inside a folder, the
# world's folders in their order, the module list and the call layer on top,
# a platform area's internal header within the area and from its test.
CLEAN = {
    'engine/core/maths.h': [],
    'engine/core/startup.cpp': ['engine/core/maths.h'],
    'engine/data/vectors.h': ['engine/core/maths.h'],
    'engine/graphics2d/image.cpp': ['engine/data/vectors.h', 'engine/graphics2d/image_internal.h'],
    'engine/graphics2d/image_internal.h': [],
    'engine/scene/objects.h': ['engine/graphics2d/image.h'],
    'engine/world/matrix.h': ['engine/scene/objects.h'],
    'engine/world/terrain/terrain.cpp': ['engine/world/matrix.h'],
    # The static world's compiler and universe stand on the object library;
    # the object module stands on them.
    'engine/universe/universe.cpp': ['engine/universe/compiler/compiler.h', 'engine/model/mesh_data.h'],
    'engine/scene/objects_internal.h': ['engine/universe/universe.h'],
    'engine/world/lightmap/lightmap.cpp': ['engine/universe/universe.h'],
    'engine/net/net_messages.cpp': ['engine/scene/objects.h'],
    'engine/calls/call_layer.h': ['engine/net/multiplayer.h', 'engine/scene/objects.h'],
    'engine/modules.cpp': ['engine/scene/objects.h', 'engine/core/module_list.h'],
    'platform/input/joystick.cpp': ['platform/input/joystick_internal.h'],
    'platform/gfx/device/device.cpp': ['platform/gfx/gfx_internal.h', 'platform/window/window_shared.h'],
    'tests/platform/joystick_test.cpp': ['platform/input/joystick_internal.h'],
    'tests/engine/graphics2d/image_test.cpp': ['engine/graphics2d/image_internal.h', 'engine/calls/call_layer.h'],
}

# One bad include each: the file planted, what it includes, a word of the
# breach's message.
PLANTED = [
    ('engine/graphics2d/image.cpp', 'engine/scene/objects_module.h', 'floor above'),
    ('engine/core/startup.cpp', 'engine/program.h', 'floor above'),
    ('engine/core/sync.cpp', 'engine/calls/call_layer.h', 'floor above'),
    ('engine/data/file.cpp', 'engine/scene/memblock.h', 'floor above'),
    ('engine/scene/objects.cpp', 'engine/net/multiplayer.h', 'floor above'),
    ('engine/system/system.cpp', 'engine/display/display_setup.h', 'same floor'),
    ('engine/universe/compiler/compiler.cpp', 'engine/universe/universe.h', 'floor above'),
    ('engine/universe/universe.cpp', 'engine/scene/objects.h', 'floor above'),
    ('engine/world/terrain/terrain.cpp', 'engine/world/level/world.h', 'floor above'),
    ('engine/helpers/vectors.cpp', 'engine/core/maths.h', 'no floor'),
    ('engine/scene/light.cpp', 'engine/graphics2d/image_internal.h', 'internal'),
    ('platform/dialog/dialog.cpp', 'platform/input/joystick_internal.h', 'internal'),
    ('platform/window/window.cpp', 'platform/gfx/gfx_internal.h', 'internal'),
]


def write_tree(root, files):
    for path, includes in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'a', encoding='utf-8') as f:
            for header in includes:
                f.write('#include "%s"\n' % header)


def run(root):
    done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
    return done.returncode, done.stdout


class CheckLayersTest(unittest.TestCase):
    def test_a_tree_that_keeps_to_the_floors_passes(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, CLEAN)
            code, out = run(root)
            self.assertEqual(code, 0, out)

    def test_each_planted_include_fails_with_its_file_and_line(self):
        for source, header, word in PLANTED:
            with self.subTest(source=source, header=header), tempfile.TemporaryDirectory() as root:
                write_tree(root, CLEAN)
                write_tree(root, {source: [header]})
                code, out = run(root)
                self.assertEqual(code, 1, out)
                breaches = [line for line in out.splitlines() if line.startswith(source + ':')]
                self.assertEqual(len(breaches), 1, out)
                self.assertIn(word, breaches[0])
                if word != 'no floor':
                    self.assertIn(header, breaches[0])
                    self.assertRegex(breaches[0], r'^[^:]+:\d+: ')


if __name__ == '__main__':
    unittest.main()
