#!/usr/bin/python3
"""scripts/check-command-docs.py on small trees made here: a tree whose
commands all carry their comments passes, each command planted without one
fails it, named by file, line and name, and so does each documented
function the call layer does not bring in."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'check-command-docs.py')

LAYER = '''#include "engine/core/clock.h"
#include "engine/thing/thing.h"
#include "engine/thing/thing_parts.h"
namespace engine {
using thing::MakeThing;
using thing::ThingSize;
/// Writes a line.
void Say(const char* text);
}  // namespace engine
'''

CORE = '''namespace engine {
struct Clock {
  int32_t ticks;
};
static_assert(sizeof(Clock) == 4, "an assertion, not a command");
/// \\addtogroup core
/// @{
/// The time in milliseconds.
int32_t GetTimer();
/// 1 when a equals b.
/// @{
int32_t Equal(int32_t a,
              int32_t b);
int32_t Equal(float a, float b);
/// @}
/// @}
}  // namespace engine
'''

THING = '''namespace engine::thing {
struct ThingData {
  int32_t Size(int32_t scale);  // a member, not a command
};
// Internal: not a command the layer brings in.
void ResetThings();
/// Makes thing number.
void MakeThing(int32_t number);
/// As above, of a size.
template <typename T>
void MakeThing(int32_t number, T size);
/// The size of thing number (0 when it is missing).
[[nodiscard]]
int32_t ThingSize(int32_t number);
}  // namespace engine::thing
'''

# Included by the call layer, and including a header of its own: both are
# public headers the reference is built from.
PARTS = '''#include "engine/thing/thing_records.h"
namespace engine::thing {
// Internal: a plain comment keeps it out of the reference.
int32_t PartCount(int32_t number);
}  // namespace engine::thing
'''

RECORDS = '''namespace engine::thing {
/// A part's record.
struct PartData {
  /// Its weight (a member, not a command).
  int32_t Weight() const;
};
}  // namespace engine::thing
'''


def run(tree, *headers):
    with tempfile.TemporaryDirectory() as root:
        for path, text in tree.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), 'w') as f:
                f.write(text)
        result = subprocess.run([sys.executable, SCRIPT, root, *headers], capture_output=True, text=True)
        return result.returncode, result.stdout


def tree(**changes):
    files = {'engine/calls/call_layer.h': LAYER, 'engine/core/clock.h': CORE, 'engine/thing/thing.h': THING,
             'engine/thing/thing_parts.h': PARTS, 'engine/thing/thing_records.h': RECORDS}
    for path, (old, new) in changes.items():
        path = path.replace('__', '/').replace('_h', '.h')
        assert old in files[path], old
        files[path] = files[path].replace(old, new)
    return files


class CheckCommandDocs(unittest.TestCase):
    def test_a_documented_tree_passes(self):
        code, out = run(tree())
        self.assertEqual(code, 0, out)
        self.assertIn('7 of 7 command declarations', out)

    def test_each_undocumented_command_is_named(self):
        cases = {
            'an overload without its own comment': (
                'engine__thing__thing_h', ('/// As above, of a size.\n', ''), 'engine::thing::MakeThing'),
            'a command of the layer itself': (
                'engine__calls__call_layer_h', ('/// Writes a line.\n', ''), 'engine::Say'),
            'a plain comment is not a doc comment': (
                'engine__thing__thing_h', ('/// The size', '// The size'), 'engine::thing::ThingSize'),
            'a module group documents nothing by itself': (
                'engine__core__clock_h', ('/// The time in milliseconds.\n', ''), 'engine::GetTimer'),
            'a member group needs its comment': (
                'engine__core__clock_h', ('/// 1 when a equals b.\n', ''), 'engine::Equal'),
        }
        for label, (path, change, name) in cases.items():
            with self.subTest(label):
                code, out = run(tree(**{path: change}))
                self.assertEqual(code, 1, out)
                self.assertIn(f'{name} has no /// comment', out)

    def test_a_name_the_headers_do_not_declare_fails(self):
        code, out = run(tree(engine__calls__call_layer_h=('using thing::ThingSize;', 'using thing::ThingColour;')))
        self.assertEqual(code, 1, out)
        self.assertIn('using thing::ThingColour: no declaration found', out)

    def test_each_documented_function_out_of_reach_is_named(self):
        cases = {
            'a documented command the layer does not bring in': (
                'engine__calls__call_layer_h', ('using thing::ThingSize;\n', ''),
                'engine/thing/thing.h', 'engine::thing::ThingSize'),
            'a doc comment in a header the layer includes': (
                'engine__thing__thing_parts_h', ('// Internal: a plain', '/// Internal: a plain'),
                'engine/thing/thing_parts.h', 'engine::thing::PartCount'),
            'a doc comment in a header included through another': (
                'engine__thing__thing_records_h', ('}  // namespace', '/// The parts of a thing.\nint32_t Parts();\n}'),
                'engine/thing/thing_records.h', 'engine::thing::Parts'),
        }
        for label, (path, change, header, name) in cases.items():
            with self.subTest(label):
                code, out = run(tree(**{path: change}))
                self.assertEqual(code, 1, out)
                self.assertRegex(out, f'{header}:\\d+: {name} is documented but the call layer does not bring it in')

    def test_named_headers_limit_the_list(self):
        files = tree(engine__calls__call_layer_h=('/// Writes a line.\n', ''))
        code, out = run(files, 'engine/thing/thing.h')
        self.assertEqual(code, 0, out)
        self.assertIn('3 of 3', out)


if __name__ == '__main__':
    unittest.main()
