#!/usr/bin/env bash
# Fetches real levels for the level tests: the maps package of the freely
# licensed (GPL) OpenArena game data that Debian ships (one .pk3 of about 40
# levels), the game data's pak0.pk3 and the textures package (the shader
# scripts and textures the levels name), into
# build-fixtures/levels, with expected.txt written by an independent reader
# of the published level format (per level its face counts by type, leaves
# and those outside the visibility data, clusters, the triangles of its
# polygon and mesh faces, the distinct texture names its faces use) and
# shaders.txt by an independent scan of the shader scripts (every shader's
# first definition with its stage count).
# Quiet and quick when the fixtures are there. Where the package registry
# cannot be reached it says so in one line and ends with 0 (the tests skip
# without the fixtures); any other failure to fetch or read the packages ends
# with 1, saying why.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/fetch-deb.sh
out=build-fixtures/levels
[ -f "$out/expected.txt" ] && exit 0
# The packages (180 MB) are kept in the user's cache, so a clean checkout does
# not fetch it again.
cache=${XDG_CACHE_HOME:-$HOME/.cache}/vantrel/packages
mkdir -p "$cache"
for package in openarena-081-maps openarena-data openarena-081-textures; do
  status=0
  fetch_deb fetch-level-fixtures $package "$cache" || status=$?
  [ $status -eq 2 ] && exit 0
  [ $status -eq 0 ] || exit 1
done
work=$(mktemp -d)
trap 'status=$?; rm -rf "$work"; [ $status -eq 0 ] || echo "fetch-level-fixtures: the packages in $cache could not be read into $out (delete them to fetch them again)" >&2' EXIT
dpkg-deb -x "$(ls "$cache"/openarena-081-maps_*.deb | tail -n 1)" "$work/data"
dpkg-deb -x "$(ls "$cache"/openarena-data_*.deb | tail -n 1)" "$work/data"
dpkg-deb -x "$(ls "$cache"/openarena-081-textures_*.deb | tail -n 1)" "$work/data"
mkdir -p "$out"
for pak in pak0 pak1-maps pak4-textures; do cp "$work/data/usr/share/games/openarena/baseoa/$pak.pk3" "$out/"; done
python3 - "$out/pak0.pk3" "$out/pak1-maps.pk3" "$out/pak4-textures.pk3" "$out" <<'PY'
import os, re, sys, zipfile

# Shader scripts: names at brace depth 0 (comments of both kinds dropped),
# the first definition of a name (ASCII case ignored) kept, with the blocks
# it opens at depth 2.
first = {}
for pak in sys.argv[1:4]:
    archive = zipfile.ZipFile(pak)
    for member in archive.namelist():
        if '.shader' not in member.lower():
            continue
        text = archive.read(member).decode('latin-1')
        text = re.sub(r'/\*.*?\*/', ' ', text, flags=re.S)
        text = re.sub(r'//[^\r\n]*', '', text)
        depth, current = 0, None
        for token in re.findall(r'\{|\}|[^\s{}]+', text):
            if token == '{':
                depth += 1
                if depth == 2 and current is not None:
                    current[1] += 1
            elif token == '}':
                depth = max(0, depth - 1)
            elif depth == 0:
                key = token.lower()
                if key in first:
                    current = None
                else:
                    current = first[key] = [token, 0]
with open(os.path.join(sys.argv[4], 'shaders.txt'), 'w') as f:
    f.write(''.join(f'{name} {stages}\n' for name, stages in first.values()))
PY
python3 - "$out/pak1-maps.pk3" "$out" <<'PY'
import os, struct, sys, zipfile

pak, out = sys.argv[1], sys.argv[2]
archive = zipfile.ZipFile(pak)
lines = []
for member in sorted(n for n in archive.namelist() if n.lower().endswith('.bsp')):
    data = archive.read(member)
    if data[:4] != b'IBSP':
        continue
    lumps = [struct.unpack_from('<ii', data, 8 + 8 * i) for i in range(17)]
    def records(lump, size):
        offset, length = lumps[lump]
        return [data[offset + i * size: offset + (i + 1) * size] for i in range(length // size)]
    textures = [t[:64].split(b'\0')[0].decode('latin-1').lower() for t in records(1, 72)]
    faces = records(13, 104)
    types = [struct.unpack_from('<i', f, 8)[0] for f in faces]
    triangles = sum(struct.unpack_from('<i', f, 24)[0] // 3 for f, t in zip(faces, types) if t in (1, 3))
    used = {textures[struct.unpack_from('<i', f, 0)[0]] for f in faces}
    leaves = [struct.unpack_from('<i', l, 0)[0] for l in records(4, 48)]
    vis_offset, vis_length = lumps[16]
    clusters = struct.unpack_from('<i', data, vis_offset)[0] if vis_length >= 8 else 0
    lines.append(' '.join(str(v) for v in [member, len(faces), types.count(1), types.count(2), types.count(3),
                                          types.count(4), len(leaves), sum(1 for c in leaves if c < 0), clusters,
                                          triangles, len(used)]))
with open(os.path.join(out, 'expected.txt'), 'w') as f:
    f.write('\n'.join(lines) + '\n')
PY
cp "$work/data/usr/share/doc/openarena-081-maps/copyright" "$out/COPYRIGHT" 2>/dev/null || true
