/*
 * Picks one image out of a cursor or icon directory and turns it into top-down ARGB pixels.
 * Parsing first collects the entries whose headers pass the checks, scores and sorts them, then
 * decodes from the best down until one succeeds, and finally scales it if a size was asked for.
 * Decoding relies on the limits the header check has set, and scaling relies on the hotspot having
 * been clamped into the image.
 */
#include "platform/window/cursor_file.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace platform::window {
namespace {

// Applies to stored and requested sides alike, and keeps the size and score arithmetic below far
// from overflow.
constexpr int32_t kMaxSide = 256;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift, since p[3] << 24 on a promoted int could reach the sign
// bit.
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
int32_t I32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }

// One directory entry whose bitmap header was found readable.
struct Candidate {
  // Points into the caller's buffer, so a Candidate is usable only while that buffer lives.
  const uint8_t* image = nullptr;  // start of the bitmap header
  uint64_t imageSize = 0;          // bytes the entry owns
  int32_t width = 0, height = 0;
  int32_t bits = 0;
  int32_t hotX = 0, hotY = 0;
};

// Reads and checks the bitmap header of an entry; false when the entry is
// not a bitmap this reader can decode.
bool ReadHeader(const uint8_t* image, uint64_t size, Candidate* c) {
  // Covers the fixed-offset reads below and the palette count Decode later takes from offset 32.
  if (size < 40) return false;
  if (image[0] == 0x89 && image[1] == 'P' && image[2] == 'N' && image[3] == 'G') return false;
  const uint32_t headerSize = U32(image);
  if (headerSize < 40 || headerSize > size) return false;
  const int32_t width = I32(image + 4);
  const int32_t doubledHeight = I32(image + 8);
  const uint16_t bits = U16(image + 14);
  const uint32_t compression = U32(image + 16);
  if (width <= 0 || width > kMaxSide) return false;
  // The stored height counts the colour rows and the mask rows together, so a 32-pixel image says
  // 64. An odd value cannot be halved, and zero or negative heights are refused too.
  if (doubledHeight <= 1 || doubledHeight > 2 * kMaxSide || (doubledHeight & 1) != 0) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
  if (compression != 0) return false;
  // Written only once all checks have passed; the hotspot is left for the caller to fill in.
  c->image = image;
  c->imageSize = size;
  c->width = width;
  c->height = doubledHeight / 2;
  c->bits = bits;
  return true;
}

// Works in two passes, because whether a 32-bit image uses its alpha is known only after all its
// pixels have been read. Returns nothing when the palette count is too large or the data is too
// short.
std::optional<CursorImage> Decode(const Candidate& c) {
  const uint8_t* p = c.image;
  const uint64_t headerSize = U32(p);
  const uint64_t w = static_cast<uint64_t>(c.width);
  const uint64_t h = static_cast<uint64_t>(c.height);
  uint64_t paletteCount = 0;
  if (c.bits <= 8) {
    const uint64_t full = 1ull << c.bits;
    const uint64_t used = U32(p + 32);
    // A stored count of 0 means the full palette, for example 16 colours at 4 bits.
    paletteCount = used == 0 ? full : used;
    if (paletteCount > full) return std::nullopt;
  }
  // Rows are padded to 4 bytes: 33 pixels at 24 bits need 99 bytes and take 100, and their mask
  // row takes 8.
  const uint64_t colourStride = ((w * static_cast<uint64_t>(c.bits) + 31) / 32) * 4;
  const uint64_t maskStride = ((w + 31) / 32) * 4;
  const uint64_t paletteOffset = headerSize;
  const uint64_t colourOffset = paletteOffset + paletteCount * 4;
  const uint64_t maskOffset = colourOffset + colourStride * h;
  const uint64_t end = maskOffset + maskStride * h;
  if (maskOffset > c.imageSize) return std::nullopt;
  // A 32-bit image with alpha may come without its mask; every other image
  // needs the whole mask.
  const bool hasMask = end <= c.imageSize;
  if (!hasMask && c.bits != 32) return std::nullopt;

  CursorImage out;
  out.width = c.width;
  out.height = c.height;
  out.hotX = c.hotX;
  out.hotY = c.hotY;
  out.pixels.assign(static_cast<size_t>(w * h), 0);

  bool anyAlpha = false;
  std::vector<uint32_t> colour(static_cast<size_t>(w * h));
  for (uint64_t row = 0; row < h; ++row) {
    // Rows are stored bottom-up.
    const uint8_t* src = p + colourOffset + colourStride * (h - 1 - row);
    for (uint64_t x = 0; x < w; ++x) {
      uint32_t argb = 0;
      if (c.bits == 32) {
        const uint8_t* px = src + x * 4;
        argb = (static_cast<uint32_t>(px[3]) << 24) | (static_cast<uint32_t>(px[2]) << 16) |
               (static_cast<uint32_t>(px[1]) << 8) | px[0];
        if (px[3] != 0) anyAlpha = true;
      } else if (c.bits == 24) {
        const uint8_t* px = src + x * 3;
        argb = (static_cast<uint32_t>(px[2]) << 16) | (static_cast<uint32_t>(px[1]) << 8) | px[0];
      } else {
        const uint64_t bitIndex = x * static_cast<uint64_t>(c.bits);
        const uint8_t byte = src[bitIndex / 8];
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 gives bitIndex 12, so byte
        // 1 with shift 0, its low half.
        const uint32_t shift = static_cast<uint32_t>(8 - c.bits - (bitIndex % 8));
        const uint32_t index = (byte >> shift) & ((1u << c.bits) - 1);
        // A shortened palette may not cover the index; such a pixel stays black instead of reading
        // past the palette.
        if (index < paletteCount) {
          const uint8_t* q = p + paletteOffset + index * 4;
          argb = (static_cast<uint32_t>(q[2]) << 16) | (static_cast<uint32_t>(q[1]) << 8) | q[0];
        }
      }
      colour[static_cast<size_t>(row * w + x)] = argb;
    }
  }
  for (uint64_t row = 0; row < h; ++row) {
    const uint8_t* mask = hasMask ? p + maskOffset + maskStride * (h - 1 - row) : nullptr;
    for (uint64_t x = 0; x < w; ++x) {
      const uint32_t value = colour[static_cast<size_t>(row * w + x)];
      uint32_t result;
      // With alpha zero everywhere the mask decides instead, and if there is no mask either, the
      // whole image comes out opaque.
      if (c.bits == 32 && anyAlpha) {
        result = value;
      } else {
        const bool transparent = mask != nullptr && ((mask[x / 8] >> (7 - x % 8)) & 1) != 0;
        const uint32_t rgb = value & 0x00FFFFFF;
        if (!transparent) {
          result = 0xFF000000 | rgb;
        } else {
          result = rgb == 0 ? 0 : 0xFF000000;  // inverted screen: drawn as opaque black
        }
      }
      out.pixels[static_cast<size_t>(row * w + x)] = result;
    }
  }
  return out;
}

