#!/usr/bin/python3
"""scripts/sweep-commands.py on a small tree made here: the table holds the
commands the call layer brings in, those it declares, those of the core
headers and of the namespaces it names (whatever they take), and every
other function of the headers it includes, itself or through other headers,
that a program can call with values (a command added to a module header
without its `using` line among them, a function of a header one or two
includes further down), but not the helpers that take a pointer to one of
the engine's records.

usage: sweep_commands_test.py CLANG++"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'sweep-commands.py')
COMPILER = 'clang++'

FILES = {
    'engine/calls/call_layer.h': '''#pragma once
#include <cstdint>
#include "engine/core/clock.h"
#include "engine/thing/thing.h"
#include "engine/media/sound.h"
#include "platform/store/store.h"
namespace engine {
using thing::MakeThing;
/// Writes a line.
void Say(const char* text);
namespace store = platform::store;
}  // namespace engine
''',
    'engine/core/clock.h': '''#pragma once
#include <cstdint>
namespace engine {
struct ClockData {
  int32_t ticks;
};
/// The time in milliseconds.
int32_t GetTimer();
// A core header's function is swept whatever it takes.
void ResetClock(ClockData* clock);
}  // namespace engine
''',
    'engine/thing/thing.h': '''#pragma once
#include <cstdint>
namespace engine::thing {
struct ThingData {
  int32_t size;
};
/// Makes thing number.
void MakeThing(int32_t number);
// Added without a using line in the call layer.
void PaintThing(int32_t number, float shade, const char* name, int32_t* result);
// A helper the modules hand their records to.
void ResetThingData(ThingData* thing);
void CopyThingData(const ThingData* from, int32_t count);
}  // namespace engine::thing
''',
    # A module header that includes a header of layouts, which includes a
    # platform header in turn: a program reaches their functions all the
    # same.
    'engine/media/sound.h': '''#pragma once
#include <cstdint>
#include "engine/data/memblock_layouts.h"
namespace engine::sound {
/// Plays sound number.
void PlaySound(int32_t number);
}  // namespace engine::sound
''',
    'engine/data/memblock_layouts.h': '''#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/audio/audio.h"
namespace engine::memblock {
struct ImageBlock {
  int32_t width;
};
bool ReadImageBlock(const uint8_t* block, size_t size);
void ResetImageBlock(ImageBlock* block);
}  // namespace engine::memblock
''',
    'platform/audio/audio.h': '''#pragma once
#include <string>
namespace platform::audio {
bool RemoveFile(const std::string& path);
}  // namespace platform::audio
''',
    'platform/store/store.h': '''#pragma once
#include <cstdint>
namespace platform::store {
struct Key {
  int32_t handle;
};
// A namespace the call layer names: swept whatever its functions take.
void CloseKey(Key* key);
}  // namespace platform::store
''',
}


def swept(tree):
    """The names of the table the script writes for the tree (a tree this
    small holds fewer commands than the real layer's floor)."""
    out = os.path.join(tree, 'table.cpp')
    done = subprocess.run([sys.executable, SCRIPT, '--compiler', COMPILER, '--source', tree, '--output', out,
                           '--least', '1'], capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError(done.stdout + done.stderr)
    with open(out, encoding='utf-8') as f:
        return re.findall(r'sweep::Entry\("([^"]+)"', f.read())


class SweepCommandsTest(unittest.TestCase):
    def test_every_function_a_program_can_call_is_swept(self):
        with tempfile.TemporaryDirectory() as tree:
            for path, text in FILES.items():
                os.makedirs(os.path.dirname(os.path.join(tree, path)), exist_ok=True)
                with open(os.path.join(tree, path), 'w', encoding='utf-8') as f:
                    f.write(text)
            names = swept(tree)
            self.assertIn('thing::MakeThing', names)
            self.assertIn('Say', names)
            self.assertIn('GetTimer', names)
            self.assertIn('ResetClock', names)
            self.assertIn('platform::store::CloseKey', names)
            self.assertIn('thing::PaintThing', names)
            self.assertNotIn('thing::ResetThingData', names)
            self.assertNotIn('thing::CopyThingData', names)
            self.assertIn('sound::PlaySound', names)
            self.assertIn('memblock::ReadImageBlock', names)
            self.assertIn('platform::audio::RemoveFile', names)
            self.assertNotIn('memblock::ResetImageBlock', names)
            self.assertEqual(len(names), len(set(names)), names)


if __name__ == '__main__':
    if len(sys.argv) > 1:
        COMPILER = sys.argv.pop(1)
    unittest.main()
