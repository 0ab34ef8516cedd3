// The second half of the build: free areas merged into boxes of cells
// (nodes), the openings between touching nodes (portals), and the meshes of
// each node merged into its own lists when the universe is saved.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/core/caller_numbers.h"
#include "engine/model/matrices.h"
#include "engine/model/mesh_data.h"
#include "engine/model/mesh_geometry.h"
#include "engine/model/mesh_render.h"
#include "engine/model/object_manager.h"
#include "engine/universe/universe.h"

namespace engine::universe {

namespace {

model::ObjectManager& Manager() { return model::TheObjectManager; }

struct CellBox {
  int32_t x0, x1, y0, y1, z0, z1;
};

int32_t Slot(float coordinate, int32_t offset) {
  return SaturatingAdd(FloatToInt32(std::floor(coordinate / static_cast<float>(kCellSize))), offset);
}

// The cell of a built area along x, y and z, from its slot: exact where its
// float centre (beyond 2^24 units) is not.
void CellOfArea(const CUniverse* u, const UniverseAreaData& a, int32_t* x, int32_t* y, int32_t* z) {
  const int32_t nx = std::max(u->cellCount[0], 1), ny = std::max(u->cellCount[1], 1);
  *x = a.cellIndex % nx;
  *y = a.cellIndex / nx % ny;
  *z = a.cellIndex / nx / ny;
}

UniverseAreaData* CellAt(const CUniverse* u, int32_t x, int32_t y, int32_t z) {
  const int32_t nx = u->cellCount[0], ny = u->cellCount[1], nz = u->cellCount[2];
  if (x < 0 || y < 0 || z < 0 || x >= nx || y >= ny || z >= nz) return nullptr;
  const size_t slot = static_cast<size_t>(x + (y + static_cast<int64_t>(z) * ny) * nx);
  return slot < u->cells.size() ? u->cells[slot] : nullptr;
}

bool FaceOpen(const CUniverse* u, int32_t x, int32_t y, int32_t z, int32_t face) {
  const UniverseAreaData* a = CellAt(u, x, y, z);
  return a != nullptr && a->faces[face].open != 0;
}

bool Overlaps(const CellBox& a, const CellBox& b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1 && a.z0 <= b.z1 && b.z0 <= a.z1;
}

// Whether the box can take one more layer on side d (0 -z, 1 +z, 2 +y, 3 -y,
// 4 +x, 5 -x); the grown box in *grown.
bool CanGrow(const CUniverse* u, const CellBox& b, int d, const std::vector<CellBox>& taken, CellBox* grown) {
  const int32_t nx = u->cellCount[0], ny = u->cellCount[1], nz = u->cellCount[2];
  CellBox g = b;
  switch (d) {
    case 0: if (b.z0 <= 0) return false; g.z0 = b.z0 - 1; break;
    case 1: if (b.z1 >= nz - 1) return false; g.z1 = b.z1 + 1; break;
    case 2: if (b.y1 >= ny - 1) return false; g.y1 = b.y1 + 1; break;
    case 3: if (b.y0 <= 0) return false; g.y0 = b.y0 - 1; break;
    case 4: if (b.x1 >= nx - 1) return false; g.x1 = b.x1 + 1; break;
    default: if (b.x0 <= 0) return false; g.x0 = b.x0 - 1; break;
  }
  // The boundary layer on side d and the layer beyond it.
  CellBox layer = b;
  int32_t sx = 0, sy = 0, sz = 0;
  switch (d) {
    case 0: layer.z1 = b.z0; sz = -1; break;
    case 1: layer.z0 = b.z1; sz = 1; break;
    case 2: layer.y0 = b.y1; sy = 1; break;
    case 3: layer.y1 = b.y0; sy = -1; break;
    case 4: layer.x0 = b.x1; sx = 1; break;
    default: layer.x1 = b.x0; sx = -1; break;
  }
  for (int32_t z = layer.z0; z <= layer.z1; ++z)
    for (int32_t y = layer.y0; y <= layer.y1; ++y)
      for (int32_t x = layer.x0; x <= layer.x1; ++x) {
        if (!FaceOpen(u, x, y, z, d) || !FaceOpen(u, x + sx, y + sy, z + sz, d ^ 1)) return false;
      }
  if (d == 2 || d == 3) {
    const int32_t ny2 = d == 2 ? g.y1 : g.y0;
    for (int32_t z = b.z0 + 1; z < b.z1; ++z)
      for (int32_t x = b.x0; x <= b.x1; ++x)
        if (!FaceOpen(u, x, ny2, z, 0) || !FaceOpen(u, x, ny2, z - 1, 1)) return false;
  }
  if (d == 4 || d == 5) {
    const int32_t nx2 = d == 4 ? g.x1 : g.x0;
    for (int32_t z = b.z0 + 1; z < b.z1; ++z)
      for (int32_t y = b.y0; y <= b.y1; ++y)
        if (!FaceOpen(u, nx2, y, z, 0) || !FaceOpen(u, nx2, y, z - 1, 1)) return false;
    for (int32_t y = b.y0 + 1; y < b.y1; ++y)
      for (int32_t z = b.z0; z <= b.z1; ++z)
        if (!FaceOpen(u, nx2, y, z, 2) || !FaceOpen(u, nx2, y + 1, z, 3)) return false;
  }
  for (const CellBox& t : taken)
    if (Overlaps(g, t)) return false;
  *grown = g;
  return true;
}

void ExtendPortalBox(int32_t direction, float x, float y, float z, Vector3* low, Vector3* high) {
  const float dx = direction <= 3 ? 100.0f : 0.0f;
  const float dy = (direction <= 1 || direction >= 4) ? 100.0f : 0.0f;
  const float dz = direction >= 2 ? 100.0f : 0.0f;
  *low = {std::min(low->x, x), std::min(low->y, y), std::min(low->z, z)};
  *high = {std::max(high->x, x + dx), std::max(high->y, y + dy), std::max(high->z, z + dz)};
}

void AddPortalToNode(UniverseNodeData* m, int32_t target, int32_t direction, const Vector3& l, const Vector3& h,
                     int32_t kind) {
  auto portal = std::make_unique<UniversePortalData>();
  portal->target = target;
  portal->direction = direction;
  portal->kind = kind;
  portal->low = l;
  portal->high = h;
  portal->halfSize = (h - l) * 0.5f;
  portal->centre = l + portal->halfSize;
  const Vector3 table[6][4] = {
      {{h.x, h.y, h.z}, {l.x, h.y, h.z}, {l.x, l.y, h.z}, {h.x, l.y, h.z}},
      {{l.x, h.y, l.z}, {h.x, h.y, l.z}, {h.x, l.y, l.z}, {l.x, l.y, l.z}},
      {{l.x, h.y, h.z}, {h.x, h.y, h.z}, {h.x, h.y, l.z}, {l.x, h.y, l.z}},
      {{h.x, l.y, h.z}, {l.x, l.y, h.z}, {l.x, l.y, l.z}, {h.x, l.y, l.z}},
      {{l.x, h.y, h.z}, {l.x, h.y, l.z}, {l.x, l.y, l.z}, {l.x, l.y, h.z}},
      {{h.x, h.y, l.z}, {h.x, h.y, h.z}, {h.x, l.y, h.z}, {h.x, l.y, l.z}}};
  for (int k = 0; k < 4; ++k) portal->corner[k] = table[direction][k];
  m->portals.push_back(std::move(portal));
}

// ---- Sorting meshes into nodes --------------------------------------------------------------

// A cell of a node mesh the universe owns: the mesh joins ownedMeshes.
MeshCell* NewOwnedCell(CUniverse* u, MeshData* mesh) {
  auto cell = std::make_unique<MeshCell>();
  cell->mesh = mesh;
  cell->owned = static_cast<int64_t>(u->ownedMeshes.size());
  u->ownedMeshes.push_back(mesh);
  u->cellPool.push_back(std::move(cell));
  return u->cellPool.back().get();
}

// The cell's mesh gives way to the one it was merged into, which takes its
// place in ownedMeshes, and is freed.
void ReplaceCellMesh(CUniverse* u, MeshCell* cell, MeshData* merged) {
  MeshData* old = cell->mesh;
  const auto place = static_cast<size_t>(cell->owned);
  if (cell->owned >= 0 && place < u->ownedMeshes.size() && u->ownedMeshes[place] == old) {
    u->ownedMeshes[place] = merged;
  } else {
    std::erase(u->ownedMeshes, old);
    cell->owned = static_cast<int64_t>(u->ownedMeshes.size());
    u->ownedMeshes.push_back(merged);
  }
  cell->mesh = merged;
  FreeUniverseMesh(u, old);
}

// A copy of the mesh with its settings and textures, naming its effect. The
// copy never owns the effect and the mesh's own claim stays as it was: marking
// the mesh a sharer too would leave an effect it owned with no owner to free
// it. The universe lets go of an effect as it is freed (ClearUniverseOfEffect).
MeshData* CopyForNode(const MeshData* x, MeshData* mesh, int32_t indexCount, int32_t vertexCount) {
  auto* copy = new (std::nothrow) MeshData;
  if (copy == nullptr || !model::CopyMeshTransformed(true, copy, x, nullptr, indexCount, vertexCount)) {
    delete copy;
    return nullptr;
  }
  CopyMeshRenderSettings(mesh, copy);
  model::CopyMeshTextures(copy, mesh);
  model::CopyMeshEffect(copy, mesh);
  return copy;
}

// Whether two meshes draw alike: the render switches and the material that
// CopyMeshRenderSettings carries. A merged node mesh takes them from the
// mesh merged last, so that meshes unlike in them would draw after a save
// (and come back from it) looking like another.
bool MeshesDrawAlike(const MeshData* a, const MeshData* b) {
  return a->wireframe == b->wireframe && a->lighting == b->lighting && a->culling == b->culling && a->fog == b->fog &&
         a->ambient == b->ambient && a->transparency == b->transparency && a->alphaTestLevel == b->alphaTestLevel &&
         a->ghost == b->ghost && a->ghostMode == b->ghostMode && a->depthTest == b->depthTest &&
         a->depthWrite == b->depthWrite && a->materialOn == b->materialOn &&
         std::memcmp(&a->material, &b->material, sizeof a->material) == 0;
}

bool CanTake(const MeshData* x, const MeshData* mesh) {
  const int32_t vertices = x->vertexCount + mesh->vertexCount, indices = x->indexCount + mesh->indexCount;
  // Both must be laid out alike for the vertices and indices to follow on.
  if (x->fvf != mesh->fvf || x->vertexSize != mesh->vertexSize || (x->indices == nullptr) != (mesh->indices == nullptr))
    return false;
  return (vertices & ~3) < 43688 && indices < 65535 && indices / 3 < 1000 && MeshTexturesMatch(x, mesh) &&
         MeshesDrawAlike(x, mesh);
}

MeshCell* FindMatchingNodeMesh(const std::vector<MeshCell*>& list, const MeshData* mesh) {
  for (MeshCell* cell : list)
    if (cell && MeshTexturesMatch(cell->mesh, mesh)) return cell;
  return nullptr;
}

MeshCell* MergeMeshIntoNodeList(CUniverse* u, std::vector<MeshCell*>* list, MeshData* mesh) {
  for (MeshCell* cell : *list) {
    MeshData* x = cell ? cell->mesh : nullptr;
    if (x == nullptr || !CanTake(x, mesh)) continue;
    const int32_t vertices = x->vertexCount + mesh->vertexCount, indices = x->indexCount + mesh->indexCount;
    MeshData* merged = CopyForNode(x, mesh, indices, vertices);
    if (merged == nullptr) return nullptr;
    if (mesh->indices != nullptr) {
      model::CopyMeshIndicesAt(merged, mesh, x->indexCount, mesh->indexCount);
      model::OffsetMeshIndices(merged, x->indexCount, mesh->indexCount, x->vertexCount);
    }
    model::CopyMeshVerticesAt(merged, mesh, x->vertexCount, mesh->vertexCount);
    merged->drawVertexCount = vertices;
    merged->drawPrimitiveCount = (mesh->indices ? indices : vertices) / 3;
    merged->verticesChanged = 1;
    model::CalculateMeshBounds(merged);
    ReplaceCellMesh(u, cell, merged);
    return cell;
  }
  MeshData* copy = CopyForNode(mesh, mesh, mesh->indexCount, mesh->vertexCount);
  if (copy == nullptr) return nullptr;
  copy->verticesChanged = 1;
  MeshCell* cell = NewOwnedCell(u, copy);
  list->push_back(cell);
  return cell;
}

UniverseNodeData* FindNodeContaining(const CUniverse* u, const MeshData* mesh) {
  const Vector3 c = mesh->bounds.boundsCentre;
  for (const auto& n : u->nodes) {
    if (c.x >= n->low.x && c.x < n->high.x && c.y >= n->low.y && c.y < n->high.y && c.z >= n->low.z &&
        c.z < n->high.z)
      return n.get();
  }
  return nullptr;
}

// 1 inside the node, 0 on its boundary, -1 neither.
int32_t Classify(const UniverseNodeData& s, const UniverseAreaData& area, const MeshData* mesh) {
  const Vector3 L = mesh->bounds.boundsMin, H = mesh->bounds.boundsMax;
  if (L.x > s.low.x && H.x < s.high.x && L.y > s.low.y && H.y < s.high.y && L.z > s.low.z && H.z < s.high.z)
    return 1;
  for (int f = 5; f >= 0; --f) {
    if (area.faces[f].wallMesh != mesh) continue;
    if (f == 3 && s.high.y <= mesh->bounds.boundsCentre.y) continue;
    if (f == 2 && s.high.y >= mesh->bounds.boundsCentre.y) continue;
    return 0;
  }
  // A mesh reaches into the area when it overlaps it by more than 0.1 on
  // every axis, or, where it is thinner (a plane, a thin slab), lies within
  // the area's range on that axis: the area lists meshes that merely come
  // within a unit of it too.
  const Vector3 A = area.centre - area.halfSize, B = area.centre + area.halfSize;
  const auto reaches = [](float low, float high, float areaLow, float areaHigh) {
    return std::min(high, areaHigh) - std::max(low, areaLow) > 0.1f || (low >= areaLow && high <= areaHigh);
  };
  const bool overlap = reaches(L.x, H.x, A.x, B.x) && reaches(L.y, H.y, A.y, B.y) && reaches(L.z, H.z, A.z, B.z);
  return overlap ? 0 : -1;
}

}  // namespace

bool IsCellFaceOpen(const CUniverse* u, int32_t face, int32_t x, int32_t y, int32_t z, int32_t* kind) {
  const UniverseAreaData* a = CellAt(u, x, y, z);
  if (a == nullptr || face < 0 || face > 5) return false;
  if (a->faces[face].wallKind > 0 && kind != nullptr) *kind = a->faces[face].wallKind;
  return a->faces[face].open != 0;
}

bool BuildUniverseNodes(CUniverse* u) {
  std::vector<CellBox> taken;
  for (UniverseAreaData& area : u->areas) {
    if (area.assigned) continue;
    int32_t X, Y, Z;
    CellOfArea(u, area, &X, &Y, &Z);
    CellBox box{X, X, Y, Y, Z, Z};
    for (int d = 0; d < 6; ++d) {
      CellBox grown;
      while (CanGrow(u, box, d, taken, &grown)) box = grown;
    }
    auto node = std::make_unique<UniverseNodeData>();
    node->low = {100000, 100000, 100000};
    node->high = {-100000, -100000, -100000};
    Vector3 sum;
    for (UniverseAreaData& other : u->areas) {
      if (other.assigned) continue;
      int32_t x, y, z;
      CellOfArea(u, other, &x, &y, &z);
      if (x < box.x0 || x > box.x1 || y < box.y0 || y > box.y1 || z < box.z0 || z > box.z1) continue;
      other.assigned = 1;
      node->areas.push_back(&other);
      for (int k = 0; k < 8; ++k) {
        const Vector3 c{other.centre.x + ((k & 1) ? other.halfSize.x : -other.halfSize.x),
                        other.centre.y + ((k & 2) ? other.halfSize.y : -other.halfSize.y),
                        other.centre.z + ((k & 4) ? other.halfSize.z : -other.halfSize.z)};
        node->low = {std::min(node->low.x, c.x), std::min(node->low.y, c.y), std::min(node->low.z, c.z)};
        node->high = {std::max(node->high.x, c.x), std::max(node->high.y, c.y), std::max(node->high.z, c.z)};
        sum = sum + c;
      }
    }
    if (!node->areas.empty()) node->centre = sum * (1.0f / (8.0f * static_cast<float>(node->areas.size())));
    node->box = std::make_unique<UniverseAreaData>();
    node->box->centre = node->centre;
    node->box->halfSize = (node->high - node->low) * 0.5f;
    taken.push_back(box);
    u->nodes.push_back(std::move(node));
  }
  for (auto& node : u->nodes) BuildAreaBoxFaces(u, node->box.get(), true, 0xff0000ffu);
  u->nodeCount = static_cast<int32_t>(u->nodes.size());
  return true;
}

bool BuildUniversePortals(CUniverse* u) {
  const int32_t* off = u->cellOffset;
  for (size_t mi = 0; mi < u->nodes.size(); ++mi) {
    UniverseNodeData* m = u->nodes[mi].get();
    m->portals.clear();
    const int32_t x0 = static_cast<int32_t>(m->low.x), y0 = static_cast<int32_t>(m->low.y),
                  z0 = static_cast<int32_t>(m->low.z), x1 = static_cast<int32_t>(m->high.x),
                  y1 = static_cast<int32_t>(m->high.y), z1 = static_cast<int32_t>(m->high.z);
    for (size_t bi = 0; bi < u->nodes.size(); ++bi) {
      if (bi == mi) continue;
      const UniverseNodeData* b = u->nodes[bi].get();
      const int32_t bx0 = static_cast<int32_t>(b->low.x), by0 = static_cast<int32_t>(b->low.y),
                    bz0 = static_cast<int32_t>(b->low.z), bx1 = static_cast<int32_t>(b->high.x),
                    by1 = static_cast<int32_t>(b->high.y), bz1 = static_cast<int32_t>(b->high.z);
      const bool tx = x1 >= bx0 && bx1 >= x0, ty = y1 >= by0 && by1 >= y0, tz = z1 >= bz0 && bz1 >= z0;
      int32_t direction = -1, axis = -1, plane = 0;
      if (tx && ty) {
        if (z0 == bz1) direction = 1, axis = 2, plane = z0;
        if (z1 == bz0) direction = 0, axis = 2, plane = z1;
      }
      if (ty && tz) {
        if (x0 == bx1) direction = 4, axis = 0, plane = x0;
        if (x1 == bx0) direction = 5, axis = 0, plane = x1;
      }
      if (tx && tz) {
        if (y0 == by1) direction = 3, axis = 1, plane = y0;
        if (y1 == by0) direction = 2, axis = 1, plane = y1;
      }
      if (direction < 0) continue;
      int32_t lo[3] = {std::max(x0, bx0), std::max(y0, by0), std::max(z0, bz0)};
      int32_t hi[3] = {std::min(x1, bx1), std::min(y1, by1), std::min(z1, bz1)};
      lo[axis] = plane;
      hi[axis] = plane + 1;  // one step on the plane's own axis
      const int faceAbove = axis == 2 ? 0 : axis == 1 ? 3 : 5;
      bool running = false;
      int32_t runKind = 0;
      Vector3 runLow, runHigh;
      const auto close = [&]() {
        if (running) AddPortalToNode(m, static_cast<int32_t>(bi), direction, runLow, runHigh, runKind);
        running = false;
      };
      for (int32_t z = lo[2]; z < hi[2]; z += axis == 2 ? 1 : kCellSize)
        for (int32_t x = lo[0]; x < hi[0]; x += axis == 0 ? 1 : kCellSize)
          for (int32_t y = lo[1]; y < hi[1]; y += axis == 1 ? 1 : kCellSize) {
            int32_t above[3] = {Slot(static_cast<float>(x + 50), off[0]), Slot(static_cast<float>(y + 50), off[1]),
                                Slot(static_cast<float>(z + 50), off[2])};
            int32_t below[3] = {above[0], above[1], above[2]};
            below[axis] = above[axis] - 1;
            int32_t kindA = 0, kindB = 0;
            const bool open = IsCellFaceOpen(u, faceAbove, above[0], above[1], above[2], &kindA) &&
                              IsCellFaceOpen(u, faceAbove ^ 1, below[0], below[1], below[2], &kindB);
            if (!open) {
              close();
              continue;
            }
            if (!running) {
              running = true;
              runLow = {99999, 99999, 99999};
              runHigh = {-99999, -99999, -99999};
            }
            ExtendPortalBox(direction, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), &runLow,
                            &runHigh);
            runKind = (kindA == 1 || kindB == 1) ? 1 : 0;
          }
      close();
    }
  }
  for (auto& node : u->nodes)
    for (auto& portal : node->portals) MakePortalBox(u, portal.get());
  return true;
}

