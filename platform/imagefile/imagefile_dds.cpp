// The DDS reader and writer: the header, uncompressed pixels by their
// channel masks (RGB with or without alpha in any channel order, luminance,
// alpha only), and the DXT1 to DXT5 block formats, for plain images, cube
// maps and volumes. Only the top level of each face or slice is decoded; the
// file must hold every level its header declares before the first is read.
// Blocks are encoded by stb_dxt, except DXT1 blocks with transparent pixels
// (stb_dxt has no three-colour mode) and the explicit alpha of DXT2/DXT3.
#include <cstdlib>
#include <cstring>
#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wshadow"
#include <stb/stb_dxt.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cstring>

#include "platform/imagefile/imagefile.h"

namespace platform::imagefile {

namespace {

constexpr uint32_t kMagic = FourCC('D', 'D', 'S', ' ');
// The size leaves out the four magic bytes, so the pixels start at byte 4 + 124 = 128 of the file.
constexpr size_t kHeaderSize = 124;
constexpr uint32_t kFlagsCaps = 0x1, kFlagsHeight = 0x2, kFlagsWidth = 0x4, kFlagsPitch = 0x8,
                   kFlagsPixelFormat = 0x1000, kFlagsMipCount = 0x20000, kFlagsLinearSize = 0x80000,
                   kFlagsDepth = 0x800000;
constexpr uint32_t kPfAlphaPixels = 0x1, kPfAlpha = 0x2, kPfFourCC = 0x4, kPfRgb = 0x40, kPfLuminance = 0x20000;
constexpr uint32_t kCapsTexture = 0x1000, kCapsComplex = 0x8;
// The six face bits run from 0x400 to 0x8000 in the order +X, -X, +Y, -Y, +Z, -Z, so face i is
// kCaps2FirstFace << i and all six together make 0xFC00.
constexpr uint32_t kCaps2Cubemap = 0x200, kCaps2AllFaces = 0xFC00, kCaps2Volume = 0x200000;
constexpr uint32_t kCaps2FirstFace = 0x400;

// Built byte by byte, so the result depends neither on the alignment of p nor on the byte order of
// the machine.
uint32_t Read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// There is no bounds check: the caller must have sized out to at least at + 4 bytes.
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
  out[at + 2] = static_cast<uint8_t>(v >> 16);
  out[at + 3] = static_cast<uint8_t>(v >> 24);
}

// The header fields that decoding depends on. A file with both the cube and the volume bit counts
// as a cube, so at most one of cube() and volume() is true.
struct Header {
  uint32_t width = 0, height = 0, depth = 1, mips = 1;
  uint32_t pfFlags = 0, fourCC = 0, bits = 0, rMask = 0, gMask = 0, bMask = 0, aMask = 0;
  uint32_t caps2 = 0;
  bool cube() const { return (caps2 & kCaps2Cubemap) != 0; }
  bool volume() const { return !cube() && (caps2 & kCaps2Volume) != 0; }
};

// Checks the fixed part of the file and fills h. Offsets are relative to p, which is past the
// magic, so Encode writes the same fields at offsets 4 higher. On failure h may be partly filled
// and must not be used.
bool ParseHeader(const uint8_t* data, size_t size, Header* h) {
  if (data == nullptr || size < 4 + kHeaderSize || Read32(data) != kMagic) return false;
  const uint8_t* p = data + 4;
  if (Read32(p) != kHeaderSize) return false;
  const uint32_t flags = Read32(p + 4);
  h->height = Read32(p + 8);
  h->width = Read32(p + 12);
  // Depth and level count mean something only when their flag is set. A stored 0 is raised to 1,
  // so the loops over levels and slices run at least once.
  h->depth = (flags & kFlagsDepth) ? std::max(1u, Read32(p + 20)) : 1;
  h->mips = (flags & kFlagsMipCount) ? std::max(1u, Read32(p + 24)) : 1;
  const uint8_t* pf = p + 72;  // pixel format record: size, flags, fourCC, bits, masks
  if (Read32(pf) != 32) return false;
  h->pfFlags = Read32(pf + 4);
  h->fourCC = Read32(pf + 8);
  h->bits = Read32(pf + 12);
  h->rMask = Read32(pf + 16);
  h->gMask = Read32(pf + 20);
  h->bMask = Read32(pf + 24);
  h->aMask = Read32(pf + 28);
  h->caps2 = Read32(p + 108);
  // This has to follow the reading of caps2, on which volume() depends. It stops a stray depth in
  // a plain image or cube map from multiplying its layers.
  if (!h->volume()) h->depth = 1;
  if (h->cube() && h->width != h->height) return false;
  if (h->width == 0 || h->height == 0 || h->width > kMaxDimension || h->height > kMaxDimension) return false;
  // The level limit bounds the size loops in DecodeDdsLayers. A side of 16384 reaches 1 at its
  // 15th level, and further levels stay at 1.
  if (h->depth > kMaxDimension || h->mips > 32) return false;
  return true;
}

bool IsDxt(uint32_t f) {
  return f == kFormatDXT1 || f == kFormatDXT2 || f == kFormatDXT3 || f == kFormatDXT4 || f == kFormatDXT5;
}

// Whether the masks of an uncompressed layout fit its pixel size without
// overlapping one another.
bool MasksFit(const Header& h) {
  if (h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32) return false;
  // The shift is done in 64 bits because bits may be 32, and shifting a 32-bit value by its full
  // width is undefined.
  const uint64_t limit = (uint64_t{1} << h.bits) - 1;
  const uint32_t masks[] = {h.rMask, h.gMask, h.bMask, h.aMask};
  uint32_t seen = 0;
  for (uint32_t m : masks) {
    if (m > limit || (seen & m) != 0) return false;
    seen |= m;
  }
  // With no mask at all there is nothing to decode.
  return seen != 0;
}

// Both the flag and the mask are needed: a mask left in a header without the flag is ignored, and
// the pixels are then read as opaque.
bool HasAlpha(const Header& h) { return (h.pfFlags & (kPfAlphaPixels | kPfAlpha)) != 0 && h.aMask != 0; }

// The device format number of an uncompressed layout, 0 when it cannot be
// read. Every layout is decoded by its masks; layouts the device has no
// number for are reported as the decoded 8-bit format.
uint32_t MaskFormat(const Header& h) {
  if (!MasksFit(h)) return 0;
  const bool alpha = HasAlpha(h);
  if (h.pfFlags & kPfRgb) {
    if (h.rMask == 0 || h.gMask == 0 || h.bMask == 0) return 0;
    // The layouts with a device number are matched by exact size and masks. The alpha mask only
    // chooses between the A and X variants.
    if (h.bits == 32 && h.rMask == 0xFF0000 && h.gMask == 0xFF00 && h.bMask == 0xFF)
      return alpha && h.aMask == 0xFF000000u ? kFormatA8R8G8B8 : kFormatX8R8G8B8;
    if (h.bits == 32 && h.rMask == 0xFF && h.gMask == 0xFF00 && h.bMask == 0xFF0000)
      return alpha && h.aMask == 0xFF000000u ? kFormatA8B8G8R8 : kFormatX8B8G8R8;
    if (h.bits == 24 && h.rMask == 0xFF0000 && h.gMask == 0xFF00 && h.bMask == 0xFF) return kFormatR8G8B8;
    if (h.bits == 16 && h.rMask == 0xF800 && h.gMask == 0x7E0 && h.bMask == 0x1F) return kFormatR5G6B5;
    if (h.bits == 16 && h.rMask == 0x7C00 && h.gMask == 0x3E0 && h.bMask == 0x1F)
      return alpha && h.aMask == 0x8000 ? kFormatA1R5G5B5 : kFormatX1R5G5B5;
    if (h.bits == 16 && h.rMask == 0xF00 && h.gMask == 0xF0 && h.bMask == 0xF && alpha) return kFormatA4R4G4B4;
    // Other RGB masks still decode through Channel, so they are reported as a 32-bit format. A
    // 16-bit layout with 4-bit channels and no alpha ends here as kFormatX8R8G8B8.
    return alpha ? kFormatA8R8G8B8 : kFormatX8R8G8B8;
  }
  if (h.pfFlags & kPfLuminance) {
    if (h.rMask == 0) return 0;
    return alpha ? kFormatA8L8 : kFormatL8;
  }
  if ((h.pfFlags & kPfAlpha) && h.aMask != 0) return kFormatA8;
  return 0;
}

// A channel value scaled from its mask's width to 8 bits.
uint32_t Channel(uint32_t word, uint32_t mask) {
  // Without this return the search for the lowest set bit would not find one.
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1u) == 0) ++shift;
  const uint32_t m = mask >> shift;
  const uint32_t v = (word >> shift) & m;
  // Rounds to the nearest value, so the full channel gives 255 and a 5-bit 16 gives (16 * 255 +
  // 15) / 31 = 132. The product needs 64 bits because a mask may be up to 32 bits wide.
  return static_cast<uint32_t>((static_cast<uint64_t>(v) * 255 + m / 2) / m);
}

