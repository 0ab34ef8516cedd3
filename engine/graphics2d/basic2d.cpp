#include "engine/graphics2d/basic2d.h"
#include "engine/graphics2d/basic2d_internal.h"
#include "engine/graphics2d/basic2d_module.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/caller_numbers.h"
#include "engine/core/errors.h"
#include "engine/display/display_setup.h"
#include "platform/gfx/gfx.h"

namespace engine::basic2d {

namespace gfx = platform::gfx;

namespace {

Basic2DState g_state;

// One vertex of the line buffer: pre-transformed position and colour (FVF 0x44).
struct LineVertex {
  float x, y, z, rhw;
  uint32_t colour;
};
static_assert(sizeof(LineVertex) == 20);

// One vertex of the gradient box (FVF 0x144).
struct GradientVertex {
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(GradientVertex) == 28);

constexpr uint32_t kLineFvf = gfx::D3DFVF_XYZRHW | gfx::D3DFVF_DIFFUSE;
constexpr uint32_t kGradientFvf = gfx::D3DFVF_XYZRHW | gfx::D3DFVF_DIFFUSE | gfx::D3DFVF_TEX1;
constexpr uint32_t kLineBufferSize = 4 * sizeof(LineVertex);
constexpr uint32_t kGradientBufferSize = 4 * sizeof(GradientVertex);

void ReleaseDeviceObjects();

void CreateDeviceObjects() {
  Basic2DState& s = g_state;
  // Constructed again (a restart): what the last construction made goes first.
  ReleaseDeviceObjects();
  s.getDirect3DDevice = display::GetDirect3DDevice;
  s.device = s.getDirect3DDevice();
  s.locked = 0;
  s.lockedSurface = nullptr;
  s.lockedBits = nullptr;
  s.lockedPitch = 0;
  s.lineVertexBuffer = nullptr;
  if (s.device == nullptr) return;
  if (gfx::Failed(s.device->CreateVertexBuffer(kLineBufferSize, gfx::D3DUSAGE_WRITEONLY, kLineFvf, gfx::D3DPOOL_DEFAULT,
                                               &s.lineVertexBuffer))) {
    s.lineVertexBuffer = nullptr;
  }
}

void Unlock();

void ReleaseDeviceObjects() {
  Basic2DState& s = g_state;
  // A lock still held would outlive the surface it points into once the
  // device is replaced; give it back while the surface still exists.
  Unlock();
  if (s.lineVertexBuffer != nullptr) {
    s.lineVertexBuffer->Release();
    s.lineVertexBuffer = nullptr;
  }
}

// Locks the whole back-buffer surface unless a lock is already held: the
// commands' own locks report what they write, the program's (whose pointer
// it writes through as it likes) are watched.
enum class LockKind { kCommands, kProgram };
void Lock(LockKind kind = LockKind::kCommands) {
  Basic2DState& s = g_state;
  if (s.locked) return;
  if (s.core == nullptr) return;
  gfx::Surface* surface = s.core->backBufferSurface;
  if (surface == nullptr) return;
  gfx::LockedRect rect;
  const bool reports = kind == LockKind::kCommands;
  if (gfx::Failed(surface->LockRect(&rect, nullptr, reports ? gfx::kLockWritesReported : 0))) return;
  gfx::SurfaceDesc desc;
  if (gfx::Failed(surface->GetDesc(&desc))) {
    surface->UnlockRect();
    return;
  }
  // Held for the life of the lock, so that a surface released meanwhile by
  // its owner is still there to be unlocked.
  surface->AddRef();
  s.lockedSurface = surface;
  s.lockedPitch = rect.pitch;
  s.lockedBits = rect.bits;
  s.lockedWidth = static_cast<int32_t>(desc.width);
  s.lockedHeight = static_cast<int32_t>(desc.height);
  s.locked = 1;
  s.reportsWrites = reports ? 1 : 0;
  s.wrote = 0;
}

void Unlock() {
  Basic2DState& s = g_state;
  if (!s.locked) return;
  if (s.reportsWrites && s.wrote) {
    s.lockedSurface->ReportWrittenRect({static_cast<int32_t>(s.writtenLeft), static_cast<int32_t>(s.writtenTop),
                                        static_cast<int32_t>(s.writtenRight), static_cast<int32_t>(s.writtenBottom)});
  }
  s.reportsWrites = 0;
  s.wrote = 0;
  s.lockedSurface->UnlockRect();
  s.lockedSurface->Release();
  s.locked = 0;
}

// Where pixel (x, y) lives in the locked memory, or null when it is outside
// the bounds of the screen or of the locked surface, or the pixel size is
// not 2 or 4 bytes.
uint8_t* PixelAddress(int64_t x, int64_t y) {
  const Basic2DState& s = g_state;
  if (x < 0 || y < 0) return nullptr;
  if (s.core->currentBitmap == 0 && (x >= s.core->displayWidth || y >= s.core->displayHeight)) return nullptr;
  if (x >= s.lockedWidth || y >= s.lockedHeight) return nullptr;
  const int64_t size = s.bytesPerPixel;
  if (size != 2 && size != 4) return nullptr;
  const int64_t element = s.lockedPitch * y / size + x;
  const int64_t offset = element * size;
  // The pixel size comes from the screen's format; a current surface of a
  // narrower format must not be written past its end.
  if (offset < 0 || offset + size > static_cast<int64_t>(s.lockedPitch) * s.lockedHeight) return nullptr;
  return static_cast<uint8_t*>(s.lockedBits) + offset;
}

// Grows the rectangle around the writes of a lock that reports them.
void NoteWrite(int64_t x, int64_t y) {
  Basic2DState& s = g_state;
  if (!s.reportsWrites) return;
  if (!s.wrote) {
    s.writtenLeft = x;
    s.writtenTop = y;
    s.writtenRight = x + 1;
    s.writtenBottom = y + 1;
    s.wrote = 1;
    return;
  }
  s.writtenLeft = std::min(s.writtenLeft, x);
  s.writtenTop = std::min(s.writtenTop, y);
  s.writtenRight = std::max(s.writtenRight, x + 1);
  s.writtenBottom = std::max(s.writtenBottom, y + 1);
}

void WritePixel(int64_t x, int64_t y, uint32_t colour) {
  ++g_state.pointsVisited;
  uint8_t* p = PixelAddress(x, y);
  if (p == nullptr) return;
  NoteWrite(x, y);
  if (g_state.bytesPerPixel == 2) {
    const uint32_t red = (colour >> 16) & 0xFF, green = (colour >> 8) & 0xFF, blue = colour & 0xFF;
    const uint16_t value = static_cast<uint16_t>(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3));
    std::memcpy(p, &value, sizeof value);
  } else {
    std::memcpy(p, &colour, sizeof colour);
  }
}

uint32_t ReadPixel(int64_t x, int64_t y) {
  const uint8_t* p = PixelAddress(x, y);
  if (p == nullptr) return 0;
  if (g_state.bytesPerPixel == 4) {
    uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
  }
  uint16_t value;
  std::memcpy(&value, p, sizeof value);
  const auto widen = [](uint32_t channel, double scale) {
    return std::min(static_cast<uint32_t>(channel * scale), 255u);
  };
  const uint32_t red = widen((value >> 11) & 0x1F, 8.3);
  const uint32_t green = widen((value >> 5) & 0x3F, 4.1);
  const uint32_t blue = widen(value & 0x1F, 8.3);
  return 0xFF000000u | (red << 16) | (green << 8) | blue;
}

// A dot goes through the lock held by the caller, or takes one of its own.
void PlotDot(int32_t x, int32_t y, uint32_t colour) {
  Basic2DState& s = g_state;
  if (s.core == nullptr) return;
  if (x < 0 || y < 0) return;
  if (s.core->currentBitmap == 0 && (x > s.core->displayWidth || y > s.core->displayHeight)) return;
  if (s.locked) {
    WritePixel(x, y, colour);
    return;
  }
  Lock();
  if (!s.locked) return;
  WritePixel(x, y, colour);
  Unlock();
}

// Untextured drawing of pre-transformed vertices from stream 0.
void SetVertexSource(gfx::VertexBuffer* buffer, uint32_t fvf, uint32_t stride) {
  gfx::Device* d = g_state.device;
  d->SetVertexShader(nullptr);
  d->SetFVF(fvf);
  d->SetStreamSource(0, buffer, 0, stride);
}

// ---- Outlines clipped to the surface ---------------------------------------------

// Whole numbers first..last (none when first > last).
struct Span {
  int64_t first, last;
};

// Spans in order, with those that overlap or touch joined.
std::vector<Span> MergeSpans(std::vector<Span> spans) {
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.first < b.first; });
  std::vector<Span> merged;
  for (const Span& span : spans) {
    if (!merged.empty() && span.first <= merged.back().last + 1)
      merged.back().last = std::max(merged.back().last, span.last);
    else
      merged.push_back(span);
  }
  return merged;
}

