// Facing quad pairs of the loaded meshes: two rooms built against one wall
// each bring a quad of it, back to back at the same place; neither can be
// seen, so both go.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "engine/model/mesh_data.h"
#include "engine/model/object_manager.h"
#include "engine/model/vertex_edit.h"
#include "engine/model/vertex_layout.h"
#include "engine/universe/universe.h"

namespace engine::universe {

namespace {

using Corner = std::array<int32_t, 3>;
using Triangle = std::array<Corner, 3>;

struct FacingQuad {
  MeshData* mesh = nullptr;
  int32_t triangle[2] = {};
  int32_t kind = -1;  // 0 -x, 1 +x, 2 -y, 3 +y, 4 -z, 5 +z
  Corner corner[4];
};

// Positions snapped to whole units, a quarter unit up, so that corners a
// rounding apart still meet.
Corner Snap(const float* v, const model::VertexLayoutData& l) {
  return {static_cast<int32_t>(v[l.entry[model::kLayoutPositionX]] + 0.25f),
          static_cast<int32_t>(v[l.entry[model::kLayoutPositionY]] + 0.25f),
          static_cast<int32_t>(v[l.entry[model::kLayoutPositionZ]] + 0.25f)};
}

Vector3 FirstNormal(MeshData* mesh, const model::VertexLayoutData& l, bool hasNormal, int32_t triangle) {
  if (!hasNormal) return {};
  const float* v = model::VertexFloat(mesh->vertices, mesh->vertexSize, triangle * 3, 0);
  return {v[l.entry[model::kLayoutNormalX]], v[l.entry[model::kLayoutNormalY]], v[l.entry[model::kLayoutNormalZ]]};
}

int32_t QuadKind(const Vector3& n) {
  int32_t kind = -1;
  if (n.x < -0.5f) kind = 0;
  if (n.x > 0.5f) kind = 1;
  if (n.y < -0.5f) kind = 2;
  if (n.y > 0.5f) kind = 3;
  if (n.z < -0.5f) kind = 4;
  if (n.z > 0.5f) kind = 5;
  return kind;
}

// Triangles i and j make a rectangle: two corners of j are corners of i, all
// four points share one coordinate, and j's third corner w takes one shared
// corner's coordinate on one in-plane axis and the other's on the other.
// *unshared gets i's corner that j lacks.
bool FormQuad(const Triangle& a, const Triangle& b, Corner* unshared) {
  int32_t shared = 0, bShared[3] = {0, 0, 0}, aShared[3] = {0, 0, 0};
  for (int p = 0; p < 3; ++p)
    for (int q = 0; q < 3; ++q)
      if (!aShared[p] && !bShared[q] && a[p] == b[q]) {
        aShared[p] = bShared[q] = 1;
        ++shared;
      }
  if (shared != 2) return false;
  Corner s[2], u{}, w{};
  int32_t k = 0;
  for (int q = 0; q < 3; ++q) {
    if (bShared[q])
      s[k++] = b[q];
    else
      w = b[q];
  }
  for (int p = 0; p < 3; ++p)
    if (!aShared[p]) u = a[p];
  for (int axis = 0; axis < 3; ++axis) {
    if (!(u[axis] == s[0][axis] && s[0][axis] == s[1][axis] && s[1][axis] == w[axis])) continue;
    const int p = (axis + 1) % 3, q = (axis + 2) % 3;
    if ((w[p] == s[0][p] && w[q] == s[1][q]) || (w[p] == s[1][p] && w[q] == s[0][q])) {
      *unshared = u;
      return true;
    }
  }
  return false;
}

// Pairs the triangles of one (un-indexed) mesh into quads and records the
// wall quads: facing along x or z and at least twice as wide as high.
void RecordMeshQuads(MeshData* mesh, std::vector<FacingQuad>* quads) {
  model::VertexLayoutData l;
  model::GetMeshVertexLayout(mesh, &l);
  if (mesh->vertices == nullptr || !model::FitsVertex(l.entry[model::kLayoutPositionZ], mesh->vertexSize)) return;
  const bool hasNormal = model::FitsVertex(l.entry[model::kLayoutNormalZ], mesh->vertexSize);
  const int32_t triangles = mesh->vertexCount / 3;
  std::vector<Triangle> corners(static_cast<size_t>(triangles));
  for (int32_t t = 0; t < triangles; ++t)
    for (int c = 0; c < 3; ++c)
      corners[static_cast<size_t>(t)][static_cast<size_t>(c)] =
          Snap(model::VertexFloat(mesh->vertices, mesh->vertexSize, t * 3 + c, 0), l);
  std::vector<uint8_t> marked(static_cast<size_t>(triangles), 0);
  for (int32_t i = 0; i < triangles; ++i) {
    if (marked[static_cast<size_t>(i)]) continue;
    const Vector3 ni = FirstNormal(mesh, l, hasNormal, i);
    for (int32_t j = 0; j < triangles; ++j) {
      if (j == i || marked[static_cast<size_t>(j)]) continue;
      const Triangle& b = corners[static_cast<size_t>(j)];
      Corner u;
      if (!FormQuad(corners[static_cast<size_t>(i)], b, &u)) continue;
      const Vector3 nj = FirstNormal(mesh, l, hasNormal, j);
      if (static_cast<int32_t>(ni.x - nj.x) != 0 || static_cast<int32_t>(ni.y - nj.y) != 0 ||
          static_cast<int32_t>(ni.z - nj.z) != 0)
        continue;
      marked[static_cast<size_t>(i)] = marked[static_cast<size_t>(j)] = 1;
      const int32_t kind = QuadKind(ni);
      float d[3];
      for (int axis = 0; axis < 3; ++axis)
        d[axis] = std::fabs(static_cast<float>(3 * u[axis] - (b[0][axis] + b[1][axis] + b[2][axis])));
      // At least twice as wide (across the face) as high.
      const bool wide =
          ((kind == 0 || kind == 1) && d[1] < 0.5f * d[2]) || ((kind == 4 || kind == 5) && d[1] < 0.5f * d[0]);
      if (wide) {
        FacingQuad quad;
        quad.mesh = mesh;
        quad.triangle[0] = i;
        quad.triangle[1] = j;
        quad.kind = kind;
        quad.corner[0] = b[0], quad.corner[1] = b[1], quad.corner[2] = b[2], quad.corner[3] = u;
        quads->push_back(quad);
      }
      break;
    }
  }
}

bool HasCorner(const FacingQuad& q, const Corner& c) {
  for (const Corner& k : q.corner)
    if (k == c) return true;
  return false;
}

bool SamePlace(const FacingQuad& q, const FacingQuad& r) {
  for (const Corner& c : r.corner)
    if (!HasCorner(q, c)) return false;
  for (const Corner& c : q.corner)
    if (!HasCorner(r, c)) return false;
  return true;
}

int32_t Opposite(int32_t kind) { return kind ^ 1; }

// Rebuilds the mesh's vertex list without the dropped triangles.
void DropTriangles(MeshData* mesh, const std::vector<uint8_t>& dropped) {
  const size_t size = static_cast<size_t>(mesh->vertexSize);
  const int32_t triangles = mesh->vertexCount / 3;
  int32_t kept = 0;
  for (int32_t t = 0; t < triangles; ++t) kept += dropped[static_cast<size_t>(t)] ? 0 : 1;
  auto* vertices = new (std::nothrow) uint8_t[static_cast<size_t>(kept) * 3 * size + 1];
  if (vertices == nullptr) return;
  int32_t out = 0;
  for (int32_t t = 0; t < triangles; ++t) {
    if (dropped[static_cast<size_t>(t)]) continue;
    std::memcpy(vertices + static_cast<size_t>(out) * 3 * size, mesh->vertices + static_cast<size_t>(t) * 3 * size,
                3 * size);
    ++out;
  }
  delete[] mesh->vertices;
  mesh->vertices = vertices;
  mesh->vertexCount = mesh->drawVertexCount = kept * 3;
  mesh->drawPrimitiveCount = mesh->drawVertexCount / 3;
  model::RetakeMeshVertexBackup(mesh);
  mesh->verticesChanged = 1;
}

}  // namespace

void RemoveFacingQuadPairs(CUniverse* u) {
  if (u == nullptr) return;
  model::ObjectManager& manager = model::TheObjectManager;
  std::vector<FacingQuad> quads;
  for (MeshData* mesh : u->loadedMeshes) {
    if (mesh == nullptr) continue;
    // Un-indexing changes the vertex count: a mesh placed in the shared
    // buffers takes its place again for its new size.
    const bool registered = mesh->drawData != nullptr;
    if (registered) manager.DropMeshFromBuffers(mesh);
    model::UnindexMesh(mesh);
    if (registered) manager.AddMeshToBuffers(mesh, true);
    RecordMeshQuads(mesh, &quads);
  }
  for (MeshData* mesh : u->loadedMeshes) {
    if (mesh == nullptr || mesh->vertices == nullptr) continue;
    std::vector<uint8_t> dropped(static_cast<size_t>(mesh->vertexCount / 3), 0);
    bool any = false;
    for (const FacingQuad& q : quads) {
      for (const FacingQuad& r : quads) {
        if (r.kind != Opposite(q.kind) || !SamePlace(q, r)) continue;
        for (const FacingQuad* quad : {&q, &r}) {
          if (quad->mesh != mesh) continue;
          for (int32_t t : quad->triangle) dropped[static_cast<size_t>(t)] = 1;
          any = true;
        }
      }
    }
    if (!any) continue;
    const bool registered = mesh->drawData != nullptr;
    if (registered) manager.DropMeshFromBuffers(mesh);
    DropTriangles(mesh, dropped);
    if (registered) manager.AddMeshToBuffers(mesh, true);
  }
}

}  // namespace engine::universe
