// Pixel conversion between 32-bit 0xAARRGGBB words and the texture formats
// the image and sprite modules use, and whole-level reads and writes.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::gfx {
struct Texture;
}

namespace engine::image {

// The device layer's pixel conversion (platform::gfx::StorePackedPixel and
// its kin) under the names the image files use. Bytes per pixel of a colour
// format that can be converted (2 or 4), else 0.
int32_t ConvertibleBytes(uint32_t format);
void StorePixel(uint32_t format, uint8_t* destination, uint32_t argb);
uint32_t LoadPixel(uint32_t format, const uint8_t* source);

// Reads the rectangle (0, 0, width, height) of a level as ARGB words; empty
// when the lock fails or the format cannot be converted.
std::vector<uint32_t> ReadLevel(platform::gfx::Texture* texture, uint32_t level, uint32_t width, uint32_t height);
// Fills the whole level with the picture (sw x sh words), point-sampled to the
// level's size. False when the lock fails.
bool FillLevel(platform::gfx::Texture* texture, uint32_t level, const std::vector<uint32_t>& picture, uint32_t sw,
               uint32_t sh);

}  // namespace engine::image
