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

/// \addtogroup images
/// Image numbers run 1..22,000,000 (LoadOrFindImage's own numbers are -1,
/// -2, ...); loading, making or grabbing under a number replaces the image
/// there. An image's width and height are its picture's, in pixels; its
/// texture may be larger, and the U and V extents (0..1] say how much of the
/// texture the picture covers. Pixels of 32-bit images are 0xAARRGGBB. File
/// names are looked for in the media folder as well. Queries of a missing
/// image give a neutral value (-1, null, 1.0) and record nothing.
/// @{

/// Sets the colour key of the loads and grabs that follow: pixels of exactly
/// this opaque colour (red, green, blue 0..255, only the low 8 bits taken)
/// become transparent black. Black (0, 0, 0) from start-up. Files ending
/// in .dds, .png or .tga keep their own alpha and take no key.
/// @{
void SetColourKey(int32_t red, int32_t green, int32_t blue);
void SetImageColourKey(int32_t red, int32_t green, int32_t blue);
/// @}

// The texture format of images made without one of their own.
uint32_t DefaultTextureFormat();

// Loading.
/// Loads an image file (.bmp, .dib, .jpg, .png, .tga or .dds) as image
/// number (1..22,000,000). Mode 0 (the default) makes a texture of the
/// file's size with a full chain of mipmaps; mode 1 one level without
/// mipmaps (the extents give the part the picture fills), as sprites and
/// pastes want; mode 2 a cube map (edge the file's width; a cube-map .dds
/// gives its six faces, any other file fills all six); mode 3 a volume
/// texture of the file's slices. A divisor above 0 (not in mode 1) makes
/// the texture the file's size divided by it while the width and height
/// stay the file's; 16384 makes a blank 1 x 1 texture. Black pixels (the
/// colour key) of files other than .dds, .png and .tga load transparent.
/// The image under number goes first, even when the load then fails. A
/// failure (a file whose pixels do not all read, cut off or damaged, among
/// them) records ImageNotLoaded (506) with the directory and the call
/// as text (after ImageNumberIllegal (501) for a number out of range).
/// @{
void LoadImage(const char* fileName, int32_t number);
void LoadImage(const char* fileName, int32_t number, int32_t mode);
void LoadImage(const char* fileName, int32_t number, int32_t mode, int32_t divisor);
/// @}
/// LoadImage in mode 1 that records no error (a number out of range does
/// nothing; a file that does not load leaves no image under number).
void LoadImageQuiet(const char* fileName, int32_t number);
/// LoadImage (fileName, number, mode).
void LoadImageWithMode(const char* fileName, int32_t number, int32_t mode);
/// The number of the image already loaded from fileName (compared without
/// regard to case), else loads it in mode 0 (with the divisor) under the
/// next free number of its own, -1, -2, ...; returns that number, or 0 when
/// the file does not load (no error recorded).
/// @{
int32_t LoadOrFindImage(const char* fileName);
int32_t LoadOrFindImage(const char* fileName, int32_t divisor);
/// @}

// Making and deleting.
/// Makes image number an empty width x height picture (both above 0) in the
/// default texture format (32 bits on a 32-bit display), replacing one there;
/// returns its texture, or null when it cannot be made (ImageNumberIllegal,
/// 501, outside 1..22,000,000; a size below 1 or a texture the device
/// refuses is reported as text, and the image there stays).
Texture* MakeImage(int32_t number, int32_t width, int32_t height);
/// MakeImage with the device layer's usage flags (a render target, dynamic...);
/// an image with usage lives in the device's own memory.
Texture* MakeImageWithUsage(int32_t number, int32_t width, int32_t height, uint32_t usage);
/// MakeImage as a render target the cameras can draw into, in the given device
/// texture format (21 for 0xAARRGGBB).
Texture* MakeRenderTargetImage(int32_t number, int32_t width, int32_t height, uint32_t format);
/// Deletes image number; no 3D object keeps its texture. Records
/// ImageNumberIllegal (501) out of 1..22,000,000, ImageNotExist (502) when
/// missing.
void DeleteImage(int32_t number);

