/*
 * Keeps a table of numbered images, each a Direct3D texture with the size of its picture and the
 * share of the texture it covers, and moves pixels between them and files, the screen and memory
 * blocks. File loads pass through LoadCore, which has LoadTexture decode the file and then adds a
 * record; blank images, grabs, resizes and memory blocks get their textures from MakeCore. All of
 * them share the state g, so Constructor has to run first, then PassCoreData, which picks the
 * texture format, and LinkImageToSprites, which connects the sprite hooks. When one image is
 * deleted or replaced, the 3D objects are told before its texture is released. The single-pixel
 * commands work only between LockImage and UnlockImage.
 */
#include "engine/graphics2d/image.h"
#include "engine/core/ascii.h"
#include "engine/graphics2d/image_internal.h"
#include "engine/graphics2d/image_module.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/core/caller_numbers.h"
#include "engine/core/core_data.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/media_path.h"
#include "engine/core/numbered_table.h"
#include "engine/data/memblock_layouts.h"
#include "engine/display/display_setup.h"
#include "engine/graphics2d/image_pixels.h"
#include "engine/graphics2d/sprites.h"
#include "engine/graphics2d/sprites_internal.h"
#include "engine/graphics2d/sprites_module.h"
#include "platform/gfx/gfx.h"
#include "platform/imagefile/imagefile.h"
#include "platform/os/os.h"
#include "platform/window/window.h"

