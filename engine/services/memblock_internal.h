// Internals of the memory-block module that its tests look at.
#pragma once

#include <array>
#include <cstdint>

#include "engine/core/core_data.h"
#include "engine/services/memblock_module.h"

namespace engine::memblock {

// MemblockTable: by block number 0..257 (0 is never used). A size means
// something only while its pointer is set.
struct MemblockState {
  std::array<uint8_t*, kMaxMemblock + 1> pointers{};
  std::array<int32_t, kMaxMemblock + 1> sizes{};
  MeshHooks meshHooks;
  CoreData* core = nullptr;
};

MemblockState& State();

// The element storage of an engine array (null when there is none) with its
// element count and element size, from the array header's 32-bit words
// before the element table: count at -4, element size at -3; the storage
// follows the table of element pointers and one flag byte per element.
struct ArrayStorage {
  uint8_t* data = nullptr;
  int32_t count = 0;
  int32_t elementSize = 0;
};
ArrayStorage StorageOfArray(void* array);

}  // namespace engine::memblock
