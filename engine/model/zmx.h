// ZMX, the engine's own object format: the same bytes are a .zmx file, the
// block every model converter returns, and the in-memory copy through which
// objects are duplicated. Little-endian throughout; a chunk is an int32
// code, an int32 size and size bytes of payload; a chunk list ends with an
// end mark (code 0, size 0).
//
// The reader trusts nothing in a block: every size, count and offset is
// checked against the bytes present (in 64-bit arithmetic) before anything
// is read or allocated, indices are checked against the vertex count and
// string lengths against their chunk. A block that fails a check is refused
// whole: no object is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/model/object_data.h"

namespace engine::model {

inline constexpr int32_t kZmxVersion = 1062;

// The object as a block allocated with new[]; the caller frees it with
// delete[]. False when the object does not fit the format's 32-bit sizes.
bool ObjectToZMXBlock(const ObjectData* object, uint8_t** block, size_t* size);
// The same into a vector.
bool WriteZMXObject(const ObjectData* object, std::vector<uint8_t>* out);
// A new object from a block; its lists are not built (SetupObject does).
bool ZMXBlockToObject(const uint8_t* block, size_t size, ObjectData** object);
bool ReadZMXObject(const uint8_t* block, size_t size, ObjectData** object);
// The whole file as a new[] block; false when it cannot be read.
bool ReadZMXFile(const char* fileName, uint8_t** block, size_t* size);
// Makes the file, holding the block, under a name no file has; false when
// it cannot be written whole or the name is taken (errno EEXIST).
bool WriteZMXFile(const char* fileName, const uint8_t* block, size_t size);

}  // namespace engine::model
