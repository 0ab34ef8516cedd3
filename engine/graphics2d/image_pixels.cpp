#include "engine/graphics2d/image_pixels.h"

#include <cstring>

#include "platform/gfx/gfx.h"

namespace engine::image {

namespace gfx = platform::gfx;

namespace {
// The top `to` bits of an 8-bit channel.
uint32_t Bits(uint32_t v, int to) { return v >> (8 - to); }
uint32_t Widen(uint32_t v, int bits) {
  const uint32_t max = (1u << bits) - 1;
  return (v * 255 + max / 2) / max;
}
}  // namespace

int32_t ConvertibleBytes(uint32_t format) {
  switch (format) {
    case gfx::D3DFMT_A8R8G8B8:
    case gfx::D3DFMT_X8R8G8B8:
      return 4;
    case gfx::D3DFMT_R5G6B5:
    case gfx::D3DFMT_X1R5G5B5:
    case gfx::D3DFMT_A1R5G5B5:
    case gfx::D3DFMT_A4R4G4B4:
      return 2;
    default:
      return 0;
  }
}

void StorePixel(uint32_t format, uint8_t* d, uint32_t argb) {
  const uint32_t a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  uint32_t v = 0;
  switch (format) {
    case gfx::D3DFMT_A8R8G8B8:
    case gfx::D3DFMT_X8R8G8B8:
      std::memcpy(d, &argb, 4);
      return;
    case gfx::D3DFMT_R5G6B5:
      v = Bits(r, 5) << 11 | Bits(g, 6) << 5 | Bits(b, 5);
      break;
    case gfx::D3DFMT_X1R5G5B5:
      v = 0x8000 | Bits(r, 5) << 10 | Bits(g, 5) << 5 | Bits(b, 5);
      break;
    case gfx::D3DFMT_A1R5G5B5:
      v = (a >= 128 ? 0x8000u : 0u) | Bits(r, 5) << 10 | Bits(g, 5) << 5 | Bits(b, 5);
      break;
    case gfx::D3DFMT_A4R4G4B4:
      v = Bits(a, 4) << 12 | Bits(r, 4) << 8 | Bits(g, 4) << 4 | Bits(b, 4);
      break;
    default:
      return;
  }
  const uint16_t w = static_cast<uint16_t>(v);
  std::memcpy(d, &w, 2);
}

uint32_t LoadPixel(uint32_t format, const uint8_t* s) {
  if (ConvertibleBytes(format) == 4) {
    uint32_t v;
    std::memcpy(&v, s, 4);
    return format == gfx::D3DFMT_X8R8G8B8 ? (v | 0xFF000000u) : v;
  }
  uint16_t w;
  std::memcpy(&w, s, 2);
  const uint32_t v = w;
  switch (format) {
    case gfx::D3DFMT_R5G6B5:
      return 0xFF000000u | Widen(v >> 11, 5) << 16 | Widen((v >> 5) & 63, 6) << 8 | Widen(v & 31, 5);
    case gfx::D3DFMT_X1R5G5B5:
    case gfx::D3DFMT_A1R5G5B5: {
      const uint32_t a = format == gfx::D3DFMT_X1R5G5B5 || (v & 0x8000) ? 0xFF000000u : 0u;
      return a | Widen((v >> 10) & 31, 5) << 16 | Widen((v >> 5) & 31, 5) << 8 | Widen(v & 31, 5);
    }
    case gfx::D3DFMT_A4R4G4B4:
      return Widen(v >> 12, 4) << 24 | Widen((v >> 8) & 15, 4) << 16 | Widen((v >> 4) & 15, 4) << 8 |
             Widen(v & 15, 4);
    default:
      return 0;
  }
}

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
    for (uint32_t x = 0; x < width; ++x) out[static_cast<size_t>(y) * width + x] = LoadPixel(desc.format, row + x * bytes);
  }
  texture->UnlockRect(level);
  return out;
}

bool FillLevel(gfx::Texture* texture, uint32_t level, const std::vector<uint32_t>& picture, uint32_t sw,
               uint32_t sh) {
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