// The offsets a that put a point of a figure centred on (x0, y0) on a
// surface of width x height: x0 + a, x0 - a inside the width, then y0 + a,
// y0 - a inside the height.
std::array<Span, 4> PointsOnSurface(int64_t x0, int64_t y0, int64_t width, int64_t height) {
  return {Span{-x0, width - 1 - x0}, Span{x0 - width + 1, x0}, Span{-y0, height - 1 - y0}, Span{y0 - height + 1, y0}};
}

// The circle's walk keeps y while d < 0 and lowers it otherwise. Its d
// after reaching (x, y) is x^2 - x + 1 + y^2 + y - r^2 - 2r (the start,
// 1 - r, and each step's change agree with that), so from column x the walk
// keeps y exactly while y^2 + y < r^2 + 2r - x^2 + x - 1, and the outline's
// y at column x + 1 is the largest such y, never above r. These give the y
// of any column without walking to it (r up to 2^31 - 1: every term fits in
// 64 bits).
int64_t CircleOutlineY(int64_t r, int64_t x) {
  if (x == 0) return r;
  const int64_t column = x - 1;
  const int64_t bound = r * r + 2 * r - column * column + column - 1;
  if (bound <= 0) return -1;
  auto y = static_cast<int64_t>(std::sqrt(static_cast<long double>(bound)));
  while (y >= 0 && y * y + y >= bound) --y;
  while ((y + 1) * (y + 1) + (y + 1) < bound) ++y;
  return std::min(y, r);
}

