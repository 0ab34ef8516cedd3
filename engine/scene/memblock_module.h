// Protocol entries of the memory-block module, the entries other modules
// call directly, and the mesh hooks the 3D object module binds.
#pragma once

#include <cstdint>
#include <span>

#include "engine/core/core_data.h"
#include "engine/scene/memblock.h"

namespace engine::memblock {

void Constructor(InstanceHandle instance);
// Frees every block.
void Destructor();
void SetErrorHandler(ErrorHandlerData* record);
void PassCoreData(CoreData* core);
// Blocks are plain memory: nothing to do.
void RefreshD3D(int32_t mode);

// ---- Entries of the file module ---------------------------------------------------
// Frees block id if it exists, then makes it anew as CreateMemblock does
// (with its errors); the new block's address, or null.
uint8_t* ReplaceMemblock(int32_t id, int32_t size);
void FreeMemblockQuiet(int32_t id);
// 0 / null when the id is outside 1..257 or the block does not exist; no
// error.
int32_t GetMemblockSizeQuiet(int32_t id);
uint8_t* GetMemblockPointerQuiet(int32_t id);
// Overwrites the recorded size of an existing block (the memory is not
// resized).
void SetMemblockSizeQuiet(int32_t id, int32_t size);

// ---- Entries of the multiplayer module ---------------------------------------------
// The bytes of block id (empty when it is outside 1..257 or missing; no
// error). Valid until the block is freed or replaced.
std::span<uint8_t> MemblockBytes(int32_t id);
// Makes block id anew (replacing an existing one) holding a copy of size
// bytes; the errors of CreateMemblock (5101, 5106, 5104). False on failure.
bool MakeMemblockFromBytes(int32_t id, const uint8_t* bytes, int32_t size);

// ---- Mesh hooks --------------------------------------------------------------------
// The 3D object module's mesh exchange, bound when that module starts; while
// unbound, a block made from a mesh gets no vertices (7003) and no mesh is
// made from a block.
struct MeshHooks {
  // Mode 1 hands out the mesh's format code, bytes per vertex, vertex count
  // and a new copy of its vertices (a plain triangle list) with its byte
  // count; any other mode frees the copy in *vertices.
  void (*getMeshDataForBlock)(int32_t mesh, uint32_t* format, int32_t* bytesPerVertex, int32_t* vertexCount,
                              uint8_t** vertices, int32_t* byteCount, int32_t mode) = nullptr;
  // True when the mesh was made and stored under the number.
  bool (*makeMeshFromBlock)(int32_t mesh, uint32_t format, int32_t bytesPerVertex, const uint8_t* vertices,
                            int32_t vertexCount) = nullptr;
};
void BindMeshHooks(const MeshHooks& hooks);

}  // namespace engine::memblock
