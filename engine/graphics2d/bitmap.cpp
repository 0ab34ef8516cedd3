/*
 * Keeps numbered bitmaps as records in one table, each with a lockable render target and, where
 * one can be made, a depth surface. Bitmap 0 stands for the screen: its record holds only size and
 * depth, and its surface comes from the core record. Commands check the number, look the record
 * up, then copy through the device or change locked pixels. PassCoreData has to run before
 * anything that needs the device, and SetCurrentBitmap switches the device's target and the core
 * record together. A device loss empties the table; the new device brings back the screen's record
 * alone.
 */
#include "engine/graphics2d/bitmap.h"
#include "engine/graphics2d/bitmap_internal.h"
#include "engine/graphics2d/bitmap_module.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/caller_numbers.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/media_path.h"
#include "engine/core/numbered_table.h"
#include "engine/display/display_setup.h"
#include "engine/display/display_setup_module.h"
#include "platform/gfx/gfx.h"
#include "platform/imagefile/imagefile.h"

namespace engine::bitmap {

namespace gfx = platform::gfx;

namespace {

BitmapState g_state;

// Clears the caller's pointer as well, so a second release of the same field does nothing.
template <typename T>
void ReleaseObject(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// 0 passes because it is the screen; commands that must not touch the screen test for number < 1
// themselves.
bool InRange(int32_t number) { return number >= 0 && number <= kMaxResourceNumber; }

// A hit also becomes g_state.current, while a miss leaves the earlier one in place. FreeBitmap
// searches the table directly instead, so that current is not set to a record about to be removed.
BitmapData* Find(int32_t number) {
  auto* data = g_state.bitmapList.Find(number);
  if (data != nullptr) g_state.current = data;
  return data;
}

// Falls back to X8R8G8B8 while there is no core record or render target, or when the surface
// cannot be described, so callers get a usable format even before the display is up.
gfx::Format ScreenFormat() {
  gfx::SurfaceDesc desc;
  CoreData* core = g_state.core;
  if (core != nullptr && core->renderTargetSurface != nullptr &&
      gfx::Succeeded(core->renderTargetSurface->GetDesc(&desc)))
    return desc.format;
  return gfx::D3DFMT_X8R8G8B8;
}

gfx::Surface* ScreenSurface() { return g_state.core != nullptr ? g_state.core->renderTargetSurface : nullptr; }

// The surface of a bitmap: the screen's render target for bitmap 0.
gfx::Surface* SurfaceOf(int32_t number, const BitmapData* data) {
  // For 0 the record is not read, and the result may be null before the core has a render target.
  // For other numbers the record must exist.
  return number == 0 ? ScreenSurface() : data->surface;
}

// A released bitmap that was the drawing target leaves the screen as the
// target, so the core record never names a released surface.
void LeaveSurface(const BitmapData* data) {
  CoreData* core = g_state.core;
  // The screen's record has no surface of its own, so freeing bitmap 0 ends here and leaves the
  // target as it is.
  if (core == nullptr || data->surface == nullptr || core->backBufferSurface != data->surface) return;
  // The core record is put back even with no device; only the device calls depend on one.
  if (g_state.device != nullptr) {
    g_state.device->SetRenderTarget(0, core->renderTargetSurface);
    g_state.device->SetDepthStencilSurface(core->depthSurface);
  }
  core->backBufferSurface = core->renderTargetSurface;
  core->currentBitmap = 0;
}

void FreeBitmap(int32_t number) {
  auto* data = g_state.bitmapList.Find(number);
  if (data == nullptr) return;
  // Must come before the releases: ReleaseObject clears data->surface, and LeaveSurface finds out
  // whether this bitmap is the target by comparing that very pointer.
  LeaveSurface(data);
  ReleaseObject(data->surface);
  ReleaseObject(data->depthSurface);
  // current points at a record in the table, so it is dropped before that record is removed.
  if (g_state.current == data) g_state.current = nullptr;
  g_state.bitmapList.Remove(number);
}

// The same steps as FreeBitmap for the whole table, but the records go in one Clear after the
// loop, so the table does not change while it is being walked.
void FreeAllBitmaps() {
  for (auto& entry : g_state.bitmapList) {
    BitmapData* data = &entry.item;
    LeaveSurface(data);
    ReleaseObject(data->surface);
    ReleaseObject(data->depthSurface);
  }
  g_state.bitmapList.Clear();
  g_state.current = nullptr;
}

// The depth format is matched to the screen's format, not to the one chosen for bitmaps.
gfx::Format FindDepthFormat() { return display::FindDepthStencilFormat(g_state.direct3d, ScreenFormat()); }

// Record steps of a new bitmap: replaces bitmap n by one of width x height.
BitmapData* MakeBitmap(int32_t number, int32_t width, int32_t height) {
  BitmapState& s = g_state;
  // The old bitmap goes first, so a failure below leaves the number empty. Callers that want to
  // keep it have to refuse bad input before they get here.
  FreeBitmap(number);
  gfx::Surface* surface = nullptr;
  // The true argument asks for a lockable render target; the pixel loops, loading and the memory
  // block copies all lock these surfaces directly.
  if (s.device == nullptr || width <= 0 || height <= 0 ||
      gfx::Failed(s.device->CreateRenderTarget(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                               s.bitmapFormat, gfx::D3DMULTISAMPLE_NONE, 0, true, &surface))) {
    ReportTextError("Failed to create new bitmap");
    return nullptr;
  }
  gfx::Surface* depthSurface = nullptr;
  const gfx::Format depthFormat = FindDepthFormat();
  // A missing depth surface is no failure: the bitmap is kept with a null one, and
  // SetCurrentBitmap then binds no depth buffer for it.
  if (depthFormat != gfx::D3DFMT_UNKNOWN &&
      gfx::Failed(s.device->CreateDepthStencilSurface(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                                      depthFormat, gfx::D3DMULTISAMPLE_NONE, 0, true, &depthSurface)))
    depthSurface = nullptr;
  // The record is entered only once the surface exists, so a failed creation leaves no half-made
  // entry for Find to return.
  BitmapData* data = &s.bitmapList.Add(number, BitmapData{});
  data->surface = surface;
  data->depthSurface = depthSurface;
  data->width = width;
  data->height = height;
  // The bits of the format the surface was made in: a bitmap made after
  // SetBitmapFormat reports (and hands to a memory block) its own depth.
  data->depth = static_cast<int32_t>(gfx::FormatBits(s.bitmapFormat));
  return data;
}

// Builds record 0 from the core's display size and gives it no surface, since SurfaceOf fetches
// the screen's own. It also settles bitmapFormat, which later calls of MakeBitmap use.
void MakeScreenBitmap() {
  BitmapState& s = g_state;
  FreeBitmap(0);
  // The format SetBitmapFormat chose holds through a device reset; the
  // screen's is taken afresh from the new device.
  s.bitmapFormat = s.chosenFormat == kScreenBitmapFormat ? ScreenFormat() : s.chosenFormat;
  BitmapData* data = &s.bitmapList.Add(0, BitmapData{});
  if (s.core != nullptr) {
    data->width = s.core->displayWidth;
    data->height = s.core->displayHeight;
  }
  gfx::SurfaceDesc desc;
  if (s.core != nullptr && s.core->backBufferSurface != nullptr &&
      gfx::Succeeded(s.core->backBufferSurface->GetDesc(&desc)))
    data->depth = static_cast<int32_t>(gfx::FormatBits(desc.format));
  else
    data->depth = static_cast<int32_t>(gfx::FormatBits(ScreenFormat()));
}

// The checks of the commands on one existing bitmap: 1001 above the range,
// 1002 missing.
BitmapData* Existing(int32_t number, const char* where = __builtin_FUNCTION()) {
  // The range is tested before the lookup, so a number outside it gives 1001 and not 1002. The
  // default for where is evaluated at the call, so the error names the calling function; helpers
  // in between have to pass their own where on.
  if (number < 0 || number > kMaxResourceNumber) {
    SetRunTimeError(errors::kBitmapNumberIllegal, where);
    return nullptr;
  }
  BitmapData* data = Find(number);
  if (data == nullptr) SetRunTimeError(errors::kBitmapNotExist, where);
  return data;
}

// Holds a surface lock for the life of a scope. A null surface or a refused lock leaves held
// false, and locked must not be read then. End the scope before the device uses the surface.
struct Lock {
  gfx::Surface* surface = nullptr;
  gfx::LockedRect locked;
  bool held = false;
  Lock(gfx::Surface* target, const gfx::Rect* rect, uint32_t flags = 0) : surface(target) {
    held = surface != nullptr && gfx::Succeeded(surface->LockRect(&locked, rect, flags));
  }
  ~Lock() {
    if (held) surface->UnlockRect();
  }
  // y counts from the top of the locked rectangle, not of the surface. Rows are pitch bytes apart,
  // which can be more than width times pixel size; the product is taken in ptrdiff_t so it does
  // not overflow 32 bits.
  uint8_t* row(int32_t y) const {
    return static_cast<uint8_t*>(locked.bits) + static_cast<ptrdiff_t>(locked.pitch) * y;
  }
};

// The pixels of a surface in its own format, as 0xAARRGGBB words: a 4-byte
// pixel is the word itself (an unused byte kept as it is), 2-byte pixels go
// through the device layer's packing. bytes is 0 for formats the pixel loops
// do not handle.
struct PixelFormat {
  gfx::Format format = gfx::D3DFMT_UNKNOWN;
  uint32_t bytes = 0;
  // Sizes other than 2 and 4 read as 0, and Store writes nothing for them.
  uint32_t Load(const uint8_t* at) const {
    uint32_t word = 0;
    if (bytes == 4)
      memcpy(&word, at, 4);
    else if (bytes == 2)
      word = gfx::LoadPackedPixel(format, at);
    return word;
  }
  void Store(uint8_t* at, uint32_t word) const {
    if (bytes == 4)
      memcpy(at, &word, 4);
    else if (bytes == 2)
      gfx::StorePackedPixel(format, at, word);
  }
};

// A null surface or a failed description gives bytes 0, the same answer as an unhandled format, so
// callers need only one test.
PixelFormat FormatOf(gfx::Surface* surface) {
  gfx::SurfaceDesc desc;
  PixelFormat pixel;
  if (surface == nullptr || gfx::Failed(surface->GetDesc(&desc))) return pixel;
  pixel.format = desc.format;
  pixel.bytes = gfx::PackedPixelBytes(desc.format);
  return pixel;
}

// A 4-byte pixel is the colour word itself; 2-byte formats the device layer
// does not convert are written as A1R5G5B5.
void PutPixelWord(uint8_t* at, uint32_t bytes, uint32_t argb, gfx::Format format) {
  if (bytes == 4) {
    memcpy(at, &argb, 4);
  } else if (bytes == 2) {
    gfx::StorePackedPixel(gfx::PackedPixelBytes(format) == 2 ? format : gfx::D3DFMT_A1R5G5B5, at, argb);
  }
}

// Decodes the file, writes its pixels to a temporary surface of the file's size, then lets the
// device copy that to the bitmap. An existing bitmap keeps its size and format; a missing one is
// made in the file's size.
void LoadIntoBitmap(const char* path, int32_t number, const char* where = __builtin_FUNCTION()) {
  BitmapState& s = g_state;
  if (number < 0 || number > kMaxResourceNumber) {
    SetRunTimeError(errors::kBitmapNumberIllegal, where);
    return;
  }
  BitmapData* existing = Find(number);
  // The temporary takes the target's own format when there is one, so the final copy needs no
  // conversion; bitmapFormat serves for a new bitmap.
  gfx::Format format = s.bitmapFormat;
  if (existing != nullptr) {
    gfx::SurfaceDesc desc;
    gfx::Surface* target = SurfaceOf(number, existing);
    if (target != nullptr && gfx::Succeeded(target->GetDesc(&desc))) format = desc.format;
  }
  platform::imagefile::DecodedImage image;
  // The order matters: the file is decoded only if there is a device, and the image's size is read
  // only after decoding succeeded.
  if (s.device == nullptr || !platform::imagefile::DecodeImageFile(path, &image) || image.width == 0 ||
      image.height == 0) {
    const std::string why =
        s.device == nullptr ? "no display device" : FileReadProblem(path, "not an image file it reads");
    TraceLoadFailure(path, why, where);
    SetRunTimeError(errors::kBitmapNotLoaded, where);
    return;
  }
  gfx::Surface* temporary = nullptr;
  if (gfx::Failed(s.device->CreateRenderTarget(image.width, image.height, format, gfx::D3DMULTISAMPLE_NONE, 0, true,
                                               &temporary))) {
    SetRunTimeError(errors::kBitmapNotLoaded, where);
    return;
  }
  const uint32_t bytes = gfx::FormatBits(format) / 8;
  bool filled = false;
  {
    // The inner block ends the lock before the temporary is released or used as the source of
    // StretchRect.
    Lock lock(temporary, nullptr);
    if (lock.held && (bytes == 2 || bytes == 4)) {
      for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
          PutPixelWord(lock.row(static_cast<int32_t>(y)) + x * bytes, bytes,
                       image.pixels[static_cast<size_t>(y) * image.width + x], format);
      filled = true;
    }
  }
  if (!filled) {
    temporary->Release();
    SetRunTimeError(errors::kBitmapNotLoaded, where);
    return;
  }
  const int32_t fileWidth = static_cast<int32_t>(image.width), fileHeight = static_cast<int32_t>(image.height);
  if (existing != nullptr) {
    gfx::Surface* target = SurfaceOf(number, existing);
    // Only the part both hold is copied, unscaled, from the top left corner. An 800x600 file
    // loaded into a 640x480 bitmap fills it with the file's first 640 columns and 480 rows; a
    // smaller file leaves the rest of the bitmap as it was.
    const gfx::Rect rect{0, 0, std::min(fileWidth, existing->width), std::min(fileHeight, existing->height)};
    if (target != nullptr) s.device->StretchRect(temporary, &rect, target, &rect, gfx::D3DTEXF_NONE);
  } else {
    const uint32_t keptFormat = s.bitmapFormat;
    s.bitmapFormat = format;
    BitmapData* made = MakeBitmap(number, fileWidth, fileHeight);
    s.bitmapFormat = keptFormat;
    if (made != nullptr) s.device->StretchRect(temporary, nullptr, made->surface, nullptr, gfx::D3DTEXF_NONE);
  }
  temporary->Release();
  // Loading also makes the bitmap the drawing target. If MakeBitmap failed, the number is missing
  // and this call raises the error for it.
  SetCurrentBitmap(number);
}

// The source and destination checks of the copies (1001, 1002).
bool CheckCopyPair(int32_t from, int32_t to, BitmapData** source, BitmapData** destination,
                   const char* where = __builtin_FUNCTION()) {
  // The source is checked completely before the destination, so when both are wrong the error is
  // about the source.
  if (!InRange(from)) {
    SetRunTimeError(errors::kBitmapNumberIllegal, where);
    return false;
  }
  *source = Find(from);
  if (*source == nullptr) {
    SetRunTimeError(errors::kBitmapNotExist, where);
    return false;
  }
  if (!InRange(to)) {
    SetRunTimeError(errors::kBitmapNumberIllegal, where);
    return false;
  }
  *destination = Find(to);
  if (*destination == nullptr) {
    SetRunTimeError(errors::kBitmapNotExist, where);
    return false;
  }
  return true;
}

// Takes the size from the surface itself, not from the record. On false the outputs are left
// unwritten.
bool SurfaceSize(gfx::Surface* surface, int32_t* width, int32_t* height) {
  gfx::SurfaceDesc desc;
  if (surface == nullptr || gfx::Failed(surface->GetDesc(&desc))) return false;
  *width = static_cast<int32_t>(desc.width);
  *height = static_cast<int32_t>(desc.height);
  return true;
}

// Counts the pixels' bytes alone, without the padding the pitch may add. 0 for a null surface
// makes the copies built on it copy nothing.
size_t SurfaceRowBytes(gfx::Surface* surface) {
  gfx::SurfaceDesc desc;
  if (surface == nullptr || gfx::Failed(surface->GetDesc(&desc))) return 0;
  return static_cast<size_t>(desc.width) * (gfx::FormatBits(desc.format) / 8);
}

// The 0 for a null surface cannot match a depth in MakeBitmapFromData, which has already refused
// depths of 0 and below.
int32_t SurfaceBits(gfx::Surface* surface) {
  gfx::SurfaceDesc desc;
  if (surface == nullptr || gfx::Failed(surface->GetDesc(&desc))) return 0;
  return static_cast<int32_t>(gfx::FormatBits(desc.format));
}

// 0 for a null surface makes the row loops of the memory block functions run no times.
int32_t SurfaceHeight(gfx::Surface* surface) {
  gfx::SurfaceDesc desc;
  if (surface == nullptr || gfx::Failed(surface->GetDesc(&desc))) return 0;
  return static_cast<int32_t>(desc.height);
}

// Clips a rectangle to a surface; false when nothing is left.
bool ClipRect(gfx::Rect& rect, int32_t width, int32_t height) {
  // On a surface 40 wide, -10..50 becomes 0..40. A rectangle at 50..60 becomes 50..40, and the
  // crossed edges are what the last line reports as empty.
  rect.left = std::max(rect.left, 0);
  rect.top = std::max(rect.top, 0);
  rect.right = std::min(rect.right, width);
  rect.bottom = std::min(rect.bottom, height);
  return rect.left < rect.right && rect.top < rect.bottom;
}

}  // namespace

BitmapState& State() { return g_state; }

void Constructor(InstanceHandle) {
  // A start begins empty: what was made while the engine was stopped goes.
  Destructor();
  // Set here and not in Destructor, because Destructor also runs when the device goes away and the
  // chosen format has to outlast that.
  g_state.chosenFormat = kScreenBitmapFormat;
}

void Destructor() {
  // Has to run while the device is still set, since LeaveSurface uses it to move the target back
  // to the screen. The core pointer is kept on purpose: RefreshD3D hands it to PassCoreData again.
  FreeAllBitmaps();
  g_state.device = nullptr;
  g_state.direct3d = nullptr;
}

void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }

// The order is fixed: MakeScreenBitmap reads the core record, and SetCurrentBitmap(0) needs both
// record 0 and the device.
void PassCoreData(CoreData* core) {
  BitmapState& s = g_state;
  s.core = core;
  s.getDirect3DDevice = display::GetDirect3DDevice;
  s.device = s.getDirect3DDevice();
  s.direct3d = display::GetDirect3D();
  MakeScreenBitmap();
  SetCurrentBitmap(0);
}

void RefreshD3D(int32_t mode) {
  // Mode 0 drops every bitmap along with the device pointers, and mode 1 makes only the screen's
  // record again, so programs have to create or load their other bitmaps anew. Other modes do
  // nothing.
  if (mode == 0)
    Destructor();
  else if (mode == 1)
    PassCoreData(g_state.core);
}

void CreateBitmap(int32_t number, int32_t width, int32_t height) {
  // 0 is refused here because the screen cannot be replaced by a created bitmap.
  if (number < 1 || number > kMaxResourceNumber) {
    SetRunTimeError(errors::kBitmapNumberIllegal);
    return;
  }
  // A size that makes no bitmap is refused before the one there is replaced.
  if (width < 1 || height < 1) {
    SetRunTimeError(errors::kBitmapNotExist);
    return;
  }
  MakeBitmap(number, width, height);
  // Also reports a failed MakeBitmap, because the number is then missing and SetCurrentBitmap
  // raises the error.
  SetCurrentBitmap(number);
  BitmapData* data = g_state.bitmapList.Find(number);
  // Clear acts on whatever target the device has. The test on currentBitmap makes sure that is the
  // new bitmap, so a failed switch does not wipe the screen.
  if (data != nullptr && g_state.device != nullptr && g_state.core != nullptr && g_state.core->currentBitmap == number)
    g_state.device->Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0x00000000u, 1.0f, 0);
}