// Queries.
/// 1 when image number exists, else 0; out of 1..22,000,000 records
/// ImageNumberIllegal (501) and gives 0.
int32_t ImageExist(int32_t number);
/// 1 when image number exists, else 0; any number (no range check, no error).
int32_t IsImagePresent(int32_t number);
/// The texture of a plain image (null for a cube or volume image or a missing
/// one).
Texture* GetImageTexture(int32_t number);
/// The image's texture of whatever kind (plain, cube or volume), or null.
platform::gfx::BaseTexture* GetImageBaseTexture(int32_t number);
/// The picture's width in pixels (the file's, whatever the divisor); -1 when
/// missing.
int32_t GetImageWidth(int32_t number);
/// The picture's height in pixels; -1 when missing.
int32_t GetImageHeight(int32_t number);
/// The part of the texture's width the picture covers, above 0 up to 1.0; 1.0
/// when missing.
float GetImageUExtent(int32_t number);
/// The part of the texture's height the picture covers, up to 1.0; 1.0 when
/// missing.
float GetImageVExtent(int32_t number);
/// The file name the image was loaded from, as given (the image's own text,
/// not a copy; empty for a made or grabbed image); null when missing, and
/// ImageNumberIllegal (501) out of 1..22,000,000.
const char* GetImageFileName(int32_t number);
/// Keeps two values of the program's with image number; nothing when missing.
void SetImageUserData(int32_t number, int32_t value1, int32_t value2);
/// The two values SetImageUserData kept (0 and 0 until then) through the
/// non-null pointers; nothing when missing.
void GetImageUserData(int32_t number, int32_t* value1, int32_t* value2);
// The record of an image (null when missing); for tests and the modules of
// this folder.
const ImageData* FindImageRecord(int32_t number);

/// Draws the image once, at its size with its top-left corner at (x, y)
/// pixels, on what the frame is drawing into now (not kept: draw it again
/// each frame). transparency 1 blends it by its alpha (keyed pixels vanish);
/// 0, the default, draws it opaque. Records ImageNumberIllegal (501) out of
/// 1..22,000,000, ImageNotExist (502) when missing.
/// @{
void PasteImage(int32_t number, int32_t x, int32_t y);
void PasteImage(int32_t number, int32_t x, int32_t y, int32_t transparency);
/// @}

/// Keeps a flag; nothing reads it.
void StoreImageFlag(uint8_t flag);
/// Keeps a memory mode 0..2 (others are reported as text and kept all the
/// same); nothing reads it.
void SetImageMemoryMode(int32_t mode);
/// Records CommandUnavailable (116), for image commands this system does not
/// offer.
void ReportImageCommandUnavailable();

// Pixels.
/// Locks image number's top level so that WriteImagePixel and ReadImagePixel
/// can reach its pixels; nothing when missing, reported as text (no error
/// number) when locked already or not lockable.
void LockImage(int32_t number);
/// Gives back the lock of LockImage; nothing when missing or not locked.
void UnlockImage(int32_t number);
/// Sets the pixel at row (y) and column (x) from the top left of a locked
/// 32-bit image to alpha, red, green, blue (0..255 each, low 8 bits taken).
/// Nothing outside the picture, for a 16-bit or missing image, or (reported
/// as text) when not locked.
void WriteImagePixel(int32_t number, int32_t row, int32_t column, int32_t alpha, int32_t red, int32_t green,
                     int32_t blue);
/// The red, green and blue (0..255) of the pixel at row and column of a locked
/// 32-bit image; the outputs stay as they were where WriteImagePixel would do
/// nothing.
void ReadImagePixel(int32_t number, int32_t row, int32_t column, int32_t* red, int32_t* green, int32_t* blue);
/// Sets the alpha of every pixel of a 32-bit image's picture to alpha
/// (0..255, 0 transparent; only the low 8 bits taken), except the pixels
/// that are transparent black (keyed out), which stay so. Nothing for a
/// missing or 16-bit image; reported as text when it cannot be locked.
void SetImageTranslucency(int32_t number, int32_t alpha);

