// What the lightmapper asks of the 3D objects' static world: the node of
// each light, the lights that reach a mesh through the portals with their
// frustums and occluders, the world's meshes to light, and the segment test
// against an occluder. Without a static world no light is selected for any
// mesh.
#include "engine/world/lightmap/lightmap.h"
#include "engine/world/lightmap/lightmap_internal.h"

namespace engine::lightmap {

bool HasLightMapUniverse() { return false; }

void AssignLightNodes(CLightMapper& m) {
  for (LightMapLightData& light : m.lights) light.node = 0;
}

void SelectMeshLights(CLightMapper& m, const Vector3&, const Vector3&) { ClearMeshLights(m); }

void ClearMeshLights(CLightMapper& m) {
  m.meshLights.clear();
  m.frustumCopies.clear();
}

bool IsSegmentBlocked(const MeshData*, const Vector3&, const Vector3&) { return false; }

bool MeshInWorldSpace(const MeshData*) { return false; }

void AddLightMapUniverse() {}

}  // namespace engine::lightmap
