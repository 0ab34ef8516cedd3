// Fuzz target for the ZIP central directory reader: the input is the whole
// archive. What it accepts must lie inside the file, with names confined and
// of at most 255 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/world/level/zip_directory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const engine::ArchiveBytesReader read = [&](uint64_t offset, std::span<uint8_t> bytes) {
    if (offset > size || bytes.size() > size - offset) return false;
    if (!bytes.empty()) memcpy(bytes.data(), data + offset, bytes.size());
    return true;
  };
  std::vector<engine::BSPArchiveEntryData> entries;
  const engine::ZipDirectoryStatus status = engine::ReadZipCentralDirectory(size, read, entries);
  if (status != engine::ZipDirectoryStatus::kOk && !entries.empty()) std::abort();
  for (const auto& entry : entries) {
    if (entry.name.size() > engine::kBSPArchiveNameLength || !engine::IsConfinedMemberName(entry.name)) std::abort();
    if (uint64_t{entry.localHeaderOffset} + zipmember::kLocalHeaderSize + entry.facts.compressedSize > size)
      std::abort();
  }
  return 0;
}