// Loads onto the screen, bitmap 0, so the image is cut to the display size.
void LoadBitmap(const char* fileName) { LoadBitmap(fileName, 0); }

void LoadBitmap(const char* fileName, int32_t number) {
  if (fileName == nullptr) {
    SetRunTimeError(errors::kBitmapNotLoaded);
    return;
  }
  ScopedMediaPath path(g_state.core, fileName, 1024);
  LoadIntoBitmap(path.c_str(), number);
}

void DeleteBitmap(int32_t number) {
  if (number < 1 || number > kMaxResourceNumber) {
    SetRunTimeError(errors::kBitmapNumberIllegal);
    return;
  }
  if (Find(number) == nullptr) {
    SetRunTimeError(errors::kBitmapNotExist);
    return;
  }
  // Afterwards drawing goes to the screen, whichever bitmap was current before.
  FreeBitmap(number);
  SetCurrentBitmap(0);
}

void CopyBitmap(int32_t from, int32_t to) {
  BitmapData *source = nullptr, *destination = nullptr;
  if (!CheckCopyPair(from, to, &source, &destination)) return;
  // Tested after the pair check, so a missing bitmap copied to itself is reported as missing, not
  // as an illegal number.
  if (from == to) {
    SetRunTimeError(errors::kBitmapNumberIllegal);
    return;
  }
  gfx::Surface* sourceSurface = SurfaceOf(from, source);
  gfx::Surface* destinationSurface = SurfaceOf(to, destination);
  int32_t w = 0, h = 0, dw = 0, dh = 0;
  if (!SurfaceSize(sourceSurface, &w, &h) || !SurfaceSize(destinationSurface, &dw, &dh)) return;
  // Copies the common top left part without scaling: from 640x480 to 320x600, the rectangle is
  // 320x480.
  const gfx::Rect rect{0, 0, std::min(w, dw), std::min(h, dh)};
  g_state.device->StretchRect(sourceSurface, &rect, destinationSurface, &rect, gfx::D3DTEXF_NONE);
}

