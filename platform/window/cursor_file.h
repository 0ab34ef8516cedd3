// Reader of .cur (and .ico) files: a directory of images, each a device-
// independent bitmap (colour part followed by a 1-bit AND mask) or a PNG.
// Every size, count and offset is checked against the bytes present; a file
// that does not hold a usable image gives nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform::window {

struct CursorImage {
  int32_t width = 0, height = 0;
  int32_t hotX = 0, hotY = 0;    // 0, 0 for icons
  std::vector<uint32_t> pixels;  // width * height, 0xAARRGGBB, top row first
};

// Kind of file: 2 = cursor, 1 = icon.
inline constexpr uint16_t kCursorFileType = 2;
inline constexpr uint16_t kIconFileType = 1;

// Decodes the image of the directory that best fits wantWidth x wantHeight
// (the largest when both are 0; PNG entries are skipped, since no PNG decoder
// is part of the window layer), then scales it to that size with nearest
// sampling when both are non-zero. The type in the file must be
// expectedType. Bitmaps of 1, 4, 8, 24 and 32 bits per pixel, uncompressed,
// are read; the AND mask makes pixels transparent (32-bit images whose
// alpha is not all zero use their alpha instead); pixels that the mask keeps
// and the colour part inverts become opaque black.
std::optional<CursorImage> ParseCursorFile(const uint8_t* data, size_t size, uint16_t expectedType, int32_t wantWidth,
                                           int32_t wantHeight);

}  // namespace platform::window
