// Faces put straight into a level in memory (engine units), for the tests
// and benchmarks of the level collision: a polygon quad of two triangles,
// and a built patch of a grid of vertices. Each appends its vertices and
// indices (or patch) to the level and returns the face, which the caller
// adds where it wants it.
#pragma once

#include <cstdint>
#include <utility>

#include "engine/world/level/bsp_level.h"
#include "platform/gfx/gfx_types.h"

namespace testsupport {

// A polygon through four corners (in order) as two triangles of
// mesh-vertex indices, with its normal in every vertex.
inline engine::BSPFaceData QuadFace(engine::BSPLevelData& level, const platform::gfx::Vector3 corners[4],
                                    const platform::gfx::Vector3& normal) {
  engine::BSPFaceData face;
  face.type = engine::kBSPPolygon;
  face.firstVertex = static_cast<int32_t>(level.vertices.size());
  face.vertexCount = 4;
  face.firstIndex = static_cast<int32_t>(level.indices.size());
  face.indexCount = 6;
  for (int i = 0; i < 4; ++i) {
    engine::BSPVertexData v;
    v.x = corners[i].x, v.y = corners[i].y, v.z = corners[i].z;
    v.nx = normal.x, v.ny = normal.y, v.nz = normal.z;
    level.vertices.push_back(v);
  }
  for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) level.indices.push_back(i);
  return face;
}

// A patch of side x side vertices in rows and columns, each placed by
// place(row, column), two triangles to a cell.
template <typename Place>
engine::BSPFaceData GridPatchFace(engine::BSPLevelData& level, uint32_t side, Place place) {
  engine::BSPPatchData patch;
  patch.vertices.reserve(size_t{side} * side);
  for (uint32_t r = 0; r < side; ++r)
    for (uint32_t c = 0; c < side; ++c) patch.vertices.push_back(place(r, c));
  for (uint32_t r = 0; r + 1 < side; ++r) {
    for (uint32_t c = 0; c + 1 < side; ++c) {
      const uint32_t a = r * side + c, b = (r + 1) * side + c;
      patch.indices.insert(patch.indices.end(), {a, b, a + 1, a + 1, b, b + 1});
    }
  }
  engine::BSPFaceData face;
  face.type = engine::kBSPPatch;
  face.patch = static_cast<int32_t>(level.patches.size());
  level.patches.push_back(std::move(patch));
  return face;
}

}  // namespace testsupport
