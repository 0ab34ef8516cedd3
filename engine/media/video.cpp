/*
 * Keeps a table of numbered animation slots, each with a status record for the queries and a data
 * record holding the player, renderer and rectangles. Commands check the slot number and open
 * flag, then change both records and pass the request to the player if there is one. Frames reach
 * the renderer as bottom-up 24-bit samples, and Update uploads them to a texture that it copies
 * into an image or draws on the screen. PassCoreData has to run first, since it supplies the
 * device and the image and sprite functions. All of the module's state is in the single record g.
 */
#include "engine/media/video.h"
#include "engine/media/video_internal.h"
#include "engine/media/video_module.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/numbered_table.h"
#include "engine/display/display_setup.h"
#include "engine/graphics2d/image.h"
#include "engine/graphics2d/sprites.h"
#include "platform/gfx/gfx.h"
#include "platform/mediaplayer/mediaplayer.h"

namespace engine::video {

namespace gfx = platform::gfx;
namespace mp = platform::mediaplayer;

// ---- CTextureRenderer -------------------------------------------------------------

namespace {
// Largest frame side the renderer takes; keeps every size product in range.
constexpr int32_t kMaxFrameSide = 16384;
}  // namespace

CTextureRenderer::~CTextureRenderer() {
  if (texture_ != nullptr) texture_->Release();
  // The frame comes from calloc, so it goes back through free, not delete.
  std::free(frame_);
}

// Only 24-bit RGB passes, because SetMediaType and UploadFrameToTexture count three bytes to a
// pixel.
int32_t CTextureRenderer::CheckMediaType(const VideoMediaType& type) {
  if (type.majorType != kMediaTypeVideo || type.subtype != kSubtypeRgb24) return kResultFail;
  if (type.formatType != kFormatVideoInfo) return kResultInvalidArgument;
  return 0;
}

int32_t CTextureRenderer::SetMediaType(const VideoMediaType& type) {
  // A negative height is taken by its size alone. It is widened before the sign changes, because
  // negating the lowest 32-bit value would overflow. The checks come before any member changes, so
  // a refused size leaves the current frame and texture in place.
  int64_t height = type.height < 0 ? -static_cast<int64_t>(type.height) : type.height;
  if (type.width <= 0 || type.width > kMaxFrameSide || height <= 0 || height > kMaxFrameSide || device_ == nullptr)
    return kResultFail;
  width_ = type.width;
  height_ = static_cast<int32_t>(height);
  // Rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes, and (15 + 3) & ~3
  // gives 16.
  pitch_ = (width_ * 3 + 3) & ~3;
  // A new type has new frame sizes: the old frame and texture go.
  std::free(frame_);
  // A null frame makes DoRenderSample allocate one of the new size with the next sample.
  frame_ = nullptr;
  frameSize_ = 0;
  if (texture_ != nullptr) texture_->Release();
  texture_ = nullptr;
  if (gfx::Failed(device_->CreateTexture(static_cast<uint32_t>(width_), static_cast<uint32_t>(height_), 1, 0,
                                         gfx::D3DFMT_X8R8G8B8, gfx::D3DPOOL_MANAGED, &texture_)) ||
      texture_ == nullptr) {
    texture_ = nullptr;
    return kResultFail;
  }
  gfx::SurfaceDesc desc;
  if (gfx::Failed(texture_->GetLevelDesc(0, &desc)) || desc.width == 0 || desc.height == 0) return kResultFail;
  // The texture's real format and size are read back, as they may differ from those asked for.
  format_ = static_cast<int32_t>(desc.format);
  // The share of the texture that the video fills: 640 pixels in a texture 1024 wide give 0.625. A
  // texture smaller than the video is filled completely, hence the limit of 1.
  u_ = std::min(1.0f, static_cast<float>(width_) / static_cast<float>(desc.width));
  v_ = std::min(1.0f, static_cast<float>(height_) / static_cast<float>(desc.height));
  // These are the formats UploadFrameToTexture can write, two with four bytes to a pixel and one
  // with two.
  if (format_ != gfx::D3DFMT_A8R8G8B8 && format_ != gfx::D3DFMT_X8R8G8B8 && format_ != gfx::D3DFMT_A1R5G5B5)
    return kResultTypeNotAccepted;
  return 0;
}

int32_t CTextureRenderer::DoRenderSample(const uint8_t* data, size_t size) {
  if (data == nullptr || pitch_ <= 0 || height_ <= 0) return kResultFail;
  // The buffer is made with the first sample and zeroed, so a short first sample leaves the rest
  // black.
  if (frame_ == nullptr) {
    frameSize_ = static_cast<size_t>(pitch_) * static_cast<size_t>(height_);
    frame_ = static_cast<uint8_t*>(std::calloc(frameSize_, 1));
    if (frame_ == nullptr) {
      frameSize_ = 0;
      return kResultFail;
    }
  }
  // Bytes beyond the frame size are dropped; a short sample leaves the tail of the previous frame
  // in place.
  std::memcpy(frame_, data, std::min(size, frameSize_));
  return 0;
}

void CTextureRenderer::UploadFrameToTexture(bool skip) {
  if (skip || frame_ == nullptr || texture_ == nullptr) return;
  gfx::SurfaceDesc desc;
  if (gfx::Failed(texture_->GetLevelDesc(0, &desc)) || desc.width == 0 || desc.height == 0) return;
  gfx::LockedRect locked;
  if (gfx::Failed(texture_->LockRect(0, &locked, nullptr, 0)) || locked.bits == nullptr) return;
  const int32_t textureWidth = static_cast<int32_t>(desc.width), textureHeight = static_cast<int32_t>(desc.height);
  // A video 640 wide in a 1024 texture copies 640 columns at step 1; one 2048 wide copies 1024
  // columns at step 2, reading 0, 2, 4 and so on.
  const int32_t copyWidth = std::min(width_, textureWidth), copyHeight = std::min(height_, textureHeight);
  // A texture smaller than the video samples the frame at the size ratio.
  const double stepX = width_ > textureWidth ? static_cast<double>(width_) / textureWidth : 1.0;
  const double stepY = height_ > textureHeight ? static_cast<double>(height_) / textureHeight : 1.0;
  const bool wide = format_ != gfx::D3DFMT_A1R5G5B5;
  for (int32_t y = 0; y < copyHeight; ++y) {
    // With a height of 480 and step 1, texture row 0 reads frame row 479 and row 479 reads frame
    // row 0. The inner limit keeps the result from falling below 0.
    int32_t sourceRow = height_ - 1 - std::min(height_ - 1, static_cast<int32_t>(y * stepY));  // bottom-up frame
    const uint8_t* source = frame_ + static_cast<size_t>(sourceRow) * pitch_;
    // Texture rows are found by the locked pitch, which can be larger than the width in bytes.
    auto* row = static_cast<uint8_t*>(locked.bits) + static_cast<ptrdiff_t>(y) * locked.pitch;
    for (int32_t x = 0; x < copyWidth; ++x) {
      const uint8_t* pixel = source + static_cast<size_t>(std::min(width_ - 1, static_cast<int32_t>(x * stepX))) * 3;
      // The frame stores its pixels in the order blue, green, red. Alpha is not in the frame, so
      // both branches set it to 255.
      const uint32_t blue = pixel[0], green = pixel[1], red = pixel[2];
      if (wide) {
        uint32_t value = 0xFF000000u | red << 16 | green << 8 | blue;
        std::memcpy(row + static_cast<size_t>(x) * 4, &value, 4);
      } else {
        gfx::StorePackedPixel(gfx::D3DFMT_A1R5G5B5, row + static_cast<size_t>(x) * 2,
                              0xFF000000u | red << 16 | green << 8 | blue);
      }
    }
  }
  texture_->UnlockRect(0);
}

// ---- The module ---------------------------------------------------------------------

namespace {

// Entries kept from the image and sprite modules.
struct ImageEntries {
  // These stay null until PassCoreData sets them all together, so a test of one entry, such as
  // ImageExist, also covers the others.
  gfx::Texture* (*GetImageTexture)(int32_t) = nullptr;
  gfx::Texture* (*MakeImage)(int32_t, int32_t, int32_t) = nullptr;
  int32_t (*GetImageWidth)(int32_t) = nullptr;
  int32_t (*GetImageHeight)(int32_t) = nullptr;
  int32_t (*ImageExist)(int32_t) = nullptr;
  void (*DeleteImage)(int32_t) = nullptr;
  void (*DrawTextureToScreen)(gfx::Texture*, float, float, int32_t, int32_t, int32_t, int32_t) = nullptr;
};
// The module's one state record.
struct VideoState {
  CoreData* core = nullptr;
  gfx::Device* device = nullptr;
  uint8_t uploadSkip = 0;
  ImageEntries entries;
  // The extra element lets slot numbers, which start at 1, index the tables directly; slot 0 is
  // never opened.
  AnimationStatusData status[kSlotCount + 1];
  AnimationData data[kSlotCount + 1];
};
VideoState g;

// This only overwrites the records and releases nothing. Players and renderers must be closed
// before it runs, or their pointers are lost.
void ClearTables() {
  for (int32_t slot = 0; slot <= kSlotCount; ++slot) {
    g.status[slot] = AnimationStatusData{};
    g.data[slot] = AnimationData{};
  }
}

bool InRange(int32_t number) { return number >= 1 && number <= kSlotCount; }

// True for an open slot; otherwise records 2001 or 2004.
bool CheckedOpen(int32_t number, const char* where = __builtin_FUNCTION()) {
  // The range test has to come first, because the next test uses the number as an array index.
  if (!InRange(number)) {
    SetRunTimeError(errors::kAnimationNumberIllegal, where);
    return false;
  }
  if (!g.status[number].open) {
    SetRunTimeError(errors::kAnimationNotOpen, where);
    return false;
  }
  return true;
}

// Stops the slot and releases what it holds. (This platform has no video
// window for a slot, so there is none to hide.)
void CloseSlot(int32_t number) {
  // The renderer is deleted only after the player is stopped and closed. The image texture is not
  // released, since it belongs to the image module, and data.texture is only a borrowed copy of
  // the renderer's pointer.
  AnimationData& data = g.data[number];
  if (data.graph != nullptr) mp::Stop(data.graph);
  mp::ClosePlayer(data.graph);
  delete data.renderer;  // owns the slot's texture
  data = AnimationData{};
  g.status[number] = AnimationStatusData{};
}

// The open step. No video can be opened here: the slot stays closed.
bool OpenSlot(int32_t number, const char* fileName) {
  // A name too long for the field is cut and still terminated; a null name leaves the stored one
  // as it is.
  if (fileName != nullptr) std::snprintf(g.data[number].fileName, sizeof g.data[number].fileName, "%s", fileName);
  return false;
}

void CloseAll() {
  // A slot is also closed when it has a player but is not marked open. ClearTables then wipes what
  // remains, such as a file name stored by a failed open.
  for (int32_t slot = 1; slot <= kSlotCount; ++slot)
    if (g.status[slot].open || g.data[slot].graph != nullptr) CloseSlot(slot);
  ClearTables();
}

// Starts playback from the beginning; rect (when given) becomes the stored
// rectangle. False when the slot has no playback to start.
bool StartPlayback(int32_t number, const int32_t* rect) {
  AnimationData& data = g.data[number];
  if (rect != nullptr) std::copy(rect, rect + 4, data.storedRect);
  const int32_t* stored = data.storedRect;
  // Right and bottom both 0 mean a position without a size, so the natural size is added: 10, 20,
  // 0, 0 with a 320 by 240 video becomes 10, 20, 330, 260. The rectangles are updated even when
  // there is no player and the result is false.
  if (stored[2] == 0 && stored[3] == 0) {
    data.rect[0] = stored[0];
    data.rect[1] = stored[1];
    data.rect[2] = stored[0] + data.naturalWidth;
    data.rect[3] = stored[1] + data.naturalHeight;
  } else {
    std::copy(stored, stored + 4, data.rect);
  }
  if (data.graph == nullptr) return false;
  data.started = 1;
  mp::SetPosition(data.graph, 0.0);
  mp::Run(data.graph);
  return true;
}

void Play(int32_t number, const int32_t* rect, const char* where = __builtin_FUNCTION()) {
  if (!CheckedOpen(number)) return;
  if (!StartPlayback(number, rect)) {
    SetRunTimeError(errors::kAnimationNotStarted, where);
    return;
  }
  // These flags change only after a successful start, so a failed one leaves the slot's earlier
  // state.
  g.status[number].playing = 1;
  g.status[number].paused = 0;
  g.status[number].looping = 0;
  g.data[number].loopFlag = 0;
}

void Loop(int32_t number, const int32_t* rect, const char* where = __builtin_FUNCTION()) {
  if (!CheckedOpen(number, where)) return;
  StartPlayback(number, rect);
  g.status[number].playing = 1;
  g.status[number].looping = 1;
  g.status[number].paused = 0;
  // Update reads loopFlag to decide whether to rewind, while AnimationLooping reports
  // status.looping, so the two are set together.
  g.data[number].loopFlag = 1;
}

// Copies the renderer's texture (its used part) into the target image's
// texture, scaled to the rectangle: 32-bit pixels as they are, or to 16-bit
// 1-5-5-5 with each channel divided by 8.3.
void CopyToImage(const AnimationData& data) {
  gfx::Texture* source = data.texture;
  gfx::Texture* target = data.imageTexture;
  if (source == nullptr || target == nullptr) return;
  gfx::SurfaceDesc from, to;
  if (gfx::Failed(source->GetLevelDesc(0, &from)) || gfx::Failed(target->GetLevelDesc(0, &to))) return;
  const bool fromWide = gfx::FormatBits(from.format) == 32;
  const int32_t toBits = static_cast<int32_t>(gfx::FormatBits(to.format));
  if (!fromWide || (toBits != 32 && toBits != 16)) return;
  // The subtraction is done in 64 bits so that extreme coordinates cannot overflow. The rectangle
  // gives only the size here, as writing starts at the image's top left corner: 10, 20, 330, 260
  // on a 256 by 256 image fills 256 by 240 pixels.
  const int64_t width = std::min<int64_t>(static_cast<int64_t>(data.rect[2]) - data.rect[0], to.width);
  const int64_t height = std::min<int64_t>(static_cast<int64_t>(data.rect[3]) - data.rect[1], to.height);
  // Turns the used share back into pixels: 0.625 of a texture 1024 wide is 640. Anything beyond
  // that holds no video.
  const double usedWidth = data.u * from.width, usedHeight = data.v * from.height;
  if (width <= 0 || height <= 0 || usedWidth < 1.0 || usedHeight < 1.0) return;
  gfx::LockedRect in, out;
  if (gfx::Failed(source->LockRect(0, &in, nullptr, gfx::D3DLOCK_READONLY))) return;
  if (gfx::Failed(target->LockRect(0, &out, nullptr, 0))) {
    // The source is already locked here, so it must be unlocked before leaving.
    source->UnlockRect(0);
    return;
  }
  for (int64_t y = 0; y < height; ++y) {
    auto sy = std::min<int64_t>(from.height - 1, static_cast<int64_t>(y * usedHeight / height));
    const auto* row = static_cast<const uint8_t*>(in.bits) + sy * in.pitch;
    auto* line = static_cast<uint8_t*>(out.bits) + y * out.pitch;
    for (int64_t x = 0; x < width; ++x) {
      auto sx = std::min<int64_t>(from.width - 1, static_cast<int64_t>(x * usedWidth / width));
      uint32_t pixel = 0;
      std::memcpy(&pixel, row + sx * 4, 4);
      if (toBits == 32) {
        std::memcpy(line + x * 4, &pixel, 4);
      } else {
        // A full channel of 255 becomes 30, since 255 / 8.3 is about 30.7 and the fraction is
        // dropped. The top bit, set below, makes each 16-bit pixel opaque.
        auto channel = [](uint32_t value) { return std::min<uint32_t>(31, static_cast<uint32_t>(value / 8.3)); };
        auto value = static_cast<uint16_t>(0x8000u | channel(pixel >> 16 & 0xFF) << 10 |
                                           channel(pixel >> 8 & 0xFF) << 5 | channel(pixel & 0xFF));
        std::memcpy(line + x * 2, &value, 2);
      }
    }
  }
  target->UnlockRect(0);
  source->UnlockRect(0);
}

}  // namespace

void Constructor(InstanceHandle) {
  // A start begins empty: what was made while the engine was stopped goes.
  Destructor();
  ClearTables();
}
void Destructor() {
  // Slots are closed before the device pointer is dropped, so their textures are released first.
  CloseAll();
  g.device = nullptr;
}
void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }

void PassCoreData(CoreData* core) {
  g.core = core;
  // The device is fetched anew on each call, which is how RefreshD3D picks up a changed one.
  g.device = display::GetDirect3DDevice();
  g.entries.GetImageTexture = image::GetImageTexture;
  g.entries.MakeImage = image::MakeImage;
  g.entries.GetImageWidth = image::GetImageWidth;
  g.entries.GetImageHeight = image::GetImageHeight;
  g.entries.ImageExist = image::ImageExist;
  g.entries.DeleteImage = image::DeleteImage;
  g.entries.DrawTextureToScreen = sprites::DrawTextureToScreen;
}

void RefreshD3D(int32_t mode) {
  // Mode 0 closes the slots and releases their textures; mode 1 clears the tables without
  // releasing anything and fetches the device and entries again. Mode 0 therefore has to come
  // before mode 1. Other values do nothing.
  if (mode == 0) {
    CloseAll();
  } else if (mode == 1) {
    ClearTables();
    PassCoreData(g.core);
  }
}

void SetAnimationUploadSkip(uint8_t skip) { g.uploadSkip = skip; }

void LoadAnimation(const char* fileName, int32_t number) {
  if (!InRange(number)) {
    SetRunTimeError(errors::kAnimationNumberIllegal);
    return;
  }
  // The old animation is closed before the new one is tried, so a failed load leaves the slot
  // closed.
  if (g.status[number].open) CloseSlot(number);
  if (!OpenSlot(number, fileName)) {
    SetRunTimeError(errors::kAnimationNotOpened);
    return;
  }
  AnimationStatusData& status = g.status[number];
  status = AnimationStatusData{};
  status.open = 1;
  status.volume = 100;
  status.speed = 100;
}

