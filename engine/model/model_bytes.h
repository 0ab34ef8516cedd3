// Helpers the model converters share: bounds-checked little-endian reads
// from a file image, the texts of fixed-size name fields, texture names
// kept inside the model's folder, and handing a finished object over as a
// ZMX block.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/object_data.h"

namespace engine::model {

// A file image. Has() is asked before every read; the readers themselves
// assume it was (they are only ever called after a check).
struct ModelBytes {
  const uint8_t* data = nullptr;
  size_t size = 0;

  // True when [offset, offset + count x length) lies inside the image, with
  // offset and count coming from the file (negative values fail).
  bool Has(int64_t offset, int64_t count, int64_t length) const {
    if (offset < 0 || count < 0 || length < 0) return false;
    if (static_cast<uint64_t>(offset) > size) return false;
    const uint64_t left = size - static_cast<uint64_t>(offset);
    if (length == 0 || count == 0) return true;
    return static_cast<uint64_t>(count) <= left / static_cast<uint64_t>(length);
  }
  bool Has(int64_t offset, int64_t length) const { return Has(offset, 1, length); }

  template <typename T>
  T Read(size_t offset) const {
    T value;
    std::memcpy(&value, data + offset, sizeof value);
    return value;
  }
  int32_t I32(size_t offset) const { return Read<int32_t>(offset); }
  uint32_t U32(size_t offset) const { return Read<uint32_t>(offset); }
  int16_t I16(size_t offset) const { return Read<int16_t>(offset); }
  uint16_t U16(size_t offset) const { return Read<uint16_t>(offset); }
  float F32(size_t offset) const { return Read<float>(offset); }
  // A name field of length bytes: the text up to its first zero byte.
  std::string Text(size_t offset, size_t length) const {
    const char* start = reinterpret_cast<const char*>(data + offset);
    return std::string(start, strnlen(start, length));
  }
};

// What one conversion may build (vertex, index and image bytes, or mesh
// elements) from a file of fileBytes bytes: at most cap, and at most perByte
// per byte of the file beyond a first 2^20. Real models build a few to a few
// tens of bytes per byte of file; one that asks for far more is refused, so
// the work per byte of input stays small.
inline int64_t ModelOutputBudget(size_t fileBytes, int64_t perByte, int64_t cap) {
  const int64_t scaled = (int64_t{1} << 20) + perByte * static_cast<int64_t>(std::min<size_t>(fileBytes, INT32_MAX));
  return std::min(scaled, cap);
}

// The part of a name after its last '/' or '\\'; a name that is then "." or
// ".." (which would leave the folder) becomes empty.
std::string LocalFileName(std::string_view name);

// The whole file, or false when it cannot be read.
bool ReadModelFile(const char* fileName, std::vector<uint8_t>* image);

// The object as a ZMX block (new[], freed by the converter's free entry);
// the object is destroyed either way.
bool FinishModelBlock(ObjectData** object, uint8_t** block, size_t* size);
// The end of a conversion: the loaded object as the block; when nothing was
// loaded or the block failed, the converter's free entry with no block, and
// false.
bool FinishModelConversion(bool loaded, ObjectData* object, uint8_t** block, size_t* size, void (*release)(uint8_t*));

}  // namespace engine::model
