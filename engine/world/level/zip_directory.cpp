/*
 * Turns the tail of a ZIP file into a checked list of members. The end record found there gives
 * the directory's place and size, and the directory is then read whole and walked entry by entry.
 * File access goes only through the caller's reader, so offsets are absolute in the file. Results
 * gather in a local list that reaches the caller only when the last entry has passed.
 */
#include "engine/world/level/zip_directory.h"

#include <algorithm>

namespace engine {

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr size_t kEndSize = 22;
constexpr size_t kCentralSize = 46;
constexpr size_t kLongestComment = 0xFFFF;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Each byte is widened to unsigned before its shift; a promoted int shifted by 24 could run into
// the sign bit. The caller guarantees four readable bytes.
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

struct EndRecord {
  uint64_t directoryOffset = 0;
  uint64_t directorySize = 0;
  uint32_t entries = 0;
};

// The end record nearest the end of the file whose fields fit the file: on
// disk 0 of 1, its comment inside the file, the directory before the record
// and large enough for its entries.
bool FindEndRecord(std::span<const uint8_t> tail, uint64_t tailStart, EndRecord& end) {
  // Keeps the unsigned subtraction in the loop's start from wrapping.
  if (tail.size() < kEndSize) return false;
  // The test runs before the decrement, so a tail of 100 bytes is tried from 78 down to 0. A
  // signature that fails a later check, such as one inside a comment, just lets the search go on
  // backwards.
  for (size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
    const uint8_t* p = tail.data() + at;
    if (U32(p) != kEndSignature) continue;
    const uint64_t recordStart = tailStart + at;
    const uint16_t disk = U16(p + 4), directoryDisk = U16(p + 6);
    const uint16_t onDisk = U16(p + 8), total = U16(p + 10);
    const uint64_t size = U32(p + 12), offset = U32(p + 16);
    const uint16_t comment = U16(p + 20);
    if (disk != 0 || directoryDisk != 0 || onDisk != total) continue;
    if (at + kEndSize + comment > tail.size()) continue;
    // The offset is compared first so that the subtraction cannot wrap: with the record at 1000
    // and an offset of 900, a size of 101 is refused.
    if (offset > recordStart || size > recordStart - offset) continue;
    // Three entries need at least 138 bytes, so a count the directory cannot hold is turned down
    // here.
    if (uint64_t{total} * kCentralSize > size) continue;
    end.directoryOffset = offset;
    end.directorySize = size;
    end.entries = total;
    return true;
  }
  return false;
}

}  // namespace

const char* ZipDirectoryStatusText(ZipDirectoryStatus status) {
  switch (status) {
    case ZipDirectoryStatus::kOk: return "directory read";
    case ZipDirectoryStatus::kNoEndRecord: return "no end of central directory record";
    case ZipDirectoryStatus::kOutsideFile: return "a member lies outside the archive";
    case ZipDirectoryStatus::kBadEntry: return "damaged central directory entry";
    case ZipDirectoryStatus::kReadFailed: return "the archive could not be read";
  }
  return "unknown status";
}

bool IsConfinedMemberName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  size_t start = 0;
  // Equality is let in so that an empty last piece, as in "a/", ends the loop normally. Only a
  // whole piece of ".." is refused: "a/../b" fails, "a..b" passes.
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return name.find('\0') == std::string_view::npos;
}

ZipDirectoryStatus ReadZipCentralDirectory(uint64_t fileSize, const ArchiveBytesReader& read,
                                           std::vector<BSPArchiveEntryData>& entries) {
  entries.clear();
  if (fileSize < kEndSize) return ZipDirectoryStatus::kNoEndRecord;
  // The record with the longest comment, and as much again for bytes after the archive.
  const uint64_t tailSize = std::min<uint64_t>(fileSize, 2 * (kEndSize + kLongestComment));
  std::vector<uint8_t> tail(static_cast<size_t>(tailSize));
  if (!read(fileSize - tailSize, tail)) return ZipDirectoryStatus::kReadFailed;
  EndRecord end;
  if (!FindEndRecord(tail, fileSize - tailSize, end)) return ZipDirectoryStatus::kNoEndRecord;

  // The size was checked to fit before the end record, so this allocation never exceeds the file's
  // size.
  std::vector<uint8_t> directory(static_cast<size_t>(end.directorySize));
  if (!read(end.directoryOffset, directory)) return ZipDirectoryStatus::kReadFailed;
  std::vector<BSPArchiveEntryData> found;
  found.reserve(end.entries);
  size_t at = 0;
  for (uint32_t i = 0; i < end.entries; ++i) {
    // The entry length check below keeps the position within the directory, so this subtraction
    // cannot wrap.
    if (directory.size() - at < kCentralSize) return ZipDirectoryStatus::kBadEntry;
    const uint8_t* p = directory.data() + at;
    if (U32(p) != kCentralSignature) return ZipDirectoryStatus::kBadEntry;
    BSPArchiveEntryData entry;
    entry.facts.flags = U16(p + 8);
    entry.facts.method = U16(p + 10);
    entry.facts.crc32 = U32(p + 16);
    entry.facts.compressedSize = U32(p + 20);
    entry.facts.size = U32(p + 24);
    const size_t nameLength = U16(p + 28);
    // Name, extra field and comment follow the fixed part: lengths 10, 4 and 0 make 60 bytes.
    const size_t entryLength = kCentralSize + nameLength + U16(p + 30) + U16(p + 32);
    entry.localHeaderOffset = U32(p + 42);
    if (directory.size() - at < entryLength) return ZipDirectoryStatus::kBadEntry;
    // Local headers and their data lie before the directory.
    const uint64_t dataEnd =
        uint64_t{entry.localHeaderOffset} + zipmember::kLocalHeaderSize + entry.facts.compressedSize;
    if (dataEnd > end.directoryOffset) return ZipDirectoryStatus::kOutsideFile;
    const std::string_view name(reinterpret_cast<const char*>(p + kCentralSize), nameLength);
    // Advances before the name is judged, so a left-out entry still leads to the next one.
    at += entryLength;
    if (name.size() > kBSPArchiveNameLength || !IsConfinedMemberName(name)) continue;
    entry.name = LowerAscii(name);
    found.push_back(std::move(entry));
  }
  entries = std::move(found);
  return ZipDirectoryStatus::kOk;
}

}  // namespace engine
