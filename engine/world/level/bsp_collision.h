// Ellipsoid collide-and-slide against a loaded BSP level: the sweep of an
// ellipsoid (or sphere) from a start to an end position through the level's
// solid faces, sliding along what it meets, as the collision slots of the
// world module run it every frame. Polygon faces are swept through their
// mesh-vertex triangles (the fan of their vertices leaves holes in walls that
// are not convex fans) and patch faces through their tessellated triangles;
// meshes and billboards never block, nor do polygons of a nonsolid shader
// without playerclip.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/world/level/bsp_level.h"
#include "platform/gfx/gfx_types.h"

namespace engine {

// The sweep's reused per-face candidate flags.
struct BSPSweepScratch {
  std::vector<uint8_t> candidates;
};

// Sweeps from start to end (engine units) with the radii (all equal: a
// sphere). out is the corrected end; true when anything was met.
bool SweepBSPLevel(const BSPLevelData& level, const BSPShaderTable& shaders, const platform::gfx::Vector3& start,
                   const platform::gfx::Vector3& end, const platform::gfx::Vector3& radii, platform::gfx::Vector3& out,
                   BSPSweepScratch& scratch);

// True when the ray from origin along direction (t >= 0) meets the box.
bool BoxBoundProbe(const platform::gfx::Vector3& min, const platform::gfx::Vector3& max,
                   const platform::gfx::Vector3& origin, const platform::gfx::Vector3& direction);

}  // namespace engine
