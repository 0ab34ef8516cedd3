/*
 * Decodes counted blocks of file bytes, alone or as a folder of named records, from a ByteSource.
 * ReadDirectoryBlock takes each record's name through SafeRelativeName and its contents through
 * ReadFileBlock, then hands both to the sink. The only state carried between steps is the source's
 * position, so a record's parts must be read in their stored order.
 */
#include "engine/data/file_blocks.h"

#include <cstring>

namespace engine::file {

namespace {

// The longest name taken from a block (the platform's path limit).
constexpr size_t kMaxName = 259;

// A short read still gives kOk; only got tells how many bytes came.
BlockRead ReadExactly(ByteSource& source, void* data, size_t size, int64_t* got) {
  *got = source.Read(data, size);
  if (*got < 0) return BlockRead::kFailed;
  if (*got == 0 && size > 0) return BlockRead::kEnded;
  return BlockRead::kOk;
}

}  // namespace

BlockRead ReadU32(ByteSource& source, uint32_t* value) {
  uint8_t b[4] = {};
  int64_t got = 0;
  const BlockRead r = ReadExactly(source, b, 4, &got);
  *value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
  return r;
}

BlockRead ReadFileBlock(ByteSource& source, std::vector<uint8_t>* bytes) {
  bytes->clear();
  uint32_t count = 0;
  if (BlockRead r = ReadU32(source, &count); r != BlockRead::kOk) return r;
  // Compared as 64-bit, so a count of 0x80000000 or more stays positive and is refused before the
  // resize.
  if (static_cast<int64_t>(count) > source.Remaining()) return BlockRead::kTooLarge;
  bytes->resize(count);
  int64_t got = 0;
  const BlockRead r = ReadExactly(source, bytes->data(), count, &got);
  if (r == BlockRead::kFailed) return r;
  bytes->resize(static_cast<size_t>(got));
  return got == 0 ? BlockRead::kEnded : BlockRead::kOk;
}

std::string SafeRelativeName(std::string_view name) {
  if (name.empty() || name.size() > kMaxName) return "";
  if (name.front() == '\\' || name.front() == '/') return "";
  if (name.size() >= 2 && name[1] == ':') return "";
  std::string out;
  size_t start = 0;
  bool lastWasFile = false;
  // Runs once more at start == size, so a trailing separator yields an empty last piece: "a\b\" is
  // refused, while "a\.\b" gives "a/b".
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view piece = name.substr(start, end - start);
    if (piece == "..") return "";
    lastWasFile = false;
    if (!piece.empty() && piece != ".") {
      if (piece.find(':') != std::string_view::npos) return "";
      if (!out.empty()) out += '/';
      out.append(piece);
      lastWasFile = end == name.size();
    }
    start = end + 1;
  }
  return lastWasFile ? out : "";
}

DirectoryBlockResult ReadDirectoryBlock(ByteSource& source, const std::function<void(const DirectoryRecord&)>& sink) {
  DirectoryBlockResult result;
  auto stop = [&](BlockRead r) {
    if (r == BlockRead::kEnded) result.ended = true;
    if (r == BlockRead::kFailed || r == BlockRead::kTooLarge) result.failed = true;
    return result;
  };
  uint32_t records = 0;
  if (BlockRead r = ReadU32(source, &records); r != BlockRead::kOk) return stop(r);
  // The record count is only an upper bound: the loop ends with the data.
  for (uint32_t i = 0; i < records; ++i) {
    uint32_t raw = 0;
    if (BlockRead r = ReadU32(source, &raw); r != BlockRead::kOk) return stop(r);
    const int32_t length = static_cast<int32_t>(raw);
    // Only the four length bytes are consumed here; the next record is read right after them.
    if (length <= 0) continue;
    if (length > source.Remaining()) return stop(BlockRead::kTooLarge);
    std::string name(static_cast<size_t>(length), '\0');
    int64_t got = source.Read(name.data(), name.size());
    if (got < 0) return stop(BlockRead::kFailed);
    if (got == 0) return stop(BlockRead::kEnded);
    // Cut at the zero byte before the check, so the name checked is the name used.
    name.resize(strnlen(name.data(), static_cast<size_t>(got)));
    DirectoryRecord record;
    record.name = SafeRelativeName(name);
    // Read even for a refused name, to bring the source to the next record.
    const BlockRead r = ReadFileBlock(source, &record.bytes);
    if (r == BlockRead::kFailed || r == BlockRead::kTooLarge) return stop(r);
    sink(record);
    ++result.records;
    // An empty file also reads as kEnded, so the loop stops only when no bytes are left.
    if (r == BlockRead::kEnded) {
      result.ended = true;
      if (source.Remaining() == 0) break;
    }
  }
  return result;
}

}  // namespace engine::file
