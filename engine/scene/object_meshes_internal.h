// Internals of the meshes-by-number area: the one vertex-editing selection,
// the mesh exchange with the memory-block module, and what tests reach.
#pragma once

#include <cstdint>

#include "engine/model/object_data.h"

namespace engine::objects {

// The current vertex-editing selection. Besides the mesh and its object it
// keeps where the mesh was found (mesh number, or object number and limb),
// so that a selection whose mesh was deleted since is seen as gone.
struct LockedVertexData {
  model::MeshData* mesh = nullptr;
  model::ObjectData* object = nullptr;  // null for a numbered mesh
  int32_t unlockMode = 0;
  int32_t meshNumber = 0;
  int32_t objectNumber = 0;
  int32_t limb = 0;
};
LockedVertexData& VertexSelection();
// The selected mesh while it still sits where it was locked, else null (and
// the selection is cleared).
model::MeshData* SelectedMesh();

// The mesh exchange with the memory-block module. Mode 1 hands out a plain
// triangle-list copy of the mesh's vertices (format, bytes per vertex,
// count, a new array and its byte size; nothing for a bad number, with 7001
// or 7003); any other mode frees an array handed out before.
// TODO(merge): the module header declares these two as well.
void GetMeshDataForBlock(int32_t mesh, uint32_t* format, int32_t* bytesPerVertex, int32_t* vertexCount,
                         uint8_t** vertices, int32_t* byteCount, int32_t mode);
// A triangle-list mesh of the vertices stored under the number (a mesh there
// is deleted first); false, with nothing stored, for a bad number or
// vertices whose size is not the format's.
bool MakeMeshFromBlock(int32_t mesh, uint32_t format, int32_t bytesPerVertex, const uint8_t* vertices,
                       int32_t vertexCount);

// Binds the memory-block module's mesh hooks to GetMeshDataForBlock and
// MakeMeshFromBlock; the module's core-record step calls it.
void BindMeshExchange();

}  // namespace engine::objects
