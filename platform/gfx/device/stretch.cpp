#include "platform/gfx/device/stretch.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform::gfx::detail {
namespace {

// A pixel spread over four 16-bit lanes (blue, red, green, alpha from the
// bottom), so that one multiplication weights all four channels: a channel
// times a weight of at most 256 stays inside its lane.
uint64_t Spread(uint32_t p) { return (p & 0x00FF00FFu) | (static_cast<uint64_t>(p & 0xFF00FF00u) << 24); }
uint32_t Gather(uint64_t q) {
  return static_cast<uint32_t>(q & 0x00FF00FFu) | static_cast<uint32_t>((q >> 24) & 0xFF00FF00u);
}
// a and b weighted 256 - w and w, rounded to the nearest.
uint64_t Blend(uint64_t a, uint64_t b, uint32_t w) {
  constexpr uint64_t kHalf = 0x0080008000800080ull, kLanes = 0x00FF00FF00FF00FFull;
  return ((a * (256 - w) + b * w + kHalf) >> 8) & kLanes;
}

}  // namespace

std::vector<StretchTap> StretchTaps(int source, int destination) {
  std::vector<StretchTap> taps(static_cast<size_t>(std::max(destination, 0)));
  if (source <= 0 || destination <= 0) return taps;
  for (int i = 0; i < destination; ++i) {
    // The centre of destination pixel i on the source, in 256ths of a pixel,
    // less half a pixel: the position between the centres of two pixels.
    const int64_t at = (int64_t{2 * i + 1} * source * 256) / (int64_t{2} * destination) - 128;
    StretchTap& t = taps[static_cast<size_t>(i)];
    if (at <= 0) continue;  // before the first centre: the first pixel alone
    const auto first = static_cast<int32_t>(at >> 8);
    if (first >= source - 1) {
      t.first = t.second = source - 1;
    } else {
      t.first = first;
      t.second = first + 1;
      t.weight = static_cast<uint32_t>(at & 255);
    }
  }
  return taps;
}

void Stretch::Prepare(int sw, int sh, int w, int h) {
  if (sw == sourceWidth && sh == sourceHeight && w == width && h == height) return;
  sourceWidth = sw;
  sourceHeight = sh;
  width = w;
  height = h;
  columns = StretchTaps(sw, w);
  rows = StretchTaps(sh, h);
}

void StretchPart(Stretch& stretch, const uint8_t* source, size_t sourcePitch, const Rect& area, uint32_t* out,
                 size_t outPitch) {
  const int left = std::max(area.left, 0), right = std::min(area.right, stretch.width);
  const int top = std::max(area.top, 0), bottom = std::min(area.bottom, stretch.height);
  if (left >= right || top >= bottom) return;
  const auto count = static_cast<size_t>(right - left);
  // Rows and columns clipped away keep their places in `out`.
  out += static_cast<size_t>(left - area.left) + static_cast<size_t>(top - area.top) * outPitch;
  if (stretch.same()) {
    for (int y = top; y < bottom; ++y) {
      std::memcpy(out + static_cast<size_t>(y - top) * outPitch,
                  source + static_cast<size_t>(y) * sourcePitch + static_cast<size_t>(left) * 4, count * 4);
    }
    return;
  }
  // Each source row is filtered across once for the destination columns and
  // kept while the destination rows go on reading it (a stretch wider than
  // the source reads each row for several destination rows).
  std::vector<uint64_t>& upper = stretch.upper;
  std::vector<uint64_t>& lower = stretch.lower;
  upper.resize(count);
  lower.resize(count);
  int upperRow = -1, lowerRow = -1;
  const StretchTap* columns = stretch.columns.data() + left;
  const auto filterRow = [&](int row, uint64_t* into) {
    const auto* pixels = reinterpret_cast<const uint32_t*>(source + static_cast<size_t>(row) * sourcePitch);
    for (size_t x = 0; x < count; ++x) {
      const StretchTap& t = columns[x];
      into[x] = Blend(Spread(pixels[t.first]), Spread(pixels[t.second]), t.weight);
    }
  };
  for (int y = top; y < bottom; ++y) {
    const StretchTap& t = stretch.rows[static_cast<size_t>(y)];
    if (t.first != upperRow) {
      if (t.first == lowerRow) {
        std::swap(upper, lower);
        std::swap(upperRow, lowerRow);
      } else {
        filterRow(t.first, upper.data());
        upperRow = t.first;
      }
    }
    uint32_t* row = out + static_cast<size_t>(y - top) * outPitch;
    if (t.weight == 0) {
      for (size_t x = 0; x < count; ++x) row[x] = Gather(upper[x]);
      continue;
    }
    if (t.second != lowerRow) {
      filterRow(t.second, lower.data());
      lowerRow = t.second;
    }
    for (size_t x = 0; x < count; ++x) row[x] = Gather(Blend(upper[x], lower[x], t.weight));
  }
}

}  // namespace platform::gfx::detail
