// The per-pass portal walk: the camera's node found, the portals inside the
// view followed with the frustum narrowed to each, the reached nodes' meshes
// drawn once each, dynamic objects shown or hidden by whether the walk
// reached their node; the lightmapper's walk from a light; the debug display.
#include <algorithm>
#include <cstring>

#include "engine/display/display_setup.h"
#include "engine/model/frustum.h"
#include "engine/model/object_manager.h"
#include "engine/universe/universe.h"

namespace engine::universe {

namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;

namespace {

model::ObjectManager& Manager() { return model::TheObjectManager; }

// A node's box is closed: an eye on a face two nodes share lies in both.
bool Inside(const UniverseNodeData& node, const Vector3& p) { return BoxesOverlap(p, p, node.low, node.high); }

bool StrictlyInside(const UniverseNodeData& node, const Vector3& p) {
  return node.low.x < p.x && p.x < node.high.x && node.low.y < p.y && p.y < node.high.y && node.low.z < p.z &&
         p.z < node.high.z;
}

// Nodes never overlap, so at most eight boxes hold one point (a corner).
constexpr int32_t kMaxEyeNodes = 8;
// How far ahead of the eye the view's first point is taken.
constexpr float kAheadStep = 0.01f;

// The nodes whose boxes hold the eye, the camera's own first: the one the
// view looks into (that also holds a point a little ahead of the eye) of
// those the eye lies in, so that an eye in the plane of a door counts the
// room beyond it as its own. The camera's node stays while the eye stays
// inside it, and also while the eye is in no node at all.
int32_t FindEyeNodes(CUniverse* u, const Vector3& eye, const Vector3& look, int32_t eyeNodes[kMaxEyeNodes]) {
  const int32_t nodes = static_cast<int32_t>(u->nodes.size());
  const int32_t current = u->cameraNode > 0 && u->cameraNode <= nodes ? u->cameraNode - 1 : -1;
  if (current >= 0 && StrictlyInside(*u->nodes[current], eye)) {
    eyeNodes[0] = current;
    return 1;
  }
  int32_t count = 0;
  for (int32_t i = 0; i < nodes && count < kMaxEyeNodes; ++i)
    if (Inside(*u->nodes[i], eye)) eyeNodes[count++] = i;
  if (count == 0) {
    if (current < 0) return 0;
    eyeNodes[0] = current;
    return 1;
  }
  const Vector3 ahead = eye + look * kAheadStep;
  // Looking into it counts first, being the camera's node already second,
  // then the order of the nodes.
  int32_t own = 0, best = -1;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t i = eyeNodes[k];
    const int32_t rank = (Inside(*u->nodes[i], ahead) ? 2 : 0) + (i == current ? 1 : 0);
    if (rank > best) best = rank, own = k;
  }
  std::swap(eyeNodes[0], eyeNodes[own]);
  return count;
}

// Whether the view at depth passes the door. In the camera's own rooms the
// view's near plane is moved back to the eye for the test: a door nearer
// than the near plane still opens on everything beyond it.
bool DoorInView(const CUniverse* u, int32_t depth, const UniversePortalData& portal) {
  const Vector3 c = portal.centre, h = portal.halfSize;
  if (depth > 0) return model::IsBoxInFrustumSet(depth, c.x, c.y, c.z, h.x, h.y, h.z);
  gu::Plane& near = model::FrustumPlaneTable[0][0];
  const float kept = near.d;
  near.d = -(near.a * u->eye.x + near.b * u->eye.y + near.c * u->eye.z);
  const bool seen = model::IsBoxInFrustumSet(0, c.x, c.y, c.z, h.x, h.y, h.z);
  near.d = kept;
  return seen;
}

void DrawOne(CUniverse* u, MeshData* mesh) {
  if (mesh == nullptr || mesh->universeStamp == u->frameCounter) return;
  mesh->universeStamp = u->frameCounter;
  mesh->wireframe = u->wireframe;
  Manager().DrawMesh(mesh);
}

struct PlaneSetCopy {
  gu::Plane planes[model::kFrustumPlanes];
  Vector3 points[model::kFrustumPlanes];
};

PlaneSetCopy KeepSet(int32_t n) {
  PlaneSetCopy copy;
  std::memcpy(copy.planes, model::FrustumPlaneTable[n], sizeof copy.planes);
  std::memcpy(copy.points, model::FrustumPointTable[n], sizeof copy.points);
  return copy;
}

void RestoreSet(int32_t n, const PlaneSetCopy& copy) {
  std::memcpy(model::FrustumPlaneTable[n], copy.planes, sizeof copy.planes);
  std::memcpy(model::FrustumPointTable[n], copy.points, sizeof copy.points);
}

void SetIdentityWorldTransform() {
  if (gfx::Device* d = display::GetDirect3DDevice()) {
    const Matrix identity = gu::MatrixIdentity();
    d->SetTransform(gfx::D3DTS_WORLD, &identity);
  }
}

void DrawAreaBoxFaces(const UniverseAreaData& box) {
  gfx::Device* d = display::GetDirect3DDevice();
  if (d == nullptr) return;
  uint32_t kept = 0;
  d->GetFVF(&kept);
  for (uint32_t s = 0; s < 4; ++s) d->SetTexture(s, nullptr);
  d->SetRenderState(gfx::D3DRS_FILLMODE, gfx::D3DFILL_SOLID);
  d->SetFVF(gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL | gfx::D3DFVF_DIFFUSE | gfx::D3DFVF_TEX1);
  d->SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(gfx::D3DRS_SRCBLEND, gfx::D3DBLEND_ONE);
  d->SetRenderState(gfx::D3DRS_DESTBLEND, gfx::D3DBLEND_INVSRCCOLOR);
  d->SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE);
  d->SetRenderState(gfx::D3DRS_LIGHTING, 0);
  d->SetRenderState(gfx::D3DRS_ZENABLE, 0);
  d->SetRenderState(gfx::D3DRS_ZWRITEENABLE, 0);
  for (const UniverseFaceData& face : box.faces) {
    if (!face.open || !face.shown) continue;
    d->DrawPrimitiveUP(gfx::D3DPT_TRIANGLESTRIP, 2, face.corner, sizeof(UniverseBoxVertex));
  }
  d->SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_CCW);
  d->SetRenderState(gfx::D3DRS_ZWRITEENABLE, 1);
  d->SetFVF(kept);
}

