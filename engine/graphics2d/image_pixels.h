// Pixel conversion between 32-bit 0xAARRGGBB words and the texture formats
// the image and sprite modules use, and whole-level reads and writes.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::gfx {
struct Device;
struct Texture;
struct CubeTexture;
struct VolumeTexture;
}  // namespace platform::gfx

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
// The same rectangle of the top level, also of a texture that cannot be
// locked because a camera draws into it: a render target's level is copied
// out through a system-memory surface, so the words are what was last drawn.
std::vector<uint32_t> ReadTopLevel(platform::gfx::Device* device, platform::gfx::Texture* texture, uint32_t width,
                                   uint32_t height);
// The whole top level of a cube face, and of every slice of a volume.
std::vector<uint32_t> ReadCubeFace(platform::gfx::CubeTexture* texture, uint32_t face);
std::vector<std::vector<uint32_t>> ReadVolumeSlices(platform::gfx::VolumeTexture* texture);
// How a picture is brought to another size: point sampling, or the default
// filter (each output pixel the average of the source area it covers when
// shrinking, linear interpolation between source pixel centres when
// growing).
enum class Filter { kPoint, kDefault };

// The picture (sw x sh words) brought to dw x dh.
std::vector<uint32_t> Resample(const std::vector<uint32_t>& picture, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh,
                               Filter filter);

// The levels below the top of a mip chain, each made with the default filter
// from the one above it (the first from the picture itself). The level
// above is kept unrounded, so for power-of-two sizes every level is the
// average of the picture's pixels it covers, as if filtered from the
// picture; each level costs a quarter of the one before.
struct MipChain {
  const std::vector<uint32_t>* picture = nullptr;
  uint32_t width = 0, height = 0;  // of the picture, then of the level above
  std::vector<float> above;        // the level above, four channels a pixel; empty: the picture
};
// The next level's pixels at width x height (levels 1, 2, ... in order).
std::vector<uint32_t> NextMipLevel(MipChain* chain, uint32_t width, uint32_t height);

// Fills the whole level with the picture (sw x sh words), brought to the
// level's size with the filter. False when the lock fails.
bool FillLevel(platform::gfx::Texture* texture, uint32_t level, const std::vector<uint32_t>& picture, uint32_t sw,
               uint32_t sh, Filter filter = Filter::kPoint);
// The same for a face of a cube texture and for the slices of a volume
// texture's level (one picture a slice; slices past the pictures stay).
bool FillCubeFace(platform::gfx::CubeTexture* texture, uint32_t face, uint32_t level,
                  const std::vector<uint32_t>& picture, uint32_t sw, uint32_t sh, Filter filter);
bool FillVolumeLevel(platform::gfx::VolumeTexture* texture, uint32_t level,
                     const std::vector<std::vector<uint32_t>>& slices, uint32_t sw, uint32_t sh, Filter filter);

}  // namespace engine::image
