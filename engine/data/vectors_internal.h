// Internals of the vector module that its tests look at.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/core/core_data.h"
#include "engine/core/numbered_table.h"
#include "engine/data/vectors_module.h"

namespace platform::gfx {
struct Device;
}

namespace engine::vectors {

// Kind codes kept for every id.
enum VectorType : int32_t { kVector2 = 1, kVector3 = 2, kVector4 = 3, kMatrix = 4 };

struct StoredValue {
  int32_t kind = 0;
  std::array<float, 16> values{};  // 2, 3, 4 or 16 of them are used
};

struct VectorsState {
  NumberedTable<StoredValue> store;  // VectorStore: one value per id
  CoreData* core = nullptr;
  platform::gfx::Device* device = nullptr;
  // 0 until PassCoreData: a missing value then sets no error number.
  uint8_t reportErrors = 0;
  CameraMatrixLookup cameraLookup = nullptr;
  std::string lastText;  // the last missing-operand text passed on
};

VectorsState& State();

}  // namespace engine::vectors