void DrawAreaBoxLines(const UniverseAreaData& box) {
  gfx::Device* d = display::GetDirect3DDevice();
  if (d == nullptr) return;
  uint32_t kept = 0;
  d->GetFVF(&kept);
  d->SetFVF(gfx::D3DFVF_XYZ);
  d->SetTexture(0, nullptr);
  d->SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(gfx::D3DRS_FILLMODE, gfx::D3DFILL_SOLID);
  d->SetRenderState(gfx::D3DRS_ZENABLE, 0);
  d->SetRenderState(gfx::D3DRS_ZWRITEENABLE, 0);
  const Vector3 c = box.centre, h = box.halfSize;
  Vector3 corner[8];
  for (int k = 0; k < 8; ++k)
    corner[k] = {c.x + ((k & 1) ? h.x : -h.x), c.y + ((k & 2) ? h.y : -h.y), c.z + ((k & 4) ? h.z : -h.z)};
  Vector3 lines[24];
  int n = 0;
  for (int k = 0; k < 8; ++k)
    for (int bit : {1, 2, 4})
      if (!(k & bit)) lines[n++] = corner[k], lines[n++] = corner[k | bit];
  d->DrawPrimitiveUP(gfx::D3DPT_LINELIST, 12, lines, sizeof(Vector3));
  d->SetFVF(kept);
  d->SetRenderState(gfx::D3DRS_ZENABLE, 1);
  d->SetRenderState(gfx::D3DRS_ZWRITEENABLE, 1);
}

