/*
 * Manages the memory of a mesh: it sizes the vertex and index arrays for a vertex layout, turns
 * strips and fans into lists, removes indices, and copies data between meshes, device buffers and
 * D3DX meshes. A layout is either a non-zero fvf or, when fvf is 0, a vertex declaration, and both
 * ways end in AllocateMeshData, which replaces the arrays. Changes of layout and normal
 * computation make a round trip: CreateD3DXMeshFromMesh builds a library mesh and
 * ReadMeshFromD3DXMesh writes the result back over the same mesh. Index arrays hold 16-bit entries
 * throughout, which decides when a mesh must become unindexed.
 */
#include "engine/model/mesh_data.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/display/display_setup.h"
#include "engine/model/vertex_edit.h"

namespace engine::model {

using namespace platform::gfx;
using platform::gfxutil::Mesh;

// Holds, for each vertex from before the last successful UnindexMesh, one corner that now carries
// its data. It is one global vector that the next such call overwrites, so it must be read before
// another mesh is unindexed.
std::vector<int32_t> UnindexVertexMap;

namespace {

// A negative vertexSize counts as 0, and the product is taken in size_t so that large counts do
// not overflow 32 bits. The count itself must not be negative.
size_t VertexBytes(const MeshData* mesh, int64_t count) {
  return static_cast<size_t>(count) * static_cast<size_t>(std::max(mesh->vertexSize, 0));
}

// The entries a strip, fan or list walks: its indices, or 0..n-1.
uint32_t Entry(const MeshData* mesh, int32_t k) { return mesh->indices ? mesh->indices[k] : static_cast<uint32_t>(k); }

}  // namespace

// Replaces both arrays with zero-filled ones. The old arrays are freed only after both allocations
// succeed, so a failure leaves the mesh's arrays and counts as they were. The vertex size must
// already be set, because it determines the byte count.
bool AllocateMeshData(MeshData* mesh, int32_t vertexCount, int32_t indexCount) {
  if (mesh == nullptr || indexCount > kMaxIndexCount || indexCount < 0 || vertexCount < 0 || mesh->vertexSize < 0)
    return false;
  const uint64_t bytes = static_cast<uint64_t>(vertexCount) * static_cast<uint64_t>(mesh->vertexSize);
  uint8_t* vertices = new (std::nothrow) uint8_t[bytes]();
  if (vertices == nullptr) return false;
  uint16_t* indices = nullptr;
  // With no indices the pointer stays null, and the rest of the code takes a null index array to
  // mean that vertices are used in order.
  if (indexCount > 0) {
    indices = new (std::nothrow) uint16_t[indexCount]();
    if (indices == nullptr) {
      delete[] vertices;
      return false;
    }
  }
  delete[] mesh->vertices;
  delete[] mesh->indices;
  mesh->vertices = vertices;
  mesh->indices = indices;
  mesh->vertexCount = vertexCount;
  mesh->indexCount = indexCount;
  return true;
}

// Selects the fixed-function layout: the vertex size follows from the fvf and must be stored
// before AllocateMeshData reads it.
bool SetupMeshData(MeshData* mesh, uint32_t fvf, int32_t vertexCount, int32_t indexCount) {
  if (mesh == nullptr || indexCount > kMaxIndexCount) return false;
  mesh->fvf = fvf;
  mesh->vertexSize = static_cast<int32_t>(FvfVertexSize(fvf));
  return AllocateMeshData(mesh, vertexCount, indexCount);
}

bool CreateMeshDeclarationObject(MeshData* mesh) {
  if (mesh == nullptr) return false;
  platform::gfx::Device* device = engine::display::GetDirect3DDevice();
  if (device == nullptr) return true;  // made by whoever draws the mesh once a device exists
  platform::gfx::VertexDeclaration* made = nullptr;
  // The new object is made before the old one is released, so a failed call leaves the mesh with
  // the declaration object it had.
  if (Failed(device->CreateVertexDeclaration(mesh->declaration, &made)) || made == nullptr) return false;
  if (mesh->vertexDeclaration && !mesh->effectShared) mesh->vertexDeclaration->Release();
  mesh->vertexDeclaration = made;
  return true;
}

// Selects a layout given by elements instead of an fvf; fvf becomes 0, which is how the other
// methods recognise this case.
bool SetMeshDeclaration(MeshData* mesh, const VertexElement* declaration, int32_t vertexSize, int32_t vertexCount,
                        int32_t indexCount) {
  if (mesh == nullptr || declaration == nullptr || indexCount > kMaxIndexCount) return false;
  const uint32_t needed = platform::gfxutil::DeclarationVertexSize(declaration, 0);
  // The vertex may be wider than its elements need, for example 40 bytes for elements that end at
  // 32, but never narrower. A layout that needs no bytes is refused.
  if (needed == 0 || vertexSize < static_cast<int32_t>(needed)) return false;
  mesh->fvf = 0;
  mesh->vertexSize = vertexSize;
  const uint32_t length = platform::gfxutil::DeclarationLength(declaration);
  // The whole array is cleared first so that no elements of a longer earlier declaration remain
  // behind the new end marker.
  std::fill(std::begin(mesh->declaration), std::end(mesh->declaration), VertexElement{0, 0, 0, 0, 0, 0});
  std::copy(declaration, declaration + length, mesh->declaration);
  mesh->declaration[length] = kDeclEnd;
  if (!CreateMeshDeclarationObject(mesh)) return false;
  return AllocateMeshData(mesh, vertexCount, indexCount);
}

// Rewrites a strip or fan as separate triangles through a new index array, leaving the vertices
// alone. It returns false for a mesh that is already a list, so callers that only want a list
// ignore the result.
bool ConvertMeshToTriangleList(MeshData* mesh) {
  if (mesh == nullptr) return false;
  if (mesh->primitiveType != D3DPT_TRIANGLESTRIP && mesh->primitiveType != D3DPT_TRIANGLEFAN) return false;
  const int32_t n = mesh->indices ? mesh->indexCount : mesh->vertexCount;
  // Each entry after the second adds one triangle, so n entries give n - 2 triangles: 5 entries
  // make 3 triangles and 9 indices. The product is 64-bit so that the limit check below sees the
  // true value.
  const int64_t count = n >= 3 ? 3 * (static_cast<int64_t>(n) - 2) : 0;
  if (count > kMaxIndexCount) return false;
  uint16_t* list = count > 0 ? new (std::nothrow) uint16_t[count] : nullptr;
  if (count > 0 && list == nullptr) return false;
  int32_t out = 0;
  for (int32_t k = 0; k + 2 < n; ++k) {
    uint32_t a, b, c;
    if (mesh->primitiveType == D3DPT_TRIANGLESTRIP) {
      // Every odd triangle of a strip has its first two corners swapped to keep the same winding.
      // Five entries become (0,1,2), (2,1,3), (2,3,4).
      a = Entry(mesh, k % 2 == 0 ? k : k + 1);
      b = Entry(mesh, k % 2 == 0 ? k + 1 : k);
      c = Entry(mesh, k + 2);
    } else {
      // Every triangle of a fan shares the first entry: five entries become (0,1,2), (0,2,3),
      // (0,3,4).
      a = Entry(mesh, 0);
      b = Entry(mesh, k + 1);
      c = Entry(mesh, k + 2);
    }
    list[out++] = static_cast<uint16_t>(a);
    list[out++] = static_cast<uint16_t>(b);
    list[out++] = static_cast<uint16_t>(c);
  }
  // The old indices can go only now, because Entry reads them throughout the loop above.
  delete[] mesh->indices;
  mesh->indices = list;
  mesh->indexCount = static_cast<int32_t>(count);
  mesh->primitiveType = D3DPT_TRIANGLELIST;
  mesh->geometryChanged = 1;
  return true;
}

// Gives every corner of every triangle its own copy of its vertex, then drops the indices. Meshes
// without indices or vertices are left as they are, apart from a strip or fan having become a
// list.
void UnindexMesh(MeshData* mesh) {
  if (mesh == nullptr) return;
  // The index array always holds 16-bit entries; strips and fans become
  // lists first.
  ConvertMeshToTriangleList(mesh);
  if (mesh->primitiveType != D3DPT_TRIANGLELIST || mesh->indices == nullptr || mesh->indexCount <= 0 ||
      mesh->vertices == nullptr)
    return;
  const int32_t corners = mesh->indexCount;
  uint8_t* vertices = new (std::nothrow) uint8_t[VertexBytes(mesh, corners)]();
  if (vertices == nullptr) return;
  // Old vertices that no index names keep the entry 0, which cannot be told apart from a real
  // corner 0.
  UnindexVertexMap.assign(static_cast<size_t>(std::max(mesh->vertexCount, 0)), 0);
  const size_t size = VertexBytes(mesh, 1);
  for (int32_t k = 0; k < corners; ++k) {
    const uint32_t index = mesh->indices[k];
    // An index past the vertices leaves its corner zero.
    if (static_cast<int64_t>(index) >= mesh->vertexCount) continue;
    std::memcpy(vertices + size * k, mesh->vertices + size * index, size);
    // A later corner overwrites an earlier one, so the last use wins. Indices 0,1,2,2,1,3 give six
    // vertices and the map 0,4,3,5.
    UnindexVertexMap[index] = k;
  }
  delete[] mesh->indices;
  mesh->indices = nullptr;
  delete[] mesh->vertices;
  mesh->vertices = vertices;
  mesh->indexCount = 0;
  mesh->vertexCount = mesh->drawVertexCount = corners;
  mesh->drawPrimitiveCount = corners / 3;
}

namespace {

// Locks bytes of the buffer at offsetUnits x unit and hands them to copy;
// false when they do not lie inside the buffer or it cannot be locked.
template <typename Buffer, typename Desc, typename Copy>
bool WithLockedBytes(Buffer* buffer, int32_t offsetUnits, uint32_t unit, size_t bytes, Copy copy) {
  // A null buffer or negative offset is refused here, before the offset is cast to an unsigned
  // type, where a negative value would become huge.
  if (buffer == nullptr || offsetUnits < 0) return false;
  Desc desc;
  if (Failed(buffer->GetDesc(&desc))) return false;
  const uint64_t offset = static_cast<uint64_t>(offsetUnits) * unit;
  // The sum is 64-bit, so a large offset cannot wrap round and pass the check.
  if (offset + bytes > desc.size) return false;
  // An empty copy succeeds without locking, which also keeps the callbacks from running on null
  // arrays. The buffer must still exist and contain the offset.
  if (bytes == 0) return true;
  void* data = nullptr;
  if (Failed(buffer->Lock(static_cast<uint32_t>(offset), static_cast<uint32_t>(bytes), &data, 0)) || !data)
    return false;
  copy(static_cast<uint8_t*>(data));
  buffer->Unlock();
  return true;
}

// Vertex offsets count in units of 4 bytes, not in vertices: an offset of 6 starts at byte 24.
template <typename Copy>
bool WithLockedVertices(platform::gfx::VertexBuffer* buffer, int32_t offsetUnits, size_t bytes, Copy copy) {
  return WithLockedBytes<platform::gfx::VertexBuffer, VertexBufferDesc>(buffer, offsetUnits, 4, bytes, copy);
}

// The index buffer's format, 0 when it cannot be read.
platform::gfx::Format IndexFormat(platform::gfx::IndexBuffer* buffer) {
  platform::gfx::IndexBufferDesc desc;
  // The 0 returned here matches neither index format, so the callers' comparison also covers a
  // null or unreadable buffer.
  if (buffer == nullptr || Failed(buffer->GetDesc(&desc))) return 0;
  return desc.format;
}

// A null index array is accepted only together with a count of 0, where there is nothing to copy.
bool HasIndices(const MeshData* mesh) {
  return mesh != nullptr && (mesh->indices != nullptr || mesh->indexCount == 0) && mesh->indexCount >= 0;
}

}  // namespace

bool CopyMeshVerticesToBuffer(const MeshData* mesh, platform::gfx::VertexBuffer* buffer, int32_t offsetUnits) {
  if (mesh == nullptr || (mesh->vertices == nullptr && mesh->vertexCount > 0)) return false;
  const size_t bytes = VertexBytes(mesh, std::max(mesh->vertexCount, 0));
  return WithLockedVertices(buffer, offsetUnits, bytes, [&](uint8_t* to) { std::memcpy(to, mesh->vertices, bytes); });
}

// The mesh must already have its arrays: its own vertexCount and vertexSize decide how many bytes
// are read, and nothing is resized.
bool CopyMeshVerticesFromBuffer(MeshData* mesh, platform::gfx::VertexBuffer* buffer, int32_t offsetUnits) {
  if (mesh == nullptr || (mesh->vertices == nullptr && mesh->vertexCount > 0)) return false;
  const size_t bytes = VertexBytes(mesh, std::max(mesh->vertexCount, 0));
  return WithLockedVertices(buffer, offsetUnits, bytes,
                            [&](uint8_t* from) { std::memcpy(mesh->vertices, from, bytes); });
}

// Index offsets count in indices: offset 6 starts at byte 12 here and at byte 24 in the 32-bit
// version. The format must match exactly, since the bytes are copied unchanged.
bool CopyMeshIndicesToBuffer(const MeshData* mesh, platform::gfx::IndexBuffer* buffer, int32_t indexOffset) {
  if (!HasIndices(mesh) || IndexFormat(buffer) != platform::gfx::D3DFMT_INDEX16) return false;
  const size_t bytes = sizeof(uint16_t) * static_cast<size_t>(mesh->indexCount);
  return WithLockedBytes<platform::gfx::IndexBuffer, platform::gfx::IndexBufferDesc>(
      buffer, indexOffset, 2, bytes, [&](uint8_t* to) { std::memcpy(to, mesh->indices, bytes); });
}

bool CopyMesh32BitIndicesToBuffer(const MeshData* mesh, platform::gfx::IndexBuffer* buffer, int32_t indexOffset) {
  if (!HasIndices(mesh) || IndexFormat(buffer) != platform::gfx::D3DFMT_INDEX32) return false;
  const size_t bytes = sizeof(uint32_t) * static_cast<size_t>(mesh->indexCount);
  return WithLockedBytes<platform::gfx::IndexBuffer, platform::gfx::IndexBufferDesc>(
      buffer, indexOffset, 4, bytes, [&](uint8_t* to) {
        for (int32_t k = 0; k < mesh->indexCount; ++k) {
          // Each 16-bit index is widened on its own, because the element sizes differ and one
          // block copy would pack two indices into each slot.
          const uint32_t value = mesh->indices[k];
          std::memcpy(to + sizeof(uint32_t) * k, &value, sizeof value);
        }
      });
}

// Fills the existing index array with as many entries as indexCount says, so the mesh must have
// been sized beforehand.
bool CopyMeshIndicesFromBuffer(MeshData* mesh, platform::gfx::IndexBuffer* buffer, int32_t indexOffset) {
  if (!HasIndices(mesh) || IndexFormat(buffer) != platform::gfx::D3DFMT_INDEX16) return false;
  const size_t bytes = sizeof(uint16_t) * static_cast<size_t>(mesh->indexCount);
  return WithLockedBytes<platform::gfx::IndexBuffer, platform::gfx::IndexBufferDesc>(
      buffer, indexOffset, 2, bytes, [&](uint8_t* from) { std::memcpy(mesh->indices, from, bytes); });
}

// Copies the first count indices of the source to a position in the target, without changing their
// values. When the matching vertices land behind others, OffsetMeshIndices must then shift them.
bool CopyMeshIndicesAt(MeshData* target, const MeshData* source, int32_t indexOffset, int32_t count) {
  if (!target || !source || indexOffset < 0 || count < 0) return false;
  if (count == 0) return true;
  // The sum is taken in 64 bits so that offset plus count cannot overflow int32_t before it is
  // compared.
  if (!target->indices || !source->indices || count > source->indexCount ||
      static_cast<int64_t>(indexOffset) + count > target->indexCount)
    return false;
  std::memcpy(target->indices + indexOffset, source->indices, sizeof(uint16_t) * count);
  return true;
}

// Adds value to a range of indices. For a part whose vertices were placed behind 10 others, a
// value of 10 turns 0,1,2 into 10,11,12. Results are cut to 16 bits, so 65530 + 10 becomes 4.
bool OffsetMeshIndices(MeshData* mesh, int32_t first, int32_t count, int32_t value) {
  if (!mesh || first < 0 || count < 0 || static_cast<int64_t>(first) + count > mesh->indexCount) return false;
  for (int32_t i = first; i < first + count; ++i) mesh->indices[i] = static_cast<uint16_t>(mesh->indices[i] + value);
  return true;
}

bool CopyMeshVerticesAt(MeshData* target, const MeshData* source, int32_t vertexOffset, int32_t count) {
  if (!target || !source || vertexOffset < 0 || count < 0) return false;
  if (count == 0) return true;
  // Source-sized vertices go into the target's array: both ends must fit.
  const uint64_t start = static_cast<uint64_t>(vertexOffset) * static_cast<uint64_t>(source->vertexSize);
  const uint64_t bytes = static_cast<uint64_t>(count) * static_cast<uint64_t>(source->vertexSize);
  if (!target->vertices || !source->vertices || count > source->vertexCount ||
      start + bytes > VertexBytes(target, target->vertexCount))
    return false;
  std::memcpy(target->vertices + start, source->vertices, bytes);
  return true;
}

void CopyMeshEffect(MeshData* target, const MeshData* source) {
  if (!target || !source) return;
  target->shaderOn = source->shaderOn;
  // Each mesh holds its own reference to the interfaces it names, so either
  // mesh can release its own without leaving the other a freed one.
  HoldInterface(&target->vertexShader, source->vertexShader);
  HoldInterface(&target->vertexDeclaration, source->vertexDeclaration);
  target->pixelShaderOn = source->pixelShaderOn;
  HoldInterface(&target->pixelShader, source->pixelShader);
  target->effect = source->effect;
  target->effectSkinned = source->effectSkinned;
  std::memcpy(target->effectFile, source->effectFile, sizeof target->effectFile);
  target->effectShared = 1;
}

// Marks both meshes as sharing, whereas CopyMeshEffect marks only the target; this is why the
// source is not const here.
void ShareMeshEffect(MeshData* target, MeshData* source) {
  CopyMeshEffect(target, source);
  if (source) source->effectShared = 1;
}

// Builds a library mesh from the mesh's triangles, optionally cloned to another layout. The mesh
// itself may change on the way: a strip or fan becomes a list, and a mesh without indices may
// receive some. Null comes back on every failure, but only the vertex limit sets a run-time error.
MeshPtr CreateD3DXMeshFromMesh(MeshData* mesh, const VertexElement* declaration, uint32_t fvf, const char* where) {
  if (mesh == nullptr) return nullptr;
  if (mesh->vertexCount > kMaxIndexCount) {
    SetRunTimeError(errors::kMeshTooLarge, where);
    return nullptr;
  }
  ConvertMeshToTriangleList(mesh);
  const int64_t faces = std::max(mesh->drawPrimitiveCount, 0);
  const int64_t corners = 3 * faces;
  // The index width follows the number of corners: 21,845 faces have 65,535 corners and stay at 16
  // bits, while 21,846 faces have 65,538 and need 32.
  const bool wide = corners >= 65536;
  // The faces must be present in the mesh: its own indices, or consecutive
  // vertices when it has none.
  if (mesh->indices ? corners > mesh->indexCount : corners > mesh->vertexCount) return nullptr;
  if (mesh->vertices == nullptr) return nullptr;
  const uint32_t options = platform::gfxutil::D3DXMESH_MANAGED | (wide ? platform::gfxutil::D3DXMESH_32BIT : 0);
  MeshPtr created;
  if (mesh->fvf != 0) {
    created =
        Mesh::CreateFVF(static_cast<uint32_t>(faces), static_cast<uint32_t>(mesh->vertexCount), options, mesh->fvf);
  } else {
    created = Mesh::Create(static_cast<uint32_t>(faces), static_cast<uint32_t>(mesh->vertexCount), options,
                           mesh->declaration);
  }
  // Each vertex is later copied with the library mesh's stride, so a stride wider than the mesh's
  // own vertices would read past them.
  if (!created || created->GetNumBytesPerVertex() > static_cast<uint32_t>(mesh->vertexSize)) return nullptr;
  // The consecutive indices are stored in the mesh itself, not just in the library mesh. When
  // there are too many corners for 16 bits the mesh stays unindexed, and the loop below uses k
  // directly.
  if (mesh->indices == nullptr && !wide) {
    uint16_t* list = new (std::nothrow) uint16_t[static_cast<size_t>(corners)];
    if (list == nullptr) return nullptr;
    for (int64_t k = 0; k < corners; ++k) list[k] = static_cast<uint16_t>(k);
    mesh->indices = list;
    mesh->indexCount = static_cast<int32_t>(corners);
  }
  for (int64_t k = 0; k < corners; ++k)
    created->SetIndex(static_cast<uint32_t>(k), mesh->indices ? mesh->indices[k] : static_cast<uint32_t>(k));
  // The mesh's vertices may be wider than its layout needs: copy each
  // vertex's leading bytes.
  const uint32_t stride = created->GetNumBytesPerVertex();
  for (int32_t v = 0; v < mesh->vertexCount; ++v)
    std::memcpy(created->LockVertexBuffer() + size_t{stride} * v, mesh->vertices + VertexBytes(mesh, v), stride);
  // A non-zero fvf takes precedence over a declaration; with neither, the layout stays that of the
  // mesh.
  if (fvf != 0) return created->CloneMeshFVF(0, fvf);
  if (declaration != nullptr) return created->CloneMesh(0, declaration);
  return created;
}

// Replaces the mesh's layout and arrays with those of the library mesh. If allocation is refused,
// no vertex or index is copied.
void ReadMeshFromD3DXMesh(MeshData* mesh, Mesh* source) {
  if (mesh == nullptr || source == nullptr) return;
  const uint64_t vertices = source->GetNumVertices();
  const uint64_t faces = source->GetNumFaces();
  const uint64_t corners = 3 * faces;
  // Indices that do not fit the mesh's 16-bit array make it unindexed.
  const bool unindexed = faces != 0 && (corners > kMaxIndexCount || vertices > 65536);
  const uint64_t vertexCount = unindexed ? corners : vertices;
  if (vertexCount > INT32_MAX) return;
  const int32_t indexCount = unindexed ? 0 : static_cast<int32_t>(corners);
  bool made;
  if (source->GetFVF() != 0) {
    made = SetupMeshData(mesh, source->GetFVF(), static_cast<int32_t>(vertexCount), indexCount);
  } else {
    made = SetMeshDeclaration(mesh, source->Declaration(), static_cast<int32_t>(source->GetNumBytesPerVertex()),
                              static_cast<int32_t>(vertexCount), indexCount);
  }
  if (!made) return;
  const size_t stride = source->GetNumBytesPerVertex();
  // The stride of the source can differ from the size computed for an fvf, so only the bytes that
  // both vertices have are copied.
  const size_t size = std::min(stride, VertexBytes(mesh, 1));
  if (unindexed) {
    for (uint64_t k = 0; k < corners; ++k) {
      const uint32_t index = source->Index(static_cast<uint32_t>(k));
      // An index past the source's vertices leaves its corner zero, as the new array starts
      // zero-filled.
      if (index >= vertices) continue;
      std::memcpy(mesh->vertices + VertexBytes(mesh, static_cast<int64_t>(k)), source->Vertices() + stride * index,
                  size);
    }
    mesh->drawVertexCount = static_cast<int32_t>(corners);
    mesh->drawPrimitiveCount = static_cast<int32_t>(faces);
  } else {
    for (int32_t k = 0; k < indexCount; ++k) mesh->indices[k] = static_cast<uint16_t>(source->Index(k));
    for (uint64_t v = 0; v < vertices; ++v)
      std::memcpy(mesh->vertices + VertexBytes(mesh, static_cast<int64_t>(v)), source->Vertices() + stride * v, size);
  }
  mesh->geometryChanged = 1;
}

namespace {

// Sends the mesh through a library mesh and back, with normals computed in between if asked. If
// the library mesh cannot be made, the vertices keep their old layout, though strips and fans may
// already have become lists.
void RoundTrip(MeshData* mesh, const VertexElement* declaration, uint32_t fvf, bool normals) {
  MeshPtr converted = CreateD3DXMeshFromMesh(mesh, declaration, fvf);
  if (!converted) return;
  if (normals) platform::gfxutil::ComputeNormals(*converted, nullptr);
  ReadMeshFromD3DXMesh(mesh, converted.get());
}

}  // namespace

// Returns the mesh to the layout recorded in baseFvf. The vertex backup is dropped, whether or not
// the conversion succeeded, and no new one is taken.
void RebuildMeshInOriginalFVF(MeshData* mesh) {
  if (mesh == nullptr) return;
  RoundTrip(mesh, nullptr, mesh->baseFvf, false);
  delete[] mesh->vertexBackup;
  mesh->vertexBackup = nullptr;
}

// Does nothing when the layout already matches. Otherwise the backup is taken again afterwards,
// because one in the old layout would no longer fit the vertices.
void ConvertMeshFVF(MeshData* mesh, uint32_t fvf) {
  if (mesh == nullptr || fvf == mesh->fvf) return;
  RoundTrip(mesh, nullptr, fvf, false);
  RetakeMeshVertexBackup(mesh);
}

// Keeps the layout, since a null declaration and an fvf of 0 ask for no clone; AddMeshNormals is
// the one that makes room for normals.
void ComputeMeshNormals(MeshData* mesh) { RoundTrip(mesh, nullptr, 0, true); }

// Appends a normal to the layout and computes it. A mesh whose layout already has a normal keeps
// its present values.
void AddMeshNormals(MeshData* mesh) {
  MeshPtr created = CreateD3DXMeshFromMesh(mesh, nullptr, 0);
  if (!created) return;
  VertexElement declaration[kMaxDeclLength];
  created->GetDeclaration(declaration);
  const uint32_t length = platform::gfxutil::DeclarationLength(declaration);
  bool hasNormal = false;
  for (uint32_t i = 0; i < length; ++i) hasNormal = hasNormal || declaration[i].usage == D3DDECLUSAGE_NORMAL;
  // Two slots are needed, one for the normal and one for the end marker; a declaration without
  // that room is read back without a normal.
  if (!hasNormal && length + 1 < kMaxDeclLength) {
    // The normal goes directly behind the existing vertex: with a 20-byte vertex it starts at byte
    // 20 and the new vertex has 32 bytes.
    declaration[length] = VertexElement{0,
                                        static_cast<uint16_t>(created->GetNumBytesPerVertex()),
                                        D3DDECLTYPE_FLOAT3,
                                        D3DDECLMETHOD_DEFAULT,
                                        D3DDECLUSAGE_NORMAL,
                                        0};
    declaration[length + 1] = kDeclEnd;
    MeshPtr cloned = created->CloneMesh(platform::gfxutil::D3DXMESH_SYSTEMMEM, declaration);
    if (!cloned) return;
    platform::gfxutil::ComputeNormals(*cloned, nullptr);
    created = std::move(cloned);
  }
  ReadMeshFromD3DXMesh(mesh, created.get());
}

// Sizes the target for the given counts in the source's layout and copies what exists. The counts
// may exceed the source's, and the extra vertices and indices then stay zero, leaving room to
// append.
bool CopyMeshGeometry(MeshData* target, const MeshData* source, int32_t indexCount, int32_t vertexCount) {
  if (target == nullptr || source == nullptr) return false;
  bool made;
  if (source->fvf != 0) {
    made = SetupMeshData(target, source->fvf, vertexCount, indexCount);
  } else {
    made = SetMeshDeclaration(target, source->declaration, source->vertexSize, vertexCount, indexCount);
  }
  if (!made) return false;
  // Only as much of the source as both meshes hold.
  const int32_t vertices = std::min(vertexCount, source->vertexCount);
  // A source with an fvf can have vertices of another size than the fvf implies; a block copy
  // would then misplace them, so they are not copied.
  if (source->vertices && vertices > 0 && target->vertexSize == source->vertexSize)
    std::memcpy(target->vertices, source->vertices, VertexBytes(source, vertices));
  const int32_t indices = std::min(indexCount, source->indexCount);
  if (source->indices && target->indices && indices > 0)
    std::memcpy(target->indices, source->indices, sizeof(uint16_t) * indices);
  target->primitiveType = source->primitiveType;
  target->drawVertexCount = source->drawVertexCount;
  // A source with no primitive count is taken as a plain list, three vertices to a triangle.
  target->drawPrimitiveCount =
      source->drawPrimitiveCount != 0 ? source->drawPrimitiveCount : source->drawVertexCount / 3;
  return true;
}

bool CopyMeshGeometryAll(MeshData* target, const MeshData* source) {
  if (source == nullptr) return false;
  return CopyMeshGeometry(target, source, source->indexCount, source->vertexCount);
}

bool SetMeshVertices(MeshData* mesh, uint32_t fvf, int32_t vertexSize, const void* data, int32_t count,
                     int32_t primitiveType) {
  // A vertex size above that of the fvf is refused, since the copy below would run past the new
  // array.
  if (mesh == nullptr || vertexSize < 0 || count < 0 || vertexSize > static_cast<int32_t>(FvfVertexSize(fvf)))
    return false;
  if (!SetupMeshData(mesh, fvf, count, 0)) return false;
  if (data && count > 0)
    std::memcpy(mesh->vertices, data, static_cast<size_t>(count) * static_cast<size_t>(vertexSize));
  mesh->primitiveType = primitiveType;
  mesh->drawVertexCount = count;
  mesh->drawPrimitiveCount = count / 3;
  return true;
}

// Writes up to four bone influences into each vertex of the target, strongest first. The two
// offsets count in floats while stride counts in bytes: a stride of 32 gives 8 floats, so an
// offset of 4 is the last that fits.
void WriteBoneWeightsToD3DXMesh(const MeshData* mesh, Mesh* target, int32_t weightOffset, int32_t boneIndexOffset,
                                int32_t stride) {
  if (mesh == nullptr || target == nullptr || stride <= 0 || weightOffset < 0 || boneIndexOffset < 0) return;
  const int64_t floatsPerVertex = stride / 4;
  // Four weight floats and four index floats must lie inside each vertex of
  // the target, and the target must hold a vertex of that stride.
  if (weightOffset + 4 > floatsPerVertex || boneIndexOffset + 4 > floatsPerVertex ||
      static_cast<uint32_t>(stride) > target->GetNumBytesPerVertex())
    return;
  const uint32_t vertices = target->GetNumVertices();
  if (static_cast<int64_t>(vertices) < mesh->vertexCount) return;
  const int32_t count = std::max(mesh->vertexCount, 0);
  const int32_t bones = mesh->bones ? mesh->boneCount : 0;
  // Per vertex, the weight of every bone on it (a later influence of the
  // same bone replaces an earlier one).
  std::vector<std::vector<std::pair<int32_t, float>>> influences(static_cast<size_t>(count));
  for (int32_t b = 0; b < bones; ++b) {
    const BoneData& bone = mesh->bones[b];
    if (!bone.vertexIndices || !bone.weights) continue;
    for (int32_t i = 0; i < bone.influenceCount; ++i) {
      const int32_t v = bone.vertexIndices[i];
      if (v < 0 || v >= count) continue;
      auto& list = influences[static_cast<size_t>(v)];
      // Bones are handled one after another, so an earlier influence of the same bone on this
      // vertex can only be the last entry of its list.
      if (!list.empty() && list.back().first == b) {
        list.back().second = bone.weights[i];
      } else {
        list.emplace_back(b, bone.weights[i]);
      }
    }
  }
  uint8_t* data = target->LockVertexBuffer();
  for (int32_t v = 0; v < count; ++v) {
    float* out = reinterpret_cast<float*>(data + static_cast<size_t>(v) * target->GetNumBytesPerVertex());
    // Only the vertex's own four weights and four indices are cleared: the
    // weights may be its last element.
    std::fill(out + weightOffset, out + weightOffset + 4, 0.0f);
    std::fill(out + boneIndexOffset, out + boneIndexOffset + 4, 0.0f);
    auto& list = influences[static_cast<size_t>(v)];
    // Each pass takes the largest remaining weight and then zeroes it so that the next pass skips
    // it. Weights 0.2, 0.5, 0.3 are written as 0.5, 0.3, 0.2, and the fourth slot stays 0. On a
    // tie the lower bone number wins. Weights are not rescaled when more than four bones act on a
    // vertex.
    for (int k = 0; k < 4; ++k) {
      auto best = list.end();
      for (auto it = list.begin(); it != list.end(); ++it)
        if (it->second > 0.0f && (best == list.end() || it->second > best->second)) best = it;
      if (best == list.end()) break;
      // The bone number is stored as a float, because the target's index element is treated as
      // four floats.
      out[boneIndexOffset + k] = static_cast<float>(best->first);
      out[weightOffset + k] = best->second;
      best->second = 0.0f;
    }
  }
}

}  // namespace engine::model
