// Reading and changing the vertex data of one mesh in place: colours,
// texture coordinates and normals of every vertex, single vertices by
// index, the backup copy that skinning and vertex animation restore from,
// and the playback of vertex-animation frames. Elements are found through
// the mesh's vertex layout; a change sets verticesChanged.
#pragma once

#include <cstdint>

#include "engine/model/object_data.h"

namespace engine::model {

void SetMeshVerticesDiffuse(MeshData* mesh, uint32_t colour);
void SetMeshIntensity(MeshData* mesh, float level);
void ScrollMeshUV(MeshData* mesh, int32_t set, float du, float dv);
void ScaleMeshUV(MeshData* mesh, int32_t set, float su, float sv);
void SmoothMeshNormals(MeshData* mesh, float threshold);
void RecalculateMeshNormals(MeshData* mesh);

// Single vertices: an index outside 0..vertexCount-1 (or a texture set
// outside 0..7) is refused: setters change nothing, getters give 0.
void SetMeshVertexPosition(MeshData* mesh, int32_t n, float x, float y, float z);
void SetMeshVertexNormal(MeshData* mesh, int32_t n, float x, float y, float z);
void SetMeshVertexDiffuse(MeshData* mesh, int32_t n, uint32_t colour);
void SetMeshVertexUV(MeshData* mesh, int32_t n, float u, float v);
float GetMeshVertexPositionX(const MeshData* mesh, int32_t n);
float GetMeshVertexPositionY(const MeshData* mesh, int32_t n);
float GetMeshVertexPositionZ(const MeshData* mesh, int32_t n);
float GetMeshVertexNormalX(const MeshData* mesh, int32_t n);
float GetMeshVertexNormalY(const MeshData* mesh, int32_t n);
float GetMeshVertexNormalZ(const MeshData* mesh, int32_t n);
uint32_t GetMeshVertexDiffuse(const MeshData* mesh, int32_t n);
float GetMeshVertexU(const MeshData* mesh, int32_t n);
float GetMeshVertexV(const MeshData* mesh, int32_t n);
float GetMeshVertexStageU(const MeshData* mesh, int32_t n, int32_t set);
float GetMeshVertexStageV(const MeshData* mesh, int32_t n, int32_t set);
int32_t GetMeshVertexCount(const MeshData* mesh);
int32_t GetMeshIndexCount(const MeshData* mesh);

void BackupMeshVertices(MeshData* mesh);
// A mesh whose vertices changed shape (another format, vertices added or
// removed) takes its backup again from the vertices it has now.
void RetakeMeshVertexBackup(MeshData* mesh);
void RestoreMeshVertices(MeshData* mesh);
void RestoreObjectVertices(ObjectData* object);
void RefreshObjectVertexBackups(ObjectData* object);
void ChangeMeshFVF(MeshData* mesh, uint32_t fvf);

void AnimateMeshVertices(ObjectData* object, FrameData* frame);

// (x, y, z, 1) * m without the divide.
void TransformPointByMatrix(Vector3* out, const Vector3& point, const Matrix& m);
// The matrix used with column vectors: out.x = x m00 + y m01 + z m02 + m03.
void TransformPointByValues(float x, float y, float z, const float* m16, Vector3* out);

}  // namespace engine::model
