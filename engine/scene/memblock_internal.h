// Internals of the memory-block module that its tests look at.
#pragma once

#include <array>
#include <cstdint>

#include "engine/core/core_data.h"
#include "engine/scene/memblock_module.h"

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

}  // namespace engine::memblock