// The last column the walk plots: it stops at the first x whose y is not
// above x (y - x falls as x grows); 0 for a radius of 0 or less.
int64_t CircleLastColumn(int64_t r) {
  if (r <= 0) return 0;
  int64_t low = 0, high = r;  // y(low) > low, y(high) <= high
  while (high - low > 1) {
    const int64_t middle = low + (high - low) / 2;
    (CircleOutlineY(r, middle) > middle ? low : high) = middle;
  }
  return high;
}

// One offset of the ellipse's walk from `from` to `to`: at step k it has
// moved min(k, length) units toward `to`.
struct WalkAxis {
  int64_t from, to;
  int64_t Length() const { return to > from ? to - from : from - to; }
  int64_t Direction() const { return to > from ? 1 : (to < from ? -1 : 0); }
  int64_t At(int64_t k) const { return from + Direction() * std::min(k, Length()); }
  // The steps 1..steps at which the offset lies in range: the moving steps
  // that pass through it, and every later step when it stops inside.
  Span StepsWithin(const Span& range, int64_t steps) const {
    const int64_t moving = Length(), direction = Direction();
    Span span{1, 0};
    if (direction > 0)
      span = {std::max<int64_t>(1, range.first - from), std::min(moving, range.last - from)};
    else if (direction < 0)
      span = {std::max<int64_t>(1, from - range.last), std::min(moving, from - range.first)};
    if (steps > moving && to >= range.first && to <= range.last) {
      if (span.first > span.last) span.first = moving + 1;
      span.last = steps;
    }
    return span;
  }
};

}  // namespace

Basic2DState& State() { return g_state; }

// ---- Module entries -----------------------------------------------------------

void Constructor(LibraryHandle setup) { CreateDeviceObjects(); }

void Destructor() {
  ReleaseDeviceObjects();
  g_state.device = nullptr;
}

void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }

void PassCoreData(CoreData* core) {
  g_state.core = core;
  RefreshBackBufferFormat();
}

void RefreshD3D(int32_t mode) {
  if (mode == 0) {
    ReleaseDeviceObjects();
  } else if (mode == 1) {
    CreateDeviceObjects();
    PassCoreData(g_state.core);
  }
}

// ---- Commands -----------------------------------------------------------------

void ClearScreen(uint32_t colour) {
  Basic2DState& s = g_state;
  if (s.core != nullptr) {
    s.core->printCursorX = 0;
    s.core->printCursorY = 0;
  }
  if (s.device == nullptr) return;
  s.device->Clear(0, nullptr, gfx::D3DCLEAR_TARGET, colour, 0.0f, 0);
}