void ReopenAnimation(int32_t number) {
  if (!InRange(number)) {
    SetRunTimeError(errors::kAnimationNumberIllegal);
    return;
  }
  if (g.status[number].open) CloseSlot(number);
  OpenSlot(number, nullptr);
}

void DeleteAnimation(int32_t number) {
  if (CheckedOpen(number)) CloseSlot(number);
}

void PlayAnimation(int32_t number) { Play(number, nullptr); }

void PlayAnimation(int32_t number, int32_t x, int32_t y) {
  // The zero right and bottom make StartPlayback use the video's natural size at x, y.
  const int32_t rect[4] = {x, y, 0, 0};
  Play(number, rect);
}

void PlayAnimation(int32_t number, int32_t, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  const int32_t rect[4] = {left, top, right, bottom};
  Play(number, rect);
}

void LoopAnimation(int32_t number) { Loop(number, nullptr); }

void LoopAnimation(int32_t number, int32_t, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  const int32_t rect[4] = {left, top, right, bottom};
  Loop(number, rect);
}

// The image has to reach the right and bottom edges, not just the rectangle's own size: 10, 10,
// 200, 100 needs an image of at least 200 by 100. Once imageTexture is set, Update sends frames
// there and not to the screen, until the slot is closed or the tables are cleared.
void PlayAnimationToImage(int32_t number, int32_t image, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!CheckedOpen(number)) return;
  if (image < 1 || image > kMaxResourceNumber) {
    SetRunTimeError(errors::kImageNumberIllegal);
    return;
  }
  AnimationData& data = g.data[number];
  // An image too small for the rectangle is made anew at its size.
  if (g.entries.ImageExist != nullptr && g.entries.ImageExist(image) &&
      (g.entries.GetImageWidth(image) < right || g.entries.GetImageHeight(image) < bottom))
    g.entries.DeleteImage(image);
  data.image = image;
  if (g.entries.ImageExist != nullptr && g.entries.ImageExist(image))
    data.imageTexture = g.entries.GetImageTexture(image);
  else if (g.entries.MakeImage != nullptr)
    data.imageTexture = g.entries.MakeImage(image, right, bottom);
  const int32_t rect[4] = {left, top, right, bottom};
  Play(number, rect);
}