// Widens each channel with rounding, so 31 and 63 both become 255. The top byte stays 0; the
// caller adds the alpha.
uint32_t Expand565(uint16_t c) {
  const uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  return ((r * 255 + 15) / 31) << 16 | ((g * 255 + 31) / 63) << 8 | ((b * 255 + 15) / 31);
}

}  // namespace

void DecodeDxtBlock(uint32_t format, const uint8_t* block, uint32_t out[16]) {
  // A DXT1 block is just 8 colour bytes. The other formats take 16, with the alpha in the first 8
  // and the colour after it. The caller must supply that many bytes.
  const uint8_t* colourBlock = format == kFormatDXT1 ? block : block + 8;
  const uint16_t c0 = Read16(colourBlock), c1 = Read16(colourBlock + 2);
  uint32_t palette[4];
  palette[0] = Expand565(c0) | 0xFF000000u;
  palette[1] = Expand565(c1) | 0xFF000000u;
  // Weighted mean of two colours, channel by channel and rounded down. Weights 2 and 1 over 3 turn
  // 255 and 0 into 170.
  auto mix = [](uint32_t a, uint32_t b, uint32_t wa, uint32_t wb, uint32_t div) {
    uint32_t r = 0;
    for (int s = 0; s < 24; s += 8) {
      const uint32_t ca = (a >> s) & 0xFF, cb = (b >> s) & 0xFF;
      r |= ((ca * wa + cb * wb) / div) << s;
    }
    return r | 0xFF000000u;
  };
  // In DXT1 the order of the two raw 16-bit end points selects the mode: c0 > c1 gives four
  // colours, otherwise three and a transparent one. The other formats use four colours whatever
  // the order.
  if (format != kFormatDXT1 || c0 > c1) {
    palette[2] = mix(palette[0], palette[1], 2, 1, 3);
    palette[3] = mix(palette[0], palette[1], 1, 2, 3);
  } else {
    palette[2] = mix(palette[0], palette[1], 1, 1, 2);
    palette[3] = 0;  // transparent black
  }
  // Two bits a pixel, with the first pixel in the lowest bits.
  const uint32_t indices = Read32(colourBlock + 4);
  for (int i = 0; i < 16; ++i) out[i] = palette[(indices >> (2 * i)) & 3];
  if (format == kFormatDXT2 || format == kFormatDXT3) {
    for (int i = 0; i < 16; ++i) {
      // Two pixels share a byte, the even one in the low half. Multiplying by 17 spreads 0 to 15
      // over 0 to 255, so 8 becomes 136.
      const uint32_t a4 = (block[i / 2] >> ((i & 1) * 4)) & 0xF;
      out[i] = (out[i] & 0x00FFFFFFu) | ((a4 * 17) << 24);
    }
  } else if (format == kFormatDXT4 || format == kFormatDXT5) {
    const uint32_t a0 = block[0], a1 = block[1];
    uint32_t alphas[8] = {a0, a1, 0, 0, 0, 0, 0, 0};
    // The order of the alpha end points selects the mode too. With 255 and 0, six steps lie
    // between them, from 218 down to 36. With 0 and 255 there are four, 51, 102, 153 and 204, and
    // the last two entries are fixed at 0 and 255.
    if (a0 > a1) {
      for (uint32_t k = 1; k < 7; ++k) alphas[k + 1] = ((7 - k) * a0 + k * a1) / 7;
    } else {
      for (uint32_t k = 1; k < 5; ++k) alphas[k + 1] = ((5 - k) * a0 + k * a1) / 5;
      alphas[6] = 0;
      alphas[7] = 255;
    }
    uint64_t bits = 0;
    // The 16 three-bit indices fill 48 bits and cross byte borders: pixel 2 uses bits 6 to 8.
    // Gathering them in one 64-bit word makes each a plain shift.
    for (int k = 0; k < 6; ++k) bits |= static_cast<uint64_t>(block[2 + k]) << (8 * k);
    for (int i = 0; i < 16; ++i) {
      out[i] = (out[i] & 0x00FFFFFFu) | (alphas[(bits >> (3 * i)) & 7] << 24);
    }
  }
}

