#!/usr/bin/env python3
"""Writes the seeds of the level fuzz target that hold the shapes of level
that cost the most for their size: patches of few control points that
tessellate far (past the loader's bound, refused, and up to it), vertices
spread over a vast extent, and the largest tessellation a seed's size allows
lying along the line the target's sweeps follow. Run it from anywhere; it
writes into fuzz/corpus/bsp_level_fuzz/ beside it."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus', 'bsp_level_fuzz')


class Level:
    """An IBSP level of version 46, lump by lump (as the tests write them)."""

    def __init__(self):
        self.lumps = [bytearray() for _ in range(17)]
        self.lumps[1] += b'floor'.ljust(64, b'\0') + struct.pack('<ii', 0, 1)

    def vertex(self, x, y, z):
        self.lumps[10] += struct.pack('<10fI', x, y, z, 0, 0, 0, 0, 0, 0, 1, 0xFF336699)

    def vertices(self):
        return len(self.lumps[10]) // 44

    def face(self, kind, first, count, first_index=0, indices=0, w=0, h=0):
        f = struct.pack('<8i', 0, -1, kind, first, count, first_index, indices, -1)
        f += struct.pack('<4i', 0, 0, 128, 128) + struct.pack('<12f', 10, 20, 30, 0, 0, 0, 0, 0, 0, 0, 0, 1)
        self.lumps[13] += f + struct.pack('<2i', w, h)

    def quad(self, corners):
        first = self.vertices()
        for c in corners:
            self.vertex(*c)
        start = len(self.lumps[11]) // 4
        self.lumps[11] += struct.pack('<6i', 0, 1, 2, 0, 2, 3)
        self.face(1, first, 4, start, 6)

    def patch(self, points, w, h, first=None):
        """A patch face of w x h control points (rows of w), or over the
        control points from vertex first on when points is None."""
        if points is not None:
            first = self.vertices()
            for p in points:
                self.vertex(*p)
        self.face(2, first, w * h, 0, 0, w, h)

    def write(self, name):
        out = bytearray(b'IBSP' + struct.pack('<i', 46) + bytes(8 * 17))
        for i, lump in enumerate(self.lumps):
            struct.pack_into('<ii', out, 8 + 8 * i, len(out), len(lump))
            out += lump
        with open(os.path.join(HERE, name), 'wb') as f:
            f.write(out)


def bent(x0, y0, span, bend):
    """A 3 x 3 grid over span x span level units whose middle row and column
    stand bend units off the plane."""
    return [(x0 + c * span / 2, y0 + r * span / 2, bend if (r == 1 or c == 1) else 0) for r in range(3)
            for c in range(3)]


def main():
    os.makedirs(HERE, exist_ok=True)
    # Two patches of 9 control points each whose middles stand far off:
    # before the bounds they tessellated to 257 x 257 vertices each (past
    # 16-bit indices), and then to 65 x 65 (past 16 triangles per control
    # point); and the same two at the bound (256 triangles of 18 control
    # points).
    for name, bend in (('patch-grids-past-16-bits.bsp', 3e6), ('patches-past-the-bound.bsp', 2e5),
                       ('patches-at-the-bound.bsp', 3000)):
        level = Level()
        level.quad([(0, 0, 0), (64, 0, 0), (64, 64, 0), (0, 64, 0)])
        level.patch(bent(0, 0, 512, bend), 3, 3)
        level.patch(bent(1024, 0, 512, bend), 3, 3)
        level.write(name)
    # Vertices spread over 1.6e9 units: walls at both ends and patches
    # between, flat ones spanning the whole extent and a bent one.
    vast = Level()
    for x in (-8e8, 8e8):
        vast.quad([(x, -64, -64), (x, 64, -64), (x, 64, 64), (x, -64, 64)])
    vast.quad([(-8e8, -8e8, -64), (8e8, -8e8, -64), (8e8, 8e8, -64), (-8e8, 8e8, -64)])
    vast.patch(bent(-8e8, -8e8, 1.6e9, 0), 3, 3)
    vast.patch(bent(-512, -512, 1024, 3000), 3, 3)
    vast.quad([(-1, -1, 0), (1, -1, 0), (1, 1, 0), (-1, 1, 0)])
    vast.write('vast-extent.bsp')
    # As much tessellation as a seed of this size may make (16 triangles per
    # control point: four patch faces over one grid of 33 x 33 control
    # points, their curves of level 2 along the rows and 1 along the
    # columns), all of it on the line along x through the middle of the
    # vertices, where the target's sweeps run.
    line = Level()
    side = 33
    for r in range(side):
        for c in range(side):
            # Each middle control point stands beyond its span on the same
            # line: 4,000 units along a row, 1,000 along a column.
            x = (c // 2) * 20.0 + (4000.0 if c % 2 else 0.0) + (r // 2) * 20.0 + (1000.0 if r % 2 else 0.0)
            line.vertex(x, 0, 0)
    for _ in range(4):
        line.patch(None, side, side, first=0)
    line.write('patches-along-the-line-at-the-bound.bsp')


if __name__ == '__main__':
    main()