void PlaceAnimation(int32_t number, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!CheckedOpen(number)) return;
  const int32_t rect[4] = {left, top, right, bottom};
  // rect takes effect at the next Update; storedRect is what a later play or loop without a
  // rectangle starts from.
  std::copy(rect, rect + 4, g.data[number].rect);
  std::copy(rect, rect + 4, g.data[number].storedRect);
}

void StopAnimation(int32_t number) {
  if (!CheckedOpen(number)) return;
  // With started at 0, Update no longer takes events for this slot. The flags below are cleared
  // even when a missing player has recorded an error.
  g.data[number].started = 0;
  if (g.data[number].graph == nullptr)
    SetRunTimeError(errors::kAnimationNoControl);
  else
    mp::Stop(g.data[number].graph);
  g.status[number].playing = 0;
  g.status[number].looping = 0;
}

void PauseAnimation(int32_t number) {
  if (!CheckedOpen(number)) return;
  if (g.data[number].graph == nullptr)
    SetRunTimeError(errors::kAnimationNoControl);
  else
    mp::Pause(g.data[number].graph);
  // playing is left as it was, so a paused animation can report both playing and paused.
  g.status[number].paused = 1;
}

void ResumeAnimation(int32_t number) {
  if (!CheckedOpen(number)) return;
  // Runs on from the current position, unlike StartPlayback, which rewinds first.
  if (g.data[number].graph != nullptr) mp::Run(g.data[number].graph);
  g.status[number].paused = 0;
}

