// The byte layouts in which memory blocks carry images and bitmaps, sounds and
// meshes: the same bytes in memory, in files and over the network, so they
// are read and written here once, by the memory-block module and by the
// modules whose items they hold. Every number is a 32-bit little-endian
// integer at a fixed offset; readers check the header against the bytes
// actually present, in 64-bit arithmetic, and refuse a block that claims more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/audio/audio.h"

namespace engine::memblock {

// The largest block number that block copies and file transfers take.
inline constexpr int32_t kMaxTransferMemblock = 255;

// Images and bitmaps: width, height, depth in bits, then height rows of
// width x depth / 8 bytes, top row first, in the format of the surface.
struct MemblockImageHeader {
  int32_t width;
  int32_t height;
  int32_t depth;
};
static_assert(sizeof(MemblockImageHeader) == 12);
inline constexpr size_t kImageHeaderSize = 12;

struct ImageBlock {
  MemblockImageHeader header;
  const uint8_t* pixels;
  size_t pixelBytes;  // width x height x (depth / 8)
};
// Nothing when the block is shorter than its header, a size is not positive,
// the depth is not a whole number of bytes up to 32 bits, or the pixels the
// header describes pass the end of the block.
std::optional<ImageBlock> ReadImageBlock(const uint8_t* block, size_t size);
// Writes the header and count pixel bytes to out (kImageHeaderSize + count
// bytes).
void WriteImageBlock(uint8_t* out, const MemblockImageHeader& header, const uint8_t* pixels, size_t count);

// Sounds: the wave format's seven fields, each widened to 32 bits (format
// tag, channels, samples per second, average bytes per second, block
// alignment, bits per sample, extra size), then the samples.
inline constexpr size_t kSoundHeaderSize = 28;
struct SoundBlock {
  platform::audio::WaveFormat format;  // the 16-bit fields from the low 16 bits
  const uint8_t* samples;
  size_t sampleBytes;  // block size - 28
};
// Nothing when the block is shorter than 28 bytes.
std::optional<SoundBlock> ReadSoundBlock(const uint8_t* block, size_t size);
void WriteSoundBlock(uint8_t* out, const platform::audio::WaveFormat& format, const uint8_t* samples, size_t count);

// Meshes: vertex format code, bytes per vertex, vertex count, then the
// vertices of a plain triangle list.
struct MemblockMeshHeader {
  uint32_t format;
  int32_t bytesPerVertex;
  int32_t vertexCount;
};
static_assert(sizeof(MemblockMeshHeader) == 12);
inline constexpr size_t kMeshHeaderSize = 12;
struct MeshBlock {
  MemblockMeshHeader header;
  const uint8_t* vertices;
  size_t vertexBytes;  // vertex count x bytes per vertex
};
// Nothing when the block is shorter than its header, the vertex size is not
// positive, the count is negative, or the vertices pass the end.
std::optional<MeshBlock> ReadMeshBlock(const uint8_t* block, size_t size);
void WriteMeshBlock(uint8_t* out, const MemblockMeshHeader& header, const uint8_t* vertices, size_t count);

// Little-endian fields.
uint32_t ReadU32(const uint8_t* p);
void PutU32(uint8_t* p, uint32_t value);

}  // namespace engine::memblock
