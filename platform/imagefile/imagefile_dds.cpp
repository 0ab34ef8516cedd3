// The DDS reader and writer: the header, uncompressed RGB(A) pixels by their
// channel masks, and the DXT1 to DXT5 block formats. Only the top level of
// the first surface is decoded; the rest of the file is checked for size
// only as far as the top level needs it.
#include <algorithm>
#include <cstring>

#include "platform/imagefile/imagefile.h"

namespace platform::imagefile {

namespace {

constexpr uint32_t kMagic = FourCC('D', 'D', 'S', ' ');
constexpr size_t kHeaderSize = 124;
constexpr uint32_t kFlagsCaps = 0x1, kFlagsHeight = 0x2, kFlagsWidth = 0x4, kFlagsPitch = 0x8,
                   kFlagsPixelFormat = 0x1000, kFlagsMipCount = 0x20000, kFlagsLinearSize = 0x80000,
                   kFlagsDepth = 0x800000;
constexpr uint32_t kPfAlphaPixels = 0x1, kPfFourCC = 0x4, kPfRgb = 0x40;
constexpr uint32_t kCapsTexture = 0x1000, kCapsMipmap = 0x400000, kCapsComplex = 0x8;

uint32_t Read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
  out[at + 2] = static_cast<uint8_t>(v >> 16);
  out[at + 3] = static_cast<uint8_t>(v >> 24);
}

struct Header {
  uint32_t width = 0, height = 0, depth = 1, mips = 1;
  uint32_t pfFlags = 0, fourCC = 0, bits = 0, rMask = 0, gMask = 0, bMask = 0, aMask = 0;
};

bool ParseHeader(const uint8_t* data, size_t size, Header* h) {
  if (data == nullptr || size < 4 + kHeaderSize || Read32(data) != kMagic) return false;
  const uint8_t* p = data + 4;
  if (Read32(p) != kHeaderSize) return false;
  const uint32_t flags = Read32(p + 4);
  h->height = Read32(p + 8);
  h->width = Read32(p + 12);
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
  if (h->width == 0 || h->height == 0 || h->width > kMaxDimension || h->height > kMaxDimension) return false;
  if (h->depth > kMaxDimension || h->mips > 32) return false;
  return true;
}

bool IsDxt(uint32_t f) {
  return f == kFormatDXT1 || f == kFormatDXT2 || f == kFormatDXT3 || f == kFormatDXT4 || f == kFormatDXT5;
}

// The device format number of uncompressed masks, 0 when none matches.
uint32_t MaskFormat(const Header& h) {
  const bool alpha = (h.pfFlags & kPfAlphaPixels) != 0 && h.aMask != 0;
  if (h.bits == 32 && h.rMask == 0xFF0000 && h.gMask == 0xFF00 && h.bMask == 0xFF)
    return alpha && h.aMask == 0xFF000000u ? kFormatA8R8G8B8 : kFormatX8R8G8B8;
  if (h.bits == 24 && h.rMask == 0xFF0000 && h.gMask == 0xFF00 && h.bMask == 0xFF) return kFormatR8G8B8;
  if (h.bits == 16 && h.rMask == 0xF800 && h.gMask == 0x7E0 && h.bMask == 0x1F) return kFormatR5G6B5;
  if (h.bits == 16 && h.rMask == 0x7C00 && h.gMask == 0x3E0 && h.bMask == 0x1F)
    return alpha && h.aMask == 0x8000 ? kFormatA1R5G5B5 : kFormatX1R5G5B5;
  if (h.bits == 16 && h.rMask == 0xF00 && h.gMask == 0xF0 && h.bMask == 0xF && alpha) return kFormatA4R4G4B4;
  return 0;
}

// A channel value scaled from its mask's width to 8 bits.
uint32_t Channel(uint32_t word, uint32_t mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1u) == 0) ++shift;
  const uint32_t m = mask >> shift;
  const uint32_t v = (word >> shift) & m;
  return static_cast<uint32_t>((static_cast<uint64_t>(v) * 255 + m / 2) / m);
}

