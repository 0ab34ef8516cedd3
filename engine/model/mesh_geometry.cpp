/*
 * Joins meshes into one, cuts vertex and index ranges out of a mesh, copies a mesh through a
 * matrix, and uses rays to measure how much of its own box a mesh covers. Joins work on copies
 * brought to one vertex format and lay them end to end, raising the indices of each by the number
 * of vertices placed before it. Indices are 16 bits wide, so a join that outgrows them goes
 * unindexed or is refused. Positions and normals are found through the vertex layout, not at fixed
 * offsets.
 */
#include "engine/model/mesh_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine/model/matrices.h"
#include "engine/model/mesh_data.h"
#include "engine/model/vertex_edit.h"
#include "engine/model/vertex_layout.h"
#include "platform/gfxutil/maths.h"

namespace engine::model {

using namespace platform::gfxutil;
using platform::gfx::D3DFVF_NORMAL;
using platform::gfx::D3DFVF_XYZ;

namespace {

// FVF bits for position, normal and one texture set: 0x002 + 0x010 + 0x100. It serves when the
// first mesh taken has no FVF, or when no mesh is taken.
constexpr uint32_t kDefaultJoinFvf = 0x112;

// Positions (as points) and normals (as directions, normalised) of the
// first count vertices, found through the layout.
void TransformVertices(MeshData* mesh, int32_t first, int32_t count, const Matrix& matrix, bool normals) {
  // Layout entries count floats from the vertex start. Just the z entry is tested against the
  // vertex size, so x and y are relied on to lie before z.
  VertexLayoutData l;
  GetMeshVertexLayout(mesh, &l);
  const bool hasPosition = FitsVertex(l.entry[kLayoutPositionZ], mesh->vertexSize);
  const bool hasNormal = normals && FitsVertex(l.entry[kLayoutNormalZ], mesh->vertexSize);
  const int32_t end = std::min(first + count, mesh->vertexCount);
  for (int32_t n = std::max(first, 0); n < end && mesh->vertices; ++n) {
    float* v = VertexFloat(mesh->vertices, mesh->vertexSize, n, 0);
    if (hasPosition) {
      float* p[3] = {&v[l.entry[kLayoutPositionX]], &v[l.entry[kLayoutPositionY]], &v[l.entry[kLayoutPositionZ]]};
      // The braces copy all three coordinates before the first is written back, so the whole
      // result comes from the old position.
      const Vector3 t = Vec3TransformCoord({*p[0], *p[1], *p[2]}, matrix);
      *p[0] = t.x;
      *p[1] = t.y;
      *p[2] = t.z;
    }
    if (hasNormal) {
      float* q[3] = {&v[l.entry[kLayoutNormalX]], &v[l.entry[kLayoutNormalY]], &v[l.entry[kLayoutNormalZ]]};
      // A direction takes no translation from the matrix, and normalising removes the length its
      // scale would leave.
      const Vector3 t = Vec3Normalize(Vec3TransformNormal({*q[0], *q[1], *q[2]}, matrix));
      *q[0] = t.x;
      *q[1] = t.y;
      *q[2] = t.z;
    }
  }
}

// The triangles of a triangle list: every three indices, or every three
// vertices of a list without indices.
int32_t ListTriangles(int64_t indices, int64_t vertices) {
  // The division drops leftovers: 7 vertices without indices make 2 triangles, while 36 indices
  // make 12 whatever the vertex count is.
  return static_cast<int32_t>((indices > 0 ? indices : vertices) / 3);
}

// An unindexed triangle list takes the indices 0..n-1, so that it joins
// indexed meshes with all its triangles; false when its vertices cannot all
// be named by 16-bit indices.
bool IndexInOrder(MeshData* mesh) {
  if (mesh->indexCount > 0 || mesh->vertexCount <= 0) return true;
  // 16 bits can name 65536 vertices, 0 to 65535, but one index is also stored per vertex, so the
  // limit on the index count applies too.
  if (mesh->vertexCount > 65536 || mesh->vertexCount > kMaxIndexCount) return false;
  auto* indices = new (std::nothrow) uint16_t[static_cast<size_t>(mesh->vertexCount)];
  if (indices == nullptr) return false;
  for (int32_t i = 0; i < mesh->vertexCount; ++i) indices[i] = static_cast<uint16_t>(i);
  // The old array goes once the new one is filled, so a failed allocation leaves the mesh as it
  // was.
  delete[] mesh->indices;
  mesh->indices = indices;
  mesh->indexCount = mesh->vertexCount;
  return true;
}

// Working copies of the qualifying meshes in the common format.
std::vector<std::unique_ptr<MeshData>> JoinCopies(ObjectData* object, int32_t mode, uint32_t* fvf, bool unindexAll) {
  std::vector<std::unique_ptr<MeshData>> copies;
  for (int32_t f = 0; f < object->frameCount && object->frameList; ++f) {
    const FrameData* frame = object->frameList[f];
    // The loops of MakeMeshFromObject choose frames by this same test; a change here has to be
    // made there too.
    if (frame == nullptr || frame->mesh == nullptr || (mode == 1 && !frame->mesh->culling)) continue;
    // The first mesh taken sets the format for all the others. A mesh with FVF 0 has no such code
    // to pass on, so the default stands in.
    if (copies.empty() && *fvf == 0) *fvf = frame->mesh->fvf != 0 ? frame->mesh->fvf : kDefaultJoinFvf;
    auto copy = std::make_unique<MeshData>();
    if (!CopyMeshGeometryAll(copy.get(), frame->mesh)) continue;
    ConvertMeshFVF(copy.get(), *fvf);
    if (copy->fvf != *fvf) continue;  // not convertible: left out
    if (unindexAll) UnindexMesh(copy.get());
    copies.push_back(std::move(copy));
  }
  return copies;
}

}  // namespace

// The new mesh belongs to the caller. Null arguments leave *out untouched, and a failed allocation
// leaves it null.
bool MakeMeshFromObject(MeshData** out, ObjectData* object, int32_t mode) {
  if (out == nullptr || object == nullptr) return false;
  *out = new (std::nothrow) MeshData();
  if (*out == nullptr) return false;
  // Runs before the placing loop, which reads the combined matrix of each frame and the scale and
  // rotation matrix of the object.
  BuildObjectWorldMatrix(object, nullptr);
  uint32_t fvf = 0;
  bool unindex = false;
  for (int32_t f = 0; f < object->frameCount && object->frameList; ++f) {
    const FrameData* frame = object->frameList[f];
    // Type 4 is the triangle list. A single strip or fan among the meshes makes all the copies
    // unindexed, since the result is drawn as one list.
    if (frame && frame->mesh && (mode != 1 || frame->mesh->culling) && frame->mesh->primitiveType != 4) unindex = true;
  }
  auto copies = JoinCopies(object, mode, &fvf, unindex);
  // Indexed and unindexed meshes join indexed when that can be.
  const bool anyIndexed = std::any_of(copies.begin(), copies.end(), [](const auto& c) { return c->indexCount > 0; });
  bool indexable = true;
  for (auto& c : copies)
    if (anyIndexed && !IndexInOrder(c.get())) indexable = false;
  int64_t vertices = 0, indices = 0;
  // Summed in 64 bits so that the limit checks below see the true totals, not wrapped ones.
  for (const auto& c : copies) {
    vertices += c->vertexCount;
    indices += c->indexCount;
  }
  // Indices past 65535, or vertex numbers past what 16 bits name, cannot be
  // stored: the meshes are joined unindexed then.
  if (!indexable || indices > kMaxIndexCount || (indices > 0 && vertices > 65536)) {
    // The copies are made afresh from the frames, with fvf back at 0 so that the first mesh picks
    // the format again. Two indexed meshes of 40000 vertices come here, as 80000 is past 65536.
    fvf = 0;
    copies = JoinCopies(object, mode, &fvf, true);
    vertices = indices = 0;
    for (const auto& c : copies) vertices += c->vertexCount;
  }
  MeshData* mesh = *out;
  if (fvf == 0) fvf = kDefaultJoinFvf;
  if (vertices > INT32_MAX || !SetupMeshData(mesh, fvf, static_cast<int32_t>(vertices), static_cast<int32_t>(indices)))
    return true;
  int32_t placedVertices = 0, placedIndices = 0;
  size_t copyIndex = 0;
  for (int32_t f = 0; f < object->frameCount && object->frameList && copyIndex < copies.size(); ++f) {
    const FrameData* frame = object->frameList[f];
    if (frame == nullptr || frame->mesh == nullptr || (mode == 1 && !frame->mesh->culling)) continue;
    MeshData* copy = copies[copyIndex++].get();
    if (fvf & D3DFVF_XYZ) CopyMeshVerticesAt(mesh, copy, placedVertices, copy->vertexCount);
    // Indices in a copy count from its own first vertex. With 24 vertices already placed, index 5
    // of the next copy becomes 29.
    for (int32_t i = 0; i < copy->indexCount && copy->indices; ++i)
      mesh->indices[placedIndices + i] = static_cast<uint16_t>(copy->indices[i] + placedVertices);
    const Matrix matrix = frame->combinedMatrix * object->transform.scaleRotationMatrix;
    // Covers just the range placed in this pass; a wider one would transform earlier meshes a
    // second time.
    TransformVertices(mesh, placedVertices, copy->vertexCount, matrix, (fvf & D3DFVF_NORMAL) != 0);
    placedVertices += copy->vertexCount;
    placedIndices += copy->indexCount;
  }
  mesh->primitiveType = 4;
  mesh->drawVertexCount = static_cast<int32_t>(vertices);
  mesh->drawPrimitiveCount = ListTriangles(indices, vertices);
  return true;
}

bool AddMeshToMesh(MeshData* mesh, const MeshData* other) {
  if (mesh == nullptr || other == nullptr) return false;
  // Both sides are copied first because SetupMeshData gives the target fresh arrays. This also
  // lets a mesh be added to itself.
  MeshData own, theirs;
  if (!CopyMeshGeometryAll(&own, mesh) || !CopyMeshGeometryAll(&theirs, other)) return true;
  ConvertMeshFVF(&theirs, mesh->fvf);
  // Vertices of different sizes cannot lie in one array, so the target is left as it was.
  if (theirs.vertexSize != own.vertexSize) return true;
  const int64_t vertices = static_cast<int64_t>(own.vertexCount) + theirs.vertexCount;
  // An indexed and an unindexed mesh join indexed where 16-bit indices name
  // every vertex, else both unindexed: neither loses its triangles.
  if ((own.indexCount > 0) != (theirs.indexCount > 0)) {
    // The index count if the unindexed side gets one index per vertex. 36 indices joined with 30
    // bare vertices give 36 + 0 + 30 = 66.
    const int64_t indexedCorners = static_cast<int64_t>(std::max(own.indexCount, 0)) + theirs.indexCount +
                                   (own.indexCount > 0 ? theirs.vertexCount : own.vertexCount);
    if (vertices <= 65536 && indexedCorners <= kMaxIndexCount) {
      if (!IndexInOrder(&own) || !IndexInOrder(&theirs)) return false;
    } else {
      UnindexMesh(&own);
      UnindexMesh(&theirs);
    }
  }
  // Counted again because unindexing gives each corner a vertex of its own, which changes the
  // totals.
  const int64_t joinedVertices = static_cast<int64_t>(own.vertexCount) + theirs.vertexCount;
  const int64_t indices = static_cast<int64_t>(own.indexCount) + theirs.indexCount;
  // The raised indices must still fit 16 bits.
  if (indices > kMaxIndexCount || (indices > 0 && joinedVertices > 65536)) return false;
  // Up to here just the copies have changed, so a refusal above leaves the target intact.
  if (joinedVertices > INT32_MAX ||
      !SetupMeshData(mesh, mesh->fvf, static_cast<int32_t>(joinedVertices), static_cast<int32_t>(indices)))
    return true;
  // The target's own vertices keep their places at the front, so its indices are copied unchanged
  // and just the added ones are raised.
  CopyMeshVerticesAt(mesh, &own, 0, own.vertexCount);
  CopyMeshVerticesAt(mesh, &theirs, own.vertexCount, theirs.vertexCount);
  CopyMeshIndicesAt(mesh, &own, 0, own.indexCount);
  for (int32_t i = 0; i < theirs.indexCount; ++i)
    mesh->indices[own.indexCount + i] = static_cast<uint16_t>(theirs.indices[i] + own.vertexCount);
  mesh->drawVertexCount = static_cast<int32_t>(joinedVertices);
  mesh->drawPrimitiveCount = ListTriangles(indices, joinedVertices);
  mesh->geometryChanged = 1;
  RetakeMeshVertexBackup(mesh);
  return true;
}

// Both ranges are half open: the end is the first entry kept. The caller must choose an index
// range that covers the triangles using the removed vertices, as a kept index into the removed
// range is neither refused nor redirected.
bool RemoveMeshVertices(MeshData* mesh, int32_t firstVertex, int32_t endVertex, int32_t firstIndex, int32_t endIndex) {
  if (mesh == nullptr || firstVertex < 0 || endVertex < firstVertex || firstIndex < 0 || endIndex < firstIndex ||
      endVertex > mesh->vertexCount || endIndex > mesh->indexCount)
    return false;
  const int32_t removedVertices = endVertex - firstVertex, removedIndices = endIndex - firstIndex;
  // An indexed mesh draws the triangles of the indices it keeps, none once
  // they are all gone: its vertices are never read as a list of their own.
  const bool indexed = mesh->indexCount > 0;
  const int32_t vertexCount = mesh->vertexCount - removedVertices;
  const int32_t indexCount = mesh->indexCount - removedIndices;
  const size_t size = static_cast<size_t>(std::max(mesh->vertexSize, 0));
  // The extra byte keeps the size above zero when all vertices are removed.
  uint8_t* vertices = new (std::nothrow) uint8_t[static_cast<size_t>(vertexCount) * size + 1];
  uint16_t* indices = indexCount > 0 ? new (std::nothrow) uint16_t[indexCount] : nullptr;
  // Both arrays must exist before the old ones are freed, so that running out of memory leaves the
  // mesh whole.
  if (vertices == nullptr || (indexCount > 0 && indices == nullptr)) {
    delete[] vertices;
    delete[] indices;
    return false;
  }
  if (mesh->vertices) {
    // Two copies close the gap: the vertices before the range, then those after it moved down to
    // firstVertex.
    std::memcpy(vertices, mesh->vertices, static_cast<size_t>(firstVertex) * size);
    std::memcpy(vertices + static_cast<size_t>(firstVertex) * size,
                mesh->vertices + static_cast<size_t>(endVertex) * size,
                static_cast<size_t>(mesh->vertexCount - endVertex) * size);
  }
  int32_t out = 0;
  for (int32_t i = 0; i < mesh->indexCount && mesh->indices; ++i) {
    if (i >= firstIndex && i < endIndex) continue;
    uint16_t index = mesh->indices[i];
    // Vertices behind the gap have moved down. With vertices 4 to 7 removed (firstVertex 4,
    // endVertex 8), index 10 becomes 6 and index 2 stays.
    if (index >= endVertex) index = static_cast<uint16_t>(index - removedVertices);
    indices[out++] = index;
  }
  delete[] mesh->vertices;
  delete[] mesh->indices;
  mesh->vertices = vertices;
  mesh->indices = indices;
  mesh->vertexCount = mesh->drawVertexCount = vertexCount;
  mesh->indexCount = indexCount;
  mesh->drawPrimitiveCount = !indexed && mesh->primitiveType == platform::gfx::D3DPT_TRIANGLELIST
                                 ? ListTriangles(0, vertexCount)
                                 : indexCount / 3;
  mesh->geometryChanged = 1;
  RetakeMeshVertexBackup(mesh);
  return true;
}

bool CopyMeshTransformed(bool, MeshData* mesh, const MeshData* source, const Matrix* matrix, int32_t indexCount,
                         int32_t vertexCount) {
  if (mesh == nullptr || source == nullptr) return false;
  if (!CopyMeshGeometry(mesh, source, indexCount, vertexCount)) return false;
  // The counts may ask for more room than the source fills, so just the source's vertices are
  // transformed. The bounds follow from the moved positions and have to come after.
  TransformVertices(mesh, 0, source->vertexCount, matrix ? *matrix : MatrixIdentity(), true);
  CalculateMeshBounds(mesh);
  return true;
}

bool MakeMeshFromMesh(bool setUp, MeshData* mesh, const MeshData* source, const Matrix* matrix) {
  if (source == nullptr) return false;
  return CopyMeshTransformed(setUp, mesh, source, matrix, source->indexCount, source->vertexCount);
}

// Sends a grid of parallel rays through the box along its thinnest axis and returns 0 when none
// hits the mesh, 2 when more than about 95 percent do, and 1 in between. Counts above 50 give 0;
// counts below 3 are raised to 3.
int32_t GetMeshBoxCoverage(const MeshData* mesh, int32_t nx, int32_t ny, int32_t nz) {
  if (mesh == nullptr || nx > 50 || ny > 50 || nz > 50) return 0;
  nx = std::max(nx, 3);
  ny = std::max(ny, 3);
  nz = std::max(nz, 3);
  const Vector3 lo = mesh->bounds.boundsMin, hi = mesh->bounds.boundsMax;
  const float extent[3] = {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
  const int axis = (extent[0] <= extent[1] && extent[0] <= extent[2]) ? 0 : (extent[1] <= extent[2]) ? 1 : 2;
  const int32_t counts[3] = {nx, ny, nz};
  float step[3];
  for (int a = 0; a < 3; ++a) {
    step[a] = a == axis ? extent[a] * 1.01f : extent[a] / static_cast<float>(counts[a]);
    // A step of at least 1 lets the ray loops end even when the box is flat along an axis.
    step[a] = std::max(step[a], 1.0f);
  }
  const float minimum[3] = {lo.x, lo.y, lo.z}, maximum[3] = {hi.x, hi.y, hi.z};
  const int u = (axis + 1) % 3, w = (axis + 2) % 3;
  // Rays start two thicknesses before the box, so a hit counts when it lies less than 12.5 units
  // behind the near face. At thickness 20 the start is 40 away and the reach 52.5, which leaves
  // out the far face at 60.
  const float reach = 2.0f * extent[axis] + 12.5f;
  VertexLayoutData l;
  GetMeshVertexLayout(mesh, &l);
  const bool positions = mesh->vertices && FitsVertex(l.entry[kLayoutPositionZ], mesh->vertexSize);
  auto corner = [&](int64_t n) {
    const float* v = VertexFloat(mesh->vertices, mesh->vertexSize, static_cast<int32_t>(n), 0);
    return Vector3{v[l.entry[kLayoutPositionX]], v[l.entry[kLayoutPositionY]], v[l.entry[kLayoutPositionZ]]};
  };
  const int64_t corners = mesh->indices ? mesh->indexCount : mesh->vertexCount;
  int64_t rays = 0, hits = 0;
  // The rays keep one step clear of the box edges. A width of 20 split in 10 gives a step of 2 and
  // 9 positions, from 2 to 18.
  for (float a = minimum[u] + step[u]; a <= maximum[u] - step[u]; a += step[u]) {
    for (float b = minimum[w] + step[w]; b <= maximum[w] - step[w]; b += step[w]) {
      ++rays;
      float origin[3], direction[3] = {0, 0, 0};
      origin[axis] = minimum[axis] - 2.0f * extent[axis];
      origin[u] = a;
      origin[w] = b;
      direction[axis] = 1.0f;
      for (int64_t k = 0; positions && k + 2 < corners; k += 3) {
        int64_t i[3];
        bool valid = true;
        for (int c = 0; c < 3; ++c) {
          i[c] = mesh->indices ? mesh->indices[k + c] : k + c;
          valid = valid && i[c] < mesh->vertexCount;
        }
        // A triangle naming a vertex outside the array is passed over instead of read.
        if (!valid) continue;
        float distance = 0;
        if (IntersectTri(corner(i[0]), corner(i[1]), corner(i[2]), {origin[0], origin[1], origin[2]},
                         {direction[0], direction[1], direction[2]}, nullptr, nullptr, &distance) &&
            distance < reach) {
          ++hits;
          // One triangle settles the ray, so hits cannot exceed rays.
          break;
        }
      }
    }
  }
  // With 81 rays the integer division gives 4, so 78 hits or more return 2.
  if (hits > rays - rays / 20) return 2;
  return hits > 0 ? 1 : 0;
}

bool IsBoxInsideMesh(const MeshData* mesh, float minX, float minY, float minZ, float maxX, float maxY, float maxZ) {
  if (mesh == nullptr) return false;
  const Vector3 lo = mesh->bounds.boundsMin, hi = mesh->bounds.boundsMax;
  // Negating the whole condition makes a NaN bound count as not containing the box.
  if (!(lo.x <= minX && lo.y <= minY && lo.z <= minZ && hi.x >= maxX && hi.y >= maxY && hi.z >= maxZ)) return false;
  // This looks at the mesh as a whole, not at the given box: one ray that hits is enough.
  return GetMeshBoxCoverage(mesh, 10, 10, 10) > 0;
}

void CompleteMeshUpdate(MeshData*) {}

}  // namespace engine::model