// Equal widths take a plain device copy, cut to both surfaces. Otherwise the pixels are scaled
// here on the processor, taking the nearest stepped source pixel without blending.
void CopyBitmapRect(int32_t from, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t to, int32_t x3, int32_t y3,
                    int32_t x4, int32_t y4) {
  BitmapState& s = g_state;
  BitmapData *source = nullptr, *destination = nullptr;
  if (!CheckCopyPair(from, to, &source, &destination)) return;
  gfx::Surface* sourceSurface = SurfaceOf(from, source);
  gfx::Surface* destinationSurface = SurfaceOf(to, destination);
  int32_t sw = 0, sh = 0, dw = 0, dh = 0;
  if (!SurfaceSize(sourceSurface, &sw, &sh) || !SurfaceSize(destinationSurface, &dw, &dh)) return;
  gfx::Surface* temporary = nullptr;
  // Within one surface the source is copied to a temporary first, so overlapping rectangles read
  // pixels the copy has not yet changed. From here on sourceSurface may be that temporary, which
  // the last line releases.
  if (sourceSurface == destinationSurface) {
    gfx::SurfaceDesc desc;
    sourceSurface->GetDesc(&desc);
    if (gfx::Failed(s.device->CreateRenderTarget(desc.width, desc.height, desc.format, gfx::D3DMULTISAMPLE_NONE, 0,
                                                 true, &temporary)))
      return;
    s.device->StretchRect(sourceSurface, nullptr, temporary, nullptr, gfx::D3DTEXF_NONE);
    sourceSurface = temporary;
  }
  // The corners are a caller's numbers anywhere in the int32 range: their
  // differences and sums are taken in 64 bits, and only rectangles cut to
  // the surfaces go back to 32 bits.
  if (int64_t{x2} - x1 == int64_t{x4} - x3) {
    int64_t fromLeft = x1, fromTop = y1, fromRight = x2, fromBottom = y2;
    int64_t toLeft = x3, toTop = y3, toRight = int64_t{x3} + x2 - x1, toBottom = int64_t{y3} + y2 - y1;
    // Rectangles outside either surface are cut to what both hold.
    const int64_t cutLeft = std::max({int64_t{0}, -fromLeft, -toLeft});
    const int64_t cutTop = std::max({int64_t{0}, -fromTop, -toTop});
    // Both rectangles move by the same cut, so they stay the same size. With x1 = -5, x2 = 15, x3
    // = 0 and a source 10 wide, the left cut is 5 and gives 0 and 5; the right cut is 5 and gives
    // 10 and 15. Both end up 10 wide.
    fromLeft += cutLeft, toLeft += cutLeft, fromTop += cutTop, toTop += cutTop;
    const int64_t cutRight = std::max({int64_t{0}, fromRight - sw, toRight - dw});
    const int64_t cutBottom = std::max({int64_t{0}, fromBottom - sh, toBottom - dh});
    fromRight -= cutRight, toRight -= cutRight, fromBottom -= cutBottom, toBottom -= cutBottom;
    if (fromLeft < fromRight && fromTop < fromBottom) {
      const gfx::Rect from_rect{static_cast<int32_t>(fromLeft), static_cast<int32_t>(fromTop),
                                static_cast<int32_t>(fromRight), static_cast<int32_t>(fromBottom)};
      const gfx::Rect to_rect{static_cast<int32_t>(toLeft), static_cast<int32_t>(toTop), static_cast<int32_t>(toRight),
                              static_cast<int32_t>(toBottom)};
      s.device->StretchRect(sourceSurface, &from_rect, destinationSurface, &to_rect, gfx::D3DTEXF_NONE);
    }
  } else if (x4 != x3 && y4 != y3) {
    // Each side steps by its own format; pixels are converted when the
    // formats differ.
    const PixelFormat in = FormatOf(sourceSurface), out = FormatOf(destinationSurface);
    gfx::Rect sourceRect{x1, y1, x2, y2};
    const gfx::Rect destinationRect{x3, y3, x4, y4};
    // The source must lie fully on its surface here, unlike in the branch above. That also keeps
    // x2 - x1 and y2 - y1 within 32 bits for the lines below; the destination may hang over the
    // edges.
    if (in.bytes != 0 && out.bytes != 0 && x2 > x1 && y2 > y1 && x4 > x3 && y4 > y3 && x1 >= 0 && y1 >= 0 && x2 <= sw &&
        y2 <= sh) {
      // Source pixels per destination pixel: 100 source columns drawn into 50 give 2.0, into 200
      // give 0.5.
      const double stepX = static_cast<double>(x2 - x1) / (static_cast<double>(x4) - x3);
      const double stepY = static_cast<double>(y2 - y1) / (static_cast<double>(y4) - y3);
      gfx::Rect clipped = destinationRect;
      if (ClipRect(clipped, dw, dh)) {
        // One format on both sides: the pixels' own bits are moved as they are.
        const bool same = in.format == out.format;
        auto read = [&](const uint8_t* at) {
          uint32_t word = 0;
          if (same)
            memcpy(&word, at, in.bytes);
          else
            word = in.Load(at);
          return word;
        };
        auto write = [&](uint8_t* at, uint32_t word) {
          if (same)
            memcpy(at, &word, out.bytes);
          else
            out.Store(at, word);
        };
        // Copy the source rectangle out first: source and destination may be one surface.
        const size_t columns = static_cast<size_t>(x2 - x1);
        std::vector<uint32_t> copy(columns * static_cast<size_t>(y2 - y1));
        {
          Lock source(sourceSurface, &sourceRect, gfx::D3DLOCK_READONLY);
          if (source.held)
            for (int32_t j = 0; j < y2 - y1; ++j)
              for (size_t i = 0; i < columns; ++i)
                copy[static_cast<size_t>(j) * columns + i] = read(source.row(j) + i * in.bytes);
        }
        // The destination rectangle is cut to the surface, and only its
        // pixels on the surface are visited: the steps still count from its
        // unclipped corner, summed step by step from the first pixel drawn
        // (from the corner itself when it lies on the surface).
        Lock destination(destinationSurface, &clipped);
        if (destination.held) {
          // The cap at extent - 1 keeps a sum that reaches the end of the source inside the copied
          // block.
          const auto sourceIndex = [](double sum, int32_t extent) { return std::min(FloatToInt32(sum), extent - 1); };
          std::vector<int32_t> sourceColumn(static_cast<size_t>(clipped.right - clipped.left));
          // Starts as far into the source as the clipping cut off. With x3 = -10 and a step of 2.0
          // the first visible column is 0, so sx starts at 20 and goes on to 22, 24 and so on.
          double sx = static_cast<double>(int64_t{clipped.left} - x3) * stepX;
          // The source columns are worked out once and reused for each row, since they do not
          // depend on y.
          for (int32_t& column : sourceColumn) {
            column = sourceIndex(sx, x2 - x1);
            sx += stepX;
          }
          double sy = static_cast<double>(int64_t{clipped.top} - y3) * stepY;
          for (int32_t dy = clipped.top; dy < clipped.bottom; ++dy, sy += stepY) {
            const size_t row = static_cast<size_t>(sourceIndex(sy, y2 - y1));
            // The lock covers only the clipped rectangle, so rows count from clipped.top.
            uint8_t* line = destination.row(dy - clipped.top);
            for (size_t i = 0; i < sourceColumn.size(); ++i)
              write(line + i * out.bytes, copy[row * columns + static_cast<size_t>(sourceColumn[i])]);
          }
        }
      }
    }
  }
  ReleaseObject(temporary);
}

