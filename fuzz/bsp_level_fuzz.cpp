// Fuzz target for the IBSP level loader: the input is the level file. A
// loaded level's faces, groups and patches must stay inside its arrays, its
// leaves and faces name no more than its size allows, its patches keep
// within their bounds and its collision tree holds each triangle once; a
// refused one must be empty. A sphere and an ellipsoid are then swept through each loaded
// level, from the middle of its vertices out along a few directions and
// through a few of its faces, so the collision's reads of the level are
// fuzzed too: every sweep ends at a point, and where the sweep over every
// triangle without the collision tree ends (each of the sphere's, and on a
// level of few triangles each of the ellipsoid's too).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/world/level/bsp_collision.h"
#include "engine/world/level/bsp_level.h"

namespace {

float ToFloat(double v) {
  constexpr double kMax = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(v, -kMax, kMax));
}

void SweepThrough(const engine::BSPLevelData& level, const engine::BSPShaderTable& shaders) {
  double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (const auto& v : level.vertices) {
    const float p[3] = {v.x, v.y, v.z};
    for (int k = 0; k < 3; ++k) {
      if (!std::isfinite(p[k])) continue;
      lo[k] = std::min(lo[k], double{p[k]});
      hi[k] = std::max(hi[k], double{p[k]});
    }
  }
  double extent = 1;
  for (int k = 0; k < 3; ++k) {
    if (!(lo[k] <= hi[k])) return;
    extent = std::max(extent, 2 * (hi[k] - lo[k]));
  }
  const double middle[3] = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
  // Out along the axes and a slant, and through the first vertex of each of
  // the first faces (to as far again beyond it), so that moves meet faces.
  std::vector<std::array<double, 3>> ends;
  static const double kDirections[][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0},    {0, -1, 0},
                                          {0, 0, 1}, {0, 0, -1}, {1, 0.3, 0.1}};
  for (const auto& d : kDirections)
    ends.push_back({middle[0] + d[0] * extent, middle[1] + d[1] * extent, middle[2] + d[2] * extent});
  for (size_t f = 0; f < level.faces.size() && f < 8; ++f) {
    const auto& face = level.faces[f];
    const int64_t first = face.type == engine::kBSPPatch && face.patch >= 0 ? -1 : face.firstVertex;
    const engine::BSPVertexData* v = nullptr;
    if (first >= 0 && face.vertexCount > 0 && static_cast<uint64_t>(first) < level.vertices.size())
      v = &level.vertices[static_cast<size_t>(first)];
    else if (first < 0 && !level.patches[static_cast<size_t>(face.patch)].vertices.empty())
      v = &level.patches[static_cast<size_t>(face.patch)].vertices[0];
    if (v == nullptr) continue;
    ends.push_back({2.0 * v->x - middle[0], 2.0 * v->y - middle[1], 2.0 * v->z - middle[2]});
  }
  static const platform::gfx::Vector3 kShapes[] = {{0.5f, 0.5f, 0.5f}, {0.5f, 1.0f, 0.5f}};
  engine::BSPSweepScratch scratch;
  // Each sweep of the sphere (and on a level of few triangles, of the
  // ellipsoid too) must end bit for bit where the sweep over every triangle
  // in order (without the collision tree) ends.
  engine::BSPLevelData plain = level;
  plain.collision = {};
  const bool few = level.collision.triangles.size() <= 4096;
  const platform::gfx::Vector3 start{ToFloat(middle[0]), ToFloat(middle[1]), ToFloat(middle[2])};
  for (const auto& radii : kShapes) {
    for (const auto& e : ends) {
      const platform::gfx::Vector3 end{ToFloat(e[0]), ToFloat(e[1]), ToFloat(e[2])};
      platform::gfx::Vector3 out;
      const bool met = engine::SweepBSPLevel(level, shaders, start, end, radii, out, scratch);
      if (!std::isfinite(out.x) || !std::isfinite(out.y) || !std::isfinite(out.z)) std::abort();
      platform::gfx::Vector3 every;
      if ((few || &radii == &kShapes[0]) &&
          (engine::SweepBSPLevel(plain, shaders, start, end, radii, every, scratch) != met ||
           std::memcmp(&out, &every, sizeof out) != 0))
        std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static engine::BSPShaderTable shaders = [] {
    engine::BSPShaderTable table;
    engine::ParseShaderScript(table, "t0\n{\n {\n  map $lightmap\n }\n {\n  map a.tga\n }\n}\n", "", "");
    return table;
  }();
  engine::BSPLevelServices services;
  services.loadTexture = [](std::string_view name) { return static_cast<int32_t>(name.size() % 3) - 1; };
  services.uploadLightmap = [](std::span<const uint8_t> rgb) { return rgb.size() == 49152 ? 0 : (std::abort(), 0); };
  engine::BSPLevelData level;
  const auto result = engine::LoadIBSPLevel(std::span(data, size), shaders, services, level);
  if (result != engine::BSPLoadResult::kLoaded) {
    if (!level.faces.empty() || !level.vertices.empty() || !level.patches.empty()) std::abort();
    return 0;
  }
  // The collision tree holds each of its triangles once.
  const auto& tree = level.collision;
  if (tree.faces != level.faces.size() || tree.order.size() != tree.triangles.size()) std::abort();
  std::vector<uint8_t> held(tree.triangles.size(), 0);
  for (uint32_t number : tree.order)
    if (number >= held.size() || held[number]++ != 0) std::abort();
  uint64_t leafFaces = 0, vertices = 0, indices = 0, patchVertices = 0, patchTriangles = 0;
  for (const auto& leaf : level.leafs) leafFaces += static_cast<uint64_t>(leaf.leafFaceCount);
  for (const auto& face : level.faces) {
    vertices += static_cast<uint64_t>(face.vertexCount);
    if (face.type == engine::kBSPPolygon || face.type == engine::kBSPMesh)
      indices += static_cast<uint64_t>(face.indexCount);
    if (face.type == engine::kBSPPatch) patchVertices += static_cast<uint64_t>(face.vertexCount);
  }
  for (const auto& patch : level.patches) {
    if (patch.vertices.size() > engine::kBSPPatchVertexLimit) std::abort();
    patchTriangles += patch.indices.size() / 3;
  }
  // A patch face's control points are at most its vertices.
  if (leafFaces > engine::kBSPLeafFaceReferencesPerEntry * level.leafFaces.size() ||
      vertices > engine::kBSPVertexReferencesPerVertex * level.vertices.size() ||
      indices > engine::kBSPIndicesPerVertex * level.vertices.size() ||
      patchTriangles > engine::kBSPPatchTrianglesPerControlPoint * patchVertices)
    std::abort();
  size_t grouped = 0;
  for (const auto& group : level.groups) {
    grouped += group.faces.size();
    for (int32_t face : group.faces)
      if (face < 0 || static_cast<size_t>(face) >= level.faces.size() || level.faces[face].groupKey != group.key)
        std::abort();
  }
  if (grouped != level.faces.size()) std::abort();
  for (const auto& face : level.faces) {
    if (face.type == engine::kBSPPolygon || face.type == engine::kBSPMesh) {
      for (int32_t i = 0; i < face.indexCount; ++i)
        if (static_cast<uint64_t>(face.firstVertex) + level.indices[static_cast<size_t>(face.firstIndex + i)] >=
            level.vertices.size())
          std::abort();
    }
    if (face.patch >= 0) {
      const auto& patch = level.patches.at(static_cast<size_t>(face.patch));
      for (uint32_t index : patch.indices)
        if (index >= patch.vertices.size()) std::abort();
    }
  }
  SweepThrough(level, shaders);
  return 0;
}