void SetAnimationVolume(int32_t number, int32_t volume) {
  if (!CheckedOpen(number)) return;
  // The value is stored and reported as given, and only the player gets the limited one: 75
  // becomes -2500, 0 becomes -10000, and 150 is reported as 150 but sent as 0.
  g.status[number].volume = volume;
  int32_t clamped = std::clamp(volume, 0, 100);
  if (g.data[number].graph != nullptr) mp::SetVolume(g.data[number].graph, (clamped - 100) * 100);
}

void SetAnimationSpeed(int32_t number, int32_t speed) {
  if (!CheckedOpen(number)) return;
  g.status[number].speed = speed;
  // The player's rate runs from 0.0 to 1.0: 50 gives 0.5, and 200 is limited to 1.0 although
  // GetAnimationSpeed still returns 200.
  int32_t clamped = std::clamp(speed, 0, 100);
  if (g.data[number].graph != nullptr) mp::SetRate(g.data[number].graph, clamped / 100.0);
}

int32_t AnimationExist(int32_t number) {
  if (!InRange(number)) {
    SetRunTimeError(errors::kAnimationNumberIllegal);
    return 0;
  }
  // A closed slot is a normal answer of 0 here, whereas the queries below record an error for it.
  return g.status[number].open;
}

int32_t AnimationPlaying(int32_t number) { return CheckedOpen(number) ? g.status[number].playing : 0; }
int32_t AnimationPaused(int32_t number) { return CheckedOpen(number) ? g.status[number].paused : 0; }
int32_t AnimationLooping(int32_t number) { return CheckedOpen(number) ? g.status[number].looping : 0; }