namespace engine::image {

namespace gfx = platform::gfx;
namespace imf = platform::imagefile;

namespace {

ImageState g;

// Work buffer of the path callbacks: the resolved or deciphered name must fit.
constexpr size_t kPathCapacity = 1024;

bool InRange(int32_t number) { return InResourceRange(number); }

ImageData* Find(int32_t number) { return g.list.Find(number); }

// A record holds either a plain texture or a cube or volume texture, never both, so the first one
// set is the image's texture. The result is null for a record whose texture has been released.
gfx::BaseTexture* AnyTexture(const ImageData* d) {
  return d->texture != nullptr ? static_cast<gfx::BaseTexture*>(d->texture) : d->cubeOrVolume;
}

// A locked top level is unlocked before its texture goes.
void ReleaseTexture(ImageData* d) {
  if (d->texture != nullptr) {
    if (d->locked) d->texture->UnlockRect(0);
    d->texture->Release();
    d->texture = nullptr;
  }
  if (d->cubeOrVolume != nullptr) {
    d->cubeOrVolume->Release();
    d->cubeOrVolume = nullptr;
  }
  // The lock state goes with the texture, because lockedBits pointed into its memory.
  d->locked = 0;
  d->lockedBits = nullptr;
}

// No 3D object may keep a texture that goes: deleting and replacing both
// tell them, through the entry the object module fills in the module table.
void ClearObjectsOf(gfx::BaseTexture* texture) {
  // The entry is null until the object module has filled it in; then there is nobody to tell.
  const auto clear = Modules().basic3d.ClearObjectsOfTextureRef;
  if (texture != nullptr && clear != nullptr) clear(texture);
}
void ClearObjects(const ImageData* d) { ClearObjectsOf(AnyTexture(d)); }

// attachedData is released with free, so whoever sets it must have allocated it with malloc. Both
// pointers end up null, which makes a second call on the same record harmless.
void FreeRecord(ImageData* d) {
  ReleaseTexture(d);
  std::free(d->attachedData);
  d->attachedData = nullptr;
}

// Releases and removes the image under the number that a load or grab
// replaces; the 3D objects are told as when it is deleted.
void RemoveReplaced(int32_t number) {
  ImageData* d = Find(number);
  if (d == nullptr) return;
  ClearObjects(d);
  ReleaseTexture(d);
  g.list.Remove(number);  // attachedData stays with the owner of the old record, as before
}

// The delete steps shared by DeleteImage and MakeImageFromData.
void DeleteRecord(int32_t number) {
  ImageData* d = Find(number);
  if (d == nullptr) return;
  // The order matters: the objects let go while the texture still exists, then the record's
  // contents are released, and the entry is removed last because d points into it.
  ClearObjects(d);
  FreeRecord(d);
  g.list.Remove(number);
}

// Goes through the whole table, so the images LoadOrFindImage keeps under negative numbers go as
// well.
void FreeAll() {
  for (auto& entry : g.list) FreeRecord(&entry.item);
  g.list.Clear();
}

void TopLevelSize(Texture* t, uint32_t* w, uint32_t* h) {
  gfx::SurfaceDesc desc;
  *w = *h = 0;
  if (t && gfx::Succeeded(t->GetLevelDesc(0, &desc))) {
    *w = desc.width;
    *h = desc.height;
  }
}

// The format of the top level of a texture of any kind.
uint32_t TopLevelFormat(gfx::BaseTexture* t) {
  if (t == nullptr) return gfx::D3DFMT_UNKNOWN;
  gfx::SurfaceDesc desc;
  // The level description is not available on the base type, so the texture is cast to its real
  // kind first. Volumes describe their levels with a structure of their own.
  switch (t->GetType()) {
    case gfx::D3DRTYPE_TEXTURE:
      return gfx::Succeeded(static_cast<Texture*>(t)->GetLevelDesc(0, &desc)) ? desc.format : gfx::D3DFMT_UNKNOWN;
    case gfx::D3DRTYPE_CUBETEXTURE:
      return gfx::Succeeded(static_cast<gfx::CubeTexture*>(t)->GetLevelDesc(0, &desc)) ? desc.format
                                                                                       : gfx::D3DFMT_UNKNOWN;
    case gfx::D3DRTYPE_VOLUMETEXTURE: {
      gfx::VolumeDesc volume;
      return gfx::Succeeded(static_cast<gfx::VolumeTexture*>(t)->GetLevelDesc(0, &volume)) ? volume.format
                                                                                           : gfx::D3DFMT_UNKNOWN;
    }
    default: return gfx::D3DFMT_UNKNOWN;
  }
}

// The rectangle of the top level that pixel commands may touch: the
// picture, cut to the level actually there (a divided load or a resize to a
// smaller size leaves a level smaller than the picture).
bool InsidePicture(const ImageData* d, int32_t row, int32_t column) {
  uint32_t tw = 0, th = 0;
  TopLevelSize(d->texture, &tw, &th);
  // The sign tests come before the casts: a negative row turned into uint32_t would be a huge
  // number. After a load of a 256 x 128 file with divisor 2 the level is 128 x 64, so row 64 is
  // refused although the picture's height is 128.
  return row >= 0 && column >= 0 && row < d->height && column < d->width && static_cast<uint32_t>(row) < th &&
         static_cast<uint32_t>(column) < tw;
}

// The share of a texture side that the picture covers, used as the far texture coordinate. A 48
// pixel picture in a 64 pixel level gives 0.75; a 100 pixel picture on a 64 pixel level is capped
// at 1.0. A size of 0 gives 1.0 instead of a division by zero.
float Extent(int32_t size, uint32_t textureSize) {
  if (textureSize == 0) return 1.0f;
  return std::min(1.0f, static_cast<float>(size) / static_cast<float>(textureSize));
}

// Does nothing until LinkImageToSprites has set the hook, so images can be made before the sprites
// are linked.
void RefreshSprites() {
  if (g.spriteRefreshHook) g.spriteRefreshHook();
}

bool EndsWith(const char* name, const char* ending) { return EndsWithNoCaseAscii(name, ending); }

// Decided by the ending of the name alone, not by what the file holds. In LoadTexture the answer
// selects the texture format, the filter of the top level and whether the colour key is applied.
bool KeepsOwnAlpha(const char* name) {
  return EndsWith(name, ".dds") || EndsWith(name, ".png") || EndsWith(name, ".tga");
}

// Compares the whole word, alpha included. The key is stored with alpha 255, so only fully opaque
// pixels match: with key 0,0,0 the word 0xFF000000 becomes 0, which is transparent black, while
// 0x80000000 stays.
void ApplyColourKey(std::vector<uint32_t>& pixels) {
  for (uint32_t& p : pixels) {
    if (p == g.colourKey) p = 0;
  }
}

// The cube texture of mode 2: edge x edge faces with a full mip chain. A
// cube-map file gives its six faces; any other picture fills every face.
gfx::BaseTexture* LoadCubeTexture(const char* path, uint32_t edge) {
  imf::DecodedLayers file;
  if (!imf::DecodeLayersFile(path, &file) || file.layers.empty()) return nullptr;
  gfx::CubeTexture* cube = nullptr;
  if (gfx::Failed(g.device->CreateCubeTexture(edge, 0, 0, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_MANAGED, &cube)))
    return nullptr;
  const uint32_t levels = cube->GetLevelCount();
  for (uint32_t face = 0; face < 6; ++face) {
    // Only a cube-map file has a layer for each face; for other files layer 0 is used six times.
    const imf::DecodedImage& picture = file.layers[file.cube ? face : 0];
    FillCubeFace(cube, face, 0, picture.pixels, picture.width, picture.height, Filter::kDefault);
    // The chain begins with a pointer to the face's full-size pixels, so the picture must stay
    // alive until the last level is filled. Level 0 was filled above, which is why the loop starts
    // at 1.
    MipChain chain{&picture.pixels, picture.width, picture.height, {}};
    for (uint32_t level = 1; level < levels; ++level) {
      gfx::SurfaceDesc desc;
      if (gfx::Failed(cube->GetLevelDesc(level, &desc))) break;
      FillCubeFace(cube, face, level, NextMipLevel(&chain, desc.width, desc.height), desc.width, desc.height,
                   Filter::kDefault);
    }
  }
  return cube;
}

// The volume texture of mode 3: width x height x the file's depth, one
// level. A file without slices gives a volume of one slice.
gfx::BaseTexture* LoadVolumeTexture(const char* path, uint32_t width, uint32_t height) {
  imf::DecodedLayers file;
  // A cube-map file is refused here, because its layers are faces and not slices.
  if (!imf::DecodeLayersFile(path, &file) || file.layers.empty() || file.cube) return nullptr;
  gfx::VolumeTexture* volume = nullptr;
  const auto depth = static_cast<uint32_t>(file.layers.size());
  if (gfx::Failed(g.device->CreateVolumeTexture(width, height, depth, 1, 0, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_MANAGED,
                                                &volume)))
    return nullptr;
  std::vector<std::vector<uint32_t>> slices;
  // Only the pixels are moved out of the layers. The layer count was taken before, and the width
  // and height read below are still in place.
  for (imf::DecodedImage& slice : file.layers) slices.push_back(std::move(slice.pixels));
  FillVolumeLevel(volume, 0, slices, file.layers[0].width, file.layers[0].height, Filter::kDefault);
  return volume;
}

// The top level of every face or slice of a cube or volume texture.
imf::DecodedLayers ReadLayers(gfx::BaseTexture* texture) {
  // An empty result means failure, and SaveImage tests for it. One unreadable face discards the
  // faces already read, so a cube is never returned with some of them missing.
  imf::DecodedLayers layers;
  if (texture->GetType() == gfx::D3DRTYPE_CUBETEXTURE) {
    auto* cube = static_cast<gfx::CubeTexture*>(texture);
    gfx::SurfaceDesc desc;
    if (gfx::Failed(cube->GetLevelDesc(0, &desc))) return layers;
    layers.cube = true;
    for (uint32_t face = 0; face < 6; ++face) {
      layers.layers.push_back({desc.width, desc.height, ReadCubeFace(cube, face)});
      if (layers.layers.back().pixels.empty()) return {};
    }
  } else if (texture->GetType() == gfx::D3DRTYPE_VOLUMETEXTURE) {
    auto* volume = static_cast<gfx::VolumeTexture*>(texture);
    gfx::VolumeDesc desc;
    if (gfx::Failed(volume->GetLevelDesc(0, &desc))) return layers;
    for (auto& slice : ReadVolumeSlices(volume)) layers.layers.push_back({desc.width, desc.height, std::move(slice)});
  }
  return layers;
}

// The texture loader: the picture read from the (resolved) file into a new
// texture of the wanted size; modes 2 and 3 make cube and volume textures.
gfx::BaseTexture* LoadTexture(int32_t mode, int32_t divisor, const char* path, const char* givenName,
                              imf::ImageInfo* info, bool singleLevel) {
  // Without a device nothing can be made. LoadCore tests the device again to give this as the
  // reason instead of blaming the file.
  if (g.device == nullptr) return nullptr;
  if (!imf::ReadImageInfo(path, info)) return nullptr;
  uint32_t wantW = info->width, wantH = info->height;
  // Each side is divided with the fraction dropped, and never falls below 1: a 256 x 100 file with
  // divisor 4 gives 64 x 25, with divisor 200 it gives 1 x 1. A divisor of 0 or less keeps the
  // file's size.
  if (divisor > 0) {
    if (divisor == 16384) {
      wantW = wantH = 1;
    } else {
      wantW = std::max(1u, wantW / static_cast<uint32_t>(divisor));
      wantH = std::max(1u, wantH / static_cast<uint32_t>(divisor));
    }
  }
  Texture* texture = nullptr;
  // Divisor 16384 makes a 1 x 1 texture without decoding the file's pixels; only the header was
  // read, for the size. This comes before the mode tests, so modes 2 and 3 get a plain texture
  // too.
  if (divisor == 16384) {
    if (gfx::Failed(g.device->CreateTexture(1, 1, 1, 0, g.defaultTextureFormat, gfx::D3DPOOL_MANAGED, &texture))) {
      ReportTextError("Failed to load texture for image library");
      return nullptr;
    }
    return texture;
  }
  // Cube faces are square, so only the width counts.
  if (mode == 2) return LoadCubeTexture(path, wantW);
  if (mode == 3) return LoadVolumeTexture(path, wantW, wantH);
  // A file whose header reads but whose pixels do not (cut off, damaged)
  // makes no image: a blank one would pass for the picture.
  imf::DecodedImage picture;
  if (!imf::DecodeImageFile(path, &picture)) return nullptr;
  const bool ownAlpha = KeepsOwnAlpha(givenName);
  // Decoded files are 8-bit RGBA: their own format on this device is A8R8G8B8.
  const uint32_t format = ownAlpha ? gfx::D3DFMT_A8R8G8B8 : g.defaultTextureFormat;
  if (gfx::Failed(
          g.device->CreateTexture(wantW, wantH, singleLevel ? 1 : 0, 0, format, gfx::D3DPOOL_MANAGED, &texture))) {
    return nullptr;
  }
  // Keying has to come before the levels are filled: the smaller levels are filtered from these
  // same pixels, and a key colour still in them would bleed into the edges of the picture.
  if (!ownAlpha) ApplyColourKey(picture.pixels);
  // The files that keep their own alpha take the default filter at every
  // level; the others are point-sampled into the top level. Each level
  // below is filtered from the one above it.
  FillLevel(texture, 0, picture.pixels, picture.width, picture.height, ownAlpha ? Filter::kDefault : Filter::kPoint);
  MipChain chain{&picture.pixels, picture.width, picture.height, {}};
  const uint32_t levels = texture->GetLevelCount();
  for (uint32_t level = 1; level < levels; ++level) {
    gfx::SurfaceDesc desc;
    if (gfx::Failed(texture->GetLevelDesc(level, &desc))) break;
    FillLevel(texture, level, NextMipLevel(&chain, desc.width, desc.height), desc.width, desc.height, Filter::kDefault);
  }
  return texture;
}

// why, when given, receives the reason a load failed after a valid number.
bool LoadCore(const char* fileName, int32_t number, int32_t mode, bool internal, int32_t divisor,
              std::string* why = nullptr, const char* where = __builtin_FUNCTION()) {
  // Internal loads skip the range test because LoadOrFindImage uses numbers below zero. The
  // default value of where is evaluated in the calling function, so the error names the command
  // that was called and not this helper.
  if (!internal && !InRange(number)) {
    SetRunTimeError(errors::kImageNumberIllegal, where);
    return false;
  }
  std::string unused;
  // Callers that do not want the reason get a local string, so the code below can write through
  // why without testing it.
  if (why == nullptr) why = &unused;
  if (fileName == nullptr) {
    *why = "no file name";
    return false;
  }
  // Names longer than the record's field are refused rather than cut, so a
  // record never names another file than the one loaded.
  if (std::strlen(fileName) >= static_cast<size_t>(kFileNameSize)) {
    *why = "refused: the name is longer than " + std::to_string(kFileNameSize - 1) + " characters";
    return false;
  }
  // The old image goes before the new file is read. A load that fails from here on leaves the
  // number empty, while the refusals above leave the old image as it was.
  if (Find(number)) RemoveReplaced(number);
  ImageData loaded;
  ImageData* d = &loaded;
  std::snprintf(d->fileName, sizeof d->fileName, "%s", fileName);
  imf::ImageInfo info;
  const bool single = mode == 1;
  gfx::BaseTexture* loadedTexture = nullptr;
  {
    ScopedMediaPath path(g.core, fileName, kPathCapacity);
    // Mode 1 means one level at the file's own size: it goes on as mode 0 and any divisor is
    // ignored. The reason for a failure is worked out inside this block because it needs the
    // resolved path.
    loadedTexture = LoadTexture(single ? 0 : mode, single ? 0 : divisor, path.c_str(), fileName, &info, single);
    if (loadedTexture == nullptr) {
      *why = FileReadProblem(path.c_str(), g.device == nullptr ? "no display device" : "not an image file it reads");
    }
  }
  if (loadedTexture == nullptr) return false;
  if (loadedTexture->GetType() == gfx::D3DRTYPE_TEXTURE) {
    d->texture = static_cast<Texture*>(loadedTexture);
  } else {
    d->cubeOrVolume = loadedTexture;
  }
  uint32_t tw = 0, th = 0;
  TopLevelSize(d->texture, &tw, &th);
  // A mode 1 image records the size that is really in the texture. The other modes record the
  // file's size even when the texture is smaller: a 300 x 200 file with divisor 2 gives a 150 x
  // 100 texture, but width 300, height 200 and extents of 1.0.
  if (single) {
    d->width = static_cast<int32_t>(std::min(info.width, tw));
    d->height = static_cast<int32_t>(std::min(info.height, th));
    d->uExtent = Extent(d->width, tw);
    d->vExtent = Extent(d->height, th);
  } else {
    d->width = static_cast<int32_t>(info.width);
    d->height = static_cast<int32_t>(info.height);
    d->uExtent = d->vExtent = 1.0f;
  }
  // The depth comes from the format the texture was made with, not from the file. The pixel and
  // memory block commands go by it.
  d->depth = display::FormatBits(TopLevelFormat(loadedTexture));
  d->locked = 0;
  g.list.Add(number, loaded);
  // Numbers below 1 are the internal images, whose loading does not refresh the sprites.
  if (number >= 1) RefreshSprites();
  return true;
}

// The failed load's reason on the trace, then its error (with the text
// kept behind the temporary-folder path).
void ReportLoadFailure(const char* fileName, const std::string& why, const char* text,
                       const char* where = __builtin_FUNCTION()) {
  // LoadCore gives no reason when it refuses the number, and then nothing is written to the trace.
  if (!why.empty()) TraceLoadFailure(fileName ? fileName : "", why, where);
  SetRunTimeErrorWithText(errors::kImageNotLoaded, text, where);
}

// Uses the form of current_path that reports through an error code, so a directory that has gone
// gives an empty string and not an exception on the way to reporting another error.
std::string CurrentDirectory() {
  std::error_code error;
  const auto path = std::filesystem::current_path(error);
  return error ? std::string() : path.string();
}

Texture* MakeCore(int32_t number, int32_t width, int32_t height, uint32_t usage, uint32_t format) {
  if (g.device == nullptr || width <= 0 || height <= 0) {
    ReportTextError("Failed to create new image");
    return nullptr;
  }
  Texture* texture = nullptr;
  // Direct3D 9 accepts render targets only in the default pool, so any usage selects it. Default
  // pool textures have to be released before the device is reset, which RefreshD3D with mode 0
  // does; plain images are managed.
  const uint32_t pool = usage == 0 ? gfx::D3DPOOL_MANAGED : gfx::D3DPOOL_DEFAULT;
  if (gfx::Failed(g.device->CreateTexture(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1, usage, format,
                                          pool, &texture))) {
    ReportTextError("Failed to create new image");
    return nullptr;
  }
  ImageData made;
  ImageData* d = &made;
  d->texture = texture;
  d->width = width;
  d->height = height;
  d->depth = display::FormatBits(format);
  uint32_t tw = 0, th = 0;
  TopLevelSize(texture, &tw, &th);
  d->uExtent = Extent(width, tw);
  d->vExtent = Extent(height, th);
  // An image already under the number is removed only now that the new texture exists, so a failed
  // creation leaves it untouched. Its attached data is freed with it, unlike in RemoveReplaced.
  if (ImageData* old = Find(number)) {
    ClearObjects(old);
    FreeRecord(old);
    g.list.Remove(number);
  }
  g.list.Add(number, made);
  RefreshSprites();
  return texture;
}

}  // namespace

// ---- Module entries -------------------------------------------------------------

void Constructor(LibraryHandle) {
  // A start begins empty: what was made while the engine was stopped goes.
  Destructor();
  // The device is taken from the display module, so that module must have made it before this
  // runs.
  g.getDirect3DDevice = display::GetDirect3DDevice;
  g.device = g.getDirect3DDevice();
  g.direct3d = display::GetDirect3D();
  // Both hooks are cleared, so LinkImageToSprites has to be called after every Constructor, as
  // RefreshD3D does. Until then pasting draws nothing.
  g.spritePasteHook = nullptr;
  g.spriteRefreshHook = nullptr;
  g.setting = 9;
}

ImageState& State() { return g; }

// Leaves the core record, the texture format and the colour key in g. RefreshD3D depends on this
// when it hands g.core back to PassCoreData.
void Destructor() {
  FreeAll();
  g.device = nullptr;
  g.direct3d = nullptr;
}

void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }

