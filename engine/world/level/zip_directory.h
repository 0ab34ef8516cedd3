// The central directory of a ZIP archive, read and checked before anything
// of it is used. The end record is searched for by its signature from the end
// of the file (so an archive comment or bytes after the archive do not hide
// it); every count, offset and length is checked against the file size; an
// entry outside the directory or the file refuses the whole archive. Entries
// whose names are longer than 255 bytes, absolute or climbing out with ".."
// are left out of the directory (they can never be found or listed). ZIP64
// and archives over several disks are not read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/ascii.h"
#include "engine/world/level/decoders/zip_member.h"

namespace engine {

inline constexpr size_t kBSPArchiveNameLength = 255;

// One member of an archive's central directory.
struct BSPArchiveEntryData {
  std::string name;  // lower-cased (ASCII), at most 255 bytes
  uint32_t localHeaderOffset = 0;
  zipmember::MemberFacts facts;  // flags, method, CRC-32 and sizes
};

enum class ZipDirectoryStatus : uint8_t {
  kOk,
  kNoEndRecord,  // no end record that fits the file
  kOutsideFile,  // the directory or a member lies outside the file
  kBadEntry,     // an entry's signature or lengths do not fit the directory
  kReadFailed,
};
const char* ZipDirectoryStatusText(ZipDirectoryStatus status);

// Reads bytes.size() bytes at offset; false when they cannot all be read.
using ArchiveBytesReader = std::function<bool(uint64_t offset, std::span<uint8_t> bytes)>;

// Reads the directory of an archive of fileSize bytes. entries is empty
// unless kOk.
ZipDirectoryStatus ReadZipCentralDirectory(uint64_t fileSize, const ArchiveBytesReader& read,
                                           std::vector<BSPArchiveEntryData>& entries);

// True for a relative name that stays inside its archive or folder: not
// empty, not starting with '/' or '\' or a drive letter, no ".." piece.
bool IsConfinedMemberName(std::string_view name);

}  // namespace engine
