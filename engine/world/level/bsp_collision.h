// Ellipsoid collide-and-slide against a loaded BSP level: the sweep of an
// ellipsoid (or sphere) from a start to an end position through the level's
// solid faces, sliding along what it meets, as the collision slots of the
// world module run it every frame. Polygon faces are swept through their
// mesh-vertex triangles (the fan of their vertices leaves holes in walls that
// are not convex fans) and patch faces through their tessellated triangles;
// meshes and billboards never block, nor do polygons of a nonsolid shader
// without playerclip.
//
// Each step finds the first contact of the moving sphere (the ellipsoid
// scaled to a unit sphere) with a triangle's face, edges or corners, from
// either side of the triangle, by solving for the time of touch; a sphere
// that already reaches into a triangle cannot move further in. The
// triangles looked at are found through the level's collision tree (boxes
// over runs of nearby triangles, made with the level): each step takes the
// boxes its moving sphere passes through, nearest along the move first,
// and stops at the first box it reaches only after the contact it has
// found, so that a move costs what it passes, not what the level or the
// box of the whole move holds; the contact found is the one testing every
// triangle in the level's order finds.
//
// Every move is swept however short it is, in double precision: a move of
// any finite length ends at the first wall it meets, at a finite position,
// and one to or from no point (NaN or infinite) ends where it started. Each
// slide keeps clear of the planes met before it in the same sweep, and
// never turns back against the move: a move into a corner ends there.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/world/level/bsp_level.h"
#include "platform/gfx/gfx_types.h"

namespace engine {

// The sweep's reused lists, and what the last sweep did: the triangles it
// tested (of faces that block) and the boxes of the tree it looked at.
struct BSPSweepScratch {
  std::vector<uint32_t> stack;
  std::vector<std::pair<double, uint32_t>> queue;
  uint64_t trianglesTested = 0;
  uint64_t boxesVisited = 0;
};

// Sweeps from start to end (engine units) with the radii (all equal: a
// sphere). out is the corrected end; true when anything was met.
bool SweepBSPLevel(const BSPLevelData& level, const BSPShaderTable& shaders, const platform::gfx::Vector3& start,
                   const platform::gfx::Vector3& end, const platform::gfx::Vector3& radii, platform::gfx::Vector3& out,
                   BSPSweepScratch& scratch);

}  // namespace engine