namespace {

// The header and the format of the stored pixels; false for what this
// reader cannot decode.
bool ParseInfo(const uint8_t* data, size_t size, Header* h, uint32_t* format) {
  if (!ParseHeader(data, size, h)) return false;
  // A FourCC takes precedence over the masks, which are then not looked at. A code other than DXT1
  // to DXT5 fails, although format has been set.
  if (h->pfFlags & kPfFourCC) {
    *format = h->fourCC;
    return IsDxt(h->fourCC);
  }
  *format = MaskFormat(*h);
  return *format != 0;
}

// Bytes of one level of one face or slice.
uint64_t LevelBytes(uint32_t format, const Header& h, uint64_t w, uint64_t hgt) {
  // Partly filled blocks are stored whole: a 5 x 5 DXT1 level has 2 x 2 blocks, 32 bytes, and a 1
  // x 1 level still has 8. Uncompressed rows are taken as tightly packed, and the header's pitch
  // is not consulted.
  if (IsDxt(format)) return ((w + 3) / 4) * ((hgt + 3) / 4) * (format == kFormatDXT1 ? 8 : 16);
  return w * (h.bits / 8) * hgt;
}

// Decodes one w x h picture stored at pixels (whose bytes the caller has
// checked).
void DecodeSurface(const Header& h, uint32_t format, const uint8_t* pixels, uint64_t w, uint64_t hgt,
                   std::vector<uint32_t>* result) {
  std::vector<uint32_t>& out = *result;
  out.assign(static_cast<size_t>(w * hgt), 0);
  if (IsDxt(format)) {
    const uint64_t blockBytes = format == kFormatDXT1 ? 8 : 16;
    const uint64_t bw = (w + 3) / 4, bh = (hgt + 3) / 4;
    uint32_t block[16];
    for (uint64_t by = 0; by < bh; ++by) {
      for (uint64_t bx = 0; bx < bw; ++bx) {
        DecodeDxtBlock(format, pixels + (by * bw + bx) * blockBytes, block);
        for (uint64_t y = 0; y < 4; ++y) {
          for (uint64_t x = 0; x < 4; ++x) {
            const uint64_t px = bx * 4 + x, py = by * 4 + y;
            // Blocks on the right and bottom edges reach past the picture. At width 5 the second
            // block gives only its first column, and the rest is dropped.
            if (px < w && py < hgt) out[py * w + px] = block[y * 4 + x];
          }
        }
      }
    }
    // Premultiplied formats are stored with colour times alpha; give the
    // straight colour back.
    if (format == kFormatDXT2 || format == kFormatDXT4) {
      for (uint32_t& p : out) {
        const uint32_t a = p >> 24;
        // Alpha 0 cannot be divided by, so such a pixel keeps its stored colour.
        if (a == 0) continue;
        uint32_t r = p & 0xFF000000u;
        // Channel 64 at alpha 128 gives 64 * 255 / 128 = 127. Lossy compression can leave a colour
        // above its alpha, and 200 at 128 would give 398, hence the limit of 255.
        for (int s = 0; s < 24; s += 8) r |= std::min(255u, ((p >> s) & 0xFF) * 255 / a) << s;
        p = r;
      }
    }
    return;
  }
  const uint64_t bytes = h.bits / 8;
  const uint64_t rowBytes = w * bytes;
  const bool alpha = HasAlpha(h);
  const bool rgb = (h.pfFlags & kPfRgb) != 0;
  // RGB wins when both flags are set, in the same order as MaskFormat, so the decoded pixels agree
  // with the reported format.
  const bool luminance = !rgb && (h.pfFlags & kPfLuminance) != 0;
  for (uint64_t y = 0; y < hgt; ++y) {
    const uint8_t* row = pixels + y * rowBytes;
    for (uint64_t x = 0; x < w; ++x) {
      uint32_t word = 0;
      // Pixels are stored low byte first, in 1 to 4 bytes, which is the form the masks apply to.
      for (uint64_t k = 0; k < bytes; ++k) word |= static_cast<uint32_t>(row[x * bytes + k]) << (8 * k);
      const uint32_t a = alpha ? Channel(word, h.aMask) : 255;
      uint32_t colour = 0;  // alpha-only pixels are black
      if (rgb) {
        colour = (Channel(word, h.rMask) << 16) | (Channel(word, h.gMask) << 8) | Channel(word, h.bMask);
      } else if (luminance) {
        // The multiplication copies the grey value into red, green and blue: 0x80 becomes
        // 0x808080.
        colour = Channel(word, h.rMask) * 0x010101u;
      }
      out[y * w + x] = (a << 24) | colour;
    }
  }
}

}  // namespace

