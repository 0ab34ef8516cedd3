// The image module's state record, for the module and its tests.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"
#include "engine/core/numbered_table.h"
#include "engine/graphics2d/image.h"

namespace platform::gfx {
struct Device;
struct Direct3D;
struct BaseTexture;
}  // namespace platform::gfx

namespace engine::image {

struct ImageState {
  CoreData* core = nullptr;
  // Separate from the device field below, which holds a plain pointer of its own.
  platform::gfx::Device* (*getDirect3DDevice)() = nullptr;
  platform::gfx::Device* device = nullptr;
  platform::gfx::Direct3D* direct3d = nullptr;
  uint32_t defaultTextureFormat = 0;
  uint32_t colourKey = 0xFF000000u;
  // The parameters line up with PasteImageAsSprite: image, x, y, u, v, transparent. Both hooks
  // stay null until the sprite link stores them, so a caller has to test them first.
  void (*spritePasteHook)(int32_t, int32_t, int32_t, float, float, int32_t) = nullptr;
  void (*spriteRefreshHook)() = nullptr;
  int32_t setting = 9;
  uint8_t flag = 0;
  int32_t memoryMode = 0;
  NumberedTable<ImageData> list;
};

ImageState& State();

}  // namespace engine::image
