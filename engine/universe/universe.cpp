// The universe record, its meshes copied out of objects and the first half of
// the build: areas, their neighbours, collision triangles and walls.
#include "engine/universe/universe.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "engine/core/ascii.h"
#include "engine/model/matrices.h"
#include "engine/model/mesh_data.h"
#include "engine/model/mesh_geometry.h"
#include "engine/model/mesh_reduce.h"
#include "engine/model/mesh_render.h"
#include "engine/model/object_manager.h"
#include "engine/model/primitives.h"
#include "engine/model/vertex_layout.h"

namespace engine::universe {

namespace gu = platform::gfxutil;
using model::VertexLayoutData;

namespace {

model::ObjectManager& Manager() { return model::TheObjectManager; }

void FreeMesh(MeshData* mesh) {
  if (mesh == nullptr) return;
  Manager().DropMeshFromBuffers(mesh);
  delete mesh;
}

Vector3 Position(const MeshData* mesh, const VertexLayoutData& l, int32_t n) {
  const float* v = model::VertexFloat(mesh->vertices, mesh->vertexSize, n, 0);
  return {v[l.entry[model::kLayoutPositionX]], v[l.entry[model::kLayoutPositionY]],
          v[l.entry[model::kLayoutPositionZ]]};
}

void TransformDirection(float* d, const Matrix& matrix) {
  const Vector3 t = gu::Vec3TransformNormal({d[0], d[1], d[2]}, matrix);
  d[0] = t.x, d[1] = t.y, d[2] = t.z;
}

// Moves the vertices into world space: positions as points; normals, and the
// tangents and binormals a declared layout carries, as directions (not
// renormalised), so that normal maps keep lighting the faces they did.
void TransformUniverseMesh(MeshData* mesh, const Matrix& matrix) {
  if (mesh == nullptr || mesh->vertices == nullptr) return;
  VertexLayoutData l;
  model::GetMeshVertexLayout(mesh, &l);
  const bool position = model::FitsVertex(l.entry[model::kLayoutPositionZ], mesh->vertexSize);
  const bool normal = model::FitsVertex(l.entry[model::kLayoutNormalZ], mesh->vertexSize);
  for (int32_t n = 0; n < mesh->vertexCount; ++n) {
    float* v = model::VertexFloat(mesh->vertices, mesh->vertexSize, n, 0);
    if (position) {
      float* p[3] = {&v[l.entry[model::kLayoutPositionX]], &v[l.entry[model::kLayoutPositionY]],
                     &v[l.entry[model::kLayoutPositionZ]]};
      const Vector3 t = gu::Vec3TransformCoord({*p[0], *p[1], *p[2]}, matrix);
      *p[0] = t.x, *p[1] = t.y, *p[2] = t.z;
    }
    if (normal) {
      float* q[3] = {&v[l.entry[model::kLayoutNormalX]], &v[l.entry[model::kLayoutNormalY]],
                     &v[l.entry[model::kLayoutNormalZ]]};
      const Vector3 t = gu::Vec3TransformNormal({*q[0], *q[1], *q[2]}, matrix);
      *q[0] = t.x, *q[1] = t.y, *q[2] = t.z;
    }
  }
  // Tangents and binormals exist only in declared layouts (no FVF names
  // them); their first three floats are the direction.
  if (mesh->fvf != 0) return;
  for (int i = 0; i < model::kDeclarationLength && mesh->declaration[i].stream != 0xFF; ++i) {
    const platform::gfx::VertexElement& e = mesh->declaration[i];
    if (e.usage != platform::gfx::D3DDECLUSAGE_TANGENT && e.usage != platform::gfx::D3DDECLUSAGE_BINORMAL) continue;
    if (e.type != platform::gfx::D3DDECLTYPE_FLOAT3 && e.type != platform::gfx::D3DDECLTYPE_FLOAT4) continue;
    if (e.offset % 4 != 0 || e.offset + 12 > mesh->vertexSize) continue;
    for (int32_t n = 0; n < mesh->vertexCount; ++n)
      TransformDirection(model::VertexFloat(mesh->vertices, mesh->vertexSize, n, e.offset / 4), matrix);
  }
}

bool IsMeshInsideRootArea(const CUniverse* u, const MeshData* mesh) {
  VertexLayoutData l;
  model::GetMeshVertexLayout(mesh, &l);
  if (!model::FitsVertex(l.entry[model::kLayoutPositionZ], mesh->vertexSize) || mesh->vertices == nullptr)
    return true;
  const Vector3 c = u->root->centre, h = u->root->halfSize;
  for (int32_t n = 0; n < mesh->vertexCount; ++n) {
    const Vector3 p = Position(mesh, l, n);
    if (p.x < c.x - h.x || p.x > c.x + h.x || p.y < c.y - h.y || p.y > c.y + h.y || p.z < c.z - h.z ||
        p.z > c.z + h.z)
      return false;
  }
  return true;
}

bool LimbCounts(const ObjectData* object, const FrameData* frame, int32_t index) {
  const MeshData* mesh = frame ? frame->mesh : nullptr;
  if (mesh == nullptr || mesh->vertexCount <= 0) return false;
  if (object->instanceSource != nullptr) {
    return object->instanceLimbVisible == nullptr || object->instanceLimbVisible[index] != 0;
  }
  return mesh->visible != 0;
}

void QueueLimb(CUniverse* u, ObjectData* object, ObjectData* source, int32_t number, int32_t index,
               int32_t shapeKind, int32_t hitValue, int32_t shadowMode, int32_t wallMode) {
  FrameData* frame = source->frameList[index];
  frame->mesh->universeHitValue = hitValue;
  frame->mesh->universeWallMode = wallMode;
  u->queue.push_back({frame, object, number, shapeKind, shadowMode});
}

// The blocky copy of a mesh that gives collision triangles or casts shadows.
MeshData* MakeBlockyCopy(const MeshData* mesh) {
  auto* copy = new (std::nothrow) MeshData;
  if (copy == nullptr) return nullptr;
  if (!model::MakeMeshFromMesh(true, copy, mesh, nullptr)) {
    delete copy;
    return nullptr;
  }
  model::MakeBlockMeshFromMesh(copy, 0, 0, 20, 1, 20);
  model::CalculateMeshBounds(copy);
  return copy;
}

MeshData* MakeBoundsBox(const MeshData* mesh) {
  auto* box = new (std::nothrow) MeshData;
  if (box == nullptr) return nullptr;
  const Vector3 lo = mesh->bounds.boundsMin, hi = mesh->bounds.boundsMax;
  if (!model::MakeBoxMesh(true, box, lo.x, lo.y, lo.z, hi.x, hi.y, hi.z, platform::gfx::D3DFVF_XYZ, 0)) {
    delete box;
    return nullptr;
  }
  return box;
}

bool AreaOverlapsBox(const UniverseAreaData& a, const MeshData* mesh) {
  const Vector3 lo = a.centre - a.halfSize, hi = a.centre + a.halfSize;
  const Vector3 ml = mesh->bounds.boundsMin, mh = mesh->bounds.boundsMax;
  return lo.x < mh.x + 1 && hi.x > ml.x - 1 && lo.y < mh.y + 1 && hi.y > ml.y - 1 && lo.z < mh.z + 1 &&
         hi.z > ml.z - 1;
}

// The collision triangles of a mesh (of its second mesh when given), in the
// slide's space, appended to *out.
void AppendMeshTriangles(std::vector<UniverseTriangleData>* out, const MeshData* mesh, const MeshData* second,
                         int32_t id) {
  const MeshData* source = second ? second : mesh;
  if (source == nullptr || source->vertices == nullptr) return;
  VertexLayoutData l;
  model::GetMeshVertexLayout(source, &l);
  if (!model::FitsVertex(l.entry[model::kLayoutPositionZ], source->vertexSize)) return;
  const int32_t corners = source->indices ? source->indexCount : source->vertexCount;
  for (int32_t k = 0; k + 2 < corners; k += 3) {
    UniverseTriangleData t;
    for (int c = 0; c < 3; ++c) {
      const int32_t n = source->indices ? source->indices[k + c] : k + c;
      if (n >= source->vertexCount) return;
      const Vector3 p = Position(source, l, n);
      t.corner[c] = {p.x / kSlideRadii.x, p.y / kSlideRadii.y, p.z / kSlideRadii.z};
    }
    t.id = id;
    out->push_back(t);
  }
}


// A triangle by its bytes: corners and id.
struct TriangleKey {
  uint32_t word[10];
  bool operator==(const TriangleKey& other) const { return std::memcmp(word, other.word, sizeof word) == 0; }
};
struct TriangleKeyHash {
  size_t operator()(const TriangleKey& k) const {
    uint64_t hash = 14695981039346656037ull;
    for (const uint32_t w : k.word) hash = (hash ^ w) * 1099511628211ull;
    return static_cast<size_t>(hash);
  }
};
TriangleKey KeyOf(const UniverseTriangleData& t) {
  TriangleKey k;
  for (int c = 0; c < 3; ++c) {
    std::memcpy(&k.word[3 * c], &t.corner[c].x, 4);
    std::memcpy(&k.word[3 * c + 1], &t.corner[c].y, 4);
    std::memcpy(&k.word[3 * c + 2], &t.corner[c].z, 4);
  }
  std::memcpy(&k.word[9], &t.id, 4);
  return k;
}

// The low corner of the cell table along each axis: cells are counted from
// there in 100-unit steps (the build's cells run down from the root's
// whole-unit high corner).
int64_t CellBase(const CUniverse* u, int axis) {
  const float h = axis == 0 ? u->root->halfSize.x : axis == 1 ? u->root->halfSize.y : u->root->halfSize.z;
  return int64_t{static_cast<int32_t>(h)} - int64_t{kCellSize} * u->cellCount[axis];
}

// A loaded universe's cells, from its areas' centres: an area of 100 units
// on the grid of the root's cells stands in its cell, any other is loose.
// They are kept by slot in a map as large as the file's areas (a file's
// root may be cut into far more cells than it has areas).
void PlaceAreasInCells(CUniverse* u) {
  u->looseAreas.clear();
  u->loadedCells.clear();
  if (u->areas.empty()) return;
  if (u->root) {
    const int32_t hx = static_cast<int32_t>(u->root->halfSize.x), hy = static_cast<int32_t>(u->root->halfSize.y),
                  hz = static_cast<int32_t>(u->root->halfSize.z);
    u->cellCount[0] = hx / 50, u->cellCount[1] = hy / 50, u->cellCount[2] = hz / 50;
    u->cellOffset[0] = hx / 100, u->cellOffset[1] = hy / 100, u->cellOffset[2] = hz / 100;
  }
  u->loadedCells.reserve(u->areas.size());
  for (UniverseAreaData& area : u->areas) {
    int64_t slot[3] = {};
    bool onGrid = u->root && area.halfSize.x == 50.0f && area.halfSize.y == 50.0f && area.halfSize.z == 50.0f;
    const float centre[3] = {area.centre.x, area.centre.y, area.centre.z};
    for (int axis = 0; onGrid && axis < 3; ++axis) {
      const double at = (static_cast<double>(centre[axis]) - static_cast<double>(CellBase(u, axis)) - 50.0) / 100.0;
      onGrid = at >= 0 && at < u->cellCount[axis] && at == std::floor(at);
      if (onGrid) slot[axis] = static_cast<int64_t>(at);
    }
    const int64_t index = slot[0] + (slot[1] + slot[2] * u->cellCount[1]) * u->cellCount[0];
    if (!onGrid || !u->loadedCells.try_emplace(index, &area).second) {
      u->looseAreas.push_back(&area);
      continue;
    }
    area.cellIndex = static_cast<int32_t>(index);
  }
}

// The cell of a built area along x, y and z, from its slot: exact where its
// float centre (beyond 2^24 units) is not.
void CellOfArea(const CUniverse* u, const UniverseAreaData& a, int32_t* x, int32_t* y, int32_t* z) {
  const int32_t nx = std::max(u->cellCount[0], 1), ny = std::max(u->cellCount[1], 1);
  *x = a.cellIndex % nx;
  *y = a.cellIndex / nx % ny;
  *z = a.cellIndex / nx / ny;
}

}  // namespace

CUniverse::~CUniverse() {
  for (MeshData* mesh : fileMeshes) model::ReleaseMeshImages(mesh);
  for (MeshData* mesh : staticMeshes) FreeMesh(mesh);
  for (MeshData* mesh : secondMeshes) FreeMesh(mesh);
  for (MeshData* mesh : ownedMeshes) FreeMesh(mesh);
  for (auto& light : shadowLights) {
    if (light)
      for (MeshData* mesh : light->shadowMeshes) FreeMesh(mesh);
  }
  FreeMesh(decalPool);
  for (ObjectData* object : dynamicObjects) object->universeVisible = 1;
}

bool CreateUniverseRootArea(CUniverse* u, float hx, float hy, float hz) {
  if (u == nullptr || u->rootCreated) return false;
  u->root.reset(new (std::nothrow) UniverseAreaData);
  if (!u->root) return false;
  u->root->halfSize = {hx, hy, hz};
  u->rootCreated = 1;
  return true;
}

bool RootFitsFile(const Vector3& halfSize) {
  double cells = 1;
  for (const float h : {halfSize.x, halfSize.y, halfSize.z}) {
    // NaN fails both tests.
    if (!(h >= 0.0f && h < 2147483648.0f)) return false;
    cells *= static_cast<double>(static_cast<int32_t>(h) / 50);
  }
  return cells <= static_cast<double>(INT32_MAX);
}

void FreeUniverseMesh(CUniverse* u, MeshData* mesh) {
  if (mesh == nullptr) return;
  if (u->lastHitMesh == mesh) u->lastHitMesh = nullptr;
  std::erase(u->boxSearch, mesh);
  FreeMesh(mesh);
}

bool UniverseNoOperation(int32_t) { return true; }

// ---- Adding meshes --------------------------------------------------------------------

bool AddObjectToUniverse(CUniverse* u, ObjectData* object, int32_t objectNumber, int32_t shapeKind, int32_t hitValue,
                         int32_t shadowMode, int32_t wallMode) {
  if (u == nullptr || !u->rootCreated || object == nullptr) return false;
  ObjectData* source = object->instanceSource ? object->instanceSource : object;
  u->queue.clear();
  for (int32_t i = 0; source->frameList && i < source->frameCount; ++i) {
    if (!LimbCounts(object, source->frameList[i], i)) continue;
    QueueLimb(u, object, source, objectNumber, i, shapeKind, hitValue, shadowMode, wallMode);
  }
  return ProcessUniverseMeshQueue(u);
}

bool AddLimbToUniverse(CUniverse* u, ObjectData* object, int32_t objectNumber, int32_t limb, int32_t shapeKind,
                       int32_t hitValue, int32_t shadowMode, int32_t wallMode) {
  if (u == nullptr || !u->rootCreated || object == nullptr) return false;
  ObjectData* source = object->instanceSource ? object->instanceSource : object;
  if (limb < 0 || limb >= source->frameCount || source->frameList == nullptr) return false;
  if (!LimbCounts(object, source->frameList[limb], limb)) return false;
  u->queue.clear();
  QueueLimb(u, object, source, objectNumber, limb, shapeKind, hitValue, shadowMode, wallMode);
  return ProcessUniverseMeshQueue(u);
}

bool ProcessUniverseMeshQueue(CUniverse* u) {
  if (u == nullptr || !u->rootCreated) return false;
  for (const UniverseMeshQueueEntry& entry : u->queue) {
    entry.object->inUniverse = 1;
    MeshData* limbMesh = entry.frame->mesh;
    auto* mesh = new (std::nothrow) MeshData;
    if (mesh == nullptr || !model::MakeMeshFromMesh(true, mesh, limbMesh, nullptr)) {
      delete mesh;
      u->queue.clear();
      return false;
    }
    CopyMeshRenderSettings(limbMesh, mesh);
    mesh->universeObject = entry.objectNumber;
    model::UpdateObjectWorldMatrix(entry.object);
    MeshData* second = nullptr;
    if (entry.shadowMode == 1 || entry.shapeKind == 2) second = MakeBlockyCopy(mesh);
    else if (entry.shapeKind == 1) second = MakeBoundsBox(limbMesh);
    if (!limbMesh->universeWorld) {
      // An instance places its source's limbs by its own world matrix.
      model::UpdateFrameWorldMatrix(entry.object, entry.frame, limbMesh);
      TransformUniverseMesh(mesh, entry.frame->worldMatrix);
      if (second) {
        TransformUniverseMesh(second, entry.frame->worldMatrix);
        model::CalculateMeshBounds(second);
      }
      mesh->universeWorld = 1;
    }
    model::CalculateMeshBounds(mesh);
    if (!IsMeshInsideRootArea(u, mesh)) {
      delete mesh;
      delete second;
      u->queue.clear();
      return false;
    }
    mesh->universeShadowMode = entry.shadowMode;
    if (!Manager().AddMeshToBuffers(mesh, true)) {
      delete mesh;
      delete second;
      continue;
    }
    if (entry.shadowMode == 1 && second) AddUniverseShadowCaster(u, second, nullptr);
    if (entry.shadowMode == 2) AddUniverseShadowCaster(u, mesh, nullptr);
    u->staticMeshes.push_back(mesh);
    u->shapeKinds.push_back(entry.shapeKind);
    u->secondMeshes.push_back(second);
  }
  u->queue.clear();
  return true;
}

void AddUniverseShadowCaster(CUniverse* u, MeshData* mesh, const Matrix* matrix) {
  if (Manager().links.core != nullptr) {
    ++Manager().links.core->shadowObjectCount;
    Manager().links.core->stencilMode = 1;
    Manager().links.core->passesPerCamera = 1;
  }
  auto caster = std::make_unique<UniverseShadowCasterData>();
  caster->matrix = matrix ? *matrix : gu::MatrixIdentity();
  caster->mesh = mesh;
  u->casters.push_back(std::move(caster));
}

namespace {

// Every mesh the universe draws or keeps: static meshes and their second
// meshes, loaded and node meshes, shadow meshes and the decal pool
// (some entries may be null; a mesh may come more than once).
template <typename Fn>
void ForEachUniverseMesh(CUniverse* u, Fn fn) {
  for (const auto* list : {&u->staticMeshes, &u->secondMeshes, &u->loadedMeshes, &u->ownedMeshes})
    for (MeshData* mesh : *list) fn(mesh);
  for (const auto& light : u->shadowLights)
    if (light)
      for (MeshData* mesh : light->shadowMeshes) fn(mesh);
  fn(u->decalPool);
}

}  // namespace

void ClearUniverseOfEffect(CUniverse* u, const model::cSpecialEffect* effect) {
  if (u == nullptr || effect == nullptr) return;
  ForEachUniverseMesh(u, [&](MeshData* mesh) { model::DropMeshEffectRef(mesh, effect); });
}

void MoveUniverseTextureRef(CUniverse* u, const platform::gfx::Texture* from, platform::gfx::Texture* to) {
  if (u == nullptr || from == nullptr) return;
  ForEachUniverseMesh(u, [&](MeshData* mesh) { model::ReplaceMeshTextureRef(mesh, from, to); });
}

void CopyMeshRenderSettings(const MeshData* from, MeshData* to) {
  if (from == nullptr || to == nullptr) return;
  to->wireframe = from->wireframe;
  to->lighting = from->lighting;
  to->culling = from->culling;
  to->fog = from->fog;
  to->ambient = from->ambient;
  to->transparency = from->transparency;
  to->alphaTestLevel = from->alphaTestLevel;
  to->ghost = from->ghost;
  to->ghostMode = from->ghostMode;
  to->depthTest = from->depthTest;
  to->depthWrite = from->depthWrite;
  to->materialOn = from->materialOn;
  to->material = from->material;
  to->universeObject = from->universeObject;
  to->universeHitValue = from->universeHitValue;
  to->universeWallMode = from->universeWallMode;
  model::CopyMeshEffect(to, from);
  to->bounds = from->bounds;
  if (from->stages != nullptr && from->stageCount > 0) {
    auto* stages = new (std::nothrow) model::TextureStageData[static_cast<size_t>(from->stageCount)];
    if (stages != nullptr) {
      delete[] to->stages;
      to->stages = stages;
      to->stageCount = from->stageCount;
      model::CopyMeshTextures(to, from);
    }
  }
  if (to->stages != nullptr && to->stageCount > 0 && to->stages[0].fileName[0] == 0 && from->materialGroupsOn &&
      from->materialGroups != nullptr && from->materialGroupCount > 0) {
    std::snprintf(to->stages[0].fileName, sizeof(to->stages[0].fileName), "%s", from->materialGroups[0].groupName);
    to->stages[0].texture = from->materialGroups[0].groupTexture;
  }
}

bool MeshTexturesMatch(const MeshData* a, const MeshData* b) {
  if (a == nullptr || b == nullptr) return false;
  if (a->stageCount != b->stageCount || a->effect != b->effect || a->stages == nullptr || b->stages == nullptr)
    return false;
  for (int32_t s = 0; s < a->stageCount; ++s) {
    if (!EqualNoCaseAscii(a->stages[s].fileName, b->stages[s].fileName)) return false;
  }
  return true;
}

// ---- The build ------------------------------------------------------------------------------

void FreeUniverseNodeMeshes(CUniverse* u) {
  // Out of the list before they go: an effect one of them frees is cleared
  // from the meshes still listed, never from a freed one. The last box
  // query's result goes first, once: the meshes then go (and a save merges
  // its new ones, freeing those it merged away) without searching it each.
  u->boxSearch.clear();
  std::vector<MeshData*> merged;
  merged.swap(u->ownedMeshes);
  for (MeshData* mesh : merged) FreeUniverseMesh(u, mesh);
}

void ClearUniverseBuild(CUniverse* u) {
  u->areas.clear();
  u->cells.clear();
  u->drawn.clear();
  u->nodes.clear();
  u->cellPool.clear();
  u->loadedMeshes.clear();
  u->collisionTriangles.clear();
  u->triangleStamps.clear();
  u->looseAreas.clear();
  u->loadedCells.clear();
  u->slideStamp = 0;
  FreeUniverseNodeMeshes(u);
  u->nodeCount = 0;
  u->cameraNode = 0;
  for (MeshData* mesh : u->staticMeshes) mesh->universeStamp = 0;
}

bool BuildUniverse(CUniverse* u) {
  if (u == nullptr || !u->rootCreated || !u->root) return false;
  // The cell table has a pointer and a byte per cell of the root box: a box
  // too large for memory, or for the universe file, builds nothing.
  const Vector3 h = u->root->halfSize;
  const double cells = std::floor(h.x / 50.0) * std::floor(h.y / 50.0) * std::floor(h.z / 50.0);
  if (!RootFitsFile(h) || !(cells <= static_cast<double>(kMaxCells))) return false;
  // A second build starts from nothing, so that it gives what the first gave.
  ClearUniverseBuild(u);
  u->built = 1;
  PrepareUniverseMeshKinds(u);
  ComputeUniverseBounds(u);
  try {
    BuildUniverseAreas(u, true);
    BuildUniverseAreas(u, false);
  } catch (const std::bad_alloc&) {
    ClearUniverseBuild(u);
    return false;
  }
  AssignMeshesToAreas(u);
  LinkUniverseAreaNeighbours(u);
  for (UniverseAreaData& area : u->areas) {
    BuildAreaBoxFaces(u, &area, true, 0xff0000ffu);
    if (!area.meshes.empty()) AssignAreaWallMeshes(&area);
  }
  BuildUniverseNodes(u);
  BuildUniversePortals(u);
  ComputeAreaScaledExtents(u);
  return true;
}

void PrepareUniverseMeshKinds(CUniverse* u) {
  for (MeshData* mesh : u->staticMeshes) {
    if (mesh->universeWallMode == 2) mesh->universeWallKind = 2;
    else if (mesh->universeWallMode == 1) mesh->universeWallKind = model::GetMeshBoxCoverage(mesh, 10, 10, 10);
    else mesh->universeWallKind = 0;
  }
}

void ComputeUniverseBounds(CUniverse* u) {
  u->boundsLow = {1000000, 1000000, 1000000};
  u->boundsHigh = {-1000000, -1000000, -1000000};
  for (const MeshData* mesh : u->staticMeshes) {
    const Vector3 lo = mesh->bounds.boundsMin, hi = mesh->bounds.boundsMax;
    u->boundsLow = {std::min(u->boundsLow.x, lo.x), std::min(u->boundsLow.y, lo.y), std::min(u->boundsLow.z, lo.z)};
    u->boundsHigh = {std::max(u->boundsHigh.x, hi.x), std::max(u->boundsHigh.y, hi.y),
                     std::max(u->boundsHigh.z, hi.z)};
  }
  u->boundsLow = {std::min(u->boundsLow.x, -100.0f), std::min(u->boundsLow.y, 0.0f), std::min(u->boundsLow.z, -100.0f)};
  u->boundsHigh = {std::max(u->boundsHigh.x, 100.0f), std::max(u->boundsHigh.y, 100.0f),
                   std::max(u->boundsHigh.z, 100.0f)};
}

int32_t BuildUniverseAreas(CUniverse* u, bool counting) {
  const int32_t hx = static_cast<int32_t>(u->root->halfSize.x), hy = static_cast<int32_t>(u->root->halfSize.y),
                hz = static_cast<int32_t>(u->root->halfSize.z);
  const int32_t nx = hx / 50, ny = hy / 50, nz = hz / 50;
  u->cellCount[0] = nx, u->cellCount[1] = ny, u->cellCount[2] = nz;
  u->cellOffset[0] = hx / 100, u->cellOffset[1] = hy / 100, u->cellOffset[2] = hz / 100;
  const size_t cells = static_cast<size_t>(std::max(nx, 0)) * static_cast<size_t>(std::max(ny, 0)) *
                       static_cast<size_t>(std::max(nz, 0));
  if (!counting) {
    u->cells.assign(cells, nullptr);
    u->drawn.assign(cells, 0);
  }
  Vector3 sum;
  int32_t areas = 0;
  const Vector3 lo = u->boundsLow, hi = u->boundsHigh;
  // The loops walk exactly the cells the build allowed: a root with no cell
  // along one axis has none at all (and the other two loops would count to
  // their own lengths for nothing). Centres are whole units computed in 64
  // bits: 100 x the cell number passes 32 bits on roots beyond 1e9 units.
  // Cells are numbered from the high corner down; their slot along an axis
  // (floor(centre / 100) + offset, counted from the low end) is n - 1 less
  // the loop index.
  for (int32_t i = 0; cells != 0 && i < ny; ++i) {
    for (int32_t j = 0; j < nx; ++j) {
      for (int32_t k = 0; k < nz; ++k) {
        const Vector3 c{static_cast<float>(int64_t{hx} - int64_t{100} * j - 50),
                        static_cast<float>(int64_t{hy} - int64_t{100} * i - 50),
                        static_cast<float>(int64_t{hz} - int64_t{100} * k - 50)};
        // Every cell that reaches into the bounds is an area, so that areas
        // hold each mesh wherever it lies.
        if (c.x - 50 >= hi.x || c.x + 50 <= lo.x || c.y - 50 >= hi.y || c.y + 50 <= lo.y || c.z - 50 >= hi.z ||
            c.z + 50 <= lo.z)
          continue;
        ++areas;
        if (counting) continue;
        const int64_t X = nx - 1 - j, Y = ny - 1 - i, Z = nz - 1 - k;
        const int64_t slot = X + (Y + Z * ny) * nx;
        UniverseAreaData& area = u->areas.emplace_back();
        area.centre = c;
        area.halfSize = {50, 50, 50};
        area.cellIndex = static_cast<int32_t>(slot);
        u->cells[static_cast<size_t>(slot)] = &area;
        sum = sum + c;
      }
    }
  }
  if (counting) {
    // The records never move once made: areas, cells and nodes point at them.
    u->areas.clear();
    u->areas.reserve(static_cast<size_t>(areas) + 1);
  } else if (areas > 0) {
    u->areaCentroid = sum * (1.0f / static_cast<float>(areas));
  }
  return areas;
}

void AssignMeshesToAreas(CUniverse* u) {
  // An area lists a mesh once. A mesh the static list names again has the
  // same bounds, so every area it overlaps lists it already.
  std::unordered_set<const MeshData*> listed;
  std::vector<UniverseTriangleData> triangles;
  for (size_t m = 0; m < u->staticMeshes.size(); ++m) {
    MeshData* mesh = u->staticMeshes[m];
    const bool again = !listed.insert(mesh).second;
    for (UniverseAreaData& area : u->areas) {
      if (again || !AreaOverlapsBox(area, mesh)) continue;
      area.meshes.push_back(mesh);
      area.vertexTotal += mesh->vertexCount;
    }
    const int32_t kind = u->shapeKinds[m];
    if (kind == 0) AppendMeshTriangles(&triangles, mesh, nullptr, mesh->universeHitValue);
    else if ((kind == 1 || kind == 2) && u->secondMeshes[m] != nullptr)
      AppendMeshTriangles(&triangles, mesh, u->secondMeshes[m], mesh->universeHitValue);
  }
  // A mesh is solid over its whole extent: each of its triangles is listed
  // by every area it reaches.
  IndexUniverseTriangles(u, triangles);
}

void UniverseTriangleBox(const UniverseTriangleData& t, Vector3* low, Vector3* high) {
  Vector3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
  for (const Vector3& c : t.corner) {
    const Vector3 w{c.x * kSlideRadii.x, c.y * kSlideRadii.y, c.z * kSlideRadii.z};
    lo = {std::min(lo.x, w.x), std::min(lo.y, w.y), std::min(lo.z, w.z)};
    hi = {std::max(hi.x, w.x), std::max(hi.y, w.y), std::max(hi.z, w.z)};
  }
  *low = lo;
  *high = hi;
}

bool CellRangeOfBox(const CUniverse* u, const Vector3& low, const Vector3& high, UniverseCellRange* range) {
  if (u == nullptr || !u->root || (u->cells.empty() && u->loadedCells.empty())) return false;
  const float lo[3] = {low.x, low.y, low.z}, hi[3] = {high.x, high.y, high.z};
  for (int axis = 0; axis < 3; ++axis) {
    const int32_t n = u->cellCount[axis];
    const double base = static_cast<double>(CellBase(u, axis));
    const double from = std::floor((static_cast<double>(lo[axis]) - base) / kCellSize);
    const double to = std::floor((static_cast<double>(hi[axis]) - base) / kCellSize);
    // NaN fails every test.
    if (n <= 0 || !(from <= to) || !(to >= 0) || !(from < n)) return false;
    range->low[axis] = from < 0 ? 0 : static_cast<int32_t>(from);
    range->high[axis] = to >= n ? n - 1 : static_cast<int32_t>(to);
  }
  return true;
}

UniverseAreaData* AreaOfCell(const CUniverse* u, int32_t x, int32_t y, int32_t z) {
  const int32_t nx = u->cellCount[0], ny = u->cellCount[1], nz = u->cellCount[2];
  if (x < 0 || y < 0 || z < 0 || x >= nx || y >= ny || z >= nz) return nullptr;
  const int64_t slot = x + (y + static_cast<int64_t>(z) * ny) * nx;
  if (u->cells.empty()) {
    const auto found = u->loadedCells.find(slot);
    return found != u->loadedCells.end() ? found->second : nullptr;
  }
  return static_cast<size_t>(slot) < u->cells.size() ? u->cells[static_cast<size_t>(slot)] : nullptr;
}

void IndexUniverseTriangles(CUniverse* u, const std::vector<UniverseTriangleData>& extra) {
  u->collisionTriangles.clear();
  u->triangleStamps.clear();
  u->slideStamp = 0;
  if (u->cells.empty()) PlaceAreasInCells(u);
  std::unordered_map<TriangleKey, int32_t, TriangleKeyHash> index;
  const auto intern = [&](const UniverseTriangleData& t) {
    const auto [at, made] = index.try_emplace(KeyOf(t), static_cast<int32_t>(u->collisionTriangles.size()));
    if (made) u->collisionTriangles.push_back(t);
    return at->second;
  };
  // (area, triangle) pairs listed.
  std::unordered_set<uint64_t> listed;
  const auto pair = [&](const UniverseAreaData* area, int32_t triangle) {
    return static_cast<uint64_t>(area - u->areas.data()) << 32 | static_cast<uint32_t>(triangle);
  };
  for (UniverseAreaData& area : u->areas) {
    area.triangleRefs.clear();
    for (const UniverseTriangleData& t : area.triangles) {
      const int32_t i = intern(t);
      if (listed.insert(pair(&area, i)).second) area.triangleRefs.push_back(i);
    }
  }
  // The box of each new triangle a little wider, so that a triangle on the
  // face between two cells (or beyond it by the rounding of its scaled
  // corners) is listed on both sides.
  const Vector3 slack{0.01f, 0.01f, 0.01f};
  const size_t before = u->collisionTriangles.size();
  for (const UniverseTriangleData& t : extra) intern(t);
  for (size_t i = before; i < u->collisionTriangles.size(); ++i) {
    const UniverseTriangleData t = u->collisionTriangles[i];
    Vector3 lo, hi;
    UniverseTriangleBox(t, &lo, &hi);
    ForEachAreaInBox(u, lo - slack, hi + slack, [&](UniverseAreaData* area) {
      if (!listed.insert(pair(area, static_cast<int32_t>(i))).second) return;
      area->triangleRefs.push_back(static_cast<int32_t>(i));
      area->triangles.push_back(t);
    });
  }
  u->triangleStamps.assign(u->collisionTriangles.size(), 0);
}

void LinkUniverseAreaNeighbours(CUniverse* u) {
  // The cell table finds the area across each face directly: areas sit on
  // the 100-unit grid, so "exactly 100 units away" is the next slot.
  const int32_t nx = u->cellCount[0], ny = u->cellCount[1], nz = u->cellCount[2];
  const auto at = [&](int32_t x, int32_t y, int32_t z) -> UniverseAreaData* {
    if (x < 0 || y < 0 || z < 0 || x >= nx || y >= ny || z >= nz) return nullptr;
    return u->cells[static_cast<size_t>(x + (y + static_cast<int64_t>(z) * ny) * nx)];
  };
  for (UniverseAreaData& a : u->areas) {
    int32_t x, y, z;
    CellOfArea(u, a, &x, &y, &z);
    a.neighbour[0] = at(x, y, z - 1);
    a.neighbour[1] = at(x, y, z + 1);
    a.neighbour[2] = at(x, y + 1, z);
    a.neighbour[3] = at(x, y - 1, z);
    a.neighbour[4] = at(x + 1, y, z);
    a.neighbour[5] = at(x - 1, y, z);
  }
}

void BuildAreaBoxFaces(CUniverse* u, UniverseAreaData* area, bool shown, uint32_t colour) {
  if (u != nullptr) u->boxColour = colour;
  area->boxColour = colour;
  static const Vector3 kNormals[6] = {{0, 0, 1}, {0, 0, -1}, {0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}};
  static const int8_t kSigns[6][4][3] = {
      {{1, 1, -1}, {-1, 1, -1}, {1, -1, -1}, {-1, -1, -1}}, {{1, 1, 1}, {-1, 1, 1}, {1, -1, 1}, {-1, -1, 1}},
      {{1, 1, -1}, {-1, 1, -1}, {1, 1, 1}, {-1, 1, 1}},     {{1, -1, -1}, {-1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},
      {{1, 1, -1}, {1, 1, 1}, {1, -1, -1}, {1, -1, 1}},     {{-1, 1, -1}, {-1, 1, 1}, {-1, -1, -1}, {-1, -1, 1}}};
  static const float kUV[4][2] = {{1, 0}, {0, 0}, {0, 1}, {1, 1}};
  const Vector3 c = area->centre, h = area->halfSize;
  for (int f = 0; f < 6; ++f) {
    UniverseFaceData& face = area->faces[f];
    for (int k = 0; k < 4; ++k) {
      UniverseBoxVertex& v = face.corner[k];
      v.position = {c.x + kSigns[f][k][0] * h.x, c.y + kSigns[f][k][1] * h.y, c.z + kSigns[f][k][2] * h.z};
      v.normal = kNormals[f];
      v.colour = colour;
      v.u = kUV[k][0];
      v.v = kUV[k][1];
    }
    if (shown) face.open = face.shown = 1;
  }
}

void AssignAreaWallMeshes(UniverseAreaData* area) {
  if (area->portalFaceCount != 0) return;
  for (MeshData* mesh : area->meshes) {
    if (mesh->universeWallKind == 0) continue;
    const bool partial = mesh->universeWallKind == 1;
    const Vector3 L = mesh->bounds.boundsMin, H = mesh->bounds.boundsMax, C = mesh->bounds.boundsCentre;
    const Vector3 A = area->centre - area->halfSize, B = area->centre + area->halfSize, M = area->centre;
    const auto near = [](float a, float b) { return std::fabs(a - b) <= 50.0f; };
    int face = -1;
    if (near(L.x, A.x) && near(L.z, A.z) && near(H.x, B.x) && near(H.z, B.z)) {
      if (C.y <= M.y) face = 3;
      if (C.y >= M.y) face = 2;
    }
    if (near(L.x, A.x) && near(H.x, B.x) && near(L.y, A.y) && near(H.y, B.y)) {
      if (C.z <= M.z) face = 0;
      if (C.z >= M.z) face = 1;
    }
    if (near(L.z, A.z) && near(H.z, B.z) && near(L.y, A.y) && near(H.y, B.y)) {
      if (C.x <= M.x) face = 5;
      if (C.x >= M.x) face = 4;
    }
    if (face < 0 || area->faces[face].wallKind >= mesh->universeWallKind) continue;
    const auto close = [&](UniverseAreaData* a, int f) {
      a->faces[f].wallMesh = mesh;
      a->faces[f].wallKind = mesh->universeWallKind;
      a->faces[f].open = partial ? 1 : 0;
    };
    close(area, face);
    if (UniverseAreaData* other = area->neighbour[face]) close(other, face ^ 1);
  }
}

void ComputeAreaScaledExtents(CUniverse* u) {
  for (UniverseAreaData& area : u->areas) {
    Vector3 lo{999999, 999999, 999999}, hi{-999999, -999999, -999999};
    for (const UniverseTriangleData& t : area.triangles) {
      Vector3 l, h;
      UniverseTriangleBox(t, &l, &h);
      lo = {std::min(lo.x, l.x), std::min(lo.y, l.y), std::min(lo.z, l.z)};
      hi = {std::max(hi.x, h.x), std::max(hi.y, h.y), std::max(hi.z, h.z)};
    }
    area.triangleLow = lo;
    area.triangleHigh = hi;
  }
}

}  // namespace engine::universe
