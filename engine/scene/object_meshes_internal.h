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

// The mesh exchange with the memory-block module (GetMeshDataForBlock,
// MakeMeshFromBlock) is declared in the module header.

// Binds the memory-block module's mesh hooks to GetMeshDataForBlock and
// MakeMeshFromBlock; the module's core-record step calls it.
void BindMeshExchange();

}  // namespace engine::objects
