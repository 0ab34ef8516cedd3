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

/// \addtogroup objects_meshes
/// Meshes are kept under numbers 1..22,000,000 (MeshNumberIllegal, 7001,
/// outside; MeshNotExist, 7003, for a missing one), apart from any object.
/// The vertex data commands edit one selection at a time: a numbered mesh
/// (LockMeshVertexData) or a limb's mesh (LockLimbVertexData); a new lock
/// replaces the old one. They are silent: without a selection, or for a
/// vertex or index number outside 0..count - 1, the setters do nothing and
/// the getters give 0. A selection whose mesh has since gone counts as none.
/// @{

/// Loads the mesh of an X file (.x; its materials and textures are not
/// used) under the number, replacing a mesh there. The name is looked for in
/// the media folder first. Records MeshNotExist (7003) with the text "LOAD
/// MESH '<file>',<n>" when the file cannot be read (the number is then
/// empty).
void LoadMesh(const char* fileName, int32_t mesh);
/// Deletes the numbered mesh.
void DeleteMesh(int32_t mesh);
/// Writes the mesh as an X text file (the name is used as it is, not looked
/// for in the media folder), replacing a file of that name. A name held by a
/// folder or a link that leads nowhere records ObjectFileExists (106); a file
/// that cannot be written otherwise (no such folder, no right, no room)
/// records ObjectFileNotSaved (104); a mesh of more than 65,535 vertices
/// records MeshTooLarge (7029). Nothing is written then.
void SaveMesh(const char* fileName, int32_t mesh);
/// 1 when the number holds a mesh, else 0; never an error.
int32_t MeshExist(int32_t mesh);
/// Replaces the mesh of the limb by a copy of the numbered mesh; the limb
/// keeps its textures and render settings. Records MeshNotCreated (7002)
/// when the copy cannot be made, LimbHasNoMesh (7032) when the limb has no
/// mesh, and the object and limb number errors (7006, 7008, 7021, 7023); the
/// limb keeps its mesh then.
void ChangeLimbMesh(int32_t object, int32_t limb, int32_t mesh);
// Turns the mesh into a plain triangle list, one vertex per corner.
void UnindexMeshNumber(int32_t mesh);
/// Joins all the meshes of the object's limbs into one and stores it as a
/// triangle list under the mesh number (replacing a mesh there).
void MakeMeshFromObjectNumber(int32_t mesh, int32_t object);
// Mode 1: only the meshes drawn with culling on.
void MakeMeshFromObjectMode(int32_t mesh, int32_t object, int32_t mode);
/// Rebuilds the mesh from a grid of nx x ny x nz boxes carved to its shape
/// by rays; unused1 and unused2 have no effect.
void MakeBlockMesh(int32_t mesh, int32_t unused1, int32_t unused2, int32_t nx, int32_t ny, int32_t nz);
/// Stores under target a simplified copy of source brought towards count
/// vertices (held to the fewest and most the reduction can reach). Target
/// may be source: the copy then replaces it, and a failed reduction leaves
/// it as it was; another target is emptied first, so a failed reduction
/// leaves it without a mesh (no error recorded).
void ReduceMeshNumber(int32_t source, int32_t count, int32_t target);

/// 1 when the box from (minX, minY, minZ) to (maxX, maxY, maxZ) lies inside
/// any mesh of the object, else 0.
int32_t ObjectBoxInsideMesh(int32_t object, float minX, float minY, float minZ, float maxX, float maxY, float maxZ);
/// Gives the mesh of the object's root limb: the address of its vertex
/// bytes, its vertex count and the address of its draw vertex count (each
/// left as it is without such a mesh; null pointers are skipped). Takes
/// instances.
void GetObjectMeshBuffers(int32_t object, uint8_t** vertices, int32_t* vertexCount, int32_t** drawCount);
/// Marks the root limb's mesh as having changed vertices, so the next frame
/// sends them to the device (after writing through GetObjectMeshBuffers).
void FlagObjectVerticesChanged(int32_t object);

/// Selects the limb's mesh for the vertex data commands. unlockMode says
/// what UnlockVertexData does: 1 sends the changed vertices, 2 also keeps
/// them as the mesh's new rest shape (for animation), any other rebuilds
/// the object.
void LockLimbVertexData(int32_t object, int32_t limb, int32_t unlockMode);
/// LockLimbVertexData with unlock mode 1.
void LockLimbVertexDataDefault(int32_t object, int32_t limb);  // unlock mode 1
/// Selects the numbered mesh for the vertex data commands.
void LockMeshVertexData(int32_t mesh);
/// Ends the selection, passing a limb's changes on as its lock asked.
void UnlockVertexData();
/// Sets the vertex's position (in the mesh's own space).
void SetVertexDataPosition(int32_t vertex, float x, float y, float z);
/// Sets the vertex's normal.
void SetVertexDataNormal(int32_t vertex, float x, float y, float z);
/// Sets the vertex's diffuse colour, 0xAARRGGBB.
void SetVertexDataDiffuse(int32_t vertex, uint32_t colour);
/// Sets the vertex's texture coordinates of set 0.
void SetVertexDataUV(int32_t vertex, float u, float v);
/// Sets the vertex's texture coordinates of set 0..7; a format without the
/// set is widened to hold it first.
void SetVertexDataStageUV(int32_t vertex, int32_t set, float u, float v);
/// Sets the point size of a vertex whose format has one.
void SetVertexDataSize(int32_t vertex, float size);
/// Sets index number index to the vertex number value (0..65535: only the
/// low 16 bits are kept).
void SetIndexData(int32_t index, int32_t value);
/// The number of vertices of the selection.
int32_t VertexDataVertexCount();
/// The number of indices of the selection (0 for a mesh without).
int32_t VertexDataIndexCount();
/// One part of the vertex's position.
/// @{
float VertexDataPositionX(int32_t vertex);
float VertexDataPositionY(int32_t vertex);
float VertexDataPositionZ(int32_t vertex);
/// @}
/// One part of the vertex's normal.
/// @{
float VertexDataNormalX(int32_t vertex);
float VertexDataNormalY(int32_t vertex);
float VertexDataNormalZ(int32_t vertex);
/// @}
/// The vertex's diffuse colour, 0xAARRGGBB.
uint32_t VertexDataDiffuse(int32_t vertex);
/// The vertex's texture coordinate u or v of set 0.
/// @{
float VertexDataU(int32_t vertex);
float VertexDataV(int32_t vertex);
/// @}
/// The vertex's texture coordinate u or v of the set 0..7.
/// @{
float VertexDataStageU(int32_t vertex, int32_t set);
float VertexDataStageV(int32_t vertex, int32_t set);
/// @}
/// The vertex number held by index number index.
int32_t IndexData(int32_t index);
/// Appends a copy of the numbered mesh to the selection.
void AddMeshToVertexData(int32_t mesh);
/// Removes vertices firstVertex..endVertex - 1 and indices
/// firstIndex..endIndex - 1 from the selection; reversed, negative or too
/// large ranges change nothing.
void DeleteMeshFromVertexData(int32_t firstVertex, int32_t endVertex, int32_t firstIndex, int32_t endIndex);

/// @}

}  // namespace engine::objects