namespace {

// Runs work over the locked pixels of bitmap n (the rectangle of its size)
// with the pixel format of its own surface; formats the loops do not handle
// are left alone.
template <typename Work>
void WithLockedBitmap(int32_t number, Work work, const char* where = __builtin_FUNCTION()) {
  // Existing raises the error for a bad number, and work is then not called. The lock ends on
  // return, so work must not keep pointers into the pixels.
  BitmapData* data = Existing(number, where);
  if (data == nullptr) return;
  gfx::Surface* surface = SurfaceOf(number, data);
  const PixelFormat pixel = FormatOf(surface);
  const gfx::Rect rect{0, 0, data->width, data->height};
  Lock lock(surface, &rect);
  if (lock.held && pixel.bytes != 0) work(*data, lock, pixel);
}

// Raises no error of its own, since WithLockedBitmap has already reported a bad number. 1 - flag
// turns 0 into 1 and 1 into 0, so mirroring or flipping twice reads as not done.
void ToggleIfPresent(int32_t number, int32_t BitmapData::*flag) {
  if (BitmapData* data = g_state.bitmapList.Find(number); data != nullptr && InRange(number))
    data->*flag = 1 - data->*flag;
}

}  // namespace

void MirrorBitmap(int32_t number) {
  WithLockedBitmap(number, [](BitmapData& data, Lock& lock, const PixelFormat& pixel) {
    const size_t bytes = pixel.bytes;
    for (int32_t y = 0; y < data.height; ++y) {
      uint8_t* row = lock.row(y);
      // Swaps pairs from the outside in. With width 5, columns 0 and 4 then 1 and 3 change places,
      // and the middle column stays.
      for (int32_t j = 0; j < data.width / 2; ++j) {
        uint8_t a[4], b[4];
        uint8_t* left = row + static_cast<size_t>(j) * bytes;
        uint8_t* right = row + static_cast<size_t>(data.width - 1 - j) * bytes;
        memcpy(a, left, bytes);
        memcpy(b, right, bytes);
        memcpy(left, b, bytes);
        memcpy(right, a, bytes);
      }
    }
  });
  ToggleIfPresent(number, &BitmapData::mirrored);
}