// Chooses the default texture format from the back buffer's depth: 16 bits give A1R5G5B5 and 32
// bits A8R8G8B8, both with alpha so that keyed pixels can be transparent. Another depth keeps the
// former choice, and without a screen surface the 32-bit format is taken. The choice is then
// tested on the device.
void PassCoreData(CoreData* core) {
  g.core = core;
  gfx::Surface* surface = core ? core->backBufferSurface : nullptr;
  gfx::Format adapterFormat = gfx::D3DFMT_X8R8G8B8;
  uint32_t choice = g.defaultTextureFormat;
  gfx::SurfaceDesc desc;
  if (surface != nullptr && gfx::Succeeded(surface->GetDesc(&desc))) {
    adapterFormat = desc.format;
    const int32_t bits = display::FormatBits(desc.format);
    if (bits == 16) choice = gfx::D3DFMT_A1R5G5B5;
    if (bits == 32) choice = gfx::D3DFMT_A8R8G8B8;
  } else {
    choice = gfx::D3DFMT_A8R8G8B8;
  }
  // CheckDeviceFormat expects a display mode format, which cannot have alpha, so a back buffer
  // format such as A8R8G8B8 is replaced by X8R8G8B8 for the question.
  if (adapterFormat != gfx::D3DFMT_R5G6B5) adapterFormat = gfx::D3DFMT_X8R8G8B8;
  auto passes = [&](uint32_t f) {
    return g.direct3d != nullptr && gfx::Succeeded(g.direct3d->CheckDeviceFormat(0, gfx::D3DDEVTYPE_HAL, adapterFormat,
                                                                                 0, gfx::D3DRTYPE_TEXTURE, f));
  };
  if (!passes(choice)) {
    static const uint32_t order[] = {21, 22, 25, 31, 26, 29, 20, 23, 24, 27, 30, 34};
    // The first format in the table that the device accepts wins, so the order of the table is the
    // order of preference.
    for (uint32_t f : order) {
      choice = f;
      if (passes(f)) break;
    }
  }
  g.defaultTextureFormat = choice;
}