int32_t GetAnimationX(int32_t number) {
  if (!CheckedOpen(number)) return 0;
  // A right edge below 1 is taken to mean that no rectangle is set: the position is then 0 and the
  // size queries return the natural size.
  return g.data[number].rect[2] < 1 ? 0 : g.data[number].rect[0];
}

int32_t GetAnimationY(int32_t number) {
  if (!CheckedOpen(number)) return 0;
  return g.data[number].rect[2] < 1 ? 0 : g.data[number].rect[1];
}

int32_t GetAnimationWidth(int32_t number) {
  if (!CheckedOpen(number)) return 0;
  const AnimationData& data = g.data[number];
  // The rectangle holds edges, so 10 to 330 gives a width of 320.
  return data.rect[2] < 1 ? data.naturalWidth : data.rect[2] - data.rect[0];
}

int32_t GetAnimationHeight(int32_t number) {
  if (!CheckedOpen(number)) return 0;
  const AnimationData& data = g.data[number];
  return data.rect[2] < 1 ? data.naturalHeight : data.rect[3] - data.rect[1];
}

int32_t GetAnimationVolume(int32_t number) { return CheckedOpen(number) ? g.status[number].volume : 0; }
int32_t GetAnimationSpeed(int32_t number) { return CheckedOpen(number) ? g.status[number].speed : 0; }

