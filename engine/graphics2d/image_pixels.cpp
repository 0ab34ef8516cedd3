/*
 * Moves pictures between Direct3D textures and plain vectors of ARGB words, resizing them on the
 * way in. The read functions check level and format, lock, and unpack through LoadRect; the fill
 * functions make the same checks, lock, and hand over to StoreRect, which resizes before packing.
 * Resizing treats each axis by itself: Taps works out the weights, ResampleChannels applies them
 * across and then down in floats, and RoundedWords returns to bytes. NextMipLevel takes the same
 * path but keeps the floats in the caller's MipChain. There is no module state, and a failure
 * comes back as an empty vector or false.
 */
#include "engine/graphics2d/image_pixels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "platform/gfx/gfx.h"

namespace engine::image {

namespace gfx = platform::gfx;

// Zero marks a format that cannot be converted. LoadRect and StoreRect step through memory by this
// value without testing it, so their callers refuse zero before they lock.
int32_t ConvertibleBytes(uint32_t format) { return static_cast<int32_t>(gfx::PackedPixelBytes(format)); }
void StorePixel(uint32_t format, uint8_t* d, uint32_t argb) { gfx::StorePackedPixel(format, d, argb); }
uint32_t LoadPixel(uint32_t format, const uint8_t* s) { return gfx::LoadPackedPixel(format, s); }

namespace {

// The rectangle's pixels as ARGB words.
std::vector<uint32_t> LoadRect(uint32_t format, const gfx::LockedRect& locked, uint32_t width, uint32_t height) {
  // The first factor is widened so that the product is worked out in size_t and not in 32 bits.
  std::vector<uint32_t> out(static_cast<size_t>(width) * height);
  const int32_t bytes = ConvertibleBytes(format);
  for (uint32_t y = 0; y < height; ++y) {
    // Rows lie pitch bytes apart, which can be more than the pixels need: with a pitch of 1024,
    // row 2 starts at byte 2048 even if a row is only 200 pixels of 4 bytes.
    const auto* row = static_cast<const uint8_t*>(locked.bits) + static_cast<size_t>(locked.pitch) * y;
    for (uint32_t x = 0; x < width; ++x) out[static_cast<size_t>(y) * width + x] = LoadPixel(format, row + x * bytes);
  }
  return out;
}

}  // namespace

std::vector<uint32_t> ReadLevel(gfx::Texture* texture, uint32_t level, uint32_t width, uint32_t height) {
  std::vector<uint32_t> out;
  gfx::SurfaceDesc desc;
  if (texture == nullptr || gfx::Failed(texture->GetLevelDesc(level, &desc))) return out;
  const int32_t bytes = ConvertibleBytes(desc.format);
  // A rectangle larger than the level is refused, not clipped, because the lock needs one that
  // lies inside the level.
  if (bytes == 0 || width == 0 || height == 0 || width > desc.width || height > desc.height) return out;
  gfx::Rect rect{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
  gfx::LockedRect locked;
  if (gfx::Failed(texture->LockRect(level, &locked, &rect, gfx::D3DLOCK_READONLY))) return out;
  out = LoadRect(desc.format, locked, width, height);
  texture->UnlockRect(level);
  return out;
}

std::vector<uint32_t> ReadTopLevel(gfx::Device* device, gfx::Texture* texture, uint32_t width, uint32_t height) {
  gfx::SurfaceDesc desc;
  if (texture == nullptr || gfx::Failed(texture->GetLevelDesc(0, &desc))) return {};
  // Other textures can be locked directly, so only a render target pays for the copy below.
  if ((desc.usage & gfx::D3DUSAGE_RENDERTARGET) == 0) return ReadLevel(texture, 0, width, height);
  if (device == nullptr || ConvertibleBytes(desc.format) == 0 || width == 0 || height == 0 || width > desc.width ||
      height > desc.height)
    return {};
  // Both start as null so that the releases at the end know how far the chain of calls got.
  gfx::Surface* level = nullptr;
  gfx::Surface* copy = nullptr;
  std::vector<uint32_t> out;
  gfx::LockedRect locked;
  // The chain stops at the first failure, so each call can count on the surfaces made before it.
  // GetRenderTargetData needs a system-memory surface of the same size and format as its source,
  // so the copy takes the full level even when a smaller rectangle is wanted.
  if (gfx::Succeeded(texture->GetSurfaceLevel(0, &level)) &&
      gfx::Succeeded(
          device->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, gfx::D3DPOOL_SYSTEMMEM, &copy)) &&
      gfx::Succeeded(device->GetRenderTargetData(level, copy)) &&
      gfx::Succeeded(copy->LockRect(&locked, nullptr, gfx::D3DLOCK_READONLY))) {
    out = LoadRect(desc.format, locked, width, height);
    copy->UnlockRect();
  }
  // GetSurfaceLevel adds a reference, so the level surface has to be released just like the copy.
  if (copy != nullptr) copy->Release();
  if (level != nullptr) level->Release();
  return out;
}

std::vector<uint32_t> ReadCubeFace(gfx::CubeTexture* texture, uint32_t face) {
  gfx::SurfaceDesc desc;
  gfx::LockedRect locked;
  // The lock comes last in the condition, so a failed check before it leaves nothing to unlock.
  if (texture == nullptr || gfx::Failed(texture->GetLevelDesc(0, &desc)) || ConvertibleBytes(desc.format) == 0 ||
      gfx::Failed(texture->LockRect(face, 0, &locked, nullptr, gfx::D3DLOCK_READONLY)))
    return {};
  std::vector<uint32_t> out = LoadRect(desc.format, locked, desc.width, desc.height);
  texture->UnlockRect(face, 0);
  return out;
}

std::vector<std::vector<uint32_t>> ReadVolumeSlices(gfx::VolumeTexture* texture) {
  gfx::VolumeDesc desc;
  gfx::LockedBox box;
  if (texture == nullptr || gfx::Failed(texture->GetLevelDesc(0, &desc)) || ConvertibleBytes(desc.format) == 0 ||
      gfx::Failed(texture->LockBox(0, &box, nullptr, gfx::D3DLOCK_READONLY)))
    return {};
  std::vector<std::vector<uint32_t>> out;
  for (uint32_t z = 0; z < desc.depth; ++z) {
    // A slice is a flat rectangle that starts slicePitch bytes after the one before, which lets
    // LoadRect serve volumes too.
    const gfx::LockedRect slice{box.rowPitch,
                                static_cast<uint8_t*>(box.bits) + static_cast<size_t>(box.slicePitch) * z};
    out.push_back(LoadRect(desc.format, slice, desc.width, desc.height));
  }
  texture->UnlockBox(0);
  return out;
}

namespace {

// One output coordinate's source pixels and their weights (summing to 1).
struct Tap {
  // weights[k] belongs to source pixel first + k.
  uint32_t first = 0;
  std::vector<float> weights;
};

// Handles one axis. Shrinking 5 pixels to 2 gives a scale of 2.5: output 0 covers [0, 2.5) and
// takes pixels 0, 1, 2 with weights 0.4, 0.4, 0.2, and output 1 takes pixels 2, 3, 4 with 0.2,
// 0.4, 0.4.
std::vector<Tap> Taps(uint32_t source, uint32_t target, Filter filter) {
  std::vector<Tap> taps(target);
  const double scale = static_cast<double>(source) / target;
  for (uint32_t d = 0; d < target; ++d) {
    Tap& t = taps[d];
    if (filter == Filter::kPoint || source == target) {
      // Multiplied in 64 bits and truncated: going from 4 to 2 picks pixels 0 and 2, and equal
      // sizes give d itself.
      t.first = static_cast<uint32_t>(static_cast<uint64_t>(d) * source / target);
      t.weights = {1.0f};
    } else if (source > target) {
      // Box: the part of each source pixel inside [begin, end).
      const double begin = d * scale, end = (d + 1) * scale;
      t.first = static_cast<uint32_t>(begin);
      // Taking the ceiling less one keeps an end that falls exactly on a pixel border from pulling
      // in the next pixel; the minimum holds a rounding error inside the source.
      const auto last = std::min<uint32_t>(source - 1, static_cast<uint32_t>(std::ceil(end)) - 1);
      for (uint32_t s = t.first; s <= last; ++s) {
        const double covered = std::min<double>(end, s + 1) - std::max<double>(begin, s);
        t.weights.push_back(static_cast<float>(covered / scale));
      }
    } else {
      // Linear between the two nearest source centres, clamped at the edges.
      const double centre = std::clamp((d + 0.5) * scale - 0.5, 0.0, static_cast<double>(source - 1));
      t.first = std::min<uint32_t>(static_cast<uint32_t>(centre), source - 1);
      const auto f = static_cast<float>(centre - t.first);
      // The last source pixel has no right neighbour, so it gets a single weight and the reader
      // does not step past the row.
      t.weights = t.first + 1 < source ? std::vector<float>{1.0f - f, f} : std::vector<float>{1.0f};
    }
  }
  return taps;
}

// The picture (sw x sh pixels, channel(i, c) giving channel c of pixel i)
// brought to dw x dh, as four unrounded channels a pixel.
template <typename Channel>
std::vector<float> ResampleChannels(Channel channel, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh, Filter filter) {
  // Filtering the axes one after the other costs the sum of the two weight counts for a pixel
  // instead of their product.
  const std::vector<Tap> across = Taps(sw, dw, filter), down = Taps(sh, dh, filter);
  // Rows first (sh x dw channels as floats), then columns.
  std::vector<float> rows(static_cast<size_t>(sh) * dw * 4);
  for (uint32_t y = 0; y < sh; ++y) {
    for (uint32_t x = 0; x < dw; ++x) {
      float sum[4] = {0, 0, 0, 0};
      const Tap& t = across[x];
      for (size_t k = 0; k < t.weights.size(); ++k) {
        const size_t i = static_cast<size_t>(y) * sw + t.first + k;
        for (int c = 0; c < 4; ++c) sum[c] += t.weights[k] * channel(i, c);
      }
      std::copy(sum, sum + 4, rows.begin() + (static_cast<ptrdiff_t>(y) * dw + x) * 4);
    }
  }
  std::vector<float> out(static_cast<size_t>(dw) * dh * 4);
  for (uint32_t y = 0; y < dh; ++y) {
    const Tap& t = down[y];
    for (uint32_t x = 0; x < dw; ++x) {
      float sum[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < t.weights.size(); ++k) {
        // Vertical neighbours in the intermediate picture are dw pixels apart, since its rows
        // already have the target width.
        const float* p = rows.data() + ((static_cast<size_t>(t.first) + k) * dw + x) * 4;
        for (int c = 0; c < 4; ++c) sum[c] += t.weights[k] * p[c];
      }
      std::copy(sum, sum + 4, out.begin() + (static_cast<ptrdiff_t>(y) * dw + x) * 4);
    }
  }
  return out;
}

// Channel c of pixel i of a picture of ARGB words.
struct WordChannels {
  const uint32_t* words;
  // Channel 0 is blue and channel 3 is alpha. RoundedWords packs with the same shifts, so the two
  // must change together.
  float operator()(size_t i, int c) const { return static_cast<float>((words[i] >> (8 * c)) & 0xFF); }
};

// Channel c of pixel i of unrounded channels.
struct FloatChannels {
  const float* channels;
  float operator()(size_t i, int c) const { return channels[i * 4 + static_cast<size_t>(c)]; }
};

// Rounds to the nearest value, halves away from zero, so 127.5 becomes 128. The clamp keeps a
// channel from spilling into its neighbour's bits.
std::vector<uint32_t> RoundedWords(const std::vector<float>& channels) {
  std::vector<uint32_t> out(channels.size() / 4);
  for (size_t i = 0; i < out.size(); ++i) {
    uint32_t word = 0;
    for (int c = 0; c < 4; ++c)
      word |= static_cast<uint32_t>(std::clamp(std::lround(channels[i * 4 + static_cast<size_t>(c)]), 0L, 255L))
              << (8 * c);
    out[i] = word;
  }
  return out;
}

}  // namespace

std::vector<uint32_t> Resample(const std::vector<uint32_t>& picture, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh,
                               Filter filter) {
  if (sw == 0 || sh == 0 || dw == 0 || dh == 0 || picture.size() < static_cast<size_t>(sw) * sh) return {};
  // Equal sizes skip the float work. Words past sw * sh are left out, so the result has one word a
  // pixel.
  if (sw == dw && sh == dh) return std::vector<uint32_t>(picture.begin(), picture.begin() + sw * sh);
  return RoundedWords(ResampleChannels(WordChannels{picture.data()}, sw, sh, dw, dh, filter));
}

// An empty above marks the first call, which reads the caller's picture; that vector must still be
// alive then. Only the returned words are rounded. An average of 0.5 is carried on as 0.5, where
// feeding back the rounded 1 would make every further level drift brighter.
std::vector<uint32_t> NextMipLevel(MipChain* chain, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return {};
  if (chain->above.empty()) {
    const std::vector<uint32_t>& picture = *chain->picture;
    if (chain->width == 0 || chain->height == 0 || picture.size() < static_cast<size_t>(chain->width) * chain->height)
      return {};
    chain->above = ResampleChannels(WordChannels{picture.data()}, chain->width, chain->height, width, height,
                                    Filter::kDefault);
  } else {
    // The new level is built in a vector of its own and assigned after the call returns, so the
    // pointer into above stays valid while it is read.
    chain->above = ResampleChannels(FloatChannels{chain->above.data()}, chain->width, chain->height, width, height,
                                    Filter::kDefault);
  }
  // Updated after the resampling, which still needs the old size as its source size.
  chain->width = width;
  chain->height = height;
  return RoundedWords(chain->above);
}

namespace {

// Stores the picture, brought to the locked rectangle's size, into it.
void StoreRect(uint32_t format, const gfx::LockedRect& locked, uint32_t width, uint32_t height,
               const std::vector<uint32_t>& picture, uint32_t sw, uint32_t sh, Filter filter) {
  // Resample answers an unusable picture with an empty vector, and the loop below indexes without
  // a check. The callers therefore test PictureFits before they get here.
  const std::vector<uint32_t> sized = Resample(picture, sw, sh, width, height, filter);
  const int32_t bytes = ConvertibleBytes(format);
  for (uint32_t y = 0; y < height; ++y) {
    auto* row = static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(locked.pitch) * y;
    for (uint32_t x = 0; x < width; ++x) StorePixel(format, row + x * bytes, sized[static_cast<size_t>(y) * width + x]);
  }
}

bool PictureFits(const std::vector<uint32_t>& picture, uint32_t sw, uint32_t sh) {
  return sw != 0 && sh != 0 && picture.size() >= static_cast<size_t>(sw) * sh;
}

}  // namespace

bool FillLevel(gfx::Texture* texture, uint32_t level, const std::vector<uint32_t>& picture, uint32_t sw, uint32_t sh,
               Filter filter) {
  gfx::SurfaceDesc desc;
  // Each test that can refuse the call comes before the lock, so once the level is locked the path
  // runs straight to the unlock.
  if (texture == nullptr || !PictureFits(picture, sw, sh) || gfx::Failed(texture->GetLevelDesc(level, &desc)) ||
      ConvertibleBytes(desc.format) == 0) {
    return false;
  }
  gfx::LockedRect locked;
  if (gfx::Failed(texture->LockRect(level, &locked, nullptr, 0))) return false;
  StoreRect(desc.format, locked, desc.width, desc.height, picture, sw, sh, filter);
  texture->UnlockRect(level);
  return true;
}

bool FillCubeFace(gfx::CubeTexture* texture, uint32_t face, uint32_t level, const std::vector<uint32_t>& picture,
                  uint32_t sw, uint32_t sh, Filter filter) {
  gfx::SurfaceDesc desc;
  // GetLevelDesc takes no face because the six faces of a level share one size and format.
  if (texture == nullptr || !PictureFits(picture, sw, sh) || gfx::Failed(texture->GetLevelDesc(level, &desc)) ||
      ConvertibleBytes(desc.format) == 0) {
    return false;
  }
  gfx::LockedRect locked;
  if (gfx::Failed(texture->LockRect(face, level, &locked, nullptr, 0))) return false;
  StoreRect(desc.format, locked, desc.width, desc.height, picture, sw, sh, filter);
  texture->UnlockRect(face, level);
  return true;
}

bool FillVolumeLevel(gfx::VolumeTexture* texture, uint32_t level, const std::vector<std::vector<uint32_t>>& slices,
                     uint32_t sw, uint32_t sh, Filter filter) {
  gfx::VolumeDesc desc;
  if (texture == nullptr || gfx::Failed(texture->GetLevelDesc(level, &desc)) || ConvertibleBytes(desc.format) == 0)
    return false;
  // All pictures are checked before the lock, so one short slice refuses the whole level instead
  // of leaving it half written.
  for (const auto& slice : slices) {
    if (!PictureFits(slice, sw, sh)) return false;
  }
  gfx::LockedBox box;
  if (gfx::Failed(texture->LockBox(level, &box, nullptr, 0))) return false;
  // Six pictures for a level of depth 4 store the first four; the other two are ignored.
  const size_t count = std::min<size_t>(slices.size(), desc.depth);
  for (size_t z = 0; z < count; ++z) {
    gfx::LockedRect slice{box.rowPitch, static_cast<uint8_t*>(box.bits) + static_cast<size_t>(box.slicePitch) * z};
    StoreRect(desc.format, slice, desc.width, desc.height, slices[z], sw, sh, filter);
  }
  texture->UnlockBox(level);
  return true;
}

}  // namespace engine::image