void SetInk(uint32_t ink, uint32_t background) {
  if (g_state.core == nullptr) return;
  g_state.core->inkColour = ink;
  g_state.core->backgroundInkColour = background;
}

uint32_t MakeColour(int32_t red, int32_t green, int32_t blue) { return 0xFF000000u | PackRgb(red, green, blue); }

int32_t GetRedComponent(uint32_t colour) { return static_cast<int32_t>((colour >> 16) & 0xFF); }
int32_t GetGreenComponent(uint32_t colour) { return static_cast<int32_t>((colour >> 8) & 0xFF); }
int32_t GetBlueComponent(uint32_t colour) { return static_cast<int32_t>(colour & 0xFF); }

void DrawDot(int32_t x, int32_t y) {
  if (g_state.core == nullptr) return;
  PlotDot(x, y, g_state.core->inkColour);
}

void DrawDotWithColour(int32_t x, int32_t y, uint32_t colour) { PlotDot(x, y, colour); }

uint32_t GetPixelColour(int32_t x, int32_t y) {
  Basic2DState& s = g_state;
  if (s.core == nullptr) return 0;
  if (s.locked) return ReadPixel(x, y);
  Lock();
  if (!s.locked) return 0;
  const uint32_t colour = ReadPixel(x, y);
  Unlock();
  return colour;
}

void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  Basic2DState& s = g_state;
  if (s.device == nullptr || s.core == nullptr || s.lineVertexBuffer == nullptr) return;
  void* data = nullptr;
  if (gfx::Failed(s.lineVertexBuffer->Lock(0, 0, &data, 0)) || data == nullptr) return;
  const uint32_t ink = s.core->inkColour;
  const LineVertex vertices[2] = {
      {static_cast<float>(x1), static_cast<float>(y1), 0.0f, 1.0f, ink},
      {static_cast<float>(x2), static_cast<float>(y2), 0.0f, 1.0f, ink},
  };
  std::memcpy(data, vertices, sizeof vertices);
  s.lineVertexBuffer->Unlock();

  gfx::Device* d = s.device;
  d->SetTexture(0, nullptr);
  d->SetTexture(1, nullptr);
  SetVertexSource(s.lineVertexBuffer, kLineFvf, sizeof(LineVertex));
  d->SetRenderState(gfx::D3DRS_FOGENABLE, 0);
  d->SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(gfx::D3DRS_ALPHATESTENABLE, 0);
  d->DrawPrimitive(gfx::D3DPT_LINELIST, 0, 1);
}

void DrawBox(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  Basic2DState& s = g_state;
  if (s.device == nullptr || s.core == nullptr) return;
  const gfx::Rect rect{left, top, right, bottom};
  s.device->Clear(1, &rect, gfx::D3DCLEAR_TARGET, s.core->inkColour, 0.0f, 0);
}

void DrawGradientBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour1, uint32_t colour2,
                     uint32_t colour3, uint32_t colour4) {
  Basic2DState& s = g_state;
  if (s.device == nullptr) return;
  gfx::Device* d = s.device;
  gfx::VertexBuffer* buffer = nullptr;
  if (gfx::Failed(d->CreateVertexBuffer(kGradientBufferSize, 0, kGradientFvf, gfx::D3DPOOL_DEFAULT, &buffer)) ||
      buffer == nullptr) {
    return;
  }
  void* data = nullptr;
  if (gfx::Failed(buffer->Lock(0, 0, &data, 0)) || data == nullptr) {
    buffer->Release();
    return;
  }
  const auto vertex = [](int32_t x, int32_t y, uint32_t colour) {
    return GradientVertex{static_cast<float>(x), static_cast<float>(y), 10.0f, 1.0f, colour, 0.0f, 0.0f};
  };
  const GradientVertex vertices[4] = {vertex(x1, y2, colour1), vertex(x1, y1, colour2), vertex(x2, y2, colour3),
                                      vertex(x2, y1, colour4)};
  std::memcpy(data, vertices, sizeof vertices);
  buffer->Unlock();

  d->SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE);
  d->SetRenderState(gfx::D3DRS_FILLMODE, gfx::D3DFILL_SOLID);
  d->SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(gfx::D3DRS_SRCBLEND, gfx::D3DBLEND_SRCALPHA);
  d->SetRenderState(gfx::D3DRS_DESTBLEND, gfx::D3DBLEND_INVSRCALPHA);
  d->SetRenderState(gfx::D3DRS_ZENABLE, gfx::D3DZB_FALSE);
  d->SetRenderState(gfx::D3DRS_DITHERENABLE, 0);
  d->SetRenderState(gfx::D3DRS_LIGHTING, 0);
  d->SetRenderState(gfx::D3DRS_COLORVERTEX, 1);
  d->SetRenderState(gfx::D3DRS_DIFFUSEMATERIALSOURCE, gfx::D3DMCS_COLOR1);
  d->SetRenderState(gfx::D3DRS_SPECULARENABLE, 0);
  d->SetRenderState(gfx::D3DRS_FOGENABLE, 0);
  d->SetRenderState(gfx::D3DRS_ZWRITEENABLE, 0);
  d->SetRenderState(gfx::D3DRS_MULTISAMPLEANTIALIAS, 0);
  d->SetSamplerState(0, gfx::D3DSAMP_ADDRESSU, gfx::D3DTADDRESS_CLAMP);
  d->SetSamplerState(0, gfx::D3DSAMP_MAGFILTER, gfx::D3DTEXF_POINT);
  d->SetSamplerState(0, gfx::D3DSAMP_MINFILTER, gfx::D3DTEXF_POINT);
  d->SetSamplerState(0, gfx::D3DSAMP_MIPFILTER, gfx::D3DTEXF_NONE);
  d->SetTexture(0, nullptr);
  d->SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, gfx::D3DTSS_COLORARG1, gfx::D3DTA_DIFFUSE);
  d->SetTextureStageState(0, gfx::D3DTSS_COLORARG2, gfx::D3DTA_DIFFUSE);
  d->SetTextureStageState(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, gfx::D3DTSS_ALPHAARG1, gfx::D3DTA_DIFFUSE);
  d->SetTextureStageState(0, gfx::D3DTSS_ALPHAARG2, gfx::D3DTA_DIFFUSE);
  SetVertexSource(buffer, kGradientFvf, sizeof(GradientVertex));
  d->DrawPrimitive(gfx::D3DPT_TRIANGLESTRIP, 0, 2);
  buffer->Release();
}

void DrawCircle(int32_t cx, int32_t cy, int32_t radius) {
  Basic2DState& s = g_state;
  if (s.core == nullptr) return;
  Lock();
  if (!s.locked) return;
  const uint32_t ink = s.core->inkColour;
  // Coordinates in 64 bits: a centre near the edge of the int32 range plus a
  // radius must not overflow.
  const int64_t x0 = cx, y0 = cy;
  const auto plotEight = [&](int64_t a, int64_t b) {
    const int64_t points[8][2] = {{x0 + a, y0 + b}, {x0 + b, y0 + a}, {x0 + b, y0 - a}, {x0 + a, y0 - b},
                                  {x0 - a, y0 - b}, {x0 - b, y0 - a}, {x0 - b, y0 + a}, {x0 - a, y0 + b}};
    for (const auto& p : points) WritePixel(p[0], p[1], ink);
  };
  // The midpoint walk plots (x, OutlineY(x)) for x = 0 .. last. Each of the
  // eight points of a column takes x as one of its coordinates, so only the
  // columns that put x on the surface can draw anything: those are visited,
  // and the cost follows the surface, not the radius.
  const int64_t last = CircleLastColumn(radius);
  std::vector<Span> columns;
  for (const Span& onSurface : PointsOnSurface(x0, y0, s.lockedWidth, s.lockedHeight)) {
    const Span span{std::max<int64_t>(onSurface.first, 0), std::min(onSurface.last, last)};
    if (span.first <= span.last) columns.push_back(span);
  }
  for (const Span& span : MergeSpans(columns)) {
    for (int64_t x = span.first; x <= span.last; ++x) {
      ++s.outlineSteps;
      plotEight(x, CircleOutlineY(radius, x));
    }
  }
  Unlock();
}

