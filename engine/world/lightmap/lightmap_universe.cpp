// What the lightmapper asks of the 3D objects' static world: the node of
// each light, the lights that reach a mesh through the portals with their
// frustums and occluders, the world's meshes to light, and the segment test
// against an occluder. Without a static world no light is selected for any
// mesh.
#include <algorithm>
#include <unordered_set>

#include "engine/scene/objects_module.h"
#include "engine/world/lightmap/lightmap.h"
#include "engine/world/lightmap/lightmap_internal.h"
#include "engine/universe/universe.h"

namespace engine::lightmap {

namespace gu = platform::gfxutil;
using gu::operator+;
using gu::operator-;
using gu::operator*;

namespace {

// Only the static world's meshes of this shadow mode cast lightmap shadows.
constexpr int32_t kOccluderShadowMode = 3;

universe::CUniverse* World() { return objects::CurrentUniverse(); }

}  // namespace

bool HasLightMapUniverse() { return World() != nullptr; }

void AssignLightNodes(CLightMapper& m) {
  universe::CUniverse* u = World();
  for (LightMapLightData& light : m.lights) {
    light.node = 0;
    for (size_t n = 0; u != nullptr && n < u->nodes.size(); ++n) {
      const universe::UniverseNodeData& node = *u->nodes[n];
      if (universe::BoxesOverlap(light.position, light.position, node.low, node.high)) {
        light.node = static_cast<int32_t>(n) + 1;
        break;
      }
    }
  }
}

void SelectMeshLights(CLightMapper& m, const Vector3& low, const Vector3& high) {
  ClearMeshLights(m);
  universe::CUniverse* u = World();
  if (u == nullptr) return;
  const Vector3 half = (high - low) * 0.5f;
  const Vector3 centre = low + half;
  const float radius = gu::Vec3Length(half);
  for (const LightMapLightData& light : m.lights) {
    u->lightFrustums.clear();
    const bool visible =
        universe::IsBoxVisibleFromLightNode(u, light.node, light.position, centre, half) || !u->lightFrustums.empty();
    if (!visible || gu::Vec3Length(light.position - centre) - radius > light.radius) continue;
    MeshLightData entry;
    entry.light = &light;
    // The walk's frustum copies are the lightmapper's until the mesh is lit.
    for (std::vector<Plane>& frustum : u->lightFrustums) {
      if (frustum.size() < static_cast<size_t>(kFrustumPlaneCount)) continue;
      m.frustumCopies.push_back(std::move(frustum));
      entry.frustums.push_back(m.frustumCopies.back().data());
    }
    u->lightFrustums.clear();
    const Vector3 boxLow{std::min(light.position.x, low.x), std::min(light.position.y, low.y),
                         std::min(light.position.z, low.z)};
    const Vector3 boxHigh{std::max(light.position.x, high.x), std::max(light.position.y, high.y),
                          std::max(light.position.z, high.z)};
    universe::CollectUniverseMeshesInBox(u, boxLow, boxHigh);
    // A mesh listed by several areas is tested once.
    std::unordered_set<const MeshData*> taken;
    for (const MeshData* mesh : u->boxSearch) {
      if (mesh->universeShadowMode == kOccluderShadowMode && taken.insert(mesh).second) entry.occluders.push_back(mesh);
    }
    m.meshLights.push_back(std::move(entry));
  }
  u->lightFrustums.clear();
}

void ClearMeshLights(CLightMapper& m) {
  m.meshLights.clear();
  m.frustumCopies.clear();
}

bool IsSegmentBlocked(const MeshData* occluder, const Vector3& from, const Vector3& to) {
  return universe::IsSegmentBlockedByMesh(occluder, from, to);
}

bool MeshInWorldSpace(const MeshData* mesh) { return mesh->universeWorld != 0; }

void AddLightMapUniverse() {
  universe::CUniverse* u = World();
  if (u == nullptr) return;
  std::vector<MeshData*> meshes;
  universe::CollectUniverseAreaMeshes(u, &meshes);
  // A mesh several areas list comes once for each: it is added once.
  AddLightMapMeshes(LightMapper(), meshes, nullptr);
}

}  // namespace engine::lightmap