void PlayAnimationTitle(int32_t number, int32_t title, int32_t chapter) {
  if (!CheckedOpen(number)) return;
  // Titles and chapters need a disc navigation interface, which no slot of
  // this platform has: there is nothing to play.
  (void)title;
  (void)chapter;
}

int32_t QueryAnimationTitle(int32_t number, int32_t title) {
  if (!InRange(number)) {
    SetRunTimeError(errors::kAnimationNumberIllegal);
    return 0;
  }
  // A closed slot gives -1 without recording an error; in an open one, only titles outside 1 to 99
  // give 0.
  if (!g.status[number].open) return -1;
  if (title < 1 || title > 99) return 0;
  return -1;  // no title information interface
}

void Update() {
  for (int32_t slot = 1; slot <= kSlotCount; ++slot) {
    AnimationData& data = g.data[slot];
    if (data.graph == nullptr) continue;
    if (data.renderer != nullptr) {
      data.renderer->UploadFrameToTexture(g.uploadSkip != 0);
      // Read again on each pass, because SetMediaType can replace the texture and change the used
      // share.
      data.texture = data.renderer->texture();
      data.u = data.renderer->uExtent();
      data.v = data.renderer->vExtent();
    }
    if (data.started) {
      int32_t code = 0;
      // At most one event is taken per slot in each call. On completion a looping slot is moved
      // back to the start and stays marked as playing; otherwise its playing flag is cleared.
      if (mp::TakeEvent(data.graph, &code) && code == mp::kEventComplete) {
        if (data.loopFlag)
          mp::SetPosition(data.graph, 0.0);
        else
          g.status[slot].playing = 0;
      }
    }
    // No slot has a video window here: the frame goes into the target
    // image, or is drawn into the current rectangle.
    if (data.imageTexture != nullptr)
      CopyToImage(data);
    else if (data.texture != nullptr && g.entries.DrawTextureToScreen != nullptr)
      g.entries.DrawTextureToScreen(data.texture, data.u, data.v, data.rect[0], data.rect[1], data.rect[2],
                                    data.rect[3]);
  }
}

}  // namespace engine::video
