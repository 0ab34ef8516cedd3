// Meshes by number and vertex data: stand-alone meshes kept under numbers
// 1..22,000,000 (loaded from and saved to X files, made from objects,
// reduced, turned into block meshes, copied into limbs), and the editing of
// one selected mesh's vertices and indices through getters and setters.
//
// Vertex editing works on one selection at a time: a numbered mesh
// (LockMeshVertexData) or the main mesh of a limb (LockLimbVertexData). A new
// lock replaces the old one. The vertex-data commands are silent: without a
// selection, or for a vertex or index number out of range, the setters do
// nothing and the getters return 0. A selection whose mesh has since been
// deleted (with its number, its object or its limb) counts as none.
#pragma once

#include <cstdint>

namespace engine::objects {

// ---- Meshes by number --------------------------------------------------------------
// Errors: 7001 for a number outside 1..22,000,000, 7003 for a missing mesh.
// The file name is looked for in the media folder and deciphered first, as
// object files are; a failed load reports 7003 with "LOAD MESH '<file>',<n>"
// and leaves the number empty.
void LoadMesh(const char* fileName, int32_t mesh);
void DeleteMesh(int32_t mesh);
void SaveMesh(const char* fileName, int32_t mesh);
// 1 when the number holds a mesh; never an error.
int32_t MeshExist(int32_t mesh);
// A copy of the mesh replaces the main mesh of the limb (7032 when the limb
// has none); the limb keeps its textures and render settings.
void ChangeLimbMesh(int32_t object, int32_t limb, int32_t mesh);
// Turns the mesh into a plain triangle list, one vertex per corner.
void UnindexMeshNumber(int32_t mesh);
// All the object's meshes joined into one (mode 1: only the meshes drawn
// with culling on), stored as a triangle list under the number.
void MakeMeshFromObjectNumber(int32_t mesh, int32_t object);
void MakeMeshFromObjectMode(int32_t mesh, int32_t object, int32_t mode);
// The mesh rebuilt from a grid of nx x ny x nz boxes carved by rays; the
// first two values are passed on unused.
void MakeBlockMesh(int32_t mesh, int32_t unused1, int32_t unused2, int32_t nx, int32_t ny, int32_t nz);
// A simplified copy of source brought towards the count, stored under
// target (which may be source itself: the copy then replaces it).
void ReduceMeshNumber(int32_t source, int32_t count, int32_t target);

// ---- Objects and their root mesh -------------------------------------------------------
// 1 when the box lies inside any mesh of the object.
int32_t ObjectBoxInsideMesh(int32_t object, float minX, float minY, float minZ, float maxX, float maxY, float maxZ);
// The root frame's main mesh: its vertex bytes, its vertex count and the
// address of its draw vertex count (left unset without such a mesh).
void GetObjectMeshBuffers(int32_t object, uint8_t** vertices, int32_t* vertexCount, int32_t** drawCount);
// Marks the root frame's main mesh as having changed vertices (uploaded with
// the next frame).
void FlagObjectVerticesChanged(int32_t object);

// ---- Vertex data ------------------------------------------------------------------------
// Unlock mode: 1 marks the vertices changed on unlock, 2 also renews the
// vertex backup, any other value rebuilds the object.
void LockLimbVertexData(int32_t object, int32_t limb, int32_t unlockMode);
void LockLimbVertexDataDefault(int32_t object, int32_t limb);  // unlock mode 1
void LockMeshVertexData(int32_t mesh);
void UnlockVertexData();
void SetVertexDataPosition(int32_t vertex, float x, float y, float z);
void SetVertexDataNormal(int32_t vertex, float x, float y, float z);
void SetVertexDataDiffuse(int32_t vertex, uint32_t colour);
void SetVertexDataUV(int32_t vertex, float u, float v);
// Texture set 0..7; a format without the set is widened to it first.
void SetVertexDataStageUV(int32_t vertex, int32_t set, float u, float v);
// The point size of a vertex whose format has one.
void SetVertexDataSize(int32_t vertex, float size);
void SetIndexData(int32_t index, int32_t value);
int32_t VertexDataVertexCount();
int32_t VertexDataIndexCount();
float VertexDataPositionX(int32_t vertex);
float VertexDataPositionY(int32_t vertex);
float VertexDataPositionZ(int32_t vertex);
float VertexDataNormalX(int32_t vertex);
float VertexDataNormalY(int32_t vertex);
float VertexDataNormalZ(int32_t vertex);
uint32_t VertexDataDiffuse(int32_t vertex);
float VertexDataU(int32_t vertex);
float VertexDataV(int32_t vertex);
float VertexDataStageU(int32_t vertex, int32_t set);
float VertexDataStageV(int32_t vertex, int32_t set);
int32_t IndexData(int32_t index);
// Appends a copy of the numbered mesh to the selection.
void AddMeshToVertexData(int32_t mesh);
// Removes vertices first..end-1 and indices likewise from the selection;
// reversed, negative or too large ranges change nothing.
void DeleteMeshFromVertexData(int32_t firstVertex, int32_t endVertex, int32_t firstIndex, int32_t endIndex);

}  // namespace engine::objects
