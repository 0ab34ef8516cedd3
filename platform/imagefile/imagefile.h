// Image files: reading .bmp .dib .jpg .png .tga .dds into 32-bit pixels and
// writing .bmp .dib .jpg .png .dds from them.
//
// Pixels are 32-bit words 0xAARRGGBB, which are the bytes blue, green, red,
// alpha in memory (the layout of the device's A8R8G8B8 surfaces). Rows run
// from the top. Each file type has one decoder, chosen by the file's
// signature: PNG through libpng, JPEG through libjpeg-turbo, BMP and TGA
// through stb_image built with only those two formats (after our own check
// that the file holds the bytes its header claims), DDS through our own
// reader for the uncompressed RGB formats and the block-compressed DXT1 to
// DXT5 formats. Writing goes through stb_image_write and the DDS writer.
//
// Every reader checks sizes, counts and offsets against the bytes present:
// bad input gives false, never a read outside the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::imagefile {

// File types as the engine's save command numbers them.
enum class FileType : int32_t { Bmp = 0, Jpg = 1, Png = 3, Dds = 4, Dib = 6, Tga = 2 };

// What a file holds, as stored.
struct ImageInfo {
  uint32_t width = 0, height = 0;
  uint32_t depth = 1;  // volume depth (1 for plain images)
  uint32_t mipLevels = 1;
  uint32_t format = 0;  // device format number of the stored pixels (21 for decoded 8-bit RGB(A))
  FileType type = FileType::Bmp;
  bool cube = false;  // a DDS cube map (six faces)
};

struct DecodedImage {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;  // width x height words 0xAARRGGBB, top row first
};

// The top level of every layer of a file: the six faces of a cube map
// (+X, -X, +Y, -Y, +Z, -Z; faces the file leaves out are transparent black),
// the slices of a volume, or the one picture of a plain image. All layers
// have the same size.
struct DecodedLayers {
  bool cube = false;
  std::vector<DecodedImage> layers;
};

// DDS pixel formats this reader and writer handle, by the device's numbers.
inline constexpr uint32_t kFormatA8R8G8B8 = 21;
inline constexpr uint32_t kFormatX8R8G8B8 = 22;
inline constexpr uint32_t kFormatR8G8B8 = 20;
inline constexpr uint32_t kFormatR5G6B5 = 23;
inline constexpr uint32_t kFormatX1R5G5B5 = 24;
inline constexpr uint32_t kFormatA1R5G5B5 = 25;
inline constexpr uint32_t kFormatA4R4G4B4 = 26;
inline constexpr uint32_t kFormatA8 = 28;
inline constexpr uint32_t kFormatA8B8G8R8 = 32;
inline constexpr uint32_t kFormatX8B8G8R8 = 33;
inline constexpr uint32_t kFormatL8 = 50;
inline constexpr uint32_t kFormatA8L8 = 51;
constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}
inline constexpr uint32_t kFormatDXT1 = FourCC('D', 'X', 'T', '1');
inline constexpr uint32_t kFormatDXT2 = FourCC('D', 'X', 'T', '2');
inline constexpr uint32_t kFormatDXT3 = FourCC('D', 'X', 'T', '3');
inline constexpr uint32_t kFormatDXT4 = FourCC('D', 'X', 'T', '4');
inline constexpr uint32_t kFormatDXT5 = FourCC('D', 'X', 'T', '5');

// Largest width or height accepted from a file, and the most pixels one
// file may decode to (all layers together): 256 MiB of decoded words.
inline constexpr uint32_t kMaxDimension = 16384;
inline constexpr uint64_t kMaxPixels = uint64_t{1} << 26;

// Information and pixels from bytes in memory. The type is taken from the
// content (DDS, BMP, PNG, JPEG signatures); data without one is read as TGA.
bool ReadImageInfoFromMemory(const uint8_t* data, size_t size, ImageInfo* info);
bool DecodeImageFromMemory(const uint8_t* data, size_t size, DecodedImage* image);

// The same for a file.
bool ReadImageInfo(const std::string& path, ImageInfo* info);
bool DecodeImageFile(const std::string& path, DecodedImage* image);

// The type of the bytes by their signature; data without one is TGA.
FileType TypeFromContent(const uint8_t* data, size_t size);

// The format readers one by one (used by the dispatch above and the fuzzer).
bool ReadDdsInfo(const uint8_t* data, size_t size, ImageInfo* info);
bool DecodeDds(const uint8_t* data, size_t size, DecodedImage* image);
// Every layer of a DDS file (cube faces, volume slices, or the one picture).
bool DecodeDdsLayers(const uint8_t* data, size_t size, DecodedLayers* layers);
// The layers of any image file: a DDS file's own, else its one picture.
bool DecodeLayersFromMemory(const uint8_t* data, size_t size, DecodedLayers* layers);
bool DecodeLayersFile(const std::string& path, DecodedLayers* layers);
// The other readers fill whichever of info and image is not null: with only
// info, just the header is read.
bool ReadPng(const uint8_t* data, size_t size, ImageInfo* info, DecodedImage* image);
bool ReadJpeg(const uint8_t* data, size_t size, ImageInfo* info, DecodedImage* image);
bool ReadBmp(const uint8_t* data, size_t size, ImageInfo* info, DecodedImage* image);
bool ReadTga(const uint8_t* data, size_t size, ImageInfo* info, DecodedImage* image);

// Helpers of the readers: the info of a decoded 32-bit picture, and whether
// a width and height are within the limits.
void SetDecodedInfo(ImageInfo* info, uint32_t width, uint32_t height, FileType type);
bool DimensionsFit(uint64_t width, uint64_t height);

// Encodes the picture as a DDS file in memory: format kFormatA8R8G8B8 or one
// of kFormatDXT1..kFormatDXT5. Empty on a bad format or size.
std::vector<uint8_t> EncodeDds(const DecodedImage& image, uint32_t format);
// Encodes a cube map (six faces, square, all one size) or a volume (one or
// more slices of one size) as a DDS file of the top level only, in the same
// formats. Empty on a bad format, size or layer count.
std::vector<uint8_t> EncodeDdsLayers(const DecodedLayers& layers, uint32_t format);

// Writes the picture as a file of the type (Bmp and Dib as 24-bit bitmaps,
// Jpg at quality 90, Png with alpha, Dds with ddsFormat). False when it
// could not be written.
bool WriteImageFile(const std::string& path, FileType type, const DecodedImage& image,
                    uint32_t ddsFormat = kFormatA8R8G8B8);
// Writes a cube or volume as a DDS file (EncodeDdsLayers).
bool WriteDdsLayersFile(const std::string& path, const DecodedLayers& layers, uint32_t ddsFormat = kFormatA8R8G8B8);

// Decodes one 4 x 4 block of a DXT format into 16 words (row by row).
void DecodeDxtBlock(uint32_t format, const uint8_t* block, uint32_t out[16]);

}  // namespace platform::imagefile
