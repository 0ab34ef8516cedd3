/*
 * Turns the bytes of an array file into something a caller can copy from, without touching an
 * array itself. Text becomes views of its lines; binary data becomes checked index and offset
 * records. Both refer back to the file's bytes, so that buffer must stay alive while they are
 * used.
 */
#include "engine/core/array_file.h"

#include <cstring>

namespace engine {

namespace {

// The int32 at offset when four bytes are there.
bool ReadInt32(std::span<const uint8_t> file, size_t offset, int32_t& value) {
  // Testing offset first keeps the subtraction from wrapping below zero.
  if (offset > file.size() || file.size() - offset < 4) return false;
  const uint32_t bits = uint32_t{file[offset]} | uint32_t{file[offset + 1]} << 8 | uint32_t{file[offset + 2]} << 16 |
                        uint32_t{file[offset + 3]} << 24;
  value = static_cast<int32_t>(bits);
  return true;
}

ArrayFileVerdict Damaged(std::vector<ArrayFileRecord>& records) {
  records.clear();
  return ArrayFileVerdict::Damaged;
}

}  // namespace

std::vector<std::string_view> ArrayFileLines(std::string_view file, size_t maxLines) {
  std::vector<std::string_view> lines;
  std::string_view text = file.substr(0, file.find('\0'));
  while (lines.size() < maxLines) {
    const size_t end = text.find("\r\n");
    // The text a CR LF b CR LF gives "a", "b" and then "".
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 2);
  }
  return lines;
}

ArrayFileVerdict ParseBinaryArrayFile(std::span<const uint8_t> file, int32_t type, int32_t count, int32_t elementSize,
                                      std::vector<ArrayFileRecord>& records) {
  records.clear();
  int32_t fileType = 0, fileCount = 0;
  if (!ReadInt32(file, 0, fileType) || !ReadInt32(file, 4, fileCount)) return Damaged(records);
  if (fileType != type || fileCount != count) return ArrayFileVerdict::OtherArray;
  if (elementSize < 0) return Damaged(records);
  const auto size = static_cast<size_t>(elementSize);
  size_t offset = 8;
  // The end of the file may stand for the end marker, but only between
  // records.
  while (offset < file.size()) {
    int32_t index = 0;
    if (!ReadInt32(file, offset, index)) return Damaged(records);
    if (index == kArrayFileEndMarker) return ArrayFileVerdict::Loaded;
    // The index was read, so at least four bytes remain and the subtraction cannot wrap. With
    // 4-byte elements the first index is at 8, its element at 12 and the next index at 16.
    if (index < 0 || index >= count || file.size() - offset - 4 < size) return Damaged(records);
    records.push_back({index, offset + 4});
    offset += 4 + size;
  }
  return ArrayFileVerdict::Loaded;
}

void AppendInt32(std::vector<uint8_t>& out, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(bits >> shift));
}

}  // namespace engine
