#!/usr/bin/python3
"""Writes the command table of the call-layer sweep
(tests/engine/calls/sweeper.cpp): one entry for every command a program
reaches through the call layer, taken from the compiler's own reading of
the header (clang's AST as JSON), so that a command added to the layer is
swept without anyone listing it.

The commands are those scripts/check-command-docs.py holds to their doc
comments:
- every function a `using ns::Name;` of the call layer brings in (each
  overload),
- the functions the call layer declares itself,
- every function declared in the engine/core/ headers the call layer
  includes,
- every function of the platform namespaces the call layer gives an alias;
and with them every other function declared at namespace scope in a header
the call layer includes, itself or through the headers it includes, which a
program reaches by its full name all the same (a command added to a
module's header without its `using` line among them, and the functions of
the headers of layouts, types and platform services those include): all but those that take a pointer to one of the engine's records
(an object's, a mesh's, the core's), which the modules hand each other and
a program has none of.

Each entry names the command, spells its type in the namespace it was
declared in (so that the names the declaration wrote resolve as they did
there) and casts the command to a pointer of that type, which picks the
overload.

usage: sweep-commands.py --compiler CLANG++ --source SOURCE_DIR --output FILE.cpp [--depfile FILE.d] [--least N]
"""
import argparse
import json
import os
import subprocess
import sys

CALL_LAYER = 'engine/calls/call_layer.h'


