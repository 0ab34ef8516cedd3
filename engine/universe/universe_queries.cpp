// Questions about the universe's geometry: segment ray casts, ellipsoid
// slides against the collision triangles between their start and goal, and
// mesh lists.
#include <algorithm>
#include <cmath>

#include "engine/model/vertex_layout.h"
#include "engine/universe/sliding_collision.h"
#include "engine/universe/universe.h"

namespace engine::universe {

namespace gu = platform::gfxutil;

namespace {

// Visits each triangle of the mesh (by its 16-bit indices, or three vertices
// at a time) until visit answers false.
template <typename Visit>
void ForEachTriangle(const MeshData* mesh, Visit visit) {
  // A null mesh or one without vertices yields no triangles, so both ray tests below simply find
  // no hit for it.
  if (mesh == nullptr || mesh->vertices == nullptr) return;
  model::VertexLayoutData l;
  model::GetMeshVertexLayout(mesh, &l);
  // Without a position that fits in the vertex nothing is visited. A normal that does not fit is
  // milder: the triangles are still visited, with the normal left at its default.
  if (!model::FitsVertex(l.entry[model::kLayoutPositionZ], mesh->vertexSize)) return;
  const bool normals = model::FitsVertex(l.entry[model::kLayoutNormalZ], mesh->vertexSize);
  // The division drops an incomplete last triangle: 8 indices give 2 triangles.
  const int32_t count = (mesh->indices ? mesh->indexCount : mesh->vertexCount) / 3;
  for (int32_t t = 0; t < count; ++t) {
    int32_t n[3];
    Vector3 p[3];
    bool valid = true;
    for (int c = 0; c < 3; ++c) {
      n[c] = mesh->indices ? mesh->indices[3 * t + c] : 3 * t + c;
      // An index past the vertices skips its own triangle and the walk goes on, so t stays the
      // triangle's place in the mesh.
      if (n[c] >= mesh->vertexCount) {
        valid = false;
        break;
      }
      const float* v = model::VertexFloat(mesh->vertices, mesh->vertexSize, n[c], 0);
      p[c] = {v[l.entry[model::kLayoutPositionX]], v[l.entry[model::kLayoutPositionY]],
              v[l.entry[model::kLayoutPositionZ]]};
    }
    if (!valid) continue;
    Vector3 normal;
    if (normals) {
      // The normal handed on is the one stored at the first corner, not one computed from the
      // face.
      const float* v = model::VertexFloat(mesh->vertices, mesh->vertexSize, n[0], 0);
      normal = {v[l.entry[model::kLayoutNormalX]], v[l.entry[model::kLayoutNormalY]],
                v[l.entry[model::kLayoutNormalZ]]};
    }
    if (!visit(t, n, p, normal)) return;
  }
}

bool MeshOverlapsBox(const MeshData* mesh, const Vector3& lo, const Vector3& hi) {
  return mesh != nullptr && BoxesOverlap(lo, hi, mesh->bounds.boundsMin, mesh->bounds.boundsMax);
}

// Whether the triangle's world box touches the box.
bool TriangleTouchesBox(const UniverseTriangleData& t, const Vector3& lo, const Vector3& hi) {
  Vector3 low, high;
  UniverseTriangleBox(t, &low, &high);
  return BoxesOverlap(lo, hi, low, high);
}

// Adds nine floats and one id, so the id at k belongs to the floats from 9k to 9k + 8. The two
// arrays must grow together, because the slide takes its triangle count from the ids.
void AppendTriangle(CUniverse* u, const UniverseTriangleData& t) {
  for (const Vector3& c : t.corner) {
    u->triangleFloats.push_back(c.x);
    u->triangleFloats.push_back(c.y);
    u->triangleFloats.push_back(c.z);
  }
  u->triangleIds.push_back(t.id);
}

}  // namespace

// best is both input and output: the caller seeds it with the farthest distance of interest and
// passes it on from mesh to mesh, which makes the nearest hit win across calls. The end point
// gives only the direction here; a hit beyond it still counts, and the caller compares with the
// segment's length. Without record, the hit itself is not stored.
bool IntersectUniverseMesh(CUniverse* u, MeshData* mesh, const Vector3& start, const Vector3& end, float* best,
                           bool record) {
  u->rayStart = start;
  u->rayEnd = end;
  const Vector3 direction = gu::Vec3Normalize(end - start);
  bool nearer = false;
  UniverseRayHit hit;
  ForEachTriangle(mesh, [&](int32_t, const int32_t* n, const Vector3* p, const Vector3& normal) {
    float distance = 0;
    // The comparison is strict, so the first of two equally near triangles stands, and a distance
    // that is not a number is rejected.
    if (!gu::IntersectTri(p[0], p[1], p[2], start, direction, nullptr, nullptr, &distance) || !(distance < *best))
      return true;
    *best = distance;
    nearer = true;
    if (record) {
      for (int c = 0; c < 3; ++c) hit.vertex[c] = n[c], hit.corner[c] = p[c];
      hit.hitPoint = start + direction * distance;
      hit.normal = normal;
    }
    return true;
  });
  // Stored only when this mesh came nearer than all before it, so after a series of calls sharing
  // one best the last ray describes the nearest mesh.
  if (nearer && record) {
    // The normalised sum of normal and ray direction is scaled to half the hit distance: a hit at
    // 10 scales it by 5.
    hit.halfway = gu::Vec3Normalize(hit.normal + direction) * (*best / 2.0f);
    hit.hitValue = mesh->universeHitValue;
    u->lastRay = hit;
    u->lastHitMesh = mesh;
  }
  return nearer;
}

// Returns the distance to the nearest hit cut to whole units, but at least 1, since 0 stands for
// no hit before the end: 12.7 gives 12 and 0.4 gives 1. The hit flag is wider: a triangle on the
// ray's continuation past the end, in a mesh whose bounds touch the segment's box, sets it while
// the result stays 0.
int32_t RayCastUniverse(CUniverse* u, const Vector3& start, const Vector3& end, bool* hit) {
  if (hit != nullptr) *hit = false;
  if (u == nullptr || !u->rootCreated) return 0;
  u->rayShown = 1;
  int32_t result = 0;
  float best = 99999.0f;
  const Vector3 lo{std::min(start.x, end.x), std::min(start.y, end.y), std::min(start.z, end.z)};
  const Vector3 hi{std::max(start.x, end.x), std::max(start.y, end.y), std::max(start.z, end.z)};
  const float length = gu::Vec3Length(end - start);
  const auto test = [&](MeshData* mesh) {
    if (!MeshOverlapsBox(mesh, lo, hi) || !IntersectUniverseMesh(u, mesh, start, end, &best, true)) return;
    if (hit != nullptr) *hit = true;
    // best only shrinks, so the last value written belongs to the nearest hit. A mesh tested twice
    // changes nothing, as an equal distance is not nearer.
    if (length > best) result = std::max(static_cast<int32_t>(best), 1);
  };
  // A segment on the face two nodes share (straight down the plane between
  // them, or along it) touches both boxes and is tested against both.
  for (const auto& node : u->nodes) {
    if (!BoxesOverlap(lo, hi, node->low, node->high)) continue;
    if (u->loadedMeshes.empty()) {
      for (UniverseAreaData* area : node->areas)
        for (MeshData* mesh : area->meshes) test(mesh);
    } else {
      // A mesh that reaches into several nodes lies in one node's lists and
      // is borrowed by the others: each tests it where the segment passes.
      for (const auto* list : {&node->own, &node->shared, &node->borrowed})
        for (MeshCell* cell : *list)
          if (cell) test(cell->mesh);
    }
  }
  return result;
}

bool SlideAgainstUniverse(CUniverse* u, const Vector3& start, const Vector3& end, float heightFactor,
                          SlideResult* result) {
  *result = SlideResult{};
  if (u == nullptr || !u->rootCreated) return false;
  u->triangleFloats.clear();
  u->triangleIds.clear();
  // 9216 floats are 1024 triangles of nine. Clearing keeps the capacity, so later slides reuse the
  // memory.
  if (u->triangleFloats.capacity() < 9216) {
    u->triangleFloats.reserve(9216);
    u->triangleIds.reserve(1024);
  }
  u->slideWork = UniverseSlideWork{};
  // A slide meets what lies between its start and its goal: the triangles
  // of the box the ellipsoid sweeps from one to the other (a unit wider
  // each way), each once, from the areas of the cells that box covers.
  const Vector3 reach{kSlideRadii.x + 1, kSlideRadii.y * std::fabs(heightFactor) + 1, kSlideRadii.z + 1};
  const Vector3 lo = Vector3{std::min(start.x, end.x), std::min(start.y, end.y), std::min(start.z, end.z)} - reach;
  const Vector3 hi = Vector3{std::max(start.x, end.x), std::max(start.y, end.y), std::max(start.z, end.z)} + reach;
  // Each collision triangle has a stamp naming the last slide that looked at it; 0 means none,
  // which is why the slide counter must never be used at 0.
  if (u->triangleStamps.size() != u->collisionTriangles.size()) u->triangleStamps.assign(u->collisionTriangles.size(), 0);
  // When the counter wraps to 0, stamps left from long ago could equal new ones and hide
  // triangles, so all are cleared and counting restarts at 1.
  if (++u->slideStamp == 0) {
    std::fill(u->triangleStamps.begin(), u->triangleStamps.end(), 0);
    u->slideStamp = 1;
  }
  const uint32_t stamp = u->slideStamp;
  u->slideWork.cells = ForEachAreaInBox(u, lo, hi, [&](const UniverseAreaData* area) {
    if (!BoxesOverlap(lo, hi, area->triangleLow, area->triangleHigh)) return;
    for (const int32_t i : area->triangleRefs) {
      // Counts every reference looked at, repeats included, whereas gathered counts the triangles
      // kept.
      u->slideWork.entries += 1;
      const auto at = static_cast<size_t>(i);
      // A negative reference becomes a huge unsigned value, so this one comparison rejects indices
      // out of range at either end.
      if (at >= u->collisionTriangles.size() || u->triangleStamps[at] == stamp) continue;
      // Stamped before the box test, so a triangle that fails it is not tested again from another
      // area.
      u->triangleStamps[at] = stamp;
      if (TriangleTouchesBox(u->collisionTriangles[at], lo, hi)) AppendTriangle(u, u->collisionTriangles[at]);
    }
  });
  const int32_t triangles = static_cast<int32_t>(u->triangleIds.size());
  u->slideWork.gathered = triangles;
  if (triangles == 0) return false;
  // Must precede the move, which is given no triangles of its own.
  sliding::InitSlidingCollision(triangles, u->triangleFloats.data(), u->triangleIds.data());
  sliding::SlideOutcome outcome;
  const int32_t contact = sliding::MoveSlidingCollision(start, end, kSlideRadii, heightFactor, &outcome);
  u->slideTriangleTotal += triangles;
  u->slideCallCount += 1;
  // Counts floats, not triangles: 12 triangles give 108. It is set before the contact check, so a
  // slide that touches nothing reports it too.
  result->gatheredCount = static_cast<int32_t>(u->triangleFloats.size());
  if (!contact) return false;
  result->contact = 1;
  result->finalPosition = outcome.finalPosition;
  result->movement = outcome.movement;
  result->hitValue = outcome.hitId;
  result->hitValueValid = outcome.hitIdValid;
  result->floor = outcome.floor;
  return true;
}

// Appends without clearing the list. The borrowed cells are left out, or a mesh reaching into
// several nodes would be listed again for each borrower.
void CollectUniverseMeshes(const CUniverse* u, std::vector<MeshData*>* list) {
  for (const auto& node : u->nodes)
    for (const auto* cells : {&node->own, &node->shared})
      for (MeshCell* cell : *cells)
        if (cell && cell->mesh) list->push_back(cell->mesh);
}

void CollectUniverseAreaMeshes(const CUniverse* u, std::vector<MeshData*>* list) {
  for (const UniverseAreaData& area : u->areas) list->insert(list->end(), area.meshes.begin(), area.meshes.end());
}

// Replaces the universe's previous box search. The corners may come in any order. Areas are ruled
// out by their own box first, then meshes by their bounds; a mesh listed in two matching areas is
// added twice.
void CollectUniverseMeshesInBox(CUniverse* u, const Vector3& a, const Vector3& b) {
  const Vector3 lo{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
  const Vector3 hi{std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
  u->boxSearch.clear();
  for (const UniverseAreaData& area : u->areas) {
    if (!BoxesOverlap(lo, hi, area.centre - area.halfSize, area.centre + area.halfSize)) continue;
    for (MeshData* mesh : area.meshes)
      if (MeshOverlapsBox(mesh, lo, hi)) u->boxSearch.push_back(mesh);
  }
}

// Stops at the first triangle that blocks, which need not be the nearest.
bool IsSegmentBlockedByMesh(const MeshData* mesh, const Vector3& from, const Vector3& to) {
  const Vector3 direction = gu::Vec3Normalize(to - from);
  const float length = gu::Vec3Length(to - from);
  bool blocked = false;
  ForEachTriangle(mesh, [&](int32_t, const int32_t*, const Vector3* p, const Vector3&) {
    float d = 0;
    // A hit in the last 0.01 of the segment does not block, so a goal lying on a surface is not
    // hidden by that surface: over a length of 10, a hit at 9.98 blocks and one at 9.995 does not.
    blocked = gu::IntersectTri(p[0], p[1], p[2], from, direction, nullptr, nullptr, &d) && length - 0.01f > d;
    return !blocked;
  });
  return blocked;
}

}  // namespace engine::universe