CursorImage Scale(const CursorImage& in, int32_t w, int32_t h) {
  if (in.width == w && in.height == h) return in;
  CursorImage out;
  out.width = w;
  out.height = h;
  // Multiplying before dividing keeps precision, and a hotspot inside the source stays inside the
  // result: 31 of 32 becomes 15 of 16.
  out.hotX = static_cast<int32_t>(static_cast<int64_t>(in.hotX) * w / in.width);
  out.hotY = static_cast<int32_t>(static_cast<int64_t>(in.hotY) * h / in.height);
  out.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y) {
    // Rounds down, so the source row stays below in.height; going from 2 rows to 4 reads rows 0,
    // 0, 1, 1.
    const int64_t sy = static_cast<int64_t>(y) * in.height / h;
    for (int32_t x = 0; x < w; ++x) {
      const int64_t sx = static_cast<int64_t>(x) * in.width / w;
      out.pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
          in.pixels[static_cast<size_t>(sy * in.width + sx)];
    }
  }
  return out;
}

}  // namespace

std::optional<CursorImage> ParseCursorFile(const uint8_t* data, size_t size, uint16_t expectedType, int32_t wantWidth,
                                           int32_t wantHeight) {
  if (data == nullptr || size < 6) return std::nullopt;
  if (U16(data) != 0 || U16(data + 2) != expectedType) return std::nullopt;
  const uint64_t count = U16(data + 4);
  if (count == 0 || 6 + count * 16 > size) return std::nullopt;
  if (wantWidth < 0 || wantHeight < 0 || wantWidth > kMaxSide || wantHeight > kMaxSide) return std::nullopt;

  std::vector<std::pair<int64_t, Candidate>> candidates;
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* e = data + 6 + i * 16;
    const uint64_t bytes = U32(e + 8);
    const uint64_t offset = U32(e + 12);
    // The offset is tested first so that size - offset cannot wrap around.
    if (offset > size || bytes > size - offset) continue;
    Candidate c;
    if (!ReadHeader(data + offset, bytes, &c)) continue;
    // For icons these two fields are not read and the hotspot stays 0, 0.
    if (expectedType == kCursorFileType) {
      c.hotX = U16(e + 4);
      c.hotY = U16(e + 6);
      if (c.hotX >= c.width) c.hotX = c.width - 1;
      if (c.hotY >= c.height) c.hotY = c.height - 1;
    }
    // Exact size first, then the nearest area (the largest when no size is
    // asked for), then the most colour bits.
    const int64_t area = static_cast<int64_t>(c.width) * c.height;
    int64_t score;
    // A single zero side also counts as no size asked for, both here and when deciding whether to
    // scale.
    if (wantWidth == 0 || wantHeight == 0) {
      // Bits are at most 32, so with area weighted by 64 they only settle ties between equal
      // areas.
      score = area * 64 + c.bits;
    } else {
      const int64_t want = static_cast<int64_t>(wantWidth) * wantHeight;
      const bool exact = c.width == wantWidth && c.height == wantHeight;
      // The bonus outweighs any area difference, which is at most 65536 * 64, so 16x64 cannot beat
      // a true 32x32. When 32x32 is wanted but absent, at 32 bits 16x16 scores -49120 and 48x48
      // scores -81888, so the smaller one wins.
      score = (exact ? (int64_t{1} << 40) : 0) - std::llabs(area - want) * 64 + c.bits;
    }
    candidates.emplace_back(score, c);
  }
  // A stable sort keeps directory order among equal scores.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  // A few tries at most, so a directory of many broken entries costs little.
  constexpr size_t kMaxTries = 8;
  for (size_t i = 0; i < candidates.size() && i < kMaxTries; ++i) {
    std::optional<CursorImage> image = Decode(candidates[i].second);
    // A header can pass while the palette or pixel data does not, so the next best entry gets its
    // turn.
    if (!image) continue;
    if (wantWidth != 0 && wantHeight != 0) return Scale(*image, wantWidth, wantHeight);
    return image;
  }
  return std::nullopt;
}

}  // namespace platform::window
