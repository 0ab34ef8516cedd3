// Mesh storage: giving a mesh a format and fresh arrays, turning strips and
// fans into lists, unindexing, copying vertices into and out of device
// buffers and between meshes, sharing effects, and the round trip through
// the mesh object of platform/gfxutil by which a mesh changes its vertex
// format, gets normals or bone weights.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/model/object_data.h"
#include "platform/gfxutil/mesh.h"

namespace engine::model {

using platform::gfxutil::MeshPtr;

// One entry per vertex before the last UnindexMesh: the new vertex (corner)
// where that vertex was last used.
extern std::vector<int32_t> UnindexVertexMap;

bool AllocateMeshData(MeshData* mesh, int32_t vertexCount, int32_t indexCount);
bool SetupMeshData(MeshData* mesh, uint32_t fvf, int32_t vertexCount, int32_t indexCount);
// Copies the elements in and makes the device declaration from them (the
// old one released). Without a device only the elements are kept; the
// object manager makes the declaration when it places the mesh. False when
// the declaration does not fit vertexSize or the device refuses it.
bool SetMeshDeclaration(MeshData* mesh, const VertexElement* declaration, int32_t vertexSize, int32_t vertexCount,
                        int32_t indexCount);
bool ConvertMeshToTriangleList(MeshData* mesh);
void UnindexMesh(MeshData* mesh);

// The device declaration from the mesh's elements, replacing the one it
// holds; true without a device (nothing made), false when refused.
bool CreateMeshDeclarationObject(MeshData* mesh);

// Index copies: offsets count indices. The 16-bit copies need a 16-bit
// buffer; the 32-bit copy widens the mesh's 16-bit indices into a 32-bit
// buffer. False when the indices do not fit from the offset on or the
// buffer cannot be locked.
bool CopyMeshIndicesToBuffer(const MeshData* mesh, platform::gfx::IndexBuffer* buffer, int32_t indexOffset);
bool CopyMesh32BitIndicesToBuffer(const MeshData* mesh, platform::gfx::IndexBuffer* buffer, int32_t indexOffset);
bool CopyMeshIndicesFromBuffer(MeshData* mesh, platform::gfx::IndexBuffer* buffer, int32_t indexOffset);
// offsetUnits counts 4-byte units from the buffer start.
bool CopyMeshVerticesToBuffer(const MeshData* mesh, platform::gfx::VertexBuffer* buffer, int32_t offsetUnits);
bool CopyMeshVerticesFromBuffer(MeshData* mesh, platform::gfx::VertexBuffer* buffer, int32_t offsetUnits);
// The copies between meshes refuse (false) ranges outside either array.
bool CopyMeshIndicesAt(MeshData* target, const MeshData* source, int32_t indexOffset, int32_t count);
bool OffsetMeshIndices(MeshData* mesh, int32_t first, int32_t count, int32_t value);
bool CopyMeshVerticesAt(MeshData* target, const MeshData* source, int32_t vertexOffset, int32_t count);
void CopyMeshEffect(MeshData* target, const MeshData* source);
void ShareMeshEffect(MeshData* target, MeshData* source);

// Target layout: a declaration, or an FVF, or neither (the mesh's own).
MeshPtr CreateD3DXMeshFromMesh(MeshData* mesh, const VertexElement* declaration, uint32_t fvf,
                               const char* where = __builtin_FUNCTION());
void ReadMeshFromD3DXMesh(MeshData* mesh, platform::gfxutil::Mesh* source);
void RebuildMeshInOriginalFVF(MeshData* mesh);
void ConvertMeshFVF(MeshData* mesh, uint32_t fvf);
void ComputeMeshNormals(MeshData* mesh);
void AddMeshNormals(MeshData* mesh);
bool CopyMeshGeometry(MeshData* target, const MeshData* source, int32_t indexCount, int32_t vertexCount);
bool CopyMeshGeometryAll(MeshData* target, const MeshData* source);
bool SetMeshVertices(MeshData* mesh, uint32_t fvf, int32_t vertexSize, const void* data, int32_t count,
                     int32_t primitiveType);
// Offsets in floats from the vertex start, stride in bytes: the four
// heaviest bones of each vertex, indices as floats.
void WriteBoneWeightsToD3DXMesh(const MeshData* mesh, platform::gfxutil::Mesh* target, int32_t weightOffset,
                                int32_t boneIndexOffset, int32_t stride);

}  // namespace engine::model
