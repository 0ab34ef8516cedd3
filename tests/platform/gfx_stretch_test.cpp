// Stretching a picture on the processor for the present: a bilinear filter
// that any part of the window reproduces exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/gfx/device/stretch.h"

namespace {

namespace detail = platform::gfx::detail;
using platform::gfx::Rect;

// A picture of w x h pixels of pseudo-random colours, rows `pitch` bytes
// apart (wider than the row, as a surface's may be).
struct Picture {
  int w = 0, h = 0;
  size_t pitch = 0;
  std::vector<uint8_t> bytes;
  // Each row has 12 spare bytes, three pixels, after its last pixel: a 7-pixel row takes 28 + 12 =
  // 40 bytes. A stretch that stepped by the width instead of the pitch would read the wrong pixels
  // from row 1 on.
  Picture(int width, int height) : w(width), h(height), pitch(static_cast<size_t>(width) * 4 + 12) {
    bytes.resize(pitch * static_cast<size_t>(height));
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // The fixed seed and unsigned wrap-around give the same picture on each run. The whole
        // 32-bit word is used, so the top byte varies too and is filtered like the colours.
        seed = seed * 1664525u + 1013904223u;
        At(x, y) = seed;
      }
    }
  }
  uint32_t& At(int x, int y) { return reinterpret_cast<uint32_t*>(bytes.data() + static_cast<size_t>(y) * pitch)[x]; }
};

// Stretches one area into a packed buffer. The source pitch is in bytes, while the output stride
// is in pixels and equals the area's width. The stretch must already be prepared for the picture's
// size.
std::vector<uint32_t> StretchArea(detail::Stretch& stretch, const Picture& p, const Rect& area) {
  std::vector<uint32_t> out(static_cast<size_t>(area.right - area.left) * (area.bottom - area.top));
  detail::StretchPart(stretch, p.bytes.data(), p.pitch, area, out.data(), static_cast<size_t>(area.right - area.left));
  return out;
}

// The filter in floating point: the centre of each destination pixel on the
// source, the four pixels around it weighted by distance, edges clamped.
uint32_t Reference(Picture& p, int dw, int dh, int x, int y) {
  // From 640 to 1024 columns, x = 0 gives 0.5 * 0.625 - 0.5 = -0.1875, which tap clamps to 0. x =
  // 1 gives 0.4375: pixel 0 weighs 0.5625 and pixel 1 weighs 0.4375.
  const double u = (x + 0.5) * p.w / dw - 0.5, v = (y + 0.5) * p.h / dh - 0.5;
  const auto tap = [](double at, int size, int* first, int* second, double* weight) {
    const double clamped = std::max(at, 0.0);
    *first = std::min(static_cast<int>(std::floor(clamped)), size - 1);
    *second = std::min(*first + 1, size - 1);
    *weight = *first == *second ? 0.0 : clamped - *first;
  };
  int x0, x1, y0, y1;
  double fx, fy;
  tap(u, p.w, &x0, &x1, &fx);
  tap(v, p.h, &y0, &y1, &fy);
  uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const auto channel = [&](int sx, int sy) { return static_cast<double>((p.At(sx, sy) >> shift) & 0xFF); };
    const double top = channel(x0, y0) * (1 - fx) + channel(x1, y0) * fx;
    const double bottom = channel(x0, y1) * (1 - fx) + channel(x1, y1) * fx;
    result |= static_cast<uint32_t>(std::lround(top * (1 - fy) + bottom * fy)) << shift;
  }
  return result;
}

TEST(StretchTest, EveryPixelIsTheFilterOfTheSourceWithinRounding) {
  struct Case {
    int sw, sh, dw, dh;
  };
  // Enlarging, shrinking, equal sizes, a single source pixel whose neighbours all clamp to itself,
  // and a destination one row high.
  const Case cases[] = {{640, 480, 1024, 768}, {640, 480, 1920, 1080}, {640, 480, 301, 203}, {7, 5, 7, 5}, {1, 1, 9, 4},
                        {5, 3, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " over " << c.dw << "x" << c.dh);
    Picture p(c.sw, c.sh);
    detail::Stretch stretch;
    stretch.Prepare(c.sw, c.sh, c.dw, c.dh);
    const std::vector<uint32_t> whole = StretchArea(stretch, p, Rect{0, 0, c.dw, c.dh});
    int worst = 0;
    for (int y = 0; y < c.dh; ++y) {
      for (int x = 0; x < c.dw; ++x) {
        const uint32_t got = whole[static_cast<size_t>(y) * c.dw + x], want = Reference(p, c.dw, c.dh, x, y);
        for (int shift = 0; shift < 32; shift += 8) {
          worst = std::max(worst, std::abs(static_cast<int>((got >> shift) & 0xFF) -
                                           static_cast<int>((want >> shift) & 0xFF)));
        }
      }
    }
    // 8-bit weights and a rounding after each direction.
    EXPECT_LE(worst, 2);
    // At equal sizes u comes out as exactly x and v as y, so both weights are zero and the stretch
    // must be a plain copy, with no rounding allowed.
    if (c.sw == c.dw && c.sh == c.dh) {
      for (int y = 0; y < c.dh; ++y) {
        for (int x = 0; x < c.dw; ++x) ASSERT_EQ(whole[static_cast<size_t>(y) * c.dw + x], p.At(x, y));
      }
    }
  }
}

TEST(StretchTest, APartIsExactlyThatPartOfTheWhole) {
  Picture p(640, 480);
  detail::Stretch stretch;
  // The same Stretch is prepared twice, so nothing left from the 1024 x 768 tables may show in the
  // 301 x 203 result.
  for (const auto& [dw, dh] : {std::pair{1024, 768}, std::pair{301, 203}}) {
    stretch.Prepare(640, 480, dw, dh);
    const std::vector<uint32_t> whole = StretchArea(stretch, p, Rect{0, 0, dw, dh});
    // The first pixel, the block in the last corner, a block inside, one full row and one full
    // column.
    const Rect parts[] = {{0, 0, 1, 1}, {dw - 7, dh - 3, dw, dh}, {100, 37, 133, 90}, {0, 50, dw, 51}, {55, 0, 56, dh}};
    for (const Rect& r : parts) {
      const std::vector<uint32_t> part = StretchArea(stretch, p, r);
      const int w = r.right - r.left;
      for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
          ASSERT_EQ(part[static_cast<size_t>(y - r.top) * w + (x - r.left)], whole[static_cast<size_t>(y) * dw + x])
              << dw << "x" << dh << " at " << x << "," << y;
        }
      }
    }
  }
}

// The destination is 8 x 8 with exclusive right and bottom edges. One part starts at 8 and the
// other ends at 0, so both touch the destination without sharing a pixel with it.
TEST(StretchTest, APartOutsideTheDestinationWritesNothing) {
  Picture p(4, 4);
  detail::Stretch stretch;
  stretch.Prepare(4, 4, 8, 8);
  std::vector<uint32_t> out(4, 0xDEADBEEFu);
  detail::StretchPart(stretch, p.bytes.data(), p.pitch, Rect{8, 8, 10, 10}, out.data(), 2);
  detail::StretchPart(stretch, p.bytes.data(), p.pitch, Rect{-5, -5, 0, 0}, out.data(), 2);
  for (const uint32_t v : out) EXPECT_EQ(v, 0xDEADBEEFu);
}

}  // namespace