void FlipBitmap(int32_t number) {
  WithLockedBitmap(number, [](BitmapData& data, Lock& lock, const PixelFormat& pixel) {
    const size_t rowBytes = static_cast<size_t>(data.width) * pixel.bytes;
    std::vector<uint8_t> buffer(rowBytes);
    // Whole rows are swapped through the buffer up to the middle; an odd height leaves the middle
    // row where it is. Only pixel bytes move, not the padding after them.
    for (int32_t i = 0; i < data.height / 2; ++i) {
      uint8_t* top = lock.row(i);
      uint8_t* bottom = lock.row(data.height - 1 - i);
      memcpy(buffer.data(), top, rowBytes);
      memcpy(top, bottom, rowBytes);
      memcpy(bottom, buffer.data(), rowBytes);
    }
  });
  ToggleIfPresent(number, &BitmapData::flipped);
}

void FadeBitmap(int32_t number, int32_t fade) {
  BitmapData* data = Existing(number);
  if (data == nullptr) return;
  // Outside 0 to 100 the pixels are left alone and only the fade value is recorded.
  if (fade >= 0 && fade <= 100) {
    WithLockedBitmap(number, [fade](BitmapData& bitmap, Lock& lock, const PixelFormat& pixel) {
      // The pixels themselves are scaled, so fades add up: two at 50 leave about a quarter of the
      // brightness. Fractions are dropped, so 255 at 50 becomes 127. Alpha is kept.
      const float f = static_cast<float>(fade) / 100.0f;
      auto scaled = [f](uint32_t p, int shift) {
        return static_cast<uint32_t>(static_cast<float>((p >> shift) & 0xFF) * f) << shift;
      };
      for (int32_t y = 0; y < bitmap.height; ++y) {
        uint8_t* row = lock.row(y);
        for (int32_t x = 0; x < bitmap.width; ++x) {
          uint8_t* at = row + static_cast<size_t>(x) * pixel.bytes;
          const uint32_t p = pixel.Load(at);
          pixel.Store(at, (p & 0xFF000000u) | scaled(p, 16) | scaled(p, 8) | scaled(p, 0));
        }
      }
    });
  }
  data->fade = fade;
}