void DrawUniverseRay(const CUniverse* u) {
  gfx::Device* d = display::GetDirect3DDevice();
  if (d == nullptr) return;
  uint32_t kept = 0;
  d->GetFVF(&kept);
  d->SetFVF(gfx::D3DFVF_XYZ);
  d->SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE);
  d->SetRenderState(gfx::D3DRS_LIGHTING, 0);
  d->SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, gfx::D3DTSS_COLORARG1, gfx::D3DTA_DIFFUSE);
  const Vector3 line[2] = {u->rayStart, u->rayEnd};
  d->DrawPrimitiveUP(gfx::D3DPT_LINELIST, 1, line, sizeof(Vector3));
  d->SetFVF(kept);
}

void DrawUniverseNodeBoxes(CUniverse* u) {
  if (u->areas.empty()) return;
  for (size_t i = 0; i < u->nodes.size(); ++i) {
    UniverseNodeData& node = *u->nodes[i];
    if (static_cast<int32_t>(i) + 1 != u->cameraNode) {
      if (node.box) {
        DrawAreaBoxLines(*node.box);
        DrawAreaBoxFaces(*node.box);
      }
      continue;
    }
    for (auto& portal : node.portals) {
      if (!portal->box) MakePortalBox(u, portal.get());
      DrawAreaBoxFaces(*portal->box);
    }
  }
}

bool WalkLightPortals(CUniverse* u, const Vector3& light, const Vector3& centre, const Vector3& half,
                      UniverseNodeData* previous, int32_t depth, UniverseNodeData* node, std::vector<uint8_t>* entered) {
  if (node == nullptr) return false;
  const Vector3 lo = centre - half, hi = centre + half;
  const bool touches = hi.x >= node->low.x - 0.01f && hi.y >= node->low.y - 0.01f && hi.z >= node->low.z - 0.01f &&
                       lo.x <= node->high.x + 0.01f && lo.y <= node->high.y + 0.01f && lo.z <= node->high.z + 0.01f;
  const Vector3 grow{25, 25, 25};
  if (touches && BoxesOverlap(centre, centre, node->low - grow, node->high + grow)) {
    if (depth == 0) return true;
    if (model::IsBoxInFrustumSet(depth, centre.x, centre.y, centre.z, half.x, half.y, half.z)) {
      const auto& set = model::FrustumPlaneTable[depth];
      u->lightFrustums.emplace_back(set, set + model::kFrustumPlanes);
    }
  }
  for (auto& portal : node->portals) {
    if (portal->kind == 1 || portal->target < 0 || static_cast<size_t>(portal->target) >= u->nodes.size()) continue;
    UniverseNodeData* target = u->nodes[static_cast<size_t>(portal->target)].get();
    if (target == previous || !PortalFacesAway(portal->direction, portal->centre, light)) continue;
    const Vector3 pc = portal->centre, ph = portal->halfSize;
    if (depth > 0 && !model::IsBoxInFrustumSet(depth, pc.x, pc.y, pc.z, ph.x, ph.y, ph.z)) continue;
    const size_t t = static_cast<size_t>(portal->target);
    if ((*entered)[t] || depth >= kMaxPortalDepth) continue;
    const PlaneSetCopy kept = KeepSet(depth);
    model::BuildPortalFrustum(depth + 1, light, portal->corner[0], portal->corner[1], portal->corner[2],
                              portal->corner[3], false);
    u->path[depth + 1] = portal->target;
    (*entered)[t] = 1;
    const bool seen = WalkLightPortals(u, light, centre, half, node, depth + 1, target, entered);
    (*entered)[t] = 0;
    RestoreSet(depth, kept);
    if (seen) return true;
  }
  return false;
}

}  // namespace

Vector3 PortalNormal(int32_t direction) {
  static const Vector3 kNormals[6] = {{0, 0, 1}, {0, 0, -1}, {0, 1, 0}, {0, -1, 0}, {-1, 0, 0}, {1, 0, 0}};
  return direction >= 0 && direction < 6 ? kNormals[direction] : Vector3{};
}