uint32_t Expand565(uint16_t c) {
  const uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  return ((r * 255 + 15) / 31) << 16 | ((g * 255 + 31) / 63) << 8 | ((b * 255 + 15) / 31);
}

}  // namespace

void DecodeDxtBlock(uint32_t format, const uint8_t* block, uint32_t out[16]) {
  const uint8_t* colourBlock = format == kFormatDXT1 ? block : block + 8;
  const uint16_t c0 = Read16(colourBlock), c1 = Read16(colourBlock + 2);
  uint32_t palette[4];
  palette[0] = Expand565(c0) | 0xFF000000u;
  palette[1] = Expand565(c1) | 0xFF000000u;
  auto mix = [](uint32_t a, uint32_t b, uint32_t wa, uint32_t wb, uint32_t div) {
    uint32_t r = 0;
    for (int s = 0; s < 24; s += 8) {
      const uint32_t ca = (a >> s) & 0xFF, cb = (b >> s) & 0xFF;
      r |= ((ca * wa + cb * wb) / div) << s;
    }
    return r | 0xFF000000u;
  };
  if (format != kFormatDXT1 || c0 > c1) {
    palette[2] = mix(palette[0], palette[1], 2, 1, 3);
    palette[3] = mix(palette[0], palette[1], 1, 2, 3);
  } else {
    palette[2] = mix(palette[0], palette[1], 1, 1, 2);
    palette[3] = 0;  // transparent black
  }
  const uint32_t indices = Read32(colourBlock + 4);
  for (int i = 0; i < 16; ++i) out[i] = palette[(indices >> (2 * i)) & 3];
  if (format == kFormatDXT2 || format == kFormatDXT3) {
    for (int i = 0; i < 16; ++i) {
      const uint32_t a4 = (block[i / 2] >> ((i & 1) * 4)) & 0xF;
      out[i] = (out[i] & 0x00FFFFFFu) | ((a4 * 17) << 24);
    }
  } else if (format == kFormatDXT4 || format == kFormatDXT5) {
    const uint32_t a0 = block[0], a1 = block[1];
    uint32_t alphas[8] = {a0, a1, 0, 0, 0, 0, 0, 0};
    if (a0 > a1) {
      for (uint32_t k = 1; k < 7; ++k) alphas[k + 1] = ((7 - k) * a0 + k * a1) / 7;
    } else {
      for (uint32_t k = 1; k < 5; ++k) alphas[k + 1] = ((5 - k) * a0 + k * a1) / 5;
      alphas[6] = 0;
      alphas[7] = 255;
    }
    uint64_t bits = 0;
    for (int k = 0; k < 6; ++k) bits |= static_cast<uint64_t>(block[2 + k]) << (8 * k);
    for (int i = 0; i < 16; ++i) {
      out[i] = (out[i] & 0x00FFFFFFu) | (alphas[(bits >> (3 * i)) & 7] << 24);
    }
  }
}

bool ReadDdsInfo(const uint8_t* data, size_t size, ImageInfo* info) {
  Header h;
  if (info == nullptr || !ParseHeader(data, size, &h)) return false;
  uint32_t format = 0;
  if (h.pfFlags & kPfFourCC) {
    if (!IsDxt(h.fourCC)) return false;
    format = h.fourCC;
  } else if (h.pfFlags & kPfRgb) {
    format = MaskFormat(h);
    if (format == 0) return false;
  } else {
    return false;
  }
  info->width = h.width;
  info->height = h.height;
  info->depth = h.depth;
  info->mipLevels = h.mips;
  info->format = format;
  info->type = FileType::Dds;
  return true;
}