// Replaces each pixel with the average of a square of radius x radius pixels around it, alpha
// included. Values outside 2 to 9 change nothing and raise no error.
void BlurBitmap(int32_t number, int32_t radius) {
  BitmapData* data = Existing(number);
  if (data == nullptr || radius > 9 || radius <= 1) return;
  // radius is the full width of the window: 3 gives -1..1, while an even 4 gives -2..1, one more
  // to the left and above.
  const int32_t lo = -(radius / 2);
  const int32_t hi = lo + radius - 1;
  WithLockedBitmap(number, [lo, hi](BitmapData& bitmap, Lock& lock, const PixelFormat& pixel) {
    const int32_t width = bitmap.width, height = bitmap.height;
    // The pixels as colour words, and the result.
    std::vector<uint32_t> source(static_cast<size_t>(width) * static_cast<size_t>(height));
    // The whole picture is read before anything is written; averaging in place would mix in
    // neighbours that are already blurred.
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        source[static_cast<size_t>(y) * width + x] = pixel.Load(lock.row(y) + static_cast<size_t>(x) * pixel.bytes);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        uint32_t sums[4] = {0, 0, 0, 0};
        uint32_t samples = 0;
        for (int32_t j = lo; j <= hi; ++j) {
          for (int32_t i = lo; i <= hi; ++i) {
            const int32_t sx = x + i, sy = y + j;
            // Neighbours off the bitmap are left out and not counted, so edges do not darken: a
            // corner with radius 3 averages 4 samples. The window includes the pixel itself, so
            // samples is at least 1 for the division.
            if (sx < 0 || sy < 0 || sx >= width || sy >= height) continue;
            const uint32_t p = source[static_cast<size_t>(sy) * width + sx];
            for (int c = 0; c < 4; ++c) sums[c] += (p >> (8 * c)) & 0xFF;
            ++samples;
          }
        }
        uint32_t result = 0;
        for (int c = 0; c < 4; ++c) result |= (sums[c] / samples) << (8 * c);
        pixel.Store(lock.row(y) + static_cast<size_t>(x) * pixel.bytes, result);
      }
    }
  });
}