// Mode 0 releases everything before a device reset, and mode 1 starts again on the new device. In
// mode 1 the linking must come last, because Constructor clears the hooks. The images themselves
// are not made again; they have to be loaded anew.
void RefreshD3D(int32_t mode) {
  if (mode == 0) {
    Destructor();
  } else if (mode == 1) {
    Constructor(nullptr);
    PassCoreData(g.core);
    LinkImageToSprites(nullptr);
  }
}

void LinkImageToSprites(LibraryHandle) {
  g.spritePasteHook = sprites::PasteImageAsSprite;
  g.spriteRefreshHook = sprites::RefreshSpriteImages;
}
void LinkToSprites(LibraryHandle sprites) { LinkImageToSprites(sprites); }

void StoreImageSetting(int32_t setting) { g.setting = setting; }

// The key applies to later loads and grabs only; images already in the table keep their pixels.
void SetImageColourKey(int32_t red, int32_t green, int32_t blue) {
  g.colourKey = 0xFF000000u | PackRgb(red, green, blue);
}
void SetColourKey(int32_t red, int32_t green, int32_t blue) { SetImageColourKey(red, green, blue); }

uint32_t DefaultTextureFormat() { return g.defaultTextureFormat; }

// ---- Loading --------------------------------------------------------------------

void LoadImage(const char* fileName, int32_t number) {
  std::string why;
  if (!LoadCore(fileName, number, 0, false, 0, &why)) {
    // snprintf cuts the text at the end of the buffer, so a long directory or file name shortens
    // the message and cannot overrun it.
    char text[1600];
    std::snprintf(text, sizeof text, "CWD:%s\nLOAD IMAGE %s,%d", CurrentDirectory().c_str(), fileName ? fileName : "",
                  number);
    ReportLoadFailure(fileName, why, text);
  }
}

void LoadImage(const char* fileName, int32_t number, int32_t mode) {
  std::string why;
  if (!LoadCore(fileName, number, mode, false, 0, &why)) {
    char text[1600];
    std::snprintf(text, sizeof text, "CWD:%s\nLOAD IMAGE %s,%d,%d", CurrentDirectory().c_str(),
                  fileName ? fileName : "", number, mode);
    ReportLoadFailure(fileName, why, text);
  }
}

void LoadImage(const char* fileName, int32_t number, int32_t mode, int32_t divisor) {
  std::string why;
  if (!LoadCore(fileName, number, mode, false, divisor, &why)) {
    char text[1600];
    std::snprintf(text, sizeof text, "CWD:%s\nLOAD IMAGE %s,%d,%d,%d", CurrentDirectory().c_str(),
                  fileName ? fileName : "", number, mode, divisor);
    ReportLoadFailure(fileName, why, text);
  }
}

void LoadImageQuiet(const char* fileName, int32_t number) {
  // The number is tested here because LoadCore would record an error for a bad one. With no string
  // for the reason, a failed load stays silent as well.
  if (!InRange(number)) return;
  LoadCore(fileName, number, 1, false, 0);
}

void LoadImageWithMode(const char* fileName, int32_t number, int32_t mode) { LoadImage(fileName, number, mode); }

int32_t LoadOrFindImage(const char* fileName) { return LoadOrFindImage(fileName, 0); }

int32_t LoadOrFindImage(const char* fileName, int32_t divisor) {
  if (fileName == nullptr) return 0;
  const size_t length = std::strlen(fileName);
  // An empty name skips the search, since MakeCore gives its records no file name.
  if (length > 0) {
    for (const auto& entry : g.list) {
      const ImageData& d = entry.item;
      // Names are compared as they were given to the load, without regard to case; two different
      // paths to one file count as two images. The divisor is not compared, so an image found may
      // have been loaded at another size. Cube and volume images are passed over. The length test
      // saves most of the slower comparisons.
      if (d.texture && std::strlen(d.fileName) == length && platform::os::CompareNoCase(d.fileName, fileName) == 0)
        return entry.id;
    }
  }
  // Takes the first free number going down from -1: with -1 and -2 in use the image gets -3. That
  // leaves 0 free to mean failure.
  int32_t n = -1;
  while (Find(n) != nullptr) --n;
  return LoadCore(fileName, n, 0, true, divisor) ? n : 0;
}

// ---- Making and deleting --------------------------------------------------------

// The numbers a program makes images under are those DeleteImage takes:
// an image under any other could never be deleted.
Texture* MakeImage(int32_t number, int32_t width, int32_t height) {
  if (!CheckResourceNumber(number, errors::kImageNumberIllegal)) return nullptr;
  return MakeCore(number, width, height, 0, g.defaultTextureFormat);
}
Texture* MakeImageWithUsage(int32_t number, int32_t width, int32_t height, uint32_t usage) {
  if (!CheckResourceNumber(number, errors::kImageNumberIllegal)) return nullptr;
  return MakeCore(number, width, height, usage, g.defaultTextureFormat);
}
Texture* MakeRenderTargetImage(int32_t number, int32_t width, int32_t height, uint32_t format) {
  if (!CheckResourceNumber(number, errors::kImageNumberIllegal)) return nullptr;
  return MakeCore(number, width, height, gfx::D3DUSAGE_RENDERTARGET, format);
}

