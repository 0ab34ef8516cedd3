#include "engine/model/mesh_reduce.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "engine/model/matrices.h"
#include "engine/model/mesh_data.h"
#include "engine/model/primitives.h"
#include "engine/model/vertex_layout.h"
#include "platform/gfxutil/maths.h"
#include "platform/gfxutil/mesh_simplify.h"

namespace engine::model {

using namespace platform::gfx;
using namespace platform::gfxutil;

namespace {

// The FVF bits for an untransformed position and for a normal.
constexpr uint32_t kFvfPosition = 0x002, kFvfNormal = 0x010;

// The mesh in a layout with a normal, computed from the faces when it had
// none.
MeshPtr WithNormals(MeshPtr mesh) {
  if (mesh->ElementOffset(D3DDECLUSAGE_NORMAL, 0) >= 0) return mesh;
  // The clone keeps the index width of the mesh, as 32-bit indices might not fit a 16-bit buffer.
  const uint32_t options = (mesh->GetOptions() & D3DXMESH_32BIT) | D3DXMESH_MANAGED;
  MeshPtr cloned;
  if (mesh->GetFVF() != 0) {
    cloned = mesh->CloneMeshFVF(options, mesh->GetFVF() | kFvfNormal);
  } else {
    VertexElement declaration[kMaxDeclLength];
    mesh->GetDeclaration(declaration);
    const uint32_t length = DeclarationLength(declaration);
    // The length leaves out the end marker, so the array needs room for two entries more: the
    // normal and a new end.
    if (length + 1 >= kMaxDeclLength) return nullptr;
    // The normal goes behind the existing data, so the other offsets stay valid: a 20-byte vertex
    // gets it at offset 20 and grows to 32 bytes.
    declaration[length] = VertexElement{0,
                                        static_cast<uint16_t>(mesh->GetNumBytesPerVertex()),
                                        D3DDECLTYPE_FLOAT3,
                                        D3DDECLMETHOD_DEFAULT,
                                        D3DDECLUSAGE_NORMAL,
                                        0};
    declaration[length + 1] = kDeclEnd;
    cloned = mesh->CloneMesh(options, declaration);
  }
  if (!cloned || !ComputeNormals(*cloned, nullptr)) return nullptr;
  return cloned;
}

// Reads the position as the first floats of the vertex; this holds for formats with the FVF
// position bit, which ReduceMesh tests before adding a skirt.
float* Position(MeshData* mesh, int32_t n) { return VertexFloat(mesh->vertices, mesh->vertexSize, n, 0); }

// Hangs a skirt from the mesh's four outer edges down to y = -1: a copy of
// every border vertex at y = -1 and two triangles between each pair of
// neighbours along a side. False when the new vertices would not fit 16-bit
// indices.
bool AddSkirt(MeshData* mesh) {
  if (mesh->vertices == nullptr || mesh->vertexCount <= 0) return true;
  float minX = 99999.0f, maxX = -99999.0f, minZ = 99999.0f, maxZ = -99999.0f;
  for (int32_t v = 0; v < mesh->vertexCount; ++v) {
    const float* p = Position(mesh, v);
    minX = std::min(minX, p[0]);
    maxX = std::max(maxX, p[0]);
    minZ = std::min(minZ, p[2]);
    maxZ = std::max(maxZ, p[2]);
  }
  // Sides in order: maximum z, maximum x, minimum z, minimum x, each walked
  // so that the skirt faces outwards.
  std::vector<int32_t> sides[4];
  for (int32_t v = 0; v < mesh->vertexCount; ++v) {
    const float* p = Position(mesh, v);
    // A vertex within 0.25 of an edge belongs to it. One at a corner is on two sides and gets a
    // copy for each.
    const bool on[4] = {std::fabs(p[2] - maxZ) < 0.25f, std::fabs(p[0] - maxX) < 0.25f, std::fabs(p[2] - minZ) < 0.25f,
                        std::fabs(p[0] - minX) < 0.25f};
    for (int s = 0; s < 4; ++s)
      if (on[s] && sides[s].size() < static_cast<size_t>(kMaxSkirtEntries)) sides[s].push_back(v);
  }
  auto x = [&](int32_t v) { return Position(mesh, v)[0]; };
  auto z = [&](int32_t v) { return Position(mesh, v)[2]; };
  // Sorting makes list neighbours into neighbours along the edge, which the triangles below rely
  // on. Being stable, it keeps vertices with equal coordinates in mesh order.
  std::stable_sort(sides[0].begin(), sides[0].end(), [&](int32_t a, int32_t b) { return x(a) > x(b); });
  std::stable_sort(sides[1].begin(), sides[1].end(), [&](int32_t a, int32_t b) { return z(a) < z(b); });
  std::stable_sort(sides[2].begin(), sides[2].end(), [&](int32_t a, int32_t b) { return x(a) < x(b); });
  std::stable_sort(sides[3].begin(), sides[3].end(), [&](int32_t a, int32_t b) { return z(a) > z(b); });
  // The arrays are sized to the entries kept, so nothing unwritten is drawn.
  int64_t added = 0, addedIndices = 0;
  for (const auto& side : sides) {
    // A side of 5 vertices adds 5 copies and 4 quads, 24 indices. A side of one vertex adds its
    // copy but no triangle.
    added += static_cast<int64_t>(side.size());
    if (side.size() > 1) addedIndices += 6 * static_cast<int64_t>(side.size() - 1);
  }
  const int64_t vertexCount = mesh->vertexCount + added;
  const int64_t indexCount = mesh->indexCount + addedIndices;
  // One vertex more than the highest index is allowed, because numbering starts at 0.
  if (vertexCount > kMaxIndexCount + 1 || indexCount > INT32_MAX) return false;
  const size_t stride = static_cast<size_t>(mesh->vertexSize);
  uint8_t* vertices = new (std::nothrow) uint8_t[static_cast<size_t>(vertexCount) * stride]();
  uint16_t* indices = new (std::nothrow) uint16_t[static_cast<size_t>(std::max<int64_t>(indexCount, 1))]();
  // The mesh still owns its old arrays here, so a failure changes nothing in it.
  if (vertices == nullptr || indices == nullptr) {
    delete[] vertices;
    delete[] indices;
    return false;
  }
  std::memcpy(vertices, mesh->vertices, static_cast<size_t>(mesh->vertexCount) * stride);
  if (mesh->indices) std::copy(mesh->indices, mesh->indices + mesh->indexCount, indices);
  int32_t next = mesh->vertexCount;
  int64_t cursor = mesh->indexCount;
  for (const auto& side : sides) {
    const int32_t first = next;
    for (int32_t v : side) {
      // The whole vertex is copied, so normal and texture coordinates carry over; then just y, the
      // second float, is replaced.
      std::memcpy(vertices + static_cast<size_t>(next) * stride, mesh->vertices + static_cast<size_t>(v) * stride,
                  stride);
      reinterpret_cast<float*>(vertices + static_cast<size_t>(next) * stride)[1] = -1.0f;
      ++next;
    }
    for (size_t p = 0; p + 1 < side.size(); ++p) {
      // np and nq are the lower copies, ep and eq the edge vertices above them. In a mesh of 9
      // vertices the first side's copies start at 9, so its first quad is 9, ep, eq and 9, eq, 10.
      const uint16_t np = static_cast<uint16_t>(first + p), nq = static_cast<uint16_t>(first + p + 1);
      const uint16_t ep = static_cast<uint16_t>(side[p]), eq = static_cast<uint16_t>(side[p + 1]);
      for (uint16_t i : {np, ep, eq, np, eq, nq}) indices[cursor++] = i;
    }
  }
  delete[] mesh->vertices;
  delete[] mesh->indices;
  mesh->vertices = vertices;
  mesh->indices = indices;
  mesh->vertexCount = mesh->drawVertexCount = static_cast<int32_t>(vertexCount);
  mesh->indexCount = static_cast<int32_t>(indexCount);
  mesh->drawPrimitiveCount = mesh->indexCount / 3;
  mesh->geometryChanged = 1;
  return true;
}

}  // namespace

// The result goes to *place and belongs to the caller; a failure leaves *place untouched. The
// skirt comes after simplification, so the mesh may hold more vertices than the target.
bool ReduceMesh(MeshData* mesh, int32_t targetVertices, MeshData** place) {
  if (mesh == nullptr || place == nullptr) return false;
  // The source stays as it was: the conversion works on a copy.
  MeshData work;
  if (!CopyMeshGeometryAll(&work, mesh)) return false;
  MeshPtr source = CreateD3DXMeshFromMesh(&work, nullptr, 0);
  if (!source) return false;
  // The order matters: cleaning comes first, then welding, which lets neighbouring triangles share
  // the edges that simplification collapses. The mesh is checked before normals are added and the
  // progressive mesh is built on it.
  MeshPtr cleaned = CleanMeshBackFacing(*source);
  if (!cleaned) return false;
  MeshPtr welded = WeldVertices(*cleaned);
  if (!welded || !ValidMesh(*welded)) return false;
  welded = WithNormals(std::move(welded));
  if (!welded) return false;
  std::unique_ptr<ProgressiveMesh> progressive = ProgressiveMesh::Create(*welded);
  if (!progressive) return false;
  // Clamping in 64 bits before the cast keeps a negative target from turning into a huge unsigned
  // one: -1 gives the smallest count the mesh can reach.
  const uint32_t target = static_cast<uint32_t>(
      std::clamp<int64_t>(targetVertices, progressive->GetMinVertices(), progressive->GetMaxVertices()));
  if (!progressive->SetNumVertices(target)) return false;
  MeshPtr reduced = progressive->CloneMesh();
  if (!reduced) return false;
  MeshData* made = new (std::nothrow) MeshData();
  if (made == nullptr) return false;
  ReadMeshFromD3DXMesh(made, reduced.get());
  made->primitiveType = D3DPT_TRIANGLELIST;
  made->drawVertexCount = made->vertexCount;
  made->drawPrimitiveCount = (made->indices ? made->indexCount : made->vertexCount) / 3;
  // Missing vertices show that the read back gave nothing. A format without the position bit gets
  // no skirt but still counts as a success.
  if (made->vertices == nullptr || ((made->fvf & kFvfPosition) != 0 && !AddSkirt(made))) {
    delete made;
    return false;
  }
  *place = made;
  return true;
}

// Writes the chosen sides of a box at the cursors, 4 vertices and 6 indices for each, and moves
// the cursors on. The caller provides the arrays. When room runs out it returns false, with the
// sides already written kept and counted in the cursors.
bool AddCellFacesToMesh(MeshData* mesh, int32_t* vertexCursor, int32_t* indexCursor, float x1, float y1, float z1,
                        float x2, float y2, float z2, uint32_t colour, bool minX, bool maxX, bool minY, bool maxY,
                        bool maxZ, bool minZ) {
  if (mesh == nullptr || vertexCursor == nullptr || indexCursor == nullptr) return false;
  // The box's faces in the primitive builder's order: minimum z, maximum z,
  // maximum y, minimum y, maximum x, minimum x.
  const bool sides[6] = {minZ, maxZ, maxY, minY, maxX, minX};
  constexpr uint32_t kBoxFvf = 0x112;  // position, normal, one texture set
  MeshData box;
  // The whole box is built, and the wanted sides are then picked out of it: side s owns vertices
  // 4s to 4s + 3.
  if (!MakeBoxMesh(true, &box, x1, y1, z1, x2, y2, z2, kBoxFvf, colour)) return false;
  for (int side = 0; side < 6; ++side) {
    if (!sides[side]) continue;
    const int32_t v = *vertexCursor, k = *indexCursor;
    // Tested before the first write, so a side is stored whole or not at all. The highest start
    // allowed is v = 65532, whose last vertex is 65535.
    if (mesh->vertices == nullptr || mesh->indices == nullptr || v < 0 || k < 0 ||
        static_cast<int64_t>(v) + 4 > mesh->vertexCount || static_cast<int64_t>(k) + 6 > mesh->indexCount ||
        v + 3 > 65535)
      return false;
    for (int q = 0; q < 4; ++q) {
      const float* b = VertexFloat(box.vertices, box.vertexSize, side * 4 + q, 0);
      // In the box format floats 0 to 2 are the position, 3 to 5 the normal, 6 and 7 the texture
      // coordinates. The target may have another layout, so the values are passed one by one.
      SetMeshVertex(mesh, v + q, b[0], b[1], b[2], b[3], b[4], b[5], colour, b[6], b[7]);
    }
    const int32_t order[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) mesh->indices[k + i] = static_cast<uint16_t>(v + order[i]);
    *vertexCursor = v + 4;
    *indexCursor = k + 6;
  }
  mesh->verticesChanged = 1;
  return true;
}

namespace {

// Cells start solid, become carved where rays find open space, and become assigned once a box has
// taken them.
enum Cell : uint8_t { kSolid = 0, kCarved = 1, kAssigned = 2 };

// A block of cells, with both first and last included, and a flag for each side that has to be
// drawn.
struct BlockBox {
  int32_t first[3];
  int32_t last[3];
  bool exposed[6];  // minimum x, maximum x, minimum y, maximum y, minimum z, maximum z
};

struct BlockGrid {
  int32_t n[3];
  std::vector<uint8_t> cells;
  uint8_t& At(int32_t i, int32_t j, int32_t k) {
    // x runs fastest and z slowest: in a grid of 4 by 3 by 5, cell (1, 2, 3) is (3 * 3 + 2) * 4 +
    // 1 = 45. No range is checked here.
    return cells[(static_cast<size_t>(k) * n[1] + static_cast<size_t>(j)) * n[0] + static_cast<size_t>(i)];
  }
  // Every cell of the box with one axis fixed at layer.
  template <typename F>
  bool AllInLayer(const BlockBox& box, int axis, int32_t layer, F test) {
    // Both ends of the chosen axis are set to the layer, which leaves a slab one cell thick. The
    // layer must lie inside the grid, and both callers test that first.
    int32_t lo[3] = {box.first[0], box.first[1], box.first[2]};
    int32_t hi[3] = {box.last[0], box.last[1], box.last[2]};
    lo[axis] = hi[axis] = layer;
    for (int32_t k = lo[2]; k <= hi[2]; ++k)
      for (int32_t j = lo[1]; j <= hi[1]; ++j)
        for (int32_t i = lo[0]; i <= hi[0]; ++i)
          if (!test(At(i, j, k))) return false;
    return true;
  }
};

}  // namespace

void MakeBlockMeshFromMesh(MeshData* mesh, int32_t /*unused1*/, int32_t /*unused2*/, int32_t nx, int32_t ny,
                           int32_t nz) {
  // Too fine a grid is refused with the mesh unchanged.
  if (mesh == nullptr || nx > kMaxBlockCells || ny > kMaxBlockCells || nz > kMaxBlockCells) return;
  nx = std::max(nx, 3);
  nz = std::max(nz, 3);
  ny = std::max(ny, 1);
  BlockGrid grid{{nx, ny, nz}, std::vector<uint8_t>(static_cast<size_t>(nx) * ny * nz, kSolid)};

  MeshData copy;
  if (!CopyMeshGeometryAll(&copy, mesh)) return;
  // Without indices, triangle t is simply vertices 3t to 3t + 2. Working on a copy keeps the
  // source readable until the mesh gets its new arrays.
  UnindexMesh(&copy);
  CalculateMeshBounds(&copy);
  const Vector3 lo = copy.bounds.boundsMin, hi = copy.bounds.boundsMax;
  // Cells are at least 1 unit wide, which keeps the divisions by cz valid. A mesh 5 wide with 10
  // cells gets a grid 10 wide, reaching past its far side.
  const float cx = std::max((hi.x - lo.x) / nx, 1.0f);
  const float cy = std::max((hi.y - lo.y) / ny, 1.0f);
  const float cz = std::max((hi.z - lo.z) / nz, 1.0f);
  const int32_t triangles = copy.vertices && copy.vertexSize >= 12 ? copy.vertexCount / 3 : 0;
  auto corner = [&](int32_t n) {
    const float* p = VertexFloat(copy.vertices, copy.vertexSize, n, 0);
    return Vector3{p[0], p[1], p[2]};
  };
  // One sweep runs up z and one down, each starting half a cell outside the grid. Hollows that
  // open just towards x or y are not seen and stay solid.
  for (int sweep = 0; sweep < 2; ++sweep) {
    const float startZ = sweep == 0 ? lo.z - cz / 2 : lo.z + nz * cz + cz / 2;
    const Vector3 direction{0, 0, sweep == 0 ? 1.0f : -1.0f};
    for (int32_t j = 0; j < ny; ++j) {
      for (int32_t i = 0; i < nx; ++i) {
        // A column where no ray hits keeps this depth and is carved from end to end.
        int32_t depth = nz - 1;
        int32_t hits = 0;
        float sum = 0;
        // Nine rays per column, at the cell's centre and a third of a cell to either side, so that
        // a narrow gap or spike does not decide alone.
        for (int ox = -1; ox <= 1; ++ox) {
          for (int oy = -1; oy <= 1; ++oy) {
            const Vector3 origin{lo.x + (i + 0.5f) * cx + ox * cx / 3, lo.y + (j + 0.5f) * cy + oy * cy / 3, startZ};
            float nearest = 99999.0f;
            bool hit = false;
            for (int32_t t = 0; t < triangles; ++t) {
              float d = 0;
              if (IntersectTri(corner(3 * t), corner(3 * t + 1), corner(3 * t + 2), origin, direction, nullptr, nullptr,
                               &d) &&
                  d < nearest) {
                nearest = d;
                hit = true;
              }
            }
            if (!hit) continue;
            if (nearest > cz / 2 + 0.1f) {
              ++hits;
              sum += nearest - cz / 2;
            } else {
              depth = -1;  // the surface starts in the first cell
            }
          }
        }
        // Rays that miss do not enter the average. With cz = 2 and a mean depth of 7 this gives
        // trunc(3.25) = 3, so steps 0 to 3 are carved. Taking the minimum keeps a depth of -1,
        // which carves nothing.
        if (hits > 0) depth = std::min(depth, static_cast<int32_t>(std::trunc((sum / hits - 0.5f) / cz)));
        for (int32_t step = 0; step <= depth && step < nz; ++step)
          grid.At(i, j, sweep == 0 ? step : nz - 1 - step) = kCarved;
      }
    }
  }

  std::vector<BlockBox> boxes;
  boxes.reserve(32);
  int32_t sideCount = 0;
  for (int32_t k = 0; k < nz; ++k) {
    for (int32_t j = 0; j < ny; ++j) {
      for (int32_t i = 0; i < nx; ++i) {
        if (grid.At(i, j, k) != kSolid) continue;
        BlockBox box{{i, j, k}, {i, j, k}, {}};
        auto free = [](uint8_t c) { return c == kSolid; };
        // Grows the box a layer at a time on its six sides until a full round adds nothing. A
        // layer is taken just when all its cells are still solid, so boxes do not overlap.
        for (bool grew = true; grew;) {
          grew = false;
          for (int side = 0; side < 6; ++side) {
            const int axis = side / 2;
            const bool up = side % 2 == 1;
            const int32_t layer = up ? box.last[axis] + 1 : box.first[axis] - 1;
            if (layer < 0 || layer >= grid.n[axis] || !grid.AllInLayer(box, axis, layer, free)) continue;
            (up ? box.last : box.first)[axis] = layer;
            grew = true;
          }
        }
        // Marked after growing, so later boxes neither start in these cells nor take them.
        for (int32_t c = box.first[2]; c <= box.last[2]; ++c)
          for (int32_t b = box.first[1]; b <= box.last[1]; ++b)
            for (int32_t a = box.first[0]; a <= box.last[0]; ++a) grid.At(a, b, c) = kAssigned;
        for (int side = 0; side < 6; ++side) {
          const int axis = side / 2;
          const bool up = side % 2 == 1;
          const int32_t layer = up ? box.last[axis] + 1 : box.first[axis] - 1;
          // A side is drawn at the grid's edge or when at least one cell beyond it is carved. A
          // solid neighbour hides it even if unassigned so far, since the scan puts each solid
          // cell into some box.
          box.exposed[side] = layer < 0 || layer >= grid.n[axis] ||
                              !grid.AllInLayer(box, axis, layer, [](uint8_t c) { return c != kCarved; });
          sideCount += box.exposed[side] ? 1 : 0;
        }
        boxes.push_back(box);
      }
    }
  }

  // Each exposed side needs 4 vertices and 6 indices, so 12 sides take 48 and 72.
  if (AllocateMeshData(mesh, 4 * sideCount, 6 * sideCount)) {
    int32_t vertexCursor = 0, indexCursor = 0;
    const float size[3] = {cx, cy, cz};
    const float origin[3] = {lo.x, lo.y, lo.z};
    for (const BlockBox& box : boxes) {
      float a[3], b[3];
      for (int axis = 0; axis < 3; ++axis) {
        a[axis] = origin[axis] + box.first[axis] * size[axis];
        // The last cell is included, hence the 1: cells 2 to 4 of size 2 from origin 0 span 4 to
        // 10.
        b[axis] = a[axis] + (box.last[axis] - box.first[axis] + 1) * size[axis];
      }
      // The exposed flags keep minimum z at 4 and maximum z at 5, but the parameters take the
      // maximum first, so these two are passed swapped.
      AddCellFacesToMesh(mesh, &vertexCursor, &indexCursor, a[0], a[1], a[2], b[0], b[1], b[2], 0xFFFFFFFFu,
                         box.exposed[0], box.exposed[1], box.exposed[2], box.exposed[3], box.exposed[5],
                         box.exposed[4]);
    }
    mesh->primitiveType = D3DPT_TRIANGLELIST;
    mesh->drawVertexCount = mesh->vertexCount;
    mesh->drawPrimitiveCount = mesh->indexCount / 3;
  }
  mesh->geometryChanged = 1;
}

}  // namespace engine::model
