#!/usr/bin/env bash
# Fetches real model files for the converter tests: the MD3 models of the
# freely licensed (GPL) OpenArena game data that Debian ships, laid out as
# model folders (lower.md3, upper.md3, head.md3) under build-fixtures/md3,
# with expected.txt written by an independent reader of the same files
# (it follows the headers' own offsets): per model its surface, vertex and
# triangle counts and the bounds of its first frame.
# Quiet and quick when the fixtures are there. Where the package registry
# cannot be reached it says so in one line and ends with 0 (the tests skip
# without the fixtures); any other failure to fetch or read the package ends
# with 1, saying why.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/fetch-deb.sh
out=build-fixtures/md3
[ -f "$out/expected.txt" ] && exit 0
# The package (44 MB) is kept in the user's cache, so a clean checkout does
# not fetch it again.
cache=${XDG_CACHE_HOME:-$HOME/.cache}/vantrel/packages
mkdir -p "$cache"
status=0
fetch_deb fetch-model-fixtures openarena-data "$cache" || status=$?
[ $status -eq 2 ] && exit 0
[ $status -eq 0 ] || exit 1
work=$(mktemp -d)
trap 'status=$?; rm -rf "$work"; [ $status -eq 0 ] || echo "fetch-model-fixtures: the package in $cache could not be read into $out (delete it to fetch it again)" >&2' EXIT
dpkg-deb -x "$(ls "$cache"/openarena-data_*.deb | tail -n 1)" "$work/data"
mkdir -p "$out"
python3 - "$work/data/usr/share/games/openarena/baseoa/pak0.pk3" "$out" <<'PY'
import os, struct, sys, zipfile

pak, out = sys.argv[1], sys.argv[2]
archive = zipfile.ZipFile(pak)
models = {
    'sarge': {p: f'models/players/sarge/{p}.md3' for p in ('lower', 'upper', 'head')},
    'sorceress': {p: f'models/players/sorceress/{p}.md3' for p in ('lower', 'upper', 'head')},
}
for name in ('models/ammo/rocket/rocket.md3', 'models/flags/r_flag.md3', 'models/gibs/abdomen.md3',
             'models/powerups/health/large_cross.md3', 'models/weapons2/shotgun/shotgun.md3',
             'models/weapons2/rocketl/rocketl.md3'):
    if name in archive.namelist():
        models[os.path.splitext(os.path.basename(name))[0]] = {'lower': name}

def read_md3(data):
    """Surfaces with frames: (vertices, triangles, bounds of frame 0 as (x, -z, y) / 64)."""
    magic, version = struct.unpack_from('<4si', data, 0)
    assert magic == b'IDP3' and version == 15
    surfaces, = struct.unpack_from('<i', data, 84)
    at, = struct.unpack_from('<i', data, 100)
    result = []
    for _ in range(surfaces):
        frames, shaders, verts, tris = struct.unpack_from('<4i', data, at + 72)
        ofs_verts, ofs_end = struct.unpack_from('<ii', data, at + 100)
        if frames > 0:
            points = []
            for n in range(verts):
                x, y, z = struct.unpack_from('<3h', data, at + ofs_verts + 8 * n)
                points.append((x / 64.0, -z / 64.0, y / 64.0))
            result.append((verts, tris, points))
        at += ofs_end
    return result

lines = []
for model, parts in sorted(models.items()):
    os.makedirs(os.path.join(out, model), exist_ok=True)
    surfaces = vertices = triangles = 0
    points = []
    for part, member in parts.items():
        data = archive.read(member)
        with open(os.path.join(out, model, part + '.md3'), 'wb') as f:
            f.write(data)
        for verts, tris, pts in read_md3(data):
            surfaces += 1
            vertices += verts
            triangles += tris
            points += pts
    low = [min(p[i] for p in points) for i in range(3)]
    high = [max(p[i] for p in points) for i in range(3)]
    lines.append(' '.join([model, str(surfaces), str(vertices), str(triangles)] + [f'{v:.6f}' for v in low + high]))
with open(os.path.join(out, 'expected.txt'), 'w') as f:
    f.write('\n'.join(lines) + '\n')
PY
cp "$work/data/usr/share/doc/openarena-data/copyright" "$out/COPYRIGHT"
