// The two forms of an array file, read and written as plain byte work so
// that every size, count and index in a file is checked before an array is
// touched.
//
// A string array is a text file: each element's string followed by CR LF,
// no header. Every other array is binary, little-endian: int32 type number,
// int32 element count, then per element int32 index (0-based) and the
// element's bytes, ended by int32 -1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace engine {

inline constexpr int32_t kArrayFileEndMarker = -1;

// The lines of a text array file, at most maxLines of them. The text ends at
// the file's end or at its first zero byte; lines are separated by CR LF, so
// a file that ends with CR LF has one more, empty, line after its last.
std::vector<std::string_view> ArrayFileLines(std::string_view file, size_t maxLines);

struct ArrayFileRecord {
  int32_t index = 0;
  size_t offset = 0;  // where the element's bytes start in the file
};

enum class ArrayFileVerdict {
  Loaded,      // records holds every element the file gives, in file order
  OtherArray,  // the file is of another type or count: nothing to load
  Damaged,     // the file breaks off inside a record or names an index outside the array
};

// Reads a binary array file for an array of that type, count and element
// size. The records end at the end marker or exactly at the end of the file;
// bytes after the end marker are not read.
ArrayFileVerdict ParseBinaryArrayFile(std::span<const uint8_t> file, int32_t type, int32_t count, int32_t elementSize,
                                      std::vector<ArrayFileRecord>& records);

void AppendInt32(std::vector<uint8_t>& out, int32_t value);

}  // namespace engine