void SetCurrentBitmap(int32_t number) {
  BitmapState& s = g_state;
  CoreData* core = s.core;
  // The number is checked first, with or without a device: a bitmap that
  // could not be made (no device to make it on) is missing, and says so.
  BitmapData* data = number >= 0 ? Existing(number) : nullptr;
  if (number >= 0 && data == nullptr) return;
  // Without a core record or device the call amounts to the number check alone.
  if (core == nullptr || s.device == nullptr) return;
  auto useScreen = [&] {
    s.device->SetRenderTarget(0, core->renderTargetSurface);
    s.device->SetDepthStencilSurface(core->depthSurface);
    core->backBufferSurface = core->renderTargetSurface;
    core->currentBitmap = 0;
  };
  if (number >= 0) {
    if (number == 0) {
      useScreen();
      return;
    }
    s.device->SetRenderTarget(0, data->surface);
    // The bitmap's own depth surface matches its size; the screen's could be smaller than the
    // bitmap, which the device does not allow for a depth buffer in use.
    s.device->SetDepthStencilSurface(data->depthSurface);
    core->currentBitmap = number;
    core->backBufferSurface = data->surface;
    return;
  }
  // Negative numbers name cameras; the camera module offers no camera record
  // yet, so they all take the screen.
  useScreen();
}

int32_t GetCurrentBitmap() { return g_state.core != nullptr ? g_state.core->currentBitmap : 0; }

int32_t BitmapExist(int32_t number) {
  if (number > kMaxResourceNumber) {
    SetRunTimeError(errors::kBitmapNumberIllegal);
    return 0;
  }
  return Find(number) != nullptr ? 1 : 0;
}

namespace {
// Shared by the getters below: answers from the record without touching the surface, and gives 0
// after an error. where names the getter that called it.
template <typename Field>
int32_t Query(int32_t number, Field field, const char* where = __builtin_FUNCTION()) {
  if (number > kMaxResourceNumber) {
    SetRunTimeError(errors::kBitmapNumberIllegal, where);
    return 0;
  }
  BitmapData* data = Find(number);
  if (data == nullptr) {
    SetRunTimeError(errors::kBitmapNotExist, where);
    return 0;
  }
  return field(*data);
}
}  // namespace

int32_t GetBitmapWidth(int32_t number) {
  return Query(number, [](BitmapData& d) { return d.width; });
}
int32_t GetBitmapHeight(int32_t number) {
  return Query(number, [](BitmapData& d) { return d.height; });
}
int32_t GetBitmapDepth(int32_t number) {
  return Query(number, [](BitmapData& d) { return d.depth; });
}
int32_t GetBitmapMirrored(int32_t number) {
  return Query(number, [](BitmapData& d) { return d.mirrored; });
}
int32_t GetBitmapFlipped(int32_t number) {
  return Query(number, [](BitmapData& d) { return d.flipped; });
}
int32_t CurrentBitmapExist() { return BitmapExist(GetCurrentBitmap()); }
int32_t GetCurrentBitmapWidth() { return GetBitmapWidth(GetCurrentBitmap()); }
int32_t GetCurrentBitmapHeight() { return GetBitmapHeight(GetCurrentBitmap()); }
int32_t GetCurrentBitmapDepth() { return GetBitmapDepth(GetCurrentBitmap()); }
int32_t GetCurrentBitmapMirrored() { return GetBitmapMirrored(GetCurrentBitmap()); }
int32_t GetCurrentBitmapFlipped() { return GetBitmapFlipped(GetCurrentBitmap()); }