bool PortalFacesAway(int32_t direction, const Vector3& centre, const Vector3& eye) {
  return gu::Vec3Dot(PortalNormal(direction), centre - eye) >= 0.0f;
}

bool BoxesOverlap(const Vector3& lowA, const Vector3& highA, const Vector3& lowB, const Vector3& highB) {
  return lowB.x <= highA.x && highB.x >= lowA.x && lowB.y <= highA.y && highB.y >= lowA.y && lowB.z <= highA.z &&
         highB.z >= lowA.z;
}

bool UpdateUniverseVisibility(CUniverse* u, const Vector3& eye) {
  if (u == nullptr || !u->rootCreated || !u->root) return false;
  SetIdentityWorldTransform();
  u->eye = eye;
  const int32_t nodes = static_cast<int32_t>(u->nodes.size());
  // The view's near plane faces along the view.
  const bool framed = model::BuildViewFrustum(0.0f);
  const gu::Plane& near = model::FrustumPlaneTable[0][0];
  const Vector3 look = framed ? Vector3{near.a, near.b, near.c} : Vector3{};
  int32_t eyeNodes[kMaxEyeNodes];
  const int32_t eyeNodeCount = FindEyeNodes(u, eye, look, eyeNodes);
  u->cameraNode = eyeNodeCount > 0 ? eyeNodes[0] + 1 : 0;
  for (auto& node : u->nodes) node->visited = 0;
  u->walkSteps = 0;
  if (u->cameraNode > 0) {
    u->frameCounter = u->frameCounter >= 0xffffu ? 0u : u->frameCounter + 1u;
    std::fill(u->drawn.begin(), u->drawn.end(), 0);
    Manager().ResetRenderStates();
    // The walk starts in every room the eye is in, each seen whole; the
    // others of them are on every path, since the view from inside one takes
    // in all that a door into it would show.
    u->onPath.assign(u->nodes.size(), 0);
    for (int32_t k = 0; k < eyeNodeCount; ++k) u->onPath[static_cast<size_t>(eyeNodes[k])] = 1;
    for (int32_t k = 0; k < eyeNodeCount; ++k) {
      u->path[0] = eyeNodes[k];
      WalkUniversePortals(u, nullptr, 0, u->nodes[static_cast<size_t>(eyeNodes[k])].get());
    }
  }
  for (ObjectData* object : u->dynamicObjects) {
    const Vector3 p = object->transform.position + Vector3{0, 5, 0};
    int32_t& index = object->universeArea;
    if (index >= nodes) index = -1;
    if (index >= 0 && !Inside(*u->nodes[index], p)) index = -1;
    if (index == -1) {
      for (int32_t i = 0; i < nodes; ++i)
        if (Inside(*u->nodes[i], p)) {
          index = i;
          break;
        }
    }
    if (index >= 0) object->universeVisible = u->nodes[index]->visited;
  }
  if (u->decalPool != nullptr) Manager().DrawMesh(u->decalPool);
  if (u->debug) {
    DrawUniverseNodeBoxes(u);
    if (u->rayShown) DrawUniverseRay(u);
  }
  return true;
}

bool WalkUniversePortals(CUniverse* u, UniverseNodeData* previous, int32_t depth, UniverseNodeData* node) {
  if (node == nullptr) return true;
  DrawUniverseNode(u, depth, node);
  for (auto& portal : node->portals) {
    if (portal->target < 0 || static_cast<size_t>(portal->target) >= u->nodes.size()) continue;
    const size_t t = static_cast<size_t>(portal->target);
    UniverseNodeData* target = u->nodes[t].get();
    if (depth > 0 && !PortalFacesAway(portal->direction, portal->centre, u->eye)) continue;
    if (target == previous) continue;
    if (!DoorInView(u, depth, *portal)) continue;
    // A room is entered once through each door the narrowed view passes,
    // but never while it is on the path that led here: each line of doors
    // in view is followed once, and no path is longer than the nodes (nor
    // than the deepest plane set).
    if (depth >= kMaxPortalDepth || t >= u->onPath.size() || u->onPath[t]) continue;
    const PlaneSetCopy kept = KeepSet(depth);
    model::BuildPortalFrustum(depth + 1, u->eye, portal->corner[0], portal->corner[1], portal->corner[2],
                              portal->corner[3], true);
    u->path[depth + 1] = portal->target;
    u->onPath[t] = 1;
    ++u->walkSteps;
    WalkUniversePortals(u, node, depth + 1, target);
    u->onPath[t] = 0;
    RestoreSet(depth, kept);
  }
  return true;
}

