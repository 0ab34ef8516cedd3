// Drawing the face groups of a BSP level (after the visible-surface pass):
// plain textured faces with their lightmap in the second texture stage, and
// shader faces stage by stage with each stage's blending, depth, alpha test,
// texture coordinates and animation. Polygon faces are drawn through their
// mesh-vertex triangles (the fan of their vertices leaves holes where a
// polygon is not a convex fan); patches through their 32-bit index lists.
// Animated coordinates go into a copy of the face's vertices, so the level's
// arrays are never changed by a draw.
//
// With draw buffers the level's vertices (and every patch's after them) sit
// in one vertex buffer and the faces' triangles in one index buffer, group
// by group in drawing order, made at the first draw; the visible faces that
// follow one another in a group and share its stage and lightmap go to the
// device as one indexed draw, in the group's order, so the pixels are the
// same as face by face. Stages with animated coordinates gather the copies
// of their faces and draw them from memory in one call.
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

// The device buffers of the batched draw; made for one level on one device.
struct BSPDrawBuffers {
  struct FaceRun {
    uint32_t start = 0, count = 0;        // in the index buffer; count 0: the face draws nothing
    uint32_t minIndex = 0, maxIndex = 0;  // the vertices it uses
  };
  platform::gfx::Device* device = nullptr;
  platform::gfx::VertexBuffer* vertices = nullptr;  // the level's, then each patch's
  platform::gfx::IndexBuffer* indices = nullptr;    // every face's triangles, group by group
  std::vector<uint32_t> patchFirstVertex;           // per patch, in the vertex buffer
  std::vector<FaceRun> faces;                       // per face
  // The batch being gathered: a run of the index buffer, or animated copies.
  uint32_t batchStart = 0, batchCount = 0, batchMin = 0, batchMax = 0;
  std::vector<uint32_t> batchIndices;
  std::vector<BSPVertexData> batchVertices;
};

// Makes the buffers for the level on the device (released first); false
// when the device refuses them (the draw then goes face by face).
bool MakeBSPDrawBuffers(BSPDrawBuffers& buffers, platform::gfx::Device* device, const BSPLevelData& level);
// Gives the buffers back; after a device reset or for another level.
void ReleaseBSPDrawBuffers(BSPDrawBuffers& buffers);

// Draws the visible faces of every group, the highest key first; returns the
// triangles drawn. Leaves stages 1 and 2 with their colour operation off.
// buffers: those made for this level on this device, or null to draw every
// face with a call of its own.
uint32_t DrawBSPFaceGroups(platform::gfx::Device* device, const BSPLevelData& level, const BSPShaderTable& shaders,
                           const BSPTextureTable& textures, const std::vector<uint8_t>& visible,
                           const BSPDrawContext& context, BSPDrawBuffers* buffers = nullptr);

}  // namespace engine