bool DecodeDds(const uint8_t* data, size_t size, DecodedImage* image) {
  ImageInfo info;
  if (image == nullptr || !ReadDdsInfo(data, size, &info)) return false;
  Header h;
  ParseHeader(data, size, &h);
  const uint64_t w = info.width, hgt = info.height;
  const uint8_t* pixels = data + 4 + kHeaderSize;
  const uint64_t available = size - (4 + kHeaderSize);
  // The pixels must all be present before anything is allocated for them.
  const uint64_t blockBytes = info.format == kFormatDXT1 ? 8 : 16;
  const uint64_t bw = (w + 3) / 4, bh = (hgt + 3) / 4;
  const uint64_t needed = IsDxt(info.format) ? bw * bh * blockBytes : w * (h.bits / 8) * hgt;
  if (needed > available) return false;
  std::vector<uint32_t> out(static_cast<size_t>(w * hgt));
  if (IsDxt(info.format)) {
    uint32_t block[16];
    for (uint64_t by = 0; by < bh; ++by) {
      for (uint64_t bx = 0; bx < bw; ++bx) {
        DecodeDxtBlock(info.format, pixels + (by * bw + bx) * blockBytes, block);
        for (uint64_t y = 0; y < 4; ++y) {
          for (uint64_t x = 0; x < 4; ++x) {
            const uint64_t px = bx * 4 + x, py = by * 4 + y;
            if (px < w && py < hgt) out[py * w + px] = block[y * 4 + x];
          }
        }
      }
    }
    // Premultiplied formats are stored with colour times alpha; give the
    // straight colour back.
    if (info.format == kFormatDXT2 || info.format == kFormatDXT4) {
      for (uint32_t& p : out) {
        const uint32_t a = p >> 24;
        if (a == 0) continue;
        uint32_t r = p & 0xFF000000u;
        for (int s = 0; s < 24; s += 8) r |= std::min(255u, ((p >> s) & 0xFF) * 255 / a) << s;
        p = r;
      }
    }
  } else {
    const uint64_t bytes = h.bits / 8;
    const uint64_t rowBytes = w * bytes;
    const bool alpha = (h.pfFlags & kPfAlphaPixels) != 0 && h.aMask != 0;
    for (uint64_t y = 0; y < hgt; ++y) {
      const uint8_t* row = pixels + y * rowBytes;
      for (uint64_t x = 0; x < w; ++x) {
        uint32_t word = 0;
        for (uint64_t k = 0; k < bytes; ++k) word |= static_cast<uint32_t>(row[x * bytes + k]) << (8 * k);
        const uint32_t a = alpha ? Channel(word, h.aMask) : 255;
        out[y * w + x] =
            (a << 24) | (Channel(word, h.rMask) << 16) | (Channel(word, h.gMask) << 8) | Channel(word, h.bMask);
      }
    }
  }
  image->width = info.width;
  image->height = info.height;
  image->pixels = std::move(out);
  return true;
}

namespace {

uint16_t To565(uint32_t c) {
  const uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
  return static_cast<uint16_t>(((r * 31 + 127) / 255) << 11 | ((g * 63 + 127) / 255) << 5 | ((b * 31 + 127) / 255));
}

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
    if (dxt1 && (px[i] >> 24) < 128) {
      anyTransparent = true;
      continue;
    }
    const int l = static_cast<int>(((px[i] >> 16) & 0xFF) * 3 + ((px[i] >> 8) & 0xFF) * 6 + (px[i] & 0xFF));
    if (l < loL) loL = l, lo = i;
    if (l > hiL) hiL = l, hi = i;
  }
  uint16_t c0 = lo < 0 ? 0 : To565(px[hi]), c1 = lo < 0 ? 0 : To565(px[lo]);
  const bool threeColour = dxt1 && anyTransparent;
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

