#!/usr/bin/python3
"""Every command a program reaches through the call layer carries its own
comment where it is declared, and every command the reference documents is
one a program reaches.

The commands are:
- the names the call layer brings in with `using ns::Name;`,
- the functions it declares itself,
- every function declared in the headers it includes from engine/core/ and
  in the platform headers it gives a namespace alias (the settings store and
  the dialogs), whose commands programs reach whole.

Each declaration of such a command (every overload) must be directly under
a `///` comment (or a `/** ... */` block), so that the reference built from
the headers (the `reference` target) shows it. Lines of `template <...>` or
attributes between the comment and the declaration are allowed. A family of
declarations can share one comment as a member group: the comment, then
`/// @{`, the declarations, `/// @}` (the reference gives each member the
group's text). A `@{` that opens a module's group (after `\addtogroup`)
documents nothing by itself.

The other way round: the reference is built from the call layer and every
project header it includes, directly or through the others. A function
declared with a doc comment at namespace scope in one of them is shown as a
command, so it must be one: brought in by a `using` of the call layer or
declared in a header programs reach whole; else a program reading the
reference writes `engine::Name` and it does not compile.

usage: check-command-docs.py SOURCE_DIR [HEADER ...]
With headers named (paths from SOURCE_DIR), only their missing comments are
listed. Exit status 1 when a comment is missing, a name is not found or a
documented command is out of the call layer's reach.
"""
import os
import re
import sys

CALL_LAYER = 'engine/calls/call_layer.h'

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
USING = re.compile(r'^\s*using\s+([\w:]+)::(\w+)\s*;')
ALIAS = re.compile(r'^\s*namespace\s+\w+\s*=\s*([\w:]+)\s*;')
NAMESPACE = re.compile(r'^\s*(?:inline\s+)?namespace\s+([\w:]*)\s*\{')
# A record or enumeration whose body opens on this line (its members are
# not commands).
RECORD = re.compile(r'^\s*(?:template\s*<.*>\s*)?(?:struct|class|union|enum)\b[^;]*\{')
# A declaration's name: the last identifier before its parameter list, on a
# line that starts like a declaration (a type, not a statement or a macro).
DECLARATION = re.compile(
    r'^\s*(?:(?:inline|static|constexpr|extern|\[\[\w+\]\])\s+)*'
    r'(?:const\s+)?[\w:<>,\s\*&]*?[\w>\*&]\s*[\*&]*\s*'
    r'\b(~?\w+|operator\s*[^\s(]+)\s*\(')
NOT_A_TYPE = {'return', 'if', 'while', 'for', 'switch', 'sizeof', 'static_assert',
              'using', 'typedef', 'namespace', 'decltype', 'alignas', 'friend'}


def strip_line(line):
    """The code of a line without its comment and string contents."""
    line = re.sub(r'"(?:[^"\\]|\\.)*"', '""', line)
    line = re.sub(r"'(?:[^'\\]|\\.)*'", "''", line)
    return line.split('//', 1)[0]


def declarations(path):
    """(namespace, name, line number, documented) for each function declared
    at namespace scope in the header."""
    with open(path, encoding='utf-8') as f:
        lines = f.read().split('\n')
    found = []
    stack = []  # ('ns', name) or ('block', None) for each open brace
    in_block_comment = False
    pending = ''  # a declaration that spans lines
    pending_start = 0
    groups = []  # for each open `@{`: whether it is a documented member group
    for number, raw in enumerate(lines, 1):
        text = raw
        marker = raw.strip()
        if re.match(r'^(///|//!)\s*[@\\]\{', marker):
            groups.append(member_group(lines, number))
            continue
        if re.match(r'^(///|//!)\s*[@\\]\}', marker):
            if groups:
                groups.pop()
            continue
        if in_block_comment:
            if '*/' not in text:
                continue
            text = text.split('*/', 1)[1]
            in_block_comment = False
        if '/*' in strip_line(text):
            before, after = text.split('/*', 1)
            if '*/' not in after:
                in_block_comment = True
            text = before + (after.split('*/', 1)[1] if '*/' in after else '')
        code = strip_line(text)
        if code.lstrip().startswith('#'):
            continue
        at_namespace_scope = all(kind == 'ns' for kind, _ in stack)
        match = NAMESPACE.match(code)
        if match:
            stack.append(('ns', match.group(1)))
            continue
        if at_namespace_scope:
            if not pending and code.strip():
                if RECORD.match(code):
                    pass
                else:
                    d = DECLARATION.match(code)
                    if d and d.group(1) not in NOT_A_TYPE and not code.lstrip().startswith(('using', 'typedef')):
                        pending = code
                        pending_start = number
            elif pending:
                pending += ' ' + code
            if pending and re.search(r'[;{]', pending):
                name = DECLARATION.match(pending).group(1)
                ns = '::'.join(n for kind, n in stack if kind == 'ns' and n)
                doc = any(groups) or documented(lines, pending_start)
                found.append((ns, name, pending_start, doc))
                pending = ''
        for ch in code:
            if ch == '{':
                stack.append(('block', None))
            elif ch == '}' and stack:
                stack.pop()
    return found


