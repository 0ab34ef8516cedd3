#include "engine/graphics2d/image_pixels.h"

#include <cstring>

#include "platform/gfx/gfx.h"

namespace engine::image {

namespace gfx = platform::gfx;

int32_t ConvertibleBytes(uint32_t format) { return static_cast<int32_t>(gfx::PackedPixelBytes(format)); }
void StorePixel(uint32_t format, uint8_t* d, uint32_t argb) { gfx::StorePackedPixel(format, d, argb); }
uint32_t LoadPixel(uint32_t format, const uint8_t* s) { return gfx::LoadPackedPixel(format, s); }

std::vector<uint32_t> ReadLevel(gfx::Texture* texture, uint32_t level, uint32_t width, uint32_t height) {
  std::vector<uint32_t> out;
  gfx::SurfaceDesc desc;
  if (texture == nullptr || gfx::Failed(texture->GetLevelDesc(level, &desc))) return out;
  const int32_t bytes = ConvertibleBytes(desc.format);
  if (bytes == 0 || width == 0 || height == 0 || width > desc.width || height > desc.height) return out;
  gfx::Rect rect{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
  gfx::LockedRect locked;
  if (gfx::Failed(texture->LockRect(level, &locked, &rect, gfx::D3DLOCK_READONLY))) return out;
  out.resize(static_cast<size_t>(width) * height);
  for (uint32_t y = 0; y < height; ++y) {
    const auto* row = static_cast<const uint8_t*>(locked.bits) + static_cast<size_t>(locked.pitch) * y;
    for (uint32_t x = 0; x < width; ++x)
      out[static_cast<size_t>(y) * width + x] = LoadPixel(desc.format, row + x * bytes);
  }
  texture->UnlockRect(level);
  return out;
}

bool FillLevel(gfx::Texture* texture, uint32_t level, const std::vector<uint32_t>& picture, uint32_t sw, uint32_t sh) {
  gfx::SurfaceDesc desc;
  if (texture == nullptr || sw == 0 || sh == 0 || picture.size() < static_cast<size_t>(sw) * sh ||
      gfx::Failed(texture->GetLevelDesc(level, &desc))) {
    return false;
  }
  const int32_t bytes = ConvertibleBytes(desc.format);
  if (bytes == 0) return false;
  gfx::LockedRect locked;
  if (gfx::Failed(texture->LockRect(level, &locked, nullptr, 0))) return false;
  for (uint32_t y = 0; y < desc.height; ++y) {
    auto* row = static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(locked.pitch) * y;
    const uint64_t sy = static_cast<uint64_t>(y) * sh / desc.height;
    for (uint32_t x = 0; x < desc.width; ++x) {
      const uint64_t sx = static_cast<uint64_t>(x) * sw / desc.width;
      StorePixel(desc.format, row + x * bytes, picture[sy * sw + sx]);
    }
  }
  texture->UnlockRect(level);
  return true;
}

}  // namespace engine::image