// Grab, save and resize.
/// Grabs the area from (x1, y1) to (x2, y2) of the back buffer (pixels,
/// right and bottom exclusive) as image number, as mode 0 of the next form
/// does: the colour key applied (opaque black becomes transparent), then the
/// texture resized to powers of two.
///
/// A grab holds the back buffer as it is when it is taken, and works in
/// every display mode (a back buffer made without the lockable flag is read
/// through a copy). Between two Syncs that is the 3D the last Sync's
/// cameras drew with the 2D drawn since on top; Sync shows that frame and
/// the cameras then draw the next one, so a grab right after Sync holds the
/// new frame's 3D without the 2D drawn before the Sync (grab after drawing
/// and before Sync to keep it). Sprites are in a grab only where nothing
/// took them off the screen: Sync draws them onto the frame it shows, then
/// (in background modes 1 and 2; 2 is the default once a sprite exists)
/// takes them off before the cameras draw the next frame, and
/// SpritesAfterSceneOn draws them on the new frame before its cameras, whose
/// backdrop (when on) clears over them. So with the defaults a grab holds
/// no sprite, before Sync or after; paste a sprite (PasteSprite) to grab its
/// picture. Returns 1, or 0 after recording ImageNumberIllegal (501),
/// ImageGrabAreaIllegal (504) for an empty area or one outside the screen,
/// or ImageGrabOrSaveFailed (500) when there is no screen to read (no
/// display device) or the image cannot be made.
int32_t GetImageFromScreen(int32_t number, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
/// GetImageFromScreen with a mode: 0 the colour key applied, then the
/// texture resized to powers of two; 1 keyed, kept at its size; 2 no key,
/// resized; 3 no key, kept (any other mode: keyed, kept). So a 640 x 480
/// screen grabbed in mode 0 (or 2) is saved by SaveImage as a 1024 x 512
/// file, the picture stretched over it; mode 3 (or 1) keeps 640 x 480.
/// What it holds, and its errors, as above.
int32_t GetImageFromScreen(int32_t number, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t mode);
/// Saves the image's picture to fileName, typed by its ending: .dds, .dib,
/// .jpg, .png, anything else .bmp. A .dds file takes compression 1..5
/// (DXT1..DXT5; 0, the default, plain 32-bit) and holds every face or slice
/// of a cube or volume image (other types the first). Returns 1, or 0 after
/// recording ImageNumberIllegal (501), ImageNotExist (502) or
/// ImageGrabOrSaveFailed (500) when the file cannot be written.
/// @{
int32_t SaveImage(const char* fileName, int32_t number);
int32_t SaveImage(const char* fileName, int32_t number, int32_t compression);
/// @}
/// Makes the image's texture width x height pixels (any size: they are not
/// rounded) with the picture stretched over all of it (extents 1.0; the
/// picture's width and height stay), the holders of the old texture moved
/// to the new one. Nothing when missing, for a cube or volume image, or
/// when the texture is already powers of two that the picture fills. A
/// width or height the device refuses (below 1, above 16,384) is reported
/// as text ("Failed to create new image") and keeps the image as it was.
void ResizeImageToPowerOfTwo(int32_t number, int32_t width, int32_t height);
/// The smallest power of two from 1 to 4096 that is n or more (1 for n up to
/// 1); n itself above 4096.
int32_t NextPowerOfTwo(int32_t n);

/// Mode 1: writes the picture's width, height, depth (16 or 32) and a new
/// copy of its pixels (rows of width x depth / 8 bytes, top row first) and
/// their size in bytes (1, with no copy, when the image cannot be read);
/// nothing when missing, for a cube or volume image, or when an output is
/// null. Any other mode frees the copy that pixels points to.
void GetImageData(int32_t number, int32_t* width, int32_t* height, int32_t* depth, uint8_t** pixels, int32_t* size,
                  int32_t mode);
/// Makes image number (or refills one of the same size and depth) from pixels:
/// width x height (1..16384 each) at depth 16 or 32 bits, rows packed top
/// first, size the bytes given. Nothing for another depth, a size out of
/// range or fewer bytes than the picture needs, nor (recording
/// ImageNumberIllegal, 501) for a number outside 1..22,000,000; null pixels
/// make the image (blank) or leave its pixels as they are.
void MakeImageFromData(int32_t number, int32_t width, int32_t height, int32_t depth, const uint8_t* pixels,
                       int32_t size);

/// The image as a memory block in the image layout (a header of width,
/// height and depth, then the pixels); empty when missing or unreadable.
std::vector<uint8_t> ImageToMemblock(int32_t number);
/// Makes or refills the image from such a block; true when the image holds
/// the block's picture. False and nothing changed for a number outside
/// 1..22,000,000 (ImageNumberIllegal, 501) and for a block shorter than its
/// header says, of a depth other than 16 or 32, or with a side above 16,384
/// (MemblockRangeIllegal, 5105).
bool ImageFromMemblock(int32_t number, const uint8_t* block, size_t size);

// Icons: the handle is the window layer's icon (platform::window::
// SetWindowIcon shows it as a window's icon).
using IconHandle = intptr_t;
/// A 48 x 48 icon read from an .ico file, or 0 when it cannot be read.
IconHandle LoadIconFromFile(const char* fileName);
/// Releases an icon of LoadIconFromFile; nothing for 0.
void ReleaseIconHandle(IconHandle icon);
// Sampler 0 filters.
/// Texture stage 0's filters (magnify, minify, mipmap) linear when on is not
/// 0, else none; nothing without a device.
void SetImageFiltering(int32_t on);
/// Sets texture stage 0's three filters to type: 0 none, 1 point, 2 linear;
/// nothing for another type.
void SetImageFilterMode(int32_t type);
/// Texture stage 0's mipmap level bias (negative sharper, positive blurrier).
void SetImageMipmapBias(float bias);

/// @}

}  // namespace engine::image