bool DrawUniverseNode(CUniverse* u, int32_t depth, UniverseNodeData* node) {
  const int32_t before1 = Manager().links.core ? Manager().links.core->frameStatistics[0] : 0;
  const int32_t before2 = Manager().links.core ? Manager().links.core->frameStatistics[1] : 0;
  if (u->loadedMeshes.empty()) {
    for (UniverseAreaData* area : node->areas) {
      const size_t cell = static_cast<size_t>(area->cellIndex);
      if (cell < u->drawn.size() && u->drawn[cell]) continue;
      const Vector3 c = area->centre, h = area->halfSize;
      if (!model::IsBoxInFrustumSet(depth, c.x, c.y, c.z, h.x, h.y, h.z)) continue;
      for (MeshData* mesh : area->meshes) DrawOne(u, mesh);
      if (cell < u->drawn.size()) u->drawn[cell] = 1;
    }
  } else {
    for (const auto* list : {&node->own, &node->shared, &node->borrowed})
      for (MeshCell* cell : *list)
        if (cell) DrawOne(u, cell->mesh);
  }
  const bool cameraNode = depth == 0 && u->cameraNode > 0 && static_cast<size_t>(u->cameraNode) <= u->nodes.size() &&
                          node == u->nodes[static_cast<size_t>(u->cameraNode - 1)].get();
  if (cameraNode && Manager().links.core) {
    u->cameraNodeCount1 = Manager().links.core->frameStatistics[0] - before1;
    u->cameraNodeCount2 = Manager().links.core->frameStatistics[1] - before2;
  }
  node->visited = 1;
  return true;
}

// The list holds an object once, so that removing it (as deleting the
// object does) leaves no entry naming it.
bool AddDynamicObjectToUniverse(CUniverse* u, ObjectData* object) {
  if (u == nullptr || object == nullptr) return false;
  if (u->dynamicIndex.try_emplace(object, u->dynamicObjects.size()).second) u->dynamicObjects.push_back(object);
  return true;
}

// The last object takes the removed one's place: nothing reads the list in
// order.
bool RemoveDynamicObjectFromUniverse(CUniverse* u, ObjectData* object) {
  if (u == nullptr || object == nullptr) return false;
  const auto found = u->dynamicIndex.find(object);
  if (found != u->dynamicIndex.end()) {
    const size_t place = found->second;
    u->dynamicIndex.erase(found);
    ObjectData* last = u->dynamicObjects.back();
    u->dynamicObjects.pop_back();
    if (last != object) {
      u->dynamicObjects[place] = last;
      u->dynamicIndex[last] = place;
    }
  }
  object->universeVisible = 1;
  return true;
}

bool IsBoxVisibleFromLightNode(CUniverse* u, int32_t node, const Vector3& light, const Vector3& centre,
                               const Vector3& halfSize) {
  if (node < 1) return true;
  if (static_cast<size_t>(node) > u->nodes.size()) return false;
  u->path[0] = node - 1;
  std::vector<uint8_t> entered(u->nodes.size(), 0);
  entered[static_cast<size_t>(node - 1)] = 1;
  return WalkLightPortals(u, light, centre, halfSize, nullptr, 0, u->nodes[static_cast<size_t>(node - 1)].get(),
                          &entered);
}

}  // namespace engine::universe
