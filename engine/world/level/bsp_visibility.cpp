/*
 * Decides which faces of a level to draw from a viewpoint. The eye is converted to level units and
 * walked down the node tree to a leaf, whose cluster picks a visibility row. Leaves that pass both
 * the row and a box test against the cull plane offer their faces, which then face tests of their
 * own. Nothing is kept between calls except the caller's flag vector, which is refilled each time.
 */
#include "engine/world/level/bsp_visibility.h"

namespace engine {

// With a rigid view matrix the sum is view depth plus 1: a point at depth -0.5 gives 0.5 and is
// kept, one at -2 gives -1.
BSPCullPlane BSPCullPlaneFromView(const platform::gfx::Matrix& view) {
  const auto& m = view.m;
  return {m[0][3] + m[0][2], m[1][3] + m[1][2], m[2][3] + m[2][2], m[3][3] + m[3][2]};
}

int32_t FindBSPViewerLeaf(const BSPLevelData& level, const float point[3]) {
  if (level.nodes.empty()) return 0;
  int32_t index = 0;
  // The loader checked every child; the walk is bounded for a tree that loops.
  for (size_t steps = 0; index >= 0 && steps <= level.nodes.size(); ++steps) {
    const BSPNodeData& node = level.nodes[static_cast<size_t>(index)];
    const BSPPlaneData& plane = level.planes[static_cast<size_t>(node.plane)];
    const float d =
        plane.normal[0] * point[0] + plane.normal[1] * point[1] + plane.normal[2] * point[2] - plane.distance;
    // A point exactly on the plane goes to child 0.
    index = node.children[d >= 0 ? 0 : 1];
  }
  // Child -3 gives leaf 2; a walk that runs out of steps falls back to leaf 0.
  return index >= 0 ? 0 : -(index + 1);
}

// One corner in front is enough to keep the box. Corners are scaled because the plane is in engine
// units.
bool BSPBoxCulled(const BSPCullPlane& plane, const float mins[3], const float maxs[3]) {
  for (int corner = 0; corner < 8; ++corner) {
    const float x = (corner & 1 ? maxs[0] : mins[0]) * kBSPUnitScale;
    const float y = (corner & 2 ? maxs[2] : mins[2]) * kBSPUnitScale;  // the level's z is the engine's y
    const float z = (corner & 4 ? maxs[1] : mins[1]) * kBSPUnitScale;
    if (plane.a * x + plane.b * y + plane.c * z + plane.d > 0) return false;
  }
  return true;
}

void MarkVisibleBSPFaces(const BSPLevelData& level, const BSPShaderTable& shaders, const BSPCullPlane& plane,
                         const platform::gfx::Vector3& viewer, std::vector<uint8_t>& visible) {
  visible.assign(level.faces.size(), 0);
  const float eye[3] = {viewer.x * kBSPInverseUnitScale, viewer.z * kBSPInverseUnitScale,
                        viewer.y * kBSPInverseUnitScale};
  const int32_t leafIndex = FindBSPViewerLeaf(level, eye);
  const int32_t cluster =
      static_cast<size_t>(leafIndex) < level.leafs.size() ? level.leafs[static_cast<size_t>(leafIndex)].cluster : -1;
  if (cluster < 0) {
    visible.assign(level.faces.size(), 1);
    return;
  }
  // Without a usable row, every leaf with a non-negative cluster passes on to the box test.
  const bool rows = level.hasVisibility && cluster < level.clusterCount;
  const uint8_t* row = rows ? level.visibility.data() + static_cast<size_t>(cluster) * level.clusterRowBytes : nullptr;
  for (const BSPLeafData& leaf : level.leafs) {
    if (leaf.cluster < 0) continue;
    // Cluster 10 is bit 2 of byte 1 in the row.
    if (row && !(row[leaf.cluster / 8] & (1u << (leaf.cluster % 8)))) continue;
    const float mins[3] = {float(leaf.mins[0]), float(leaf.mins[1]), float(leaf.mins[2])};
    const float maxs[3] = {float(leaf.maxs[0]), float(leaf.maxs[1]), float(leaf.maxs[2])};
    if (BSPBoxCulled(plane, mins, maxs)) continue;
    for (int32_t i = 0; i < leaf.leafFaceCount; ++i) {
      const size_t f = static_cast<size_t>(level.leafFaces[static_cast<size_t>(leaf.firstLeafFace + i)]);
      // Leaves can share faces, so one already accepted is not tested again.
      if (visible[f]) continue;
      const BSPFaceData& face = level.faces[f];
      const BSPShaderData* shader = face.shader >= 0 ? &shaders.shaders[static_cast<size_t>(face.shader)] : nullptr;
      if (shader && shader->sky) continue;
      if (face.type == kBSPPatch && BSPBoxCulled(plane, face.boundsMin, face.boundsMax)) continue;
      if (face.type == kBSPPolygon) {
        if (face.vertexCount <= 0) continue;
        // A polygon without a shader is culled as back-facing.
        const int32_t cull = shader ? shader->cull : kBSPCullBack;
        if (cull != kBSPCullNone) {
          const BSPVertexData& v = level.vertices[static_cast<size_t>(face.firstVertex)];
          const float first[3] = {v.x * kBSPInverseUnitScale, v.z * kBSPInverseUnitScale, v.y * kBSPInverseUnitScale};
          // Signed distance of the eye from the polygon's plane, in level units; at exactly 0 the
          // face stays visible.
          const float d = face.normal[0] * (eye[0] - first[0]) + face.normal[1] * (eye[1] - first[1]) +
                          face.normal[2] * (eye[2] - first[2]);
          if ((cull == kBSPCullFront && d > 0) || (cull == kBSPCullBack && d < 0)) continue;
        }
      }
      visible[f] = 1;
    }
  }
}

}  // namespace engine
