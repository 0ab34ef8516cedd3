// Stretching a picture of 32-bit pixels on the processor, filtered as a
// bilinear texture fetch: the centre of every destination pixel maps onto
// the source, and the four source pixels around it are weighted by 8-bit
// fractions, clamped at the edges. A destination pixel depends only on its
// own position, so a part stretched alone is exactly that part of a whole
// stretch: a present that shows only what changed stays, pixel for pixel,
// what a present of the whole window shows. Internal to the device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gfx/device/present_region.h"
#include "platform/gfx/gfx_types.h"

namespace platform::gfx::detail {

// The two source pixels one destination column (or row) reads, and the
// weight of the second, 0-255 (0 reads the first alone).
struct StretchTap {
  int32_t first = 0, second = 0;
  uint32_t weight = 0;
};

// Taps of every destination pixel of a stretch of `source` pixels over
// `destination` pixels (both at least 1).
std::vector<StretchTap> StretchTaps(int source, int destination);

// A stretch of one picture over another: the taps of every destination
// column and row, and room for the filtered source rows in between.
struct Stretch {
  int sourceWidth = 0, sourceHeight = 0, width = 0, height = 0;
  std::vector<StretchTap> columns, rows;
  std::vector<uint64_t> upper, lower;  // two source rows filtered across, for the rows of a part

  // Makes the taps for a source of sw x sh over a destination of w x h,
  // unless they are those already.
  void Prepare(int sw, int sh, int w, int h);
  bool same() const { return sourceWidth == width && sourceHeight == height; }
};

// Writes part `area` of the destination (inside w x h of the last Prepare)
// to `out`, whose rows are `outPitch` pixels apart, from `source` rows
// `sourcePitch` bytes apart. Alpha is filtered as the colours are.
void StretchPart(Stretch& stretch, const uint8_t* source, size_t sourcePitch, const Rect& area, uint32_t* out,
                 size_t outPitch);

// A picture in memory stretched over the window, as a source to put.
class StretchSource final : public PixelSource {
 public:
  StretchSource(Stretch& stretch, const uint8_t* rows, size_t pitch) : stretch_(stretch), rows_(rows), pitch_(pitch) {}
  void Fill(const Rect& r, uint32_t* out, size_t pitch) const override {
    StretchPart(stretch_, rows_, pitch_, r, out, pitch);
  }

 private:
  Stretch& stretch_;
  const uint8_t* rows_;
  size_t pitch_;
};

}  // namespace platform::gfx::detail