// Reads only the header, so success does not mean that the pixels are present; DecodeDdsLayers
// checks that. On failure info is left unchanged.
bool ReadDdsInfo(const uint8_t* data, size_t size, ImageInfo* info) {
  Header h;
  uint32_t format = 0;
  if (info == nullptr || !ParseInfo(data, size, &h, &format)) return false;
  info->width = h.width;
  info->height = h.height;
  info->depth = h.depth;
  info->mipLevels = h.mips;
  info->format = format;
  info->type = FileType::Dds;
  info->cube = h.cube();
  return true;
}

// Works out from the header where each layer starts and how many bytes are needed, checks both
// limits, then decodes the layers one after another. The layers are built in a local object and
// moved out at the end, so result is unchanged on failure.
bool DecodeDdsLayers(const uint8_t* data, size_t size, DecodedLayers* result) {
  Header h;
  uint32_t format = 0;
  if (result == nullptr || !ParseInfo(data, size, &h, &format)) return false;
  const uint64_t w = h.width, hgt = h.height;
  // Where each face or slice starts: a cube map stores each present face
  // with all its levels; a volume stores each level with all its slices;
  // the top level of a volume is its first depth slices.
  uint64_t faceBytes = 0;  // one face with all its levels (cube maps)
  // Sides halve from level to level but stay at least 1. An 8 x 8 DXT1 face with four levels takes
  // 32 + 8 + 8 + 8 = 56 bytes, the distance from one stored face to the next.
  uint64_t lw = w, lh = hgt;
  for (uint32_t level = 0; level < h.mips; ++level) {
    faceBytes += LevelBytes(format, h, lw, lh);
    lw = std::max<uint64_t>(1, lw / 2);
    lh = std::max<uint64_t>(1, lh / 2);
  }
  const uint64_t sliceBytes = LevelBytes(format, h, w, hgt);
  // A cube map may leave faces out, so the bytes needed follow the number of face bits set, while
  // the result has six layers regardless.
  const uint32_t stored = h.cube() ? static_cast<uint32_t>(__builtin_popcount(h.caps2 & kCaps2AllFaces)) : 1;
  const uint32_t layerCount = h.cube() ? 6 : h.depth;
  if (h.cube() && stored == 0) return false;
  // The pixels must all be present, and their count within the bound,
  // before anything is allocated for them.
  const uint64_t available = size - (4 + kHeaderSize);
  uint64_t needed = h.cube() ? faceBytes * stored : 0;
  if (!h.cube()) {
    uint64_t lw2 = w, lh2 = hgt, ld = h.depth;
    for (uint32_t level = 0; level < h.mips; ++level) {
      // In a volume the depth halves with the sides. A 4 x 4 x 4 volume of 32-bit pixels with
      // three levels needs 256 + 32 + 4 = 292 bytes.
      needed += LevelBytes(format, h, lw2, lh2) * ld;
      lw2 = std::max<uint64_t>(1, lw2 / 2);
      lh2 = std::max<uint64_t>(1, lh2 / 2);
      ld = std::max<uint64_t>(1, ld / 2);
      if (!h.volume()) break;  // a plain image needs its top level only
    }
  }
  // ParseHeader has required at least 128 bytes, so available did not wrap. The pixel limit covers
  // all layers together: six faces of 4096 x 4096 exceed 2^26 and are refused.
  if (needed > available || w * hgt * layerCount > kMaxPixels) return false;
  const uint8_t* pixels = data + 4 + kHeaderSize;
  DecodedLayers out;
  out.cube = h.cube();
  out.layers.resize(layerCount);
  uint64_t at = 0;
  for (uint32_t i = 0; i < layerCount; ++i) {
    DecodedImage& layer = out.layers[i];
    layer.width = h.width;
    layer.height = h.height;
    // A face left out has no bytes in the file, so the read position must not advance. If only +X
    // and +Z are stored, +Z is read at faceBytes.
    if (h.cube() && (h.caps2 & (kCaps2FirstFace << i)) == 0) {
      layer.pixels.assign(static_cast<size_t>(w * hgt), 0);
      continue;
    }
    DecodeSurface(h, format, pixels + at, w, hgt, &layer.pixels);
    // A cube map skips the smaller levels of the face just read. The slices of a volume's top
    // level lie directly behind one another.
    at += h.cube() ? faceBytes : sliceBytes;
  }
  *result = std::move(out);
  return true;
}