void DeleteImage(int32_t number) {
  if (!InRange(number)) {
    SetRunTimeError(errors::kImageNumberIllegal);
    return;
  }
  if (Find(number) == nullptr) {
    SetRunTimeError(errors::kImageNotExist);
    return;
  }
  DeleteRecord(number);
}

// ---- Queries --------------------------------------------------------------------

int32_t ImageExist(int32_t number) {
  if (!InRange(number)) {
    SetRunTimeError(errors::kImageNumberIllegal);
    return 0;
  }
  return Find(number) ? 1 : 0;
}
// Unlike ImageExist it records no error, and it also answers for the negative numbers of
// LoadOrFindImage.
int32_t IsImagePresent(int32_t number) { return Find(number) ? 1 : 0; }
// No reference is added, so the pointer is good only until the image is deleted, replaced or
// resized; a caller that keeps it longer must call AddRef. Null for a cube or volume image, which
// GetImageBaseTexture returns.
Texture* GetImageTexture(int32_t number) {
  ImageData* d = Find(number);
  return d ? d->texture : nullptr;
}
gfx::BaseTexture* GetImageBaseTexture(int32_t number) {
  ImageData* d = Find(number);
  return d ? AnyTexture(d) : nullptr;
}
// The picture's width, which differs from the texture's after a divided load or a resize;
// GetImageUExtent relates the two. A missing image gives -1 and no error.
int32_t GetImageWidth(int32_t number) {
  ImageData* d = Find(number);
  return d ? d->width : -1;
}
int32_t GetImageHeight(int32_t number) {
  ImageData* d = Find(number);
  return d ? d->height : -1;
}
float GetImageUExtent(int32_t number) {
  ImageData* d = Find(number);
  return d ? d->uExtent : 1.0f;
}
float GetImageVExtent(int32_t number) {
  ImageData* d = Find(number);
  return d ? d->vExtent : 1.0f;
}
// The string lies in the image's record, so it must not be used after the image has been deleted
// or replaced.
const char* GetImageFileName(int32_t number) {
  if (!InRange(number)) {
    SetRunTimeError(errors::kImageNumberIllegal);
    return nullptr;
  }
  ImageData* d = Find(number);
  return d ? d->fileName : nullptr;
}
void SetImageUserData(int32_t number, int32_t value1, int32_t value2) {
  if (ImageData* d = Find(number)) {
    d->userValue1 = value1;
    d->userValue2 = value2;
  }
}
void GetImageUserData(int32_t number, int32_t* value1, int32_t* value2) {
  ImageData* d = Find(number);
  if (d == nullptr) return;
  if (value1) *value1 = d->userValue1;
  if (value2) *value2 = d->userValue2;
}
const ImageData* FindImageRecord(int32_t number) { return Find(number); }

void PasteImage(int32_t number, int32_t x, int32_t y) { PasteImage(number, x, y, 0); }
void PasteImage(int32_t number, int32_t x, int32_t y, int32_t transparency) {
  if (!InRange(number)) {
    SetRunTimeError(errors::kImageNumberIllegal);
    return;
  }
  ImageData* d = Find(number);
  if (d == nullptr) {
    SetRunTimeError(errors::kImageNotExist);
    return;
  }
  // The extents go along so that only the part of the texture holding the picture is drawn.
  if (g.spritePasteHook) g.spritePasteHook(number, x, y, d->uExtent, d->vExtent, transparency);
}

void StoreImageFlag(uint8_t flag) { g.flag = flag; }
void SetImageMemoryMode(int32_t mode) {
  if (mode < 0 || mode > 2) ReportTextError("Invalid memory mode specified");
  g.memoryMode = mode;
}
void ReportImageCommandUnavailable() { SetRunTimeError(errors::kCommandUnavailable); }

// ---- Pixels ---------------------------------------------------------------------

void LockImage(int32_t number) {
  ImageData* d = Find(number);
  if (d == nullptr) return;
  if (d->locked == 1) {
    ReportTextError("Failed to lock image for image library as it's already locked");
    return;
  }
  d->lockedPitch = 0;
  d->lockedBits = nullptr;
  gfx::LockedRect locked;
  if (d->texture == nullptr || gfx::Failed(d->texture->LockRect(0, &locked, nullptr, 0))) {
    ReportTextError("Failed to lock image for image library");
    return;
  }
  d->lockedPitch = locked.pitch;
  d->lockedBits = locked.bits;
  d->locked = 1;
}

// Calling it for an image that is not locked does no harm: the texture is only unlocked when the
// record says it is locked.
void UnlockImage(int32_t number) {
  ImageData* d = Find(number);
  if (d == nullptr) return;
  if (d->locked && d->texture) d->texture->UnlockRect(0);
  d->locked = 0;
  d->lockedBits = nullptr;
}

void WriteImagePixel(int32_t number, int32_t row, int32_t column, int32_t a, int32_t r, int32_t gr, int32_t b) {
  ImageData* d = Find(number);
  if (d == nullptr) return;
  if (!d->locked) {
    ReportTextError("Unable to modify texture data for image library as it isn't locked");
    return;
  }
  // Pixels outside the picture and images of another depth than 32 bits are passed over without an
  // error. In ReadImagePixel this means the caller's variables keep their old values.
  if (d->depth != 32 || !InsidePicture(d, row, column)) return;
  const uint32_t word = PackArgb(a, r, gr, b);
  // Rows are pitch bytes apart, which may be more than width x 4: with a pitch of 512, row 2 and
  // column 3 lie at 2 x 512 + 3 x 4 = 1036.
  std::memcpy(static_cast<uint8_t*>(d->lockedBits) + static_cast<ptrdiff_t>(row) * d->lockedPitch + column * 4, &word,
              4);
}

void ReadImagePixel(int32_t number, int32_t row, int32_t column, int32_t* r, int32_t* gr, int32_t* b) {
  if (r == nullptr || gr == nullptr || b == nullptr) return;
  ImageData* d = Find(number);
  if (d == nullptr) return;
  if (!d->locked) {
    ReportTextError("Unable to get texture data for image library as it isn't locked");
    return;
  }
  if (d->depth != 32 || !InsidePicture(d, row, column)) return;
  uint32_t word;
  std::memcpy(&word, static_cast<uint8_t*>(d->lockedBits) + static_cast<ptrdiff_t>(row) * d->lockedPitch + column * 4,
              4);
  *r = static_cast<int32_t>((word >> 16) & 0xFF);
  *gr = static_cast<int32_t>((word >> 8) & 0xFF);
  *b = static_cast<int32_t>(word & 0xFF);
}

