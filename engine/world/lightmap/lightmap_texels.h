// Lighting triangles texel by texel: the lights the lightmapper lights with,
// the vertex layout it gives a mesh, and the lighting of a mesh's triangles
// (each into its own square block of texels) on one core or all of them.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/model/object_data.h"
#include "platform/gfxutil/maths.h"

namespace engine::lightmap {

using model::MeshData;
using platform::gfx::Vector3;
using platform::gfxutil::Plane;

// A frustum of the static world's portal walk: six planes.
inline constexpr int32_t kFrustumPlaneCount = 6;

struct LightMapLightData {
  int32_t node = 0;  // 0: in no node of the static world, else node index + 1
  Vector3 position;
  float radius = 0;
  float factor = 0;           // brightness / 100
  float r = 0, g = 0, b = 0;  // the given colour times the factor, 0..255 units
  uint8_t shadow = 0;
};

// A light that reaches the mesh being lit, with the frustums through which
// it sees the mesh (none: no portal limits it) and the meshes that can
// shadow it.
struct MeshLightData {
  const LightMapLightData* light = nullptr;
  std::vector<const Plane*> frustums;  // kFrustumPlaneCount planes each
  std::vector<const MeshData*> occluders;
};

// The vertex layout the lightmapper gives a mesh: position, normal, the
// mesh's own texture coordinates and the lightmap's.
struct LightMapVertex {
  Vector3 position;
  Vector3 normal;
  float u0 = 0, v0 = 0;
  float u1 = 0, v1 = 0;
};
static_assert(sizeof(LightMapVertex) == 40);

// Lights every triangle of the vertices (triangle t: vertices 3t to 3t + 2)
// into a block of size x size texels, on the given threads (0: every core):
// the blocks and each triangle's shadow flag (a shadow test fired). Writes
// each vertex's lightmap coordinates: its place in the triangle's square,
// 0..1. The result is the same on any number of threads.
void LightMeshTriangles(LightMapVertex* vertices, int32_t triangleCount, const std::vector<MeshLightData>& lights,
                        int32_t size, int32_t quality, int32_t threads, std::vector<std::vector<uint32_t>>* blocks,
                        std::vector<uint8_t>* shadows);

}  // namespace engine::lightmap