// Gives the +X face of a cube map or the first slice of a volume. All layers are still decoded, so
// the pixel limit applies to the whole file.
bool DecodeDds(const uint8_t* data, size_t size, DecodedImage* image) {
  DecodedLayers layers;
  if (image == nullptr || !DecodeDdsLayers(data, size, &layers) || layers.layers.empty()) return false;
  *image = std::move(layers.layers.front());
  return true;
}

namespace {

// Rounds each channel to the nearest step, the reverse of Expand565: 132 packs to 16, which
// expands to 132 again.
uint16_t To565(uint32_t c) {
  const uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
  return static_cast<uint16_t>(((r * 31 + 127) / 255) << 11 | ((g * 63 + 127) / 255) << 5 | ((b * 31 + 127) / 255));
}

// Squared distance over red, green and blue, with alpha left out. Its largest value, 3 * 255 * 255
// = 195075, is well below the 1 << 30 that the search starts from.
int Distance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int s = 0; s < 24; s += 8) {
    const int x = static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF);
    d += x * x;
  }
  return d;
}

// A colour block from the 16 pixels: the darkest and brightest pixels as the
// end points, each pixel mapped to the nearest of the four colours. DXT1
// blocks with transparent pixels use the three-colour mode with index 3.
void EncodeColourBlock(const uint32_t px[16], bool dxt1, uint8_t* out) {
  bool anyTransparent = false;
  int lo = -1, hi = -1, loL = 1 << 30, hiL = -1;
  for (int i = 0; i < 16; ++i) {
    // Pixels below half alpha get the transparent index, so their colour must not influence the
    // end points.
    if (dxt1 && (px[i] >> 24) < 128) {
      anyTransparent = true;
      continue;
    }
    // Brightness with weights 3, 6 and 1 for red, green and blue. The starting limits lie outside
    // its range of 0 to 2550, so the first opaque pixel sets both lo and hi.
    const int l = static_cast<int>(((px[i] >> 16) & 0xFF) * 3 + ((px[i] >> 8) & 0xFF) * 6 + (px[i] & 0xFF));
    if (l < loL) loL = l, lo = i;
    if (l > hiL) hiL = l, hi = i;
  }
  // If no pixel is opaque, lo stays -1 and both end points become 0. Equal end points select the
  // three-colour mode, which is what such a block needs.
  uint16_t c0 = lo < 0 ? 0 : To565(px[hi]), c1 = lo < 0 ? 0 : To565(px[lo]);
  const bool threeColour = dxt1 && anyTransparent;
  // The order of the end points is the only mark of the mode, so c0 must not exceed c1 for three
  // colours and must not be below it for four.
  if (threeColour ? c0 > c1 : c0 < c1) std::swap(c0, c1);
  if (!threeColour && c0 == c1) {
    // Four-colour mode needs c0 > c1; one colour only: index 0 everywhere.
    if (c0 > 0)
      --c1;
    else
      ++c0;
    if (c0 < c1) std::swap(c0, c1);
  }
  uint8_t header[4] = {static_cast<uint8_t>(c0), static_cast<uint8_t>(c0 >> 8), static_cast<uint8_t>(c1),
                       static_cast<uint8_t>(c1 >> 8)};
  std::memcpy(out, header, 4);
  uint32_t palette[4];
  uint8_t tmp[8];
  std::memcpy(tmp, header, 4);
  std::memset(tmp + 4, 0, 4);
  // The palette exactly as a decoder makes it.
  uint32_t all[16];
  for (int k = 0; k < 4; ++k) {
    // The factor repeats k in all 16 two-bit fields, for example 0xAAAAAAAA for 2, so each decoded
    // pixel is palette entry k. Using DecodeDxtBlock itself keeps the rounding the same as in
    // reading.
    const uint32_t indices = 0x55555555u * static_cast<uint32_t>(k);
    tmp[4] = static_cast<uint8_t>(indices);
    tmp[5] = static_cast<uint8_t>(indices >> 8);
    tmp[6] = static_cast<uint8_t>(indices >> 16);
    tmp[7] = static_cast<uint8_t>(indices >> 24);
    DecodeDxtBlock(kFormatDXT1, tmp, all);
    palette[k] = all[0];
  }
  uint32_t indices = 0;
  for (int i = 0; i < 16; ++i) {
    uint32_t best = 0;
    if (threeColour && (px[i] >> 24) < 128) {
      best = 3;
    } else {
      int bestD = 1 << 30;
      // Index 3 is transparent in three-colour mode, so opaque pixels choose among the first
      // three; otherwise an opaque black one could vanish.
      for (uint32_t k = 0; k < (threeColour ? 3u : 4u); ++k) {
        const int d = Distance(px[i], palette[k]);
        if (d < bestD) bestD = d, best = k;
      }
    }
    indices |= best << (2 * i);
  }
  out[4] = static_cast<uint8_t>(indices);
  out[5] = static_cast<uint8_t>(indices >> 8);
  out[6] = static_cast<uint8_t>(indices >> 16);
  out[7] = static_cast<uint8_t>(indices >> 24);
}

