// Drawing the face groups of a BSP level (after the visible-surface pass):
// plain textured faces with their lightmap in the second texture stage, and
// shader faces stage by stage with each stage's blending, depth, alpha test,
// texture coordinates and animation. Polygon faces are drawn through their
// mesh-vertex triangles (the fan of their vertices leaves holes where a
// polygon is not a convex fan); patches through their 32-bit index lists.
// Animated coordinates go into a copy of the face's vertices, so the level's
// arrays are never changed by a draw.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/world/level/bsp_level.h"
#include "engine/world/level/level_textures.h"
#include "platform/gfx/gfx.h"

namespace engine {

inline constexpr uint32_t kBSPVertexFormat = platform::gfx::D3DFVF_XYZ | platform::gfx::D3DFVF_NORMAL |
                                             platform::gfx::D3DFVF_DIFFUSE | platform::gfx::D3DFVF_TEX2;

struct BSPDrawContext {
  uint32_t clockMs = 0;                   // the system's millisecond clock
  platform::gfx::Vector3 environmentEye;  // camera 1's position, for environment coordinates
};

// Draws the visible faces of every group, the highest key first; returns the
// triangles drawn. Leaves stages 1 and 2 with their colour operation off.
uint32_t DrawBSPFaceGroups(platform::gfx::Device* device, const BSPLevelData& level, const BSPShaderTable& shaders,
                           const BSPTextureTable& textures, const std::vector<uint8_t>& visible,
                           const BSPDrawContext& context);

}  // namespace engine
