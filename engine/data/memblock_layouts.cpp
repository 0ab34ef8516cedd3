/*
 * Converts image, sound and mesh blocks between raw bytes and typed views. Each reader tests the
 * block against its header size first, decodes the fields through ReadU32, and returns a view
 * whose data pointer points into the caller's block, so the view lasts only as long as those
 * bytes. The writers reverse this with PutU32 and CopyBehind, and rely on the caller for an output
 * buffer that holds the header plus count bytes.
 */
#include "engine/data/memblock_layouts.h"

#include <cstring>

namespace engine::memblock {

// A null place reads as 0 and takes nothing; so do the writers below with a
// null block.
uint32_t ReadU32(const uint8_t* p) {
  if (p == nullptr) return 0;
  // Each byte is widened before its shift, because a plain uint8_t would become a signed int and a
  // top byte of 0x80 or more would not fit after << 24. The bytes 01 02 00 00 give 513 on any host
  // byte order.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void PutU32(uint8_t* p, uint32_t value) {
  if (p == nullptr) return;
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

namespace {

int32_t ReadI32(const uint8_t* p) { return static_cast<int32_t>(ReadU32(p)); }

// With no data or a zero count only the header gets written, and memcpy never sees a null source.
void CopyBehind(uint8_t* out, size_t header, const uint8_t* data, size_t count) {
  if (count > 0 && data != nullptr) std::memcpy(out + header, data, count);
}

}  // namespace

std::optional<ImageBlock> ReadImageBlock(const uint8_t* block, size_t size) {
  if (block == nullptr || size < kImageHeaderSize) return std::nullopt;
  ImageBlock out{{ReadI32(block), ReadI32(block + 4), ReadI32(block + 8)}, block + kImageHeaderSize, 0};
  const MemblockImageHeader& h = out.header;
  // Signs are tested before the casts below, since a negative size cast to uint64_t would turn
  // huge.
  if (h.width <= 0 || h.height <= 0 || h.depth <= 0 || h.depth > 32 || h.depth % 8 != 0) return std::nullopt;
  // Two sides below 2^31 times at most 4 bytes stay below 2^64, so the product cannot wrap. A 2 x
  // 2 image of depth 32 needs 16 bytes, hence a block of at least 28.
  const uint64_t need =
      static_cast<uint64_t>(h.width) * static_cast<uint64_t>(h.height) * static_cast<uint64_t>(h.depth / 8);
  // The subtraction cannot wrap, because shorter blocks were refused above. Bytes left over after
  // the pixels are accepted and not counted in pixelBytes.
  if (need > size - kImageHeaderSize) return std::nullopt;
  out.pixelBytes = static_cast<size_t>(need);
  return out;
}

void WriteImageBlock(uint8_t* out, const MemblockImageHeader& header, const uint8_t* pixels, size_t count) {
  if (out == nullptr) return;
  PutU32(out, static_cast<uint32_t>(header.width));
  PutU32(out + 4, static_cast<uint32_t>(header.height));
  PutU32(out + 8, static_cast<uint32_t>(header.depth));
  CopyBehind(out, kImageHeaderSize, pixels, count);
}

std::optional<SoundBlock> ReadSoundBlock(const uint8_t* block, size_t size) {
  if (block == nullptr || size < kSoundHeaderSize) return std::nullopt;
  SoundBlock out{};
  out.format.formatTag = static_cast<uint16_t>(ReadU32(block + 0));
  out.format.channels = static_cast<uint16_t>(ReadU32(block + 4));
  out.format.samplesPerSec = ReadU32(block + 8);
  out.format.avgBytesPerSec = ReadU32(block + 12);
  out.format.blockAlign = static_cast<uint16_t>(ReadU32(block + 16));
  out.format.bitsPerSample = static_cast<uint16_t>(ReadU32(block + 20));
  out.format.extraSize = static_cast<uint16_t>(ReadU32(block + 24));
  out.samples = block + kSoundHeaderSize;
  // The samples are whatever follows the header, so a block of exactly 28 bytes is a valid sound
  // with none.
  out.sampleBytes = size - kSoundHeaderSize;
  return out;
}

void WriteSoundBlock(uint8_t* out, const platform::audio::WaveFormat& format, const uint8_t* samples, size_t count) {
  if (out == nullptr) return;
  PutU32(out + 0, format.formatTag);
  PutU32(out + 4, format.channels);
  PutU32(out + 8, format.samplesPerSec);
  PutU32(out + 12, format.avgBytesPerSec);
  PutU32(out + 16, format.blockAlign);
  PutU32(out + 20, format.bitsPerSample);
  PutU32(out + 24, format.extraSize);
  CopyBehind(out, kSoundHeaderSize, samples, count);
}

std::optional<MeshBlock> ReadMeshBlock(const uint8_t* block, size_t size) {
  if (block == nullptr || size < kMeshHeaderSize) return std::nullopt;
  MeshBlock out{{ReadU32(block), ReadI32(block + 4), ReadI32(block + 8)}, block + kMeshHeaderSize, 0};
  // A count of zero passes and gives an empty mesh, while the vertex size must be positive.
  if (out.header.bytesPerVertex <= 0 || out.header.vertexCount < 0) return std::nullopt;
  const uint64_t need =
      static_cast<uint64_t>(out.header.bytesPerVertex) * static_cast<uint64_t>(out.header.vertexCount);
  if (need > size - kMeshHeaderSize) return std::nullopt;
  out.vertexBytes = static_cast<size_t>(need);
  return out;
}

void WriteMeshBlock(uint8_t* out, const MemblockMeshHeader& header, const uint8_t* vertices, size_t count) {
  if (out == nullptr) return;
  PutU32(out, header.format);
  PutU32(out + 4, static_cast<uint32_t>(header.bytesPerVertex));
  PutU32(out + 8, static_cast<uint32_t>(header.vertexCount));
  CopyBehind(out, kMeshHeaderSize, vertices, count);
}

}  // namespace engine::memblock