void SetBitmapFormat(int32_t format) {
  // chosenFormat remembers the request, including "same as the screen", so MakeScreenBitmap can
  // resolve it again for a new device. bitmapFormat is the format resolved now. Bitmaps already
  // made keep theirs.
  g_state.chosenFormat = format == -1 ? kScreenBitmapFormat : static_cast<uint32_t>(format);
  g_state.bitmapFormat = format == -1 ? ScreenFormat() : static_cast<uint32_t>(format);
}

void RemakeScreenBitmap() { MakeScreenBitmap(); }

void GetBitmapData(int32_t number, uint32_t* width, uint32_t* height, uint32_t* depth, uint8_t** pixels, uint32_t* size,
                   int32_t mode) {
  // Mode 1 allocates a block and hands it to the caller; another mode frees that block and clears
  // the pointer, so a repeated call does no harm.
  if (mode != 1) {
    if (pixels != nullptr && *pixels != nullptr) {
      free(*pixels);
      *pixels = nullptr;
    }
    return;
  }
  BitmapData* data = Find(number);
  if (data == nullptr || width == nullptr || height == nullptr || depth == nullptr || pixels == nullptr ||
      size == nullptr)
    return;
  *width = static_cast<uint32_t>(data->width);
  *height = static_cast<uint32_t>(data->height);
  *depth = static_cast<uint32_t>(data->depth);
  gfx::Surface* surface = SurfaceOf(number, data);
  Lock lock(surface, nullptr, gfx::D3DLOCK_READONLY);
  if (!lock.held) return;
  // Rows in the block follow each other without padding: 100 pixels at 32 bits are 400 bytes a
  // row, and 50 rows make 20000.
  const size_t rowBytes = static_cast<size_t>(data->width) * (data->depth / 8);
  const size_t total = rowBytes * static_cast<size_t>(data->height);
  // At least one byte is asked for, so a null result means that memory ran out and not that the
  // bitmap was empty.
  auto* copy = static_cast<uint8_t*>(calloc(total > 0 ? total : 1, 1));
  if (copy == nullptr) return;
  // Only what the surface holds is copied; the rest stays zero.
  const size_t copied = std::min(rowBytes, SurfaceRowBytes(surface));
  for (int32_t y = 0; y < std::min(data->height, SurfaceHeight(surface)); ++y)
    memcpy(copy + rowBytes * y, lock.row(y), copied);
  *pixels = copy;
  *size = static_cast<uint32_t>(total);
}

void MakeBitmapFromData(int32_t number, int32_t width, int32_t height, int32_t depth, const uint8_t* pixels,
                        int32_t size) {
  if (number < 0 || number > kMaxResourceNumber || pixels == nullptr || width <= 0 || height <= 0 || depth <= 0) return;
  BitmapData* existing = Find(number);
  // An existing bitmap of the same size and depth is written over in place. Bitmap 0 is never
  // remade: the block goes straight onto the screen's surface.
  const bool remade = number > 0 && (existing == nullptr || existing->width != width || existing->height != height ||
                                     existing->depth != depth);
  // The rows are copied as they are: pixels of another size than the
  // surface's would be misread, so they change nothing.
  const int32_t bits = remade ? static_cast<int32_t>(gfx::FormatBits(g_state.bitmapFormat))
                              : SurfaceBits(existing != nullptr ? SurfaceOf(number, existing) : nullptr);
  // Checked before the old bitmap is deleted, so a refused block leaves it intact.
  if (depth != bits) {
    SetRunTimeError(errors::kBitmapNotLoaded);
    return;
  }
  if (number > 0) {
    // DeleteBitmap also makes the screen current, and the new bitmap is not selected afterwards.
    // The existing pointer is dead from here on, which is why the record is looked up again below.
    if (existing != nullptr && remade) DeleteBitmap(number);
    if (Find(number) == nullptr) MakeBitmap(number, width, height);
  }
  BitmapData* data = Find(number);
  if (data == nullptr) return;
  gfx::Surface* surface = SurfaceOf(number, data);
  const int32_t sh = SurfaceHeight(surface);
  const size_t surfaceRowBytes = SurfaceRowBytes(surface);
  Lock lock(surface, nullptr);
  if (!lock.held) return;
  // Never read past the block nor write past a surface row.
  const size_t rowBytes = static_cast<size_t>(width) * (depth / 8);
  const size_t available = size > 0 ? static_cast<size_t>(size) : 0;
  for (int32_t y = 0; y < std::min(height, sh); ++y) {
    const size_t offset = rowBytes * y;
    // Stops when the block runs out. For rows of 400 bytes and a size of 1000, rows 0 and 1 are
    // full, row 2 gets 200 bytes, and row 3 would start at 1200, so the loop ends. A size of 0 or
    // less writes nothing.
    if (offset >= available) break;
    const size_t n = std::min({rowBytes, surfaceRowBytes, available - offset});
    memcpy(lock.row(y), pixels + offset, n);
  }
}

void ReportBitmapCommandUnavailable() { SetRunTimeError(errors::kCommandUnavailable); }

}  // namespace engine::bitmap