// The explicit 4-bit alpha of a DXT2/DXT3 block.
void EncodeExplicitAlpha(const uint32_t px[16], uint8_t* out) {
  // The loop ORs half bytes into place, so the block has to start at zero.
  std::memset(out, 0, 8);
  for (int i = 0; i < 16; ++i) {
    // Rounds to the nearest of 16 steps: 128 becomes 8, which DecodeDxtBlock reads back as 136.
    const uint32_t a4 = ((px[i] >> 24) * 15 + 127) / 255;
    out[i / 2] = static_cast<uint8_t>(out[i / 2] | (a4 << ((i & 1) * 4)));
  }
}

// One 4 x 4 block of the format from 16 straight-alpha pixels.
void EncodeBlock(uint32_t format, uint32_t px[16], uint8_t* block) {
  // These two formats store colour multiplied by alpha, which DecodeSurface divides out again.
  // Channel 200 at alpha 128 is stored as 100 and, before block compression losses, comes back as
  // 199. The change is made in px itself, so the caller has to pass a copy.
  if (format == kFormatDXT2 || format == kFormatDXT4) {
    for (int i = 0; i < 16; ++i) {
      const uint32_t p = px[i], a = p >> 24;
      uint32_t r = p & 0xFF000000u;
      for (int s = 0; s < 24; s += 8) r |= (((p >> s) & 0xFF) * a / 255) << s;
      px[i] = r;
    }
  }
  bool transparent = false;
  uint8_t rgba[64];
  for (int i = 0; i < 16; ++i) {
    const uint32_t p = px[i];
    rgba[i * 4] = static_cast<uint8_t>(p >> 16);
    rgba[i * 4 + 1] = static_cast<uint8_t>(p >> 8);
    rgba[i * 4 + 2] = static_cast<uint8_t>(p);
    rgba[i * 4 + 3] = static_cast<uint8_t>(p >> 24);
    // The limit of 128 must match the one in EncodeColourBlock, which marks the same pixels as
    // transparent.
    transparent = transparent || (p >> 24) < 128;
  }
  if (format == kFormatDXT1) {
    // Transparent pixels need the three-colour mode, which stb_dxt lacks.
    if (transparent) {
      EncodeColourBlock(px, true, block);
    } else {
      stb_compress_dxt_block(block, rgba, 0, STB_DXT_HIGHQUAL);
    }
  } else if (format == kFormatDXT4 || format == kFormatDXT5) {
    // With the alpha argument set, stb_dxt writes 16 bytes, the alpha block first; without it,
    // only the 8 colour bytes.
    stb_compress_dxt_block(block, rgba, 1, STB_DXT_HIGHQUAL);
  } else {
    EncodeExplicitAlpha(px, block);
    stb_compress_dxt_block(block + 8, rgba, 0, STB_DXT_HIGHQUAL);
  }
}

