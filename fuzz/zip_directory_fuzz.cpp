// Fuzz target for the level archives: the input is the whole archive. The
// central directory reader must accept only what lies inside the file, with
// names confined and of at most 255 bytes; then each member is read through
// the archive as the levels read them (from a file holding the input), and
// one that comes back is of its stated size, not empty, and within the
// member bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/world/level/archive.h"
#include "engine/world/level/zip_directory.h"
#include "platform/os/os.h"

namespace {

// The members read from one input: enough for every seed, few enough that a
// directory of thousands of entries stays quick.
constexpr size_t kMembersRead = 64;

const std::string& ArchivePath() {
  static const std::string path = [] {
    std::string p =
        platform::os::PrivateTempFolder() + "zip_directory_fuzz_" + std::to_string(platform::os::ProcessId()) + ".pk3";
    std::atexit([] { platform::os::RemoveFile(ArchivePath()); });
    return p;
  }();
  return path;
}

}  // namespace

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
  if (entries.empty() || !platform::os::WriteWholeFile(ArchivePath(), data, size)) return 0;
  engine::BSPArchiveTable table;
  for (size_t e = 0; e < entries.size() && e < kMembersRead; ++e) {
    std::vector<uint8_t> member;
    uint32_t stated = 0;
    if (!engine::ReadZipDirectory(table, ArchivePath(), entries[e].name, &member, &stated)) continue;
    if (member.empty() || member.size() != stated || member.size() > engine::kBSPMemberSizeLimit) std::abort();
  }
  return 0;
}
