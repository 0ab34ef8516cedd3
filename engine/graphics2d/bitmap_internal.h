// Internals of the bitmap module, for its own files and its tests only: other
// modules use its command and module headers.
#pragma once

#include <cstdint>

#include "engine/core/numbered_table.h"
#include "engine/graphics2d/bitmap.h"
#include "engine/graphics2d/bitmap_module.h"

namespace engine::bitmap {

// SetBitmapFormat's -1: new bitmaps take the screen's format.
inline constexpr uint32_t kScreenBitmapFormat = 0xFFFFFFFFu;

struct BitmapData {
  platform::gfx::Surface* surface = nullptr;       // none for bitmap 0
  platform::gfx::Surface* depthSurface = nullptr;  // or none
  int32_t width = 0, height = 0;
  int32_t depth = 0;  // bits per pixel when made
  int32_t mirrored = 0;
  int32_t flipped = 0;
  int32_t fade = 0;
};

struct BitmapState {
  CoreData* core = nullptr;
  platform::gfx::Device* (*getDirect3DDevice)() = nullptr;
  platform::gfx::Device* device = nullptr;
  platform::gfx::Direct3D* direct3d = nullptr;
  NumberedTable<BitmapData> bitmapList;
  BitmapData* current = nullptr;  // the record of the last successful look-up
  uint32_t bitmapFormat = 0;
  // What SetBitmapFormat asked for: a format, or the screen's.
  uint32_t chosenFormat = kScreenBitmapFormat;
};

BitmapState& State();

}  // namespace engine::bitmap