void MakePortalBox(CUniverse* u, UniversePortalData* portal) {
  portal->box = std::make_unique<UniverseAreaData>();
  portal->box->centre = (portal->low + portal->high) * 0.5f;
  portal->box->halfSize = (portal->high - portal->low) * 0.5f;
  const uint32_t colour = portal->kind == 2 ? 0xff0000ffu : portal->kind == 1 ? 0xff00ff00u : 0xffff0000u;
  BuildAreaBoxFaces(u, portal->box.get(), true, colour);
}

void SortMeshesIntoNodes(CUniverse* u) {
  // A loaded universe has no areas in its nodes: its node lists are what
  // it has, and sorting would empty them.
  bool anyAreas = false;
  for (const auto& node : u->nodes) anyAreas = anyAreas || !node->areas.empty();
  if (!anyAreas) return;
  for (auto& node : u->nodes) {
    node->own.clear();
    node->shared.clear();
    node->borrowed.clear();
  }
  for (MeshData* mesh : u->staticMeshes) mesh->universeStamp = 0;
  // What an earlier save merged is made again.
  u->loadedMeshes.clear();
  u->cellPool.clear();
  FreeUniverseNodeMeshes(u);
  for (int pass = 0; pass < 3; ++pass) {
    for (auto& node : u->nodes) {
      UniverseNodeData* s = node.get();
      for (UniverseAreaData* area : s->areas) {
        for (MeshData* mesh : area->meshes) {
          const int32_t kind = Classify(*s, *area, mesh);
          if (kind < 0) continue;
          if (pass == 0 && kind == 0) {
            UniverseNodeData* o = FindNodeContaining(u, mesh);
            if (o == nullptr || o == s) continue;
            MeshCell* r = nullptr;
            if (mesh->universeStamp != 0) {
              r = FindMatchingNodeMesh(o->shared, mesh);
              if (r == nullptr || std::find(s->borrowed.begin(), s->borrowed.end(), r) != s->borrowed.end()) continue;
            } else {
              r = MergeMeshIntoNodeList(u, &o->shared, mesh);
              mesh->universeStamp = 1;
            }
            s->borrowed.push_back(r);
          } else if ((pass == 1 && kind == 1) || (pass == 2 && kind == 0)) {
            if (mesh->universeStamp != 0) continue;
            MergeMeshIntoNodeList(u, &s->own, mesh);
            mesh->universeStamp = 1;
          }
        }
      }
    }
  }
  // Every static mesh is in some node's list, so that the saved file holds
  // it: one that no node's areas reach (it lies beyond every area's centre)
  // goes to the node holding its centre, else to the first node.
  for (MeshData* mesh : u->staticMeshes) {
    if (mesh->universeStamp != 0 || u->nodes.empty()) continue;
    UniverseNodeData* o = FindNodeContaining(u, mesh);
    MergeMeshIntoNodeList(u, &(o ? o : u->nodes.front().get())->own, mesh);
    mesh->universeStamp = 1;
  }
  for (MeshData* mesh : u->staticMeshes) mesh->universeStamp = 0;
  ComputeAreaScaledExtents(u);
  RegisterUniverseNodeMeshes(u);
}

void RegisterUniverseNodeMeshes(CUniverse* u) {
  // A mesh already placed keeps its place: placing it again would lose the
  // buffer space it holds.
  for (auto& node : u->nodes) {
    for (const auto* list : {&node->own, &node->shared})
      for (MeshCell* cell : *list) {
        MeshData* mesh = cell ? cell->mesh : nullptr;
        if (mesh == nullptr || (mesh->drawData != nullptr && mesh->drawData->vertexBuffer != nullptr)) continue;
        Manager().AddMeshToBuffers(mesh, true);
      }
  }
}

}  // namespace engine::universe
