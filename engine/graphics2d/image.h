// Image module: numbered images, each a texture with its picture size and the
// part of the texture the picture covers. Images are loaded from files, made
// empty, made from pixel data or grabbed from the screen; the sprites, 3D
// objects and other modules reach them only through the entries below.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/core_data.h"

namespace platform::gfx {
struct BaseTexture;
struct Texture;
}  // namespace platform::gfx

namespace engine::image {

using Texture = platform::gfx::Texture;

inline constexpr int32_t kFileNameSize = 256;

struct ImageData {
  Texture* texture = nullptr;  // a plain image's texture (null for cube and volume images)
  // The cube or volume texture of an image loaded in mode 2 or 3.
  platform::gfx::BaseTexture* cubeOrVolume = nullptr;
  void* attachedData = nullptr;
  int32_t userValue1 = 0, userValue2 = 0;
  int32_t width = 0, height = 0;
  int32_t depth = 0;
  uint8_t locked = 0;
  float uExtent = 1.0f, vExtent = 1.0f;
  int32_t lockedPitch = 0;
  void* lockedBits = nullptr;
  char fileName[kFileNameSize] = {};
};

void SetColourKey(int32_t red, int32_t green, int32_t blue);
void SetImageColourKey(int32_t red, int32_t green, int32_t blue);

// The texture format of images made without one of their own.
uint32_t DefaultTextureFormat();

// Loading.
void LoadImage(const char* fileName, int32_t number);
void LoadImage(const char* fileName, int32_t number, int32_t mode);
void LoadImage(const char* fileName, int32_t number, int32_t mode, int32_t divisor);
void LoadImageQuiet(const char* fileName, int32_t number);
void LoadImageWithMode(const char* fileName, int32_t number, int32_t mode);
int32_t LoadOrFindImage(const char* fileName);
int32_t LoadOrFindImage(const char* fileName, int32_t divisor);

// Making and deleting.
Texture* MakeImage(int32_t number, int32_t width, int32_t height);
Texture* MakeImageWithUsage(int32_t number, int32_t width, int32_t height, uint32_t usage);
Texture* MakeRenderTargetImage(int32_t number, int32_t width, int32_t height, uint32_t format);
void DeleteImage(int32_t number);

// Queries.
int32_t ImageExist(int32_t number);
int32_t IsImagePresent(int32_t number);
Texture* GetImageTexture(int32_t number);
// The image's texture of whatever kind (plain, cube or volume), or null.
platform::gfx::BaseTexture* GetImageBaseTexture(int32_t number);
int32_t GetImageWidth(int32_t number);
int32_t GetImageHeight(int32_t number);
float GetImageUExtent(int32_t number);
float GetImageVExtent(int32_t number);
const char* GetImageFileName(int32_t number);
void SetImageUserData(int32_t number, int32_t value1, int32_t value2);
void GetImageUserData(int32_t number, int32_t* value1, int32_t* value2);
// The record of an image (null when missing); for tests and the modules of
// this folder.
const ImageData* FindImageRecord(int32_t number);

void PasteImage(int32_t number, int32_t x, int32_t y);
void PasteImage(int32_t number, int32_t x, int32_t y, int32_t transparency);

void StoreImageFlag(uint8_t flag);
void SetImageMemoryMode(int32_t mode);
void ReportImageCommandUnavailable();

// Pixels.
void LockImage(int32_t number);
void UnlockImage(int32_t number);
void WriteImagePixel(int32_t number, int32_t row, int32_t column, int32_t alpha, int32_t red, int32_t green,
                     int32_t blue);
void ReadImagePixel(int32_t number, int32_t row, int32_t column, int32_t* red, int32_t* green, int32_t* blue);
void SetImageTranslucency(int32_t number, int32_t alpha);

// Grab, save and resize.
int32_t GetImageFromScreen(int32_t number, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
int32_t GetImageFromScreen(int32_t number, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t mode);
int32_t SaveImage(const char* fileName, int32_t number);
int32_t SaveImage(const char* fileName, int32_t number, int32_t compression);
void ResizeImageToPowerOfTwo(int32_t number, int32_t width, int32_t height);
int32_t NextPowerOfTwo(int32_t n);

// Exchange with the memory blocks. Mode 1 hands out a new copy of the pixels
// (free it by calling again with another mode and the pointer in pixels).
void GetImageData(int32_t number, int32_t* width, int32_t* height, int32_t* depth, uint8_t** pixels, int32_t* size,
                  int32_t mode);
void MakeImageFromData(int32_t number, int32_t width, int32_t height, int32_t depth, const uint8_t* pixels,
                       int32_t size);

// The image as a memory block in the image layout (memblock_layouts.h);
// empty when the image is missing or unreadable.
std::vector<uint8_t> ImageToMemblock(int32_t number);
// Makes or refills the image from such a block; false (and nothing changed)
// when the block is shorter than its header says or its depth is not 16/32.
bool ImageFromMemblock(int32_t number, const uint8_t* block, size_t size);

// Icons: a 48 x 48 icon from an .ico file, or 0; released by handle. The
// handle is the window layer's icon (platform::window::SetWindowIcon shows
// it as a window's icon).
using IconHandle = intptr_t;
IconHandle LoadIconFromFile(const char* fileName);
void ReleaseIconHandle(IconHandle icon);
// Sampler 0 filters.
void SetImageFiltering(int32_t on);
void SetImageFilterMode(int32_t type);
void SetImageMipmapBias(float bias);

}  // namespace engine::image