void SetImageTranslucency(int32_t number, int32_t alpha) {
  ImageData* d = Find(number);
  if (d == nullptr) return;
  gfx::LockedRect locked;
  // Takes a lock of its own, so it does not need LockImage before it.
  if (d->texture == nullptr || gfx::Failed(d->texture->LockRect(0, &locked, nullptr, 0))) {
    ReportTextError("Failed to lock texture in translucency for image library");
    return;
  }
  uint32_t tw = 0, th = 0;
  TopLevelSize(d->texture, &tw, &th);
  // Only 32-bit levels hold the words this command rewrites.
  if (ConvertibleBytes(TopLevelFormat(d->texture)) == 4) {
    const int32_t w = std::min<int32_t>(d->width, static_cast<int32_t>(tw));
    const int32_t h = std::min<int32_t>(d->height, static_cast<int32_t>(th));
    for (int32_t y = 0; y < h; ++y) {
      auto* row = static_cast<uint8_t*>(locked.bits) + static_cast<ptrdiff_t>(y) * locked.pitch;
      for (int32_t x = 0; x < w; ++x) {
        uint32_t word;
        std::memcpy(&word, row + x * 4, 4);
        // Words of 0 are left alone, so pixels cleared by the colour key stay invisible. Others
        // keep their colour and get the new alpha: 0xFF102030 with alpha 128 becomes 0x80102030.
        if (word != 0) word = (word & 0x00FFFFFFu) | ColourByte(alpha) << 24;
        std::memcpy(row + x * 4, &word, 4);
      }
    }
  }
  d->texture->UnlockRect(0);
}

// ---- Grab, save, resize ---------------------------------------------------------

int32_t NextPowerOfTwo(int32_t n) {
  if (n <= 1) return 1;
  for (int32_t p = 2; p <= 4096; p *= 2) {
    if (p >= n) return p;
  }
  return n;
}

int32_t GetImageFromScreen(int32_t number, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return GetImageFromScreen(number, x1, y1, x2, y2, 0);
}

// Mode 0 applies the colour key and resizes the texture to powers of two, mode 2 only resizes,
// mode 3 does neither, and every other mode only applies the key.
int32_t GetImageFromScreen(int32_t number, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t mode) {
  if (!InRange(number)) {
    SetRunTimeError(errors::kImageNumberIllegal);
    return 0;
  }
  gfx::Surface* screen = g.core ? g.core->backBufferSurface : nullptr;
  gfx::SurfaceDesc desc;
  const bool haveScreen = screen != nullptr && gfx::Succeeded(screen->GetDesc(&desc));
  // Right and bottom are exclusive, so (10, 20)-(110, 80) is 100 x 60 and x2 may equal the
  // screen's width. Without a screen the order and signs are still tested first, so a bad
  // rectangle is reported as such.
  if (!(x1 < x2 && y1 < y2) || x1 < 0 || y1 < 0 ||
      (haveScreen && (x2 > static_cast<int32_t>(desc.width) || y2 > static_cast<int32_t>(desc.height)))) {
    SetRunTimeError(errors::kImageGrabAreaIllegal);
    return 0;
  }
  const int32_t w = x2 - x1, h = y2 - y1;
  if (!haveScreen) {
    SetRunTimeError(errors::kImageGrabOrSaveFailed);
    return 0;
  }
  // A grab needs a plain texture of its size: anything else under the
  // number is replaced.
  if (ImageData* d = Find(number); d && (d->width != w || d->height != h || d->texture == nullptr))
    RemoveReplaced(number);
  // Read the rectangle of the screen as ARGB words. A back buffer made
  // without the lockable flag (SetDisplayModeVariant, SetDisplayMode with
  // lockable 0) cannot be locked: its rectangle is copied on the device into
  // a lockable surface of its own and read there, so a grab works in every
  // mode.
  const int32_t bytes = ConvertibleBytes(desc.format);
  gfx::Rect rect{x1, y1, x2, y2};
  gfx::LockedRect locked;
  gfx::Surface* read = screen;
  gfx::Surface* copy = nullptr;
  // Formats that LoadPixel has no byte size for are not locked at all, and the copy below is not
  // tried for them either.
  bool held = bytes != 0 && gfx::Succeeded(screen->LockRect(&locked, &rect, gfx::D3DLOCK_READONLY));
  if (!held && bytes != 0 && g.device != nullptr &&
      gfx::Succeeded(g.device->CreateRenderTarget(static_cast<uint32_t>(w), static_cast<uint32_t>(h), desc.format,
                                                  gfx::D3DMULTISAMPLE_NONE, 0, true, &copy)) &&
      gfx::Succeeded(g.device->StretchRect(screen, &rect, copy, nullptr, gfx::D3DTEXF_NONE))) {
    read = copy;
    held = gfx::Succeeded(copy->LockRect(&locked, nullptr, gfx::D3DLOCK_READONLY));
  }
  if (!held || locked.bits == nullptr) {
    // A lock that succeeded without giving an address must still be undone before the copy is
    // released.
    if (held) read->UnlockRect();
    if (copy != nullptr) copy->Release();
    platform::window::MessageBox(0, "Tried to read a surface which has no read permissions!",
                                 "System Memory Bitmap Error", 0);
    SetRunTimeError(errors::kImageGrabOrSaveFailed);
    return 0;
  }
  std::vector<uint32_t> picture(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y) {
    const auto* row = static_cast<const uint8_t*>(locked.bits) + static_cast<ptrdiff_t>(y) * locked.pitch;
    for (int32_t x = 0; x < w; ++x) picture[static_cast<size_t>(y) * w + x] = LoadPixel(desc.format, row + x * bytes);
  }
  // The screen or its copy is let go before any texture is made; from here on only the picture
  // array is used.
  read->UnlockRect();
  if (copy != nullptr) copy->Release();
  // An image of the right size still under the number keeps its texture and is filled again, so
  // objects and sprites using it show the new picture.
  if (Find(number) == nullptr) MakeCore(number, w, h, 0, g.defaultTextureFormat);
  ImageData* d = Find(number);
  if (d == nullptr) {
    SetRunTimeError(errors::kImageGrabOrSaveFailed);
    return 0;
  }
  if (mode != 2 && mode != 3) ApplyColourKey(picture);
  uint32_t tw = 0, th = 0;
  TopLevelSize(d->texture, &tw, &th);
  // The picture goes into its own rectangle of the top level.
  std::vector<uint32_t> level = ReadLevel(d->texture, 0, tw, th);
  if (!level.empty()) {
    for (uint32_t y = 0; y < th && y < static_cast<uint32_t>(h); ++y)
      for (uint32_t x = 0; x < tw && x < static_cast<uint32_t>(w); ++x) level[y * tw + x] = picture[y * w + x];
    FillLevel(d->texture, 0, level, tw, th);
  }
  // The extents must be set again before the resize. A 100 x 60 image grabbed before in mode 0 has
  // a 128 x 64 texture with extents of 1.0; the new picture covers only its own corner, so they
  // become 0.78125 and 0.9375. Otherwise ResizeImageToPowerOfTwo would see nothing to do and leave
  // the picture unstretched.
  d->uExtent = Extent(d->width, tw);
  d->vExtent = Extent(d->height, th);
  if (mode == 0 || mode == 2) ResizeImageToPowerOfTwo(number, NextPowerOfTwo(w), NextPowerOfTwo(h));
  return 1;
}

int32_t SaveImage(const char* fileName, int32_t number) { return SaveImage(fileName, number, 0); }

