// The visible-surface pass of a BSP level: the viewer's leaf and cluster,
// the clusters its visibility row lets through, leaves and patches behind
// the viewer dropped by a box test, sky faces and back-facing polygons
// dropped. The flags grow with the level's faces; leaves with a negative
// cluster lie outside the visibility data and are skipped (unless the viewer
// itself is outside, when every face is visible).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/world/level/bsp_level.h"
#include "platform/gfx/gfx_types.h"

namespace engine {

// a x + b y + c z + d: the plane one unit behind the viewer of a rigid view
// matrix, from its third and fourth columns.
struct BSPCullPlane {
  float a = 0, b = 0, c = 0, d = 0;
};
BSPCullPlane BSPCullPlaneFromView(const platform::gfx::Matrix& view);

// The leaf holding the point (level units): -1 - the last child reached
// from node 0 down the planes; -1 when the level has no nodes (leaf 0).
int32_t FindBSPViewerLeaf(const BSPLevelData& level, const float point[3]);

// True when the box (level units) lies wholly on or behind the culling plane.
bool BSPBoxCulled(const BSPCullPlane& plane, const float mins[3], const float maxs[3]);

// One flag per face: 1 for the faces to draw from the viewer (engine units).
void MarkVisibleBSPFaces(const BSPLevelData& level, const BSPShaderTable& shaders, const BSPCullPlane& plane,
                         const platform::gfx::Vector3& viewer, std::vector<uint8_t>& visible);

}  // namespace engine
