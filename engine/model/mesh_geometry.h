// Building one mesh from others and cutting ranges out of a mesh: an
// object's meshes merged into one, a mesh appended to another, a range of
// vertices and indices removed, a copy through a transform, and a ray count
// of how solidly a mesh fills its own box.
#pragma once

#include <cstdint>

#include "engine/model/object_data.h"

namespace engine::model {

// Mode 1 takes only meshes with culling on. Meshes whose joined indices
// would not fit 16 bits are joined unindexed.
bool MakeMeshFromObject(MeshData** out, ObjectData* object, int32_t mode);
// False when either is null, or when the joined mesh would need vertex
// numbers past 65535 or more than 65535 indices (nothing is changed then).
bool AddMeshToMesh(MeshData* mesh, const MeshData* other);
bool RemoveMeshVertices(MeshData* mesh, int32_t firstVertex, int32_t endVertex, int32_t firstIndex, int32_t endIndex);
// A copy of the source with room for the counts, transformed by the matrix
// (identity when null); false when the copy cannot be set up.
bool CopyMeshTransformed(bool setUp, MeshData* mesh, const MeshData* source, const Matrix* matrix, int32_t indexCount,
                         int32_t vertexCount);
bool MakeMeshFromMesh(bool setUp, MeshData* mesh, const MeshData* source, const Matrix* matrix);
int32_t GetMeshBoxCoverage(const MeshData* mesh, int32_t nx, int32_t ny, int32_t nz);
bool IsBoxInsideMesh(const MeshData* mesh, float minX, float minY, float minZ, float maxX, float maxY, float maxZ);
void CompleteMeshUpdate(MeshData* mesh);

}  // namespace engine::model