void EncodeAlphaBlock(const uint32_t px[16], uint32_t format, uint8_t* out) {
  if (format == kFormatDXT2 || format == kFormatDXT3) {
    std::memset(out, 0, 8);
    for (int i = 0; i < 16; ++i) {
      const uint32_t a4 = ((px[i] >> 24) * 15 + 127) / 255;
      out[i / 2] = static_cast<uint8_t>(out[i / 2] | (a4 << ((i & 1) * 4)));
    }
    return;
  }
  uint32_t a0 = 0, a1 = 255;
  for (int i = 0; i < 16; ++i) {
    a0 = std::max(a0, px[i] >> 24);
    a1 = std::min(a1, px[i] >> 24);
  }
  uint32_t alphas[8] = {a0, a1, 0, 0, 0, 0, 0, 0};
  if (a0 == a1) {
    for (int k = 2; k < 8; ++k) alphas[k] = a0;
  } else {
    for (uint32_t k = 1; k < 7; ++k) alphas[k + 1] = ((7 - k) * a0 + k * a1) / 7;
  }
  out[0] = static_cast<uint8_t>(a0);
  out[1] = static_cast<uint8_t>(a1);
  uint64_t bits = 0;
  for (int i = 0; i < 16; ++i) {
    const int a = static_cast<int>(px[i] >> 24);
    uint64_t best = 0;
    int bestD = 1 << 30;
    for (int k = 0; k < 8; ++k) {
      const int d = std::abs(a - static_cast<int>(alphas[k]));
      if (d < bestD) bestD = d, best = static_cast<uint64_t>(k);
    }
    bits |= best << (3 * i);
  }
  for (int k = 0; k < 6; ++k) out[2 + k] = static_cast<uint8_t>(bits >> (8 * k));
}

}  // namespace

std::vector<uint8_t> EncodeDds(const DecodedImage& image, uint32_t format) {
  const uint64_t w = image.width, h = image.height;
  if (w == 0 || h == 0 || w > kMaxDimension || h > kMaxDimension || image.pixels.size() != w * h) return {};
  const bool dxt = IsDxt(format);
  if (!dxt && format != kFormatA8R8G8B8) return {};
  const uint64_t blockBytes = format == kFormatDXT1 ? 8 : 16;
  const uint64_t dataSize = dxt ? ((w + 3) / 4) * ((h + 3) / 4) * blockBytes : w * h * 4;
  std::vector<uint8_t> out(4 + kHeaderSize + static_cast<size_t>(dataSize), 0);
  Put32(out, 0, kMagic);
  Put32(out, 4, kHeaderSize);
  Put32(out, 8, kFlagsCaps | kFlagsHeight | kFlagsWidth | kFlagsPixelFormat | (dxt ? kFlagsLinearSize : kFlagsPitch));
  Put32(out, 12, static_cast<uint32_t>(h));
  Put32(out, 16, static_cast<uint32_t>(w));
  Put32(out, 20, static_cast<uint32_t>(dxt ? dataSize : w * 4));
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
  Put32(out, 108, kCapsTexture);
  (void)kCapsMipmap;
  (void)kCapsComplex;
  (void)kFlagsMipCount;
  uint8_t* dst = out.data() + 4 + kHeaderSize;
  if (!dxt) {
    for (uint64_t i = 0; i < w * h; ++i) {
      const uint32_t p = image.pixels[i];
      dst[i * 4] = static_cast<uint8_t>(p);
      dst[i * 4 + 1] = static_cast<uint8_t>(p >> 8);
      dst[i * 4 + 2] = static_cast<uint8_t>(p >> 16);
      dst[i * 4 + 3] = static_cast<uint8_t>(p >> 24);
    }
    return out;
  }
  const uint64_t bw = (w + 3) / 4, bh = (h + 3) / 4;
  for (uint64_t by = 0; by < bh; ++by) {
    for (uint64_t bx = 0; bx < bw; ++bx) {
      uint32_t px[16];
      for (uint64_t y = 0; y < 4; ++y) {
        for (uint64_t x = 0; x < 4; ++x) {
          const uint64_t sx = std::min(bx * 4 + x, w - 1), sy = std::min(by * 4 + y, h - 1);
          uint32_t p = image.pixels[sy * w + sx];
          if (format == kFormatDXT2 || format == kFormatDXT4) {
            const uint32_t a = p >> 24;
            uint32_t r = p & 0xFF000000u;
            for (int s = 0; s < 24; s += 8) r |= (((p >> s) & 0xFF) * a / 255) << s;
            p = r;
          }
          px[y * 4 + x] = p;
        }
      }
      uint8_t* block = dst + (by * bw + bx) * blockBytes;
      if (format == kFormatDXT1) {
        EncodeColourBlock(px, true, block);
      } else {
        EncodeAlphaBlock(px, format, block);
        EncodeColourBlock(px, false, block + 8);
      }
    }
  }
  return out;
}

}  // namespace platform::imagefile