def ast(compiler, source, name_filter, depfile=None, target=None):
    """The top-level declarations whose qualified name holds name_filter, as
    clang dumps them (one JSON object after the other). With depfile, clang
    also writes there every header it read, as the rule for target."""
    deps = ['-MD', '-MF', depfile, '-MT', target] if depfile else []
    done = subprocess.run([compiler, '-std=c++20', '-x', 'c++-header', '-fsyntax-only', '-I', source] + deps +
                          ['-Xclang', '-ast-dump=json', '-Xclang', '-ast-dump-filter=' + name_filter,
                           os.path.join(source, CALL_LAYER)],
                          cwd=source, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit('sweep-commands: clang could not read %s:\n%s' % (CALL_LAYER, done.stderr[-4000:]))
    text, decoder, at, found = done.stdout, json.JSONDecoder(), 0, []
    while True:
        while at < len(text) and text[at].isspace():
            at += 1
        if at >= len(text):
            return found
        node, at = decoder.raw_decode(text, at)
        found.append(node)


SOURCE = '.'


def in_source(path):
    """A file clang names, as a path from the source folder."""
    return os.path.relpath(os.path.normpath(path), SOURCE) if path else ''


def file_of(node):
    loc = node.get('loc', {})
    return in_source(loc.get('file') or loc.get('spellingLoc', {}).get('file'))


def in_closure(path):
    """Whether a file clang read for the call layer is one of the project's
    headers under it: clang reads only the headers the call layer includes,
    itself or through others, so every file of the source folder it names
    but the call layer is one (the system's headers lie outside)."""
    return bool(path) and path != CALL_LAYER and not os.path.isabs(path) and \
        path.split(os.sep, 1)[0] not in ('..', '.')


class Index:
    """Every declaration by id, with the namespaces around it."""

    def __init__(self, roots):
        self.nodes = {}
        for root in roots:
            self.walk(root, [])

    def walk(self, node, namespaces):
        if node.get('kind') == 'NamespaceDecl':
            namespaces = namespaces + [node.get('name', '')]
        if 'id' in node:
            self.nodes.setdefault(node['id'], (node, namespaces))
        if node.get('kind') in ('CXXRecordDecl', 'FunctionDecl', 'EnumDecl'):
            return  # members and bodies hold no commands
        for child in node.get('inner', []) or []:
            if isinstance(child, dict):
                self.walk(child, namespaces)


def functions_in(node, namespaces):
    """(function, namespaces) for every function declared at namespace scope
    under node."""
    if node.get('kind') == 'NamespaceDecl':
        namespaces = namespaces + [node.get('name', '')]
        for child in node.get('inner', []) or []:
            yield from functions_in(child, namespaces)
    elif node.get('kind') == 'FunctionDecl':
        yield node, namespaces


BUILTIN = {'void', 'bool', 'char', 'signed char', 'unsigned char', 'wchar_t', 'char8_t', 'char16_t', 'char32_t',
           'short', 'unsigned short', 'int', 'unsigned int', 'long', 'unsigned long', 'long long',
           'unsigned long long', 'float', 'double', 'long double'} | \
    {prefix + name for prefix in ('', 'std::') for name in (
        'int8_t', 'int16_t', 'int32_t', 'int64_t', 'uint8_t', 'uint16_t', 'uint32_t', 'uint64_t',
        'size_t', 'ptrdiff_t', 'intptr_t', 'uintptr_t')}


def takes_a_record_pointer(function):
    """Whether a parameter of the function points to something other than a
    built-in type or a standard integer type (texts, numbers and outputs of
    numbers)."""
    for parameter in function.get('inner', []) or []:
        if parameter.get('kind') != 'ParmVarDecl':
            continue
        kind = parameter.get('type', {})
        spelled = kind.get('desugaredQualType') or kind.get('qualType', '')
        if '*' not in spelled:
            continue
        base = spelled.split('*', 1)[0].replace('const', ' ').replace('volatile', ' ')
        if ' '.join(base.split()) not in BUILTIN:
            return True
    return False


def commands(roots):
    index = Index(roots)
    layer = [r for r in roots if r.get('kind') == 'NamespaceDecl' and file_of(r) == CALL_LAYER]
    found, aliased, skipped = [], set(), []
    for block in layer:
        for child in block.get('inner', []):
            kind = child.get('kind')
            if kind == 'UsingShadowDecl':
                target = child['target']
                if target.get('kind') != 'FunctionDecl':
                    skipped.append('%s (%s)' % (target.get('name'), target.get('kind')))
                    continue
                node, namespaces = index.nodes[target['id']]
                found.append((node, namespaces))
            elif kind == 'FunctionDecl':
                found.append((child, ['engine']))
            elif kind == 'NamespaceAliasDecl':
                aliased.add(child['aliasedNamespace']['name'])
    # Every function of a header the call layer includes, itself or through
    # the headers it includes (a program reaches those all the same): all of
    # a core header's and of a namespace the call layer gives an alias
    # (platform::registry; the two dumps come from two runs of clang, so the
    # alias names its namespace, not its id), and elsewhere all but those
    # that take a record of the engine's.
    for root in roots:
        if root.get('kind') != 'NamespaceDecl' or not in_closure(file_of(root)):
            continue
        core = file_of(root).startswith('engine/core/')
        found += [(node, namespaces) for node, namespaces in functions_in(root, [])
                  if core or (len(namespaces) > 1 and namespaces[1] in aliased) or
                  not takes_a_record_pointer(node)]
    result, seen = [], set()
    for node, namespaces in found:
        if node.get('isImplicit') or not namespaces or '' in namespaces:
            continue
        key = ('::'.join(namespaces), node['name'], node['type']['qualType'])
        if key not in seen:
            seen.add(key)
            result.append(key)
    return result, skipped


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--compiler', required=True)
    parser.add_argument('--source', required=True)
    parser.add_argument('--output', required=True)
    parser.add_argument('--depfile', help='where to write the headers the table was read from (a make rule)')
    parser.add_argument('--least', type=int, default=100,
                        help='fewer commands than this: the call layer was not read as it is (default 100)')
    args = parser.parse_args()
    global SOURCE
    source = SOURCE = os.path.abspath(args.source)
    depfile = os.path.abspath(args.depfile) if args.depfile else None
    roots = ast(args.compiler, source, 'engine', depfile, os.path.abspath(args.output)) + \
        ast(args.compiler, source, 'platform')
    found, skipped = commands(roots)
    if len(found) < args.least:
        sys.exit('sweep-commands: only %d commands found in %s' % (len(found), CALL_LAYER))
    lines = ['// Written by scripts/sweep-commands.py from clang\'s reading of the call',
             '// layer: every command, with its type as its own namespace spells it.',
             '#include <type_traits>', '', '#include "engine/calls/call_layer.h"',
             '#include "tests/engine/calls/sweeper.h"', '']
    table = []
    for number, (namespace, name, signature) in enumerate(found):
        lines += ['namespace %s {' % namespace, 'using SweptSignature%d = %s;' % (number, signature), '}']
        shown = namespace[len('engine::'):] if namespace.startswith('engine::') else namespace
        shown = (shown + '::' if shown and shown != 'engine' else '') + name
        table.append('    sweep::Entry("%s", "%s", static_cast<std::add_pointer_t<%s::SweptSignature%d>>(&%s::%s)),' %
                     (shown, signature.replace('"', '\\"'), namespace, number, namespace, name))
    lines += ['', 'namespace sweep {', 'const Command kCommands[] = {'] + table + ['};',
              'const size_t kCommandCount = sizeof(kCommands) / sizeof(kCommands[0]);', '}  // namespace sweep', '']
    if skipped:
        lines.insert(2, '// Not functions, not swept: ' + ', '.join(skipped))
    text = '\n'.join(lines)
    old = open(args.output, encoding='utf-8').read() if os.path.exists(args.output) else None
    if old != text:
        os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
        with open(args.output, 'w', encoding='utf-8') as f:
            f.write(text)
    print('sweep-commands: %d commands' % len(found))
    return 0


if __name__ == '__main__':
    sys.exit(main())