int32_t SaveImage(const char* fileName, int32_t number, int32_t compression) {
  if (!InRange(number)) {
    SetRunTimeError(errors::kImageNumberIllegal);
    return 0;
  }
  ImageData* d = Find(number);
  if (d == nullptr) {
    SetRunTimeError(errors::kImageNotExist);
    return 0;
  }
  if (fileName == nullptr) {
    SetRunTimeError(errors::kImageGrabOrSaveFailed);
    return 0;
  }
  // The file type follows the ending of the name, and any ending not tested below gives a BMP.
  imf::FileType type = imf::FileType::Bmp;
  if (EndsWith(fileName, ".dds"))
    type = imf::FileType::Dds;
  else if (EndsWith(fileName, ".dib"))
    type = imf::FileType::Dib;
  else if (EndsWith(fileName, ".jpg"))
    type = imf::FileType::Jpg;
  else if (EndsWith(fileName, ".png"))
    type = imf::FileType::Png;
  uint32_t ddsFormat = imf::kFormatA8R8G8B8;
  // Values 1 to 5 choose DXT1 to DXT5; any other value leaves the DDS pixels uncompressed.
  switch (compression) {
    case 1: ddsFormat = imf::kFormatDXT1; break;
    case 2: ddsFormat = imf::kFormatDXT2; break;
    case 3: ddsFormat = imf::kFormatDXT3; break;
    case 4: ddsFormat = imf::kFormatDXT4; break;
    case 5: ddsFormat = imf::kFormatDXT5; break;
    default: break;
  }
  bool saved = false;
  if (d->cubeOrVolume != nullptr) {
    // Cube and volume images: a DDS file holds every face or slice; other
    // file types the first.
    const imf::DecodedLayers layers = ReadLayers(d->cubeOrVolume);
    if (!layers.layers.empty()) {
      saved = type == imf::FileType::Dds ? imf::WriteDdsLayersFile(fileName, layers, ddsFormat)
                                         : imf::WriteImageFile(fileName, type, layers.layers.front());
    }
  } else {
    uint32_t tw = 0, th = 0;
    TopLevelSize(d->texture, &tw, &th);
    // The extents give the picture's part of the level: 0.75 of 64 is 48 pixels. After a divided
    // load the extent is 1.0, so the file gets the reduced size of the texture and not the
    // recorded width.
    const auto sw = static_cast<uint32_t>(d->uExtent * static_cast<float>(tw));
    const auto sh = static_cast<uint32_t>(d->vExtent * static_cast<float>(th));
    imf::DecodedImage picture;
    picture.width = sw;
    picture.height = sh;
    picture.pixels = ReadTopLevel(g.device, d->texture, sw, sh);
    saved = !picture.pixels.empty() && imf::WriteImageFile(fileName, type, picture, ddsFormat);
  }
  if (!saved) {
    SetRunTimeError(errors::kImageGrabOrSaveFailed);
    return 0;
  }
  return 1;
}

// Replaces the texture with one of newWidth x newHeight and stretches the picture over all of it,
// while the image keeps its recorded size. For example, a 100 x 60 picture goes into a 128 x 64
// texture with extents of 1.0, and GetImageWidth still says 100.
void ResizeImageToPowerOfTwo(int32_t number, int32_t newWidth, int32_t newHeight) {
  ImageData* d = Find(number);
  if (d == nullptr) return;
  uint32_t tw = 0, th = 0;
  TopLevelSize(d->texture, &tw, &th);
  // Nothing is done when both sides are powers of two already and the picture fills the texture.
  // Sides above 4096 always pass the size part, because NextPowerOfTwo returns them unchanged.
  if (NextPowerOfTwo(static_cast<int32_t>(tw)) == static_cast<int32_t>(tw) &&
      NextPowerOfTwo(static_cast<int32_t>(th)) == static_cast<int32_t>(th) && d->uExtent == 1.0f &&
      d->vExtent == 1.0f) {
    return;
  }
  // The size is copied out because d no longer refers to the image once Take has removed its
  // record.
  const int32_t w = d->width, h = d->height;
  std::vector<uint32_t> picture = ReadLevel(d->texture, 0, std::min<uint32_t>(static_cast<uint32_t>(w), tw),
                                            std::min<uint32_t>(static_cast<uint32_t>(h), th));
  if (picture.empty()) return;
  const uint32_t pw = std::min<uint32_t>(static_cast<uint32_t>(w), tw),
                 ph = std::min<uint32_t>(static_cast<uint32_t>(h), th);
  // The record stands aside while the new texture is made: a size the
  // device refuses (below 1, above 16,384 a side) puts it back as it was.
  ImageData former;
  // With the record out of the table, MakeCore finds no old image under the number, and so neither
  // clears the objects nor releases the texture.
  g.list.Take(number, former);
  if (MakeCore(number, newWidth, newHeight, 0, g.defaultTextureFormat) == nullptr) {
    g.list.Add(number, former);
    return;
  }
  // The image stays the same image: whoever holds its texture follows it to
  // the new one (kept alive until they have).
  Texture* old = former.texture;
  // FreeRecord gives up the record's reference, so this extra one keeps the old texture alive
  // while its holders are moved; the Release at the end matches it.
  old->AddRef();
  FreeRecord(&former);
  Texture* made = nullptr;
  if (ImageData* n = Find(number)) {
    FillLevel(n->texture, 0, picture, pw, ph, Filter::kDefault);  // stretched over the whole texture
    // MakeCore recorded the texture's size as the picture's, so the former size is put back.
    n->uExtent = n->vExtent = 1.0f;
    n->width = w;
    n->height = h;
    made = n->texture;
  }
  if (const auto move = Modules().image.MoveTextureHolders)
    move(old, made);
  else
    ClearObjectsOf(old);
  old->Release();
}

// ---- Exchange with memory blocks ------------------------------------------------

void GetImageData(int32_t number, int32_t* width, int32_t* height, int32_t* depth, uint8_t** pixels, int32_t* size,
                  int32_t mode) {
  // Any mode but 1 frees the block with delete[], matching the new[] below. Only a block this
  // function handed out may come back here; the bitmap module's blocks are allocated with malloc.
  if (mode != 1) {
    if (pixels) {
      delete[] * pixels;
      *pixels = nullptr;
    }
    return;
  }
  // For a missing, cube or volume image nothing is written, so the caller has to set its variables
  // beforehand.
  ImageData* d = Find(number);
  if (d == nullptr || d->texture == nullptr || !width || !height || !depth || !pixels || !size) return;
  uint32_t tw = 0, th = 0;
  TopLevelSize(d->texture, &tw, &th);
  const int32_t w = std::min<int32_t>(d->width, static_cast<int32_t>(tw));
  const int32_t h = std::min<int32_t>(d->height, static_cast<int32_t>(th));
  const int32_t bytes = d->depth / 8;
  *width = w;
  *height = h;
  *depth = d->depth;
  gfx::Rect rect{0, 0, w, h};
  gfx::LockedRect locked;
  // On a failure here the size and depth are already filled in but pixels is left as it was.
  // Callers should set it to null before the call and test it afterwards, as ImageToMemblock does.
  if (bytes <= 0 || w <= 0 || h <= 0 || gfx::Failed(d->texture->LockRect(0, &locked, &rect, gfx::D3DLOCK_READONLY))) {
    *size = 1;
    return;
  }
  // The copy is packed, without the padding the pitch may add to each row: 10 x 4 pixels at 32
  // bits take 40 bytes a row and 160 in all.
  const size_t rowBytes = static_cast<size_t>(w) * bytes;
  auto* copy = new uint8_t[rowBytes * h];
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(copy + rowBytes * y,
                static_cast<const uint8_t*>(locked.bits) + static_cast<ptrdiff_t>(y) * locked.pitch, rowBytes);
  d->texture->UnlockRect(0);
  *pixels = copy;
  *size = static_cast<int32_t>(rowBytes * h);
}