void DrawEllipse(int32_t cx, int32_t cy, int32_t radiusX, int32_t radiusY) {
  Basic2DState& s = g_state;
  if (s.core == nullptr) return;
  Lock();
  if (!s.locked) return;
  const uint32_t ink = s.core->inkColour;
  const int64_t x0 = cx, y0 = cy;
  const std::array<Span, 4> onSurface = PointsOnSurface(x0, y0, s.lockedWidth, s.lockedHeight);
  int64_t dx = 0, dy = radiusY;
  for (double t = 0.0; t < 2.0; t += 0.001) {
    ++s.outlineSteps;
    // The sweep never meets a quarter turn exactly (sin t stays just below 1
    // there); the offsets are taken in single precision, which rounds those
    // products up to the radius, so the outline reaches its four extremes.
    const int64_t tx = FloatToInt32(static_cast<float>(radiusX * std::sin(t)));
    const int64_t ty = FloatToInt32(static_cast<float>(radiusY * std::cos(t)));
    // Step k (1..steps) of the walk to (tx, ty) moves each offset one unit
    // toward its target until it is there; its four points draw only when
    // both offsets put them on the surface, so only those steps are visited.
    const WalkAxis alongX{dx, tx}, alongY{dy, ty};
    const int64_t steps = std::max(alongX.Length(), alongY.Length());
    std::vector<Span> visible;
    for (int i = 0; i < 2; ++i) {
      const Span byX = alongX.StepsWithin(onSurface[i], steps);
      for (int j = 2; j < 4; ++j) {
        const Span byY = alongY.StepsWithin(onSurface[j], steps);
        const Span both{std::max(byX.first, byY.first), std::min(byX.last, byY.last)};
        if (both.first <= both.last) visible.push_back(both);
      }
    }
    for (const Span& span : MergeSpans(visible)) {
      for (int64_t k = span.first; k <= span.last; ++k) {
        ++s.outlineSteps;
        const int64_t px = alongX.At(k), py = alongY.At(k);
        WritePixel(x0 + px, y0 + py, ink);
        WritePixel(x0 + px, y0 - py, ink);
        WritePixel(x0 - px, y0 - py, ink);
        WritePixel(x0 - px, y0 + py, ink);
      }
    }
    dx = tx;
    dy = ty;
  }
  Unlock();
}

void CopyScreenArea(int32_t destX, int32_t destY, int32_t width, int32_t height, int32_t sourceX, int32_t sourceY) {
  Basic2DState& s = g_state;
  if (s.device == nullptr || s.core == nullptr) return;
  gfx::Surface* target = s.core->backBufferSurface;
  if (target == nullptr) return;
  gfx::SurfaceDesc desc;
  if (gfx::Failed(target->GetDesc(&desc))) return;
  const auto limit = [](int32_t start, int32_t extent, uint32_t size) {
    return static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(start) + extent, size));
  };
  const gfx::Rect source{sourceX, sourceY, limit(sourceX, width, desc.width), limit(sourceY, height, desc.height)};
  const gfx::Rect destination{destX, destY, static_cast<int32_t>(int64_t{destX} + source.right - sourceX),
                              static_cast<int32_t>(int64_t{destY} + source.bottom - sourceY)};
  gfx::Surface* copy = nullptr;
  if (gfx::Failed(s.device->CreateRenderTarget(desc.width, desc.height, desc.format, gfx::D3DMULTISAMPLE_NONE, 0, true,
                                               &copy)) ||
      copy == nullptr) {
    return;
  }
  s.device->StretchRect(target, nullptr, copy, nullptr, gfx::D3DTEXF_NONE);
  s.device->StretchRect(copy, &source, target, &destination, gfx::D3DTEXF_NONE);
  copy->Release();
}

void LockBackBuffer() { Lock(LockKind::kProgram); }

void UnlockBackBuffer() { Unlock(); }

void* GetBackBufferPointer() { return g_state.lockedBits; }

int32_t GetBackBufferPitch() { return g_state.lockedPitch; }

int32_t RefreshBackBufferFormat() {
  Basic2DState& s = g_state;
  s.bytesPerPixel = 0;
  if (s.core == nullptr || s.core->backBufferSurface == nullptr) return 0;
  gfx::SurfaceDesc desc;
  if (gfx::Failed(s.core->backBufferSurface->GetDesc(&desc))) return 0;
  s.bytesPerPixel = static_cast<int32_t>(gfx::FormatBits(desc.format)) / 8;
  return s.bytesPerPixel;
}

}  // namespace engine::basic2d