// Appends one picture in the format.
void EncodeSurface(const DecodedImage& image, uint32_t format, uint8_t* dst) {
  const uint64_t w = image.width, h = image.height;
  if (!IsDxt(format)) {
    // Stores blue, green, red, alpha, the order that the masks written by Encode describe.
    for (uint64_t i = 0; i < w * h; ++i) {
      const uint32_t p = image.pixels[i];
      dst[i * 4] = static_cast<uint8_t>(p);
      dst[i * 4 + 1] = static_cast<uint8_t>(p >> 8);
      dst[i * 4 + 2] = static_cast<uint8_t>(p >> 16);
      dst[i * 4 + 3] = static_cast<uint8_t>(p >> 24);
    }
    return;
  }
  const uint64_t blockBytes = format == kFormatDXT1 ? 8 : 16;
  const uint64_t bw = (w + 3) / 4, bh = (h + 3) / 4;
  for (uint64_t by = 0; by < bh; ++by) {
    for (uint64_t bx = 0; bx < bw; ++bx) {
      uint32_t px[16];
      for (uint64_t y = 0; y < 4; ++y) {
        for (uint64_t x = 0; x < 4; ++x) {
          // Blocks past the edge repeat the last column and row, so the padding adds no foreign
          // colours. At width 5 the second block reads column 4 four times.
          const uint64_t sx = std::min(bx * 4 + x, w - 1), sy = std::min(by * 4 + y, h - 1);
          px[y * 4 + x] = image.pixels[sy * w + sx];
        }
      }
      EncodeBlock(format, px, dst + (by * bw + bx) * blockBytes);
    }
  }
}