def documented(lines, number):
    """Whether the declaration starting at line number (1-based) sits
    directly under a doc comment."""
    i = number - 2
    while i >= 0 and (re.match(r'^\s*template\s*<', lines[i]) or re.match(r'^\s*\[\[\w+\]\]\s*$', lines[i])):
        i -= 1
    if i < 0:
        return False
    above = lines[i].strip()
    if re.match(r'^(///|//!)\s*[@\\][{}]', above):
        return False  # a group's bracket, not a comment of its own
    if above.startswith('///') or above.startswith('//!'):
        return True
    if above.endswith('*/'):
        while i >= 0 and '/*' not in lines[i]:
            i -= 1
        return i >= 0 and ('/**' in lines[i] or '/*!' in lines[i])
    return False


def member_group(lines, number):
    """Whether the `@{` on line number opens a documented member group:
    a doc comment directly above it that is not a module group's."""
    if not documented(lines, number):
        return False
    i = number - 2
    while i >= 0 and lines[i].strip().startswith(('///', '//!')):
        if re.search(r'[@\\](addtogroup|defgroup|ingroup)\b', lines[i]):
            return False
        i -= 1
    return True


def public_headers(source_dir):
    """The call layer and every project header it includes, directly or
    through the others (the headers the reference is built from)."""
    found, pending = [], [CALL_LAYER]
    while pending:
        header = pending.pop(0)
        path = os.path.join(source_dir, header)
        if header in found or not os.path.exists(path):
            continue
        found.append(header)
        with open(path, encoding='utf-8') as f:
            pending += [m.group(1) for m in map(INCLUDE.match, f.read().split('\n')) if m]
    return sorted(found)


def unreachable(source_dir, reached):
    """(header, namespace, name, line) for each documented function of the
    public headers that is not among the commands reached."""
    names = {(ns, name) for _, ns, name, _, _ in reached}
    result = []
    for header in public_headers(source_dir):
        for ns, name, line, doc in declarations(os.path.join(source_dir, header)):
            if doc and (ns, name) not in names:
                result.append((header, ns, name, line))
    return result


def commands(source_dir):
    """(header, namespace, name, line, documented) for every command."""
    with open(os.path.join(source_dir, CALL_LAYER), encoding='utf-8') as f:
        layer = f.read().split('\n')
    included = [m.group(1) for m in map(INCLUDE.match, layer) if m]
    wanted = []  # (namespace suffix, name)
    whole = [CALL_LAYER]
    for line in layer:
        m = USING.match(line)
        if m:
            wanted.append((m.group(1), m.group(2)))
        m = ALIAS.match(line)
        if m:
            alias_ns = m.group(1)
            for header in included:
                if header.startswith('platform/'):
                    if any(ns.endswith(alias_ns) or ns == alias_ns
                           for ns, _, _, _ in declarations(os.path.join(source_dir, header))):
                        whole.append(header)
    whole += [h for h in included if h.startswith('engine/core/')]
    table = {header: declarations(os.path.join(source_dir, header)) for header in included + [CALL_LAYER]}
    result, missing = [], []
    for header in dict.fromkeys(whole):
        for ns, name, line, doc in table[header]:
            result.append((header, ns, name, line, doc))
    for ns_suffix, name in wanted:
        hits = [(header, ns, n, line, doc) for header, decls in table.items()
                for ns, n, line, doc in decls
                if n == name and (ns == 'engine::' + ns_suffix or ns.endswith('::' + ns_suffix) or ns == ns_suffix)]
        if not hits:
            missing.append(f'{ns_suffix}::{name}')
        result += hits
    unique = list(dict.fromkeys(result))
    return unique, missing


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().split('\n\n')[-1], file=sys.stderr)
        return 2
    source_dir = sys.argv[1]
    only = set(sys.argv[2:])
    found, missing = commands(source_dir)
    bad = [c for c in found if not c[4] and (not only or c[0] in only)]
    for header, ns, name, line, _ in bad:
        print(f'{header}:{line}: {ns}::{name} has no /// comment')
    for name in missing:
        print(f'{CALL_LAYER}: using {name}: no declaration found in the headers it includes')
    outside = [u for u in unreachable(source_dir, found) if not only or u[0] in only]
    for header, ns, name, line in outside:
        print(f'{header}:{line}: {ns}::{name} is documented but the call layer does not bring it in')
    total = len([c for c in found if not only or c[0] in only])
    print(f'{total - len(bad)} of {total} command declarations carry their comment')
    return 1 if bad or missing or outside else 0


if __name__ == '__main__':
    sys.exit(main())