namespace {

// Only 16- and 32-bit pixels have a texture format here, and a side is at
// most 16,384. The pixels given must be as many as the picture needs: a
// shorter block changes nothing rather than being read past its end.
bool PictureFits(int32_t width, int32_t height, int32_t depth, const uint8_t* pixels, int32_t size) {
  if (depth != 16 && depth != 32) return false;
  if (width <= 0 || height <= 0 || width > static_cast<int32_t>(imf::kMaxDimension) ||
      height > static_cast<int32_t>(imf::kMaxDimension))
    return false;
  // Null pixels are accepted: MakeImageFromData then makes the image without filling it.
  if (pixels == nullptr) return true;
  // Counted in 64 bits so the product cannot overflow, and size is tested for a negative value
  // before its cast, which would turn it into a huge number.
  const uint64_t needed =
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * static_cast<uint64_t>(depth / 8);
  return size >= 0 && needed <= static_cast<uint64_t>(size);
}

}  // namespace

// A bad number records an error, while a picture that does not fit is ignored silently;
// ImageFromMemblock therefore tests the picture itself first, to be able to report it.
void MakeImageFromData(int32_t number, int32_t width, int32_t height, int32_t depth, const uint8_t* pixels,
                       int32_t size) {
  if (!CheckResourceNumber(number, errors::kImageNumberIllegal)) return;
  if (!PictureFits(width, height, depth, pixels, size)) return;
  if (ImageData* d = Find(number)) {
    // A cube or volume image under the number is left as it is.
    if (d->texture == nullptr) return;
    // An image of the same size and depth is refilled in place, so whoever uses its texture sees
    // the new picture. One that differs is deleted, and the 3D objects drop its texture.
    if (d->width != width || d->height != height || d->depth != depth) DeleteRecord(number);
  }
  if (Find(number) == nullptr) {
    MakeCore(number, width, height, 0, depth == 16 ? gfx::D3DFMT_A1R5G5B5 : gfx::D3DFMT_A8R8G8B8);
  }
  // Looked up again because MakeCore may have failed, and because the earlier record may be gone.
  ImageData* d = Find(number);
  if (d != nullptr && pixels != nullptr && width > 0 && height > 0) {
    gfx::Rect rect{0, 0, width, height};
    gfx::LockedRect locked;
    if (gfx::Succeeded(d->texture->LockRect(0, &locked, &rect, 0))) {
      const size_t rowBytes = static_cast<size_t>(width) * (depth / 8);
      for (int32_t y = 0; y < height; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.bits) + static_cast<ptrdiff_t>(y) * locked.pitch,
                    pixels + rowBytes * y, rowBytes);
      d->texture->UnlockRect(0);
    }
  }
  RefreshSprites();
}

std::vector<uint8_t> ImageToMemblock(int32_t number) {
  int32_t w = 0, h = 0, depth = 0, size = 0;
  uint8_t* pixels = nullptr;
  GetImageData(number, &w, &h, &depth, &pixels, &size, 1);
  std::vector<uint8_t> block;
  // pixels started as null and is set only on success, so it is the sign of failure; size is not,
  // as a failed lock sets it to 1. The result is then an empty block.
  if (pixels == nullptr) return block;
  block.resize(memblock::kImageHeaderSize + static_cast<size_t>(size));
  memblock::WriteImageBlock(block.data(), {w, h, depth}, pixels, static_cast<size_t>(size));
  // Hands the pixels back to be freed, which must wait until WriteImageBlock has used them.
  GetImageData(number, nullptr, nullptr, nullptr, &pixels, nullptr, 0);
  return block;
}

bool ImageFromMemblock(int32_t number, const uint8_t* block, size_t size) {
  if (!CheckResourceNumber(number, errors::kImageNumberIllegal)) return false;
  const auto image = memblock::ReadImageBlock(block, size);
  // The byte count is compared with INT32_MAX before it is cast to int32_t for PictureFits, as a
  // larger one would change its value.
  if (!image || image->pixelBytes > static_cast<size_t>(INT32_MAX) ||
      !PictureFits(image->header.width, image->header.height, image->header.depth, image->pixels,
                   static_cast<int32_t>(image->pixelBytes))) {
    SetRunTimeError(errors::kMemblockRangeIllegal);
    return false;
  }
  const memblock::MemblockImageHeader& header = image->header;
  MakeImageFromData(number, header.width, header.height, header.depth, image->pixels,
                    static_cast<int32_t>(image->pixelBytes));
  // Made or refilled: the image now has the block's picture.
  const ImageData* d = Find(number);
  // MakeImageFromData returns nothing, so the outcome is read from the record. This is how a
  // device that refused the texture, or a cube image that was left in place, gives false.
  return d != nullptr && d->texture != nullptr && d->width == header.width && d->height == header.height &&
         d->depth == header.depth;
}

// ---- Icons ----------------------------------------------------------------------

IconHandle LoadIconFromFile(const char* fileName) {
  if (fileName == nullptr) return 0;
  return platform::window::LoadIconFile(fileName, 48, 48);
}

void ReleaseIconHandle(IconHandle icon) {
  if (icon != 0) platform::window::DestroyIcon(icon);
}

// ---- Sampler filters ------------------------------------------------------------

void SetImageFiltering(int32_t on) {
  // The device is asked for on each call and not taken from g, so the sampler commands do not
  // depend on Constructor. They change sampler 0 for everything drawn with it until it is set
  // again.
  gfx::Device* device = display::GetDirect3DDevice();
  if (device == nullptr) return;
  const uint32_t f = on ? gfx::D3DTEXF_LINEAR : gfx::D3DTEXF_NONE;
  device->SetSamplerState(0, gfx::D3DSAMP_MAGFILTER, f);
  device->SetSamplerState(0, gfx::D3DSAMP_MINFILTER, f);
  device->SetSamplerState(0, gfx::D3DSAMP_MIPFILTER, f);
}

void SetImageFilterMode(int32_t type) {
  gfx::Device* device = display::GetDirect3DDevice();
  if (device == nullptr || type < 0 || type > 2) return;
  // The numbers 0, 1 and 2 are Direct3D's own values for no filter, point and linear, so the type
  // is passed on unchanged.
  const auto f = static_cast<uint32_t>(type);
  device->SetSamplerState(0, gfx::D3DSAMP_MAGFILTER, f);
  device->SetSamplerState(0, gfx::D3DSAMP_MINFILTER, f);
  device->SetSamplerState(0, gfx::D3DSAMP_MIPFILTER, f);
}

void SetImageMipmapBias(float bias) {
  gfx::Device* device = display::GetDirect3DDevice();
  if (device == nullptr) return;
  uint32_t bits;
  // SetSamplerState takes a 32-bit integer but the device reads this state as a float, so the bits
  // are copied as they are: 1.0 goes as 0x3F800000. A cast would pass the integer 1.
  std::memcpy(&bits, &bias, 4);
  device->SetSamplerState(0, gfx::D3DSAMP_MIPMAPLODBIAS, bits);
}

}  // namespace engine::image