// The file of layers of one size: caps2 0 for a plain image.
std::vector<uint8_t> Encode(const std::vector<DecodedImage>& layers, uint32_t format, uint32_t caps2) {
  if (layers.empty()) return {};
  const uint64_t w = layers[0].width, h = layers[0].height;
  // The sides are bounded before the product is formed, and zero is refused here because
  // EncodeSurface computes w - 1 and h - 1.
  if (w == 0 || h == 0 || w > kMaxDimension || h > kMaxDimension || w * h * layers.size() > kMaxPixels) return {};
  for (const DecodedImage& layer : layers) {
    // EncodeSurface indexes pixels by width and height alone, so each layer's vector must hold
    // exactly that many words.
    if (layer.width != w || layer.height != h || layer.pixels.size() != w * h) return {};
  }
  const bool dxt = IsDxt(format);
  if (!dxt && format != kFormatA8R8G8B8) return {};
  const uint64_t blockBytes = format == kFormatDXT1 ? 8 : 16;
  const uint64_t layerSize = dxt ? ((w + 3) / 4) * ((h + 3) / 4) * blockBytes : w * h * 4;
  // The buffer starts as zeros, and fields not written below stay 0. The level count is one of
  // them; with its flag unset, ParseHeader takes it as 1.
  std::vector<uint8_t> out(4 + kHeaderSize + static_cast<size_t>(layerSize * layers.size()), 0);
  const bool volume = (caps2 & kCaps2Volume) != 0;
  Put32(out, 0, kMagic);
  Put32(out, 4, kHeaderSize);
  // The depth flag has to go with the depth field, since ParseHeader takes the depth as 1 without
  // it.
  Put32(out, 8,
        kFlagsCaps | kFlagsHeight | kFlagsWidth | kFlagsPixelFormat | (dxt ? kFlagsLinearSize : kFlagsPitch) |
            (volume ? kFlagsDepth : 0));
  Put32(out, 12, static_cast<uint32_t>(h));
  Put32(out, 16, static_cast<uint32_t>(w));
  // The field holds the bytes of a whole layer for block formats and the bytes of one row for
  // plain pixels, as the flag above announces.
  Put32(out, 20, static_cast<uint32_t>(dxt ? layerSize : w * 4));
  if (volume) Put32(out, 24, static_cast<uint32_t>(layers.size()));
  // The pixel format record starts at 4 + 72 = 76, and its first word is its own size.
  Put32(out, 76, 32);
  if (dxt) {
    Put32(out, 80, kPfFourCC);
    Put32(out, 84, format);
  } else {
    Put32(out, 80, kPfRgb | kPfAlphaPixels);
    Put32(out, 88, 32);
    Put32(out, 92, 0xFF0000);
    Put32(out, 96, 0xFF00);
    Put32(out, 100, 0xFF);
    Put32(out, 104, 0xFF000000u);
  }
  Put32(out, 108, kCapsTexture | (caps2 != 0 ? kCapsComplex : 0));
  Put32(out, 112, caps2);
  // With a single level, faces and slices alike lie back to back, as DecodeDdsLayers expects.
  for (size_t i = 0; i < layers.size(); ++i)
    EncodeSurface(layers[i], format, out.data() + 4 + kHeaderSize + layerSize * i);
  return out;
}

}  // namespace

std::vector<uint8_t> EncodeDds(const DecodedImage& image, uint32_t format) { return Encode({image}, format, 0); }

std::vector<uint8_t> EncodeDdsLayers(const DecodedLayers& layers, uint32_t format) {
  if (layers.cube) {
    // The count is tested before layers[0] is touched. Encode then holds the other faces to the
    // size of the first, so one square test covers all six.
    if (layers.layers.size() != 6 || layers.layers[0].width != layers.layers[0].height) return {};
    return Encode(layers.layers, format, kCaps2Cubemap | kCaps2AllFaces);
  }
  // A single layer is written as a plain image, without the volume bit, and an empty list gives an
  // empty result in Encode.
  return Encode(layers.layers, format, layers.layers.size() > 1 ? kCaps2Volume : 0);
}

}  // namespace platform::imagefile
