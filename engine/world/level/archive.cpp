/*
 * Finds, lists and decodes members of level archives from a table of remembered central
 * directories. Each lookup goes through OpenArchive, which picks the path's slot, opens the file
 * and parses the directory again if the file's size or write time differs. The lookup then scans
 * the entries in directory order, and ReadZipDirectory goes on to read the member through the same
 * open file. A slot pointer holds only until the table next takes in a new path, which may move or
 * reuse slots. AddBSPArchive works apart from the table, on a plain list of paths.
 */
#include "engine/world/level/archive.h"

#include <string>

#include "engine/core/errors.h"
#include "platform/os/trace.h"

namespace engine {

namespace {

using platform::os::File;

void TraceArchive(std::string_view path, std::string_view what) {
  if (!platform::os::TraceEnabled(platform::os::TraceArea::kEngine)) return;
  platform::os::Trace(platform::os::TraceArea::kEngine,
                      "level archive " + std::string(path) + ": " + std::string(what));
}

// A new slot starts unidentified, which makes OpenArchive read its directory.
BSPArchiveSlot& SlotFor(BSPArchiveTable& table, std::string_view path) {
  for (BSPArchiveSlot& slot : table.slots)
    if (slot.path == path) return slot;
  if (table.slots.size() < kBSPArchiveSlots) {
    table.slots.emplace_back();
  } else {
    // Assigning a fresh slot drops the old identity and directory, so the new path cannot inherit
    // them. Once the table is full, each further new path displaces the one before it, and the
    // earlier slots stay.
    table.slots.back() = BSPArchiveSlot{};
  }
  table.slots.back().path = std::string(path);
  return table.slots.back();
}

// The archive's slot with a directory that belongs to the file as it is
// now, and the file open in `file`; null when the file does not open or its
// directory is refused.
BSPArchiveSlot* OpenArchive(BSPArchiveTable& table, std::string_view path, File& file) {
  BSPArchiveSlot& slot = SlotFor(table, path);
  file = File::Open(path, File::Mode::kRead);
  const auto info = file.Info();
  if (!file.IsOpen() || !info) {
    if (slot.identified) TraceArchive(path, "gone; its directory is dropped");
    // The slot keeps its path but loses its identity, so the directory is read afresh if the file
    // comes back.
    slot.identified = slot.readable = false;
    slot.directory.clear();
    return nullptr;
  }
  const bool same = slot.identified && slot.fileSize == info->size && slot.writeTime == info->writeTime &&
                    slot.writeTimeNanoseconds == info->writeTimeNanoseconds;
  if (!same) {
    // The identity is stored before parsing, so a refusal is remembered too: an unchanged file
    // with a bad directory is not parsed again on every lookup.
    slot.identified = true;
    slot.fileSize = info->size;
    slot.writeTime = info->writeTime;
    slot.writeTimeNanoseconds = info->writeTimeNanoseconds;
    // A short read counts as a failure, so the parser never works on partly filled bytes.
    const ArchiveBytesReader read = [&file](uint64_t offset, std::span<uint8_t> bytes) {
      return file.ReadAt(static_cast<int64_t>(offset), bytes.data(), bytes.size()) ==
             static_cast<int64_t>(bytes.size());
    };
    const ZipDirectoryStatus status = ReadZipCentralDirectory(static_cast<uint64_t>(info->size), read, slot.directory);
    slot.readable = status == ZipDirectoryStatus::kOk;
    if (!slot.readable) TraceArchive(path, ZipDirectoryStatusText(status));
  }
  return slot.readable ? &slot : nullptr;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// True when name ends with end (ASCII case ignored) from a folder boundary:
// "scripts/glow.shader" ends with "glow.shader", "scripts/xglow.shader"
// does not. An empty end matches every name.
bool EndsWithMemberName(std::string_view name, std::string_view end) {
  if (end.empty()) return true;
  // The length test must come first, as the unsigned subtraction would wrap for a name shorter
  // than end.
  if (name.size() < end.size() || !EqualNoCaseAscii(name.substr(name.size() - end.size()), end)) return false;
  // For "scripts/glow.shader" (19 characters) and "glow.shader" (11) the character looked at is
  // number 7, the slash. Equal lengths are settled first, which keeps that index from going below
  // 0.
  return name.size() == end.size() || IsSeparator(end.front()) || IsSeparator(name[name.size() - end.size() - 1]);
}

// Compares exactly: callers lower the text but not the name, so case is ignored only for names
// already in lower case. An empty text matches every name.
bool ContainsLowered(std::string_view name, const std::string& loweredText) {
  return name.find(loweredText) != std::string_view::npos;
}

}  // namespace

// data and size are written only after a successful decode, so a failure leaves them untouched;
// why is written only on failure.
bool ReadZipDirectory(BSPArchiveTable& table, std::string_view archivePath, std::string_view memberName,
                      std::vector<uint8_t>* data, uint32_t* size, std::string* why) {
  const auto fail = [why](std::string reason) {
    if (why) *why = std::move(reason);
    return false;
  };
  File file;
  const BSPArchiveSlot* slot = OpenArchive(table, archivePath, file);
  if (!slot) {
    // OpenArchive returns null for both causes; whether the file is open tells a file problem from
    // a refused directory.
    if (!file.IsOpen()) {
      return fail(FileReadProblem(archivePath, "unreadable"));
    }
    return fail("not a ZIP archive it reads");
  }
  const BSPArchiveEntryData* entry = nullptr;
  for (const BSPArchiveEntryData& candidate : slot->directory) {
    if (EndsWithMemberName(candidate.name, memberName)) {
      entry = &candidate;
      break;
    }
  }
  if (!entry) return fail("no such member");
  if (entry->facts.size == 0 || entry->facts.compressedSize == 0) return fail("the member is empty");
  if (entry->facts.size > kBSPMemberSizeLimit) {
    TraceArchive(archivePath, entry->name + ": larger than a member may be");
    return fail("refused: larger than " + std::to_string(kBSPMemberSizeLimit >> 20) + " MiB");
  }

  // The local header, then the whole block from it to the end of the data.
  uint8_t header[zipmember::kLocalHeaderSize];
  // The local header has to be read because its name and extra field lengths decide where the data
  // starts, and they may differ from the central directory's.
  if (file.ReadAt(entry->localHeaderOffset, header, sizeof header) != static_cast<int64_t>(sizeof header))
    return fail("unreadable");
  const auto local = zipmember::ParseLocalHeader(header);
  if (!local) {
    TraceArchive(archivePath, entry->name + ": no local header");
    return fail("damaged: no local header");
  }
  // Summed in 64 bits so that large sizes cannot wrap. A 30-byte header, a 19-byte name, no extra
  // field and 1000 compressed bytes make 1049.
  const uint64_t blockSize =
      zipmember::kLocalHeaderSize + uint64_t{local->nameLength} + local->extraLength + entry->facts.compressedSize;
  // Checked before the allocation, so a damaged size cannot ask for more memory than the file is
  // long.
  if (entry->localHeaderOffset + blockSize > static_cast<uint64_t>(slot->fileSize)) {
    TraceArchive(archivePath, entry->name + ": member data past the end of the file");
    return fail("damaged: member data past the end of the file");
  }
  std::vector<uint8_t> block(static_cast<size_t>(blockSize));
  if (file.ReadAt(entry->localHeaderOffset, block.data(), block.size()) != static_cast<int64_t>(block.size()))
    return fail("unreadable");
  std::vector<uint8_t> decoded;
  const zipmember::DecodeStatus status = zipmember::ExtractZipMember(block, entry->facts, entry->name, decoded);
  if (status != zipmember::DecodeStatus::kOk) {
    TraceArchive(archivePath, entry->name + ": " + zipmember::DecodeStatusText(status));
    return fail(std::string("not decoded: ") + zipmember::DecodeStatusText(status));
  }
  if (size) *size = entry->facts.size;
  if (data) *data = std::move(decoded);
  return true;
}

bool ListBSPArchiveMembers(BSPArchiveTable& table, std::string_view archivePath, std::string_view text,
                           BSPPathList& list) {
  // Cleared before the archive is opened, so a failure leaves an empty list that still names its
  // source.
  list.entries.clear();
  list.source = std::string(archivePath);
  File file;
  const BSPArchiveSlot* slot = OpenArchive(table, archivePath, file);
  if (!slot) return false;
  const std::string lowered = LowerAscii(text);
  for (const BSPArchiveEntryData& entry : slot->directory) {
    if (!ContainsLowered(entry.name, lowered)) continue;
    BSPPathEntry listed;
    SplitBSPPath(entry.name, &listed.name, &listed.folder);
    listed.path = entry.name;
    list.entries.push_back(std::move(listed));
  }
  return true;
}

// Matches text anywhere in the name, as the listing does, and not at a folder boundary:
// "glow.shader" also finds "scripts/xglow.shader", which ReadZipDirectory would pass over. A
// member of size 0 still counts as found.
bool FindBSPMemberSize(BSPArchiveTable& table, std::string_view archivePath, std::string_view text, uint32_t& size) {
  size = 0;
  File file;
  const BSPArchiveSlot* slot = OpenArchive(table, archivePath, file);
  if (!slot) return false;
  const std::string lowered = LowerAscii(text);
  for (const BSPArchiveEntryData& entry : slot->directory) {
    if (ContainsLowered(entry.name, lowered)) {
      size = entry.facts.size;
      return true;
    }
  }
  return false;
}

bool AddBSPArchive(BSPPathList& archives, std::string_view path) {
  BSPPathEntry entry;
  SplitBSPPath(path, &entry.name, &entry.folder);
  const std::string resolved = ResolvedBSPPath(path);
  // A listed archive succeeds without being opened, even if its file has gone since.
  for (const BSPPathEntry& listed : archives.entries)
    if (ResolvedBSPPath(listed.path) == resolved) return true;
  // Opened only to prove that it can be read; the handle is not kept.
  if (!File::Open(path, File::Mode::kRead).IsOpen()) return false;
  // The path is stored as it was spelled, and the resolved form serves only for comparing.
  entry.path = std::string(path);
  archives.entries.push_back(std::move(entry));
  return true;
}

}  // namespace engine
