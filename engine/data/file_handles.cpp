// The numbered file handles: values and lines read and written through them,
// file and directory blocks, memory-block transfers; and the named shared
// blocks.
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/file_services.h"
#include "engine/data/file.h"
#include "engine/data/file_blocks.h"
#include "engine/data/file_internal.h"
#include "engine/data/memblock_layouts.h"
#include "platform/os/os.h"

namespace engine::file {

namespace os = platform::os;

namespace {

// The handle's slot when the number is 1..64 (else rangeError) and it is open
// (else closedError); the errors go to the given entries.
using ErrorEntry = void (*)(int32_t);

FileHandleSlot* OpenSlot(int32_t handle, ErrorEntry report = SkipRunTimeError) {
  if (handle < 1 || handle > kFileHandles) {
    report(errors::kFileHandleIllegal);
    return nullptr;
  }
  FileHandleSlot& slot = State().handles[static_cast<size_t>(handle)];
  if (!slot.file.IsOpen()) {
    report(errors::kFileHandleClosed);
    return nullptr;
  }
  return &slot;
}

// The handle's file as a source of the block readers.
class HandleSource : public ByteSource {
 public:
  explicit HandleSource(os::File& file) : file_(file) {}
  int64_t Read(void* data, size_t size) override { return file_.Read(data, size); }
  int64_t Remaining() override { return file_.Remaining(); }

 private:
  os::File& file_;
};

// Reads size bytes (the ones not read stay 0); a failed read call gives 8211,
// a read that finds nothing sets the end-of-file flag.
template <typename T>
T ReadValue(int32_t handle) {
  T value{};
  FileHandleSlot* slot = OpenSlot(handle);
  if (slot == nullptr) return value;
  uint8_t bytes[sizeof(T)] = {};
  const int64_t got = slot->file.Read(bytes, sizeof bytes);
  if (got < 0) {
    SkipRunTimeError(errors::kFileReadFailed);
    return value;
  }
  if (got == 0) slot->endOfFile = 1;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

template <typename T>
void WriteValue(int32_t handle, T value) {
  FileHandleSlot* slot = OpenSlot(handle);
  if (slot != nullptr && !slot->file.Write(&value, sizeof value)) SkipRunTimeError(errors::kFileWriteFailed);
}

void PutU32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A block's count is a 32-bit signed number: a larger file is not read.
std::optional<std::vector<uint8_t>> ReadForBlock(const std::string& path) {
  return os::ReadWholeFile(os::NativePath(path), static_cast<uint64_t>(std::numeric_limits<int32_t>::max()));
}

// The bytes as a file block (their count, then the bytes), written to the slot.
bool WriteBlock(FileHandleSlot& slot, const std::vector<uint8_t>& data) {
  uint8_t count[4];
  PutU32(count, static_cast<uint32_t>(data.size()));
  return slot.file.Write(count, 4) && slot.file.Write(data.data(), data.size());
}

// Replaces the file at path with the bytes; a write that fails (a full disk,
// a read-only file) leaves the old file whole and gives 8212.
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (!os::WriteWholeFile(path, bytes.data(), bytes.size())) SkipRunTimeError(errors::kFileWriteFailed);
}

void NoteBlockRead(FileHandleSlot& slot, BlockRead r) {
  if (r == BlockRead::kEnded) slot.endOfFile = 1;
  if (r == BlockRead::kFailed || r == BlockRead::kTooLarge) SkipRunTimeError(errors::kFileReadFailed);
}

}  // namespace

// ---- Opening and closing ---------------------------------------------------------------

void OpenToRead(int32_t handle, const char* name) {
  if (handle < 1 || handle > kFileHandles) return SetRunTimeError(errors::kFileHandleIllegal);
  FileHandleSlot& slot = State().handles[static_cast<size_t>(handle)];
  if (slot.file.IsOpen()) return SetRunTimeError(errors::kFileHandleOpen);
  if (!NameFits(name)) return SetRunTimeError(errors::kFileNotExist);
  char buffer[kNameBufferSize] = {};
  const std::string resolved = ResolvedName(name);
  std::memcpy(buffer, resolved.data(), std::min(resolved.size(), kNameBufferSize - 1));
  if (!os::FileExists(os::NativePath(buffer))) return SetRunTimeError(errors::kFileNotExist);
  DecipherName(buffer);
  slot.file = os::File::Open(buffer, os::File::Mode::kRead);
  slot.endOfFile = 0;
  if (!slot.file.IsOpen()) {
    EncipherName(buffer);
    return SkipRunTimeSoftError(errors::kFileCannotOpenToRead);
  }
  slot.rememberedName = std::string(buffer);
}

void OpenToWrite(int32_t handle, const char* name) {
  if (handle < 1 || handle > kFileHandles) return SetRunTimeError(errors::kFileHandleIllegal);
  FileHandleSlot& slot = State().handles[static_cast<size_t>(handle)];
  if (slot.file.IsOpen()) return SkipRunTimeError(errors::kFileHandleOpen);
  if (!NameFits(name)) return SkipRunTimeSoftError(errors::kFileCannotOpenToWrite);
  if (FileExist(name)) return SkipRunTimeError(errors::kFileExists);
  // Created only when the name is free: an existing file is never replaced.
  slot.file = os::File::Open(name, os::File::Mode::kCreateNew);
  slot.endOfFile = 0;
  if (!slot.file.IsOpen()) SkipRunTimeSoftError(errors::kFileCannotOpenToWrite);
}

int32_t CloseFile(int32_t handle) {
  FileHandleSlot* slot = OpenSlot(handle);
  if (slot == nullptr) return 0;
  slot->file.Close();
  slot->endOfFile = 0;
  if (slot->rememberedName) {
    char buffer[kNameBufferSize] = {};
    std::memcpy(buffer, slot->rememberedName->data(), std::min(slot->rememberedName->size(), kNameBufferSize - 1));
    EncipherName(buffer);
    slot->rememberedName.reset();
  }
  return 1;
}

int32_t FileOpen(int32_t handle) {
  if (handle < 1 || handle > kFileHandles) return SkipRunTimeError(errors::kFileHandleIllegal), 0;
  return State().handles[static_cast<size_t>(handle)].file.IsOpen() ? 1 : 0;
}

int32_t FileEnd(int32_t handle) {
  if (handle < 1 || handle > kFileHandles) return SkipRunTimeError(errors::kFileHandleIllegal), 0;
  return State().handles[static_cast<size_t>(handle)].endOfFile == 1 ? 1 : 0;
}

// ---- Values -------------------------------------------------------------------------------

int32_t ReadByte(int32_t handle) { return ReadValue<uint8_t>(handle); }
int32_t ReadWord(int32_t handle) { return ReadValue<uint16_t>(handle); }
int32_t ReadLong(int32_t handle) { return ReadValue<int32_t>(handle); }
float ReadFloat(int32_t handle) { return ReadValue<float>(handle); }

int32_t ReadByte(int32_t handle, uint8_t* value) {
  const auto v = ReadValue<uint8_t>(handle);
  if (value != nullptr) *value = v;
  return v;
}
int32_t ReadWord(int32_t handle, uint16_t* value) {
  const auto v = ReadValue<uint16_t>(handle);
  if (value != nullptr) *value = v;
  return v;
}
int32_t ReadLong(int32_t handle, int32_t* value) {
  const auto v = ReadValue<int32_t>(handle);
  if (value != nullptr) *value = v;
  return v;
}
float ReadFloat(int32_t handle, float* value) {
  const auto v = ReadValue<float>(handle);
  if (value != nullptr) *value = v;
  return v;
}

void WriteByte(int32_t handle, int32_t value) { WriteValue<uint8_t>(handle, static_cast<uint8_t>(value)); }
void WriteWord(int32_t handle, int32_t value) { WriteValue<uint16_t>(handle, static_cast<uint16_t>(value)); }
void WriteLong(int32_t handle, int32_t value) { WriteValue<int32_t>(handle, value); }
void WriteFloat(int32_t handle, float value) { WriteValue<float>(handle, value); }

char* ReadString(int32_t handle) {
  FileHandleSlot* slot = OpenSlot(handle);
  if (slot == nullptr) return NewString("");
  constexpr size_t kMaxLine = 1023;
  std::string line;
  // The bytes ahead are looked at a chunk at a time and only those the line
  // takes are consumed, so the next read starts right after it. A file with
  // no position to look ahead at (a pipe) is read a byte at a time. The
  // chunk starts small for short lines and grows for long ones.
  std::vector<uint8_t> chunk(256);
  bool afterReturn = false;  // a carriage return was read: the byte after it goes too
  for (;; chunk.resize(std::min<size_t>(chunk.size() * 2, 64u << 10))) {
    int64_t got = slot->file.Peek(chunk.data(), chunk.size());
    const bool peeked = got >= 0;
    if (!peeked) got = slot->file.Read(chunk.data(), 1);
    if (got < 0) {
      SkipRunTimeError(errors::kFileReadFailed);
      return NewString(afterReturn ? line : "");
    }
    if (got == 0) {
      slot->endOfFile = 1;
      break;
    }
    const size_t size = static_cast<size_t>(got);
    size_t used = 0;
    bool ended = afterReturn;
    if (afterReturn) {
      used = 1;
    } else {
      while (used < size) {
        const uint8_t c = chunk[used++];
        if (c >= 32 || c == 9) {
          if (line.size() < kMaxLine) line += static_cast<char>(c);  // the rest of a longer line is dropped
          continue;
        }
        if (c == 13) {
          afterReturn = true;
          if (used == size) break;  // the byte after it is in the next chunk
          ++used;
        }
        ended = true;
        break;
      }
    }
    if (peeked && !slot->file.Skip(static_cast<int64_t>(used))) {
      SkipRunTimeError(errors::kFileReadFailed);
      return NewString("");
    }
    if (ended) break;
  }
  return NewString(line);
}

void SkipBytes(int32_t handle, int32_t count) {
  FileHandleSlot* slot = OpenSlot(handle);
  if (slot == nullptr || count <= 0) return;
  uint8_t chunk[4096];
  int64_t left = count;
  while (left > 0) {
    const int64_t got = slot->file.Read(chunk, static_cast<size_t>(std::min<int64_t>(left, sizeof chunk)));
    if (got < 0) return SkipRunTimeError(errors::kFileReadFailed);
    left -= got;
    if (got == 0) break;
  }
  if (left > 0) slot->endOfFile = 1;
}

void WriteString(int32_t handle, const char* text) {
  FileHandleSlot* slot = OpenSlot(handle);
  if (slot == nullptr) return;
  const size_t length = text != nullptr ? strnlen(text, 2047) : 0;
  if (length > 0 && !slot->file.Write(text, length)) SkipRunTimeError(errors::kFileWriteFailed);
  if (!slot->file.Write("\r\n", 2)) SkipRunTimeError(errors::kFileWriteFailed);
}

// ---- File and directory blocks ---------------------------------------------------------------

void WriteFileBlock(int32_t handle, const char* name) {
  FileHandleSlot* slot = OpenSlot(handle);
  if (slot == nullptr || !NameFits(name) || !os::FileExists(os::NativePath(name))) return;
  // A file that cannot be read goes as nothing at all.
  const auto data = ReadForBlock(name);
  if (data && !WriteBlock(*slot, *data)) SkipRunTimeError(errors::kFileWriteFailed);
}

void ReadFileBlock(int32_t handle, const char* name) {
  FileHandleSlot* slot = OpenSlot(handle);
  if (slot == nullptr || !NameFits(name)) return;
  MakeDirectoryPath(name);
  HandleSource source(slot->file);
  std::vector<uint8_t> bytes;
  const BlockRead r = ReadFileBlock(source, &bytes);
  NoteBlockRead(*slot, r);
  if (r == BlockRead::kOk || r == BlockRead::kEnded) WriteFileBytes(os::NativePath(name), bytes);
}

void WriteDirBlock(int32_t handle, const char* folder) {
  FileHandleSlot* slot = OpenSlot(handle);
  if (slot == nullptr || !NameFits(folder)) return;
  const std::string base = os::NativePath(folder);
  const std::vector<std::string> files = os::ListTreeFiles(base);
  const int64_t countAt = slot->file.Position();
  uint8_t count[4];
  PutU32(count, static_cast<uint32_t>(files.size()));
  if (!slot->file.Write(count, 4)) return SkipRunTimeError(errors::kFileWriteFailed);
  uint32_t stored = 0;
  bool failed = false;
  for (const std::string& relative : files) {
    // A file the block cannot hold (past its bound, or unreadable) is left
    // out, name and all, and fails the command: an empty entry in its place
    // would empty the real file when the block is read back.
    const auto data = ReadForBlock(base + "/" + relative);
    if (!data) {
      failed = true;
      continue;
    }
    std::string name = relative;
    for (char& c : name)
      if (c == '/') c = '\\';
    uint8_t length[4];
    PutU32(length, static_cast<uint32_t>(name.size() + 1));
    if (!slot->file.Write(length, 4) || !slot->file.Write(name.c_str(), name.size() + 1) || !WriteBlock(*slot, *data))
      SkipRunTimeError(errors::kFileWriteFailed);
    ++stored;
  }
  // The count says what the block holds.
  if (stored != files.size()) {
    PutU32(count, stored);
    if (countAt < 0 || !slot->file.WriteAt(countAt, count, 4)) failed = true;
  }
  if (failed) SkipRunTimeError(errors::kFileWriteFailed);
}

void ReadDirBlock(int32_t handle, const char* folder) {
  FileHandleSlot* slot = OpenSlot(handle);
  if (slot == nullptr || !NameFits(folder)) return;
  std::string base = folder;
  if (base.empty() || (base.back() != '\\' && base.back() != '/')) base += '\\';
  MakeDirectoryPath(base);
  base = os::NativePath(base);
  HandleSource source(slot->file);
  const DirectoryBlockResult result = ReadDirectoryBlock(source, [&](const DirectoryRecord& record) {
    // A name that would leave the folder, or pass through a link, is skipped.
    if (record.name.empty() || os::PathHasLink(base, record.name)) return;
    MakeDirectoryPath(record.name, base);
    WriteFileBytes(base + record.name, record.bytes);
  });
  if (result.ended) slot->endOfFile = 1;
  if (result.failed) SkipRunTimeError(errors::kFileReadFailed);
}

// ---- Memory blocks ----------------------------------------------------------------------------

namespace {

// The memory-block transfers' checks, all recorded: handle, open, block.
FileHandleSlot* TransferSlot(int32_t handle, int32_t block, const char* where = __builtin_FUNCTION()) {
  // The slot checks are recorded here, so that they name the command.
  if (handle < 1 || handle > kFileHandles) {
    SetRunTimeError(errors::kFileHandleIllegal, where);
    return nullptr;
  }
  FileHandleSlot* slot = OpenSlot(handle);
  if (slot == nullptr) {
    SetRunTimeError(errors::kFileHandleClosed, where);
    return nullptr;
  }
  if (block < 1 || block > memblock::kMaxTransferMemblock) {
    SetRunTimeError(errors::kMemblockNumberIllegal, where);
    return nullptr;
  }
  return slot;
}

// A block of the size from the memory-block module, null when it is not
// there.
uint8_t* ReplaceBlock(int32_t block, int32_t size) {
  const auto replace = Modules().memblocks.ReplaceMemblock;
  return replace != nullptr ? replace(block, size) : nullptr;
}

// Reads count bytes into the block; the bytes not there stay zero.
void FillBlock(FileHandleSlot& slot, uint8_t* p, int32_t count, const char* where = __builtin_FUNCTION()) {
  const int64_t got = slot.file.Read(p, static_cast<size_t>(count));
  if (got < 0) SetRunTimeError(errors::kFileReadFailed, where);
  if (got == 0) slot.endOfFile = 1;
}

void WriteBlock(int32_t handle, int32_t block, bool withSize, const char* where = __builtin_FUNCTION()) {
  FileHandleSlot* slot = TransferSlot(handle, block, where);
  if (slot == nullptr) return;
  const auto& blocks = Modules().memblocks;
  const uint8_t* p = blocks.GetMemblockPointerQuiet ? blocks.GetMemblockPointerQuiet(block) : nullptr;
  if (p == nullptr) return SetRunTimeError(errors::kMemblockNotExist, where);
  const int32_t size = blocks.GetMemblockSizeQuiet(block);
  uint8_t count[4];
  PutU32(count, static_cast<uint32_t>(size));
  if ((withSize && !slot->file.Write(count, 4)) || !slot->file.Write(p, static_cast<size_t>(size)))
    SetRunTimeError(errors::kFileWriteFailed, where);
}

}  // namespace

void ReadMemblock(int32_t handle, int32_t block) {
  FileHandleSlot* slot = TransferSlot(handle, block);
  if (slot == nullptr) return;
  HandleSource source(slot->file);
  uint32_t raw = 0;
  const BlockRead r = ReadU32(source, &raw);
  if (r != BlockRead::kOk) {
    if (r == BlockRead::kEnded) slot->endOfFile = 1;
    return SetRunTimeError(errors::kFileReadFailed);
  }
  const auto count = static_cast<int32_t>(raw);
  if (count < 1) return SetRunTimeError(errors::kMemblockNoMemory);
  // A count beyond what the file still holds is a failed read, never an
  // allocation of that size.
  if (count > source.Remaining()) return SetRunTimeError(errors::kFileReadFailed);
  uint8_t* p = ReplaceBlock(block, count);
  if (p == nullptr) return SetRunTimeError(errors::kMemblockNoMemory);
  FillBlock(*slot, p, count);
}

void MakeMemblockFromFile(int32_t block, int32_t handle) {
  FileHandleSlot* slot = TransferSlot(handle, block);
  if (slot == nullptr) return;
  // The block holds the bytes the file holds from the current position on:
  // a file read in part gives its rest, never its whole size with a tail of
  // zeros it never held. A file past the engine's 32-bit sizes is refused.
  if (slot->file.Size() > std::numeric_limits<int32_t>::max()) return SetRunTimeError(errors::kMemblockNoMemory);
  const int64_t rest = slot->file.Remaining();
  if (rest <= 0) return SetRunTimeError(errors::kFileReadFailed);
  uint8_t* p = ReplaceBlock(block, static_cast<int32_t>(rest));
  if (p == nullptr) return SetRunTimeError(errors::kMemblockNoMemory);
  FillBlock(*slot, p, static_cast<int32_t>(rest));
}

void WriteMemblock(int32_t handle, int32_t block) { WriteBlock(handle, block, true); }
void WriteMemblockData(int32_t handle, int32_t block) { WriteBlock(handle, block, false); }

// ---- Shared blocks -------------------------------------------------------------------------------

namespace {

// The named block, opened once and held until the process ends. Every
// access goes through the block's Read and Write, which first follow the
// name to the object it names now (another program may have made a new one
// under it) and make whole an object that another process cut down, so a
// shrunk block never faults. A block another user made first under the name
// is never had: the commands then do nothing.
os::SharedMemory* SharedBlock(const char* name) {
  if (name == nullptr) return nullptr;
  auto& shared = State().shared;
  auto it = shared.find(std::string_view(name));
  if (it == shared.end()) {
    auto block = os::SharedMemory::Open(name, kSharedBlockSize);
    if (!block) return nullptr;
    it = shared.emplace(name, std::move(block)).first;
  }
  return it->second.get();
}

constexpr size_t kSharedTextOffset = 8;
constexpr size_t kMaxSharedText = 1000;

}  // namespace

void WriteSharedInt(const char* name, int32_t value) {
  if (os::SharedMemory* block = SharedBlock(name)) block->Write(0, &value, 4);
}

void WriteSharedString(const char* name, const char* text) {
  if (text == nullptr || strnlen(text, kMaxSharedText + 1) > kMaxSharedText) return;
  os::SharedMemory* block = SharedBlock(name);
  if (block == nullptr) return;
  const auto length = static_cast<int32_t>(strlen(text));
  if (block->Write(4, &length, 4)) block->Write(kSharedTextOffset, text, static_cast<size_t>(length) + 1);
}

int32_t ReadSharedInt(const char* name) {
  int32_t value = 0;
  os::SharedMemory* block = SharedBlock(name);
  if (block == nullptr || !block->Read(0, &value, 4)) return 0;
  return value;
}

char* ReadSharedString(const char* name) {
  os::SharedMemory* block = SharedBlock(name);
  char text[kSharedBlockSize - kSharedTextOffset];
  if (block == nullptr || !block->Read(kSharedTextOffset, text, sizeof text)) return NewString("");
  return NewString(std::string_view(text, strnlen(text, sizeof text)));
}

char* ReadSharedString(char* previous, const char* name) {
  if (previous != nullptr) {
    CoreData* core = State().core;
    (core && core->allocateString ? core->allocateString : AllocateEngineString)(&previous, 0);
  }
  return ReadSharedString(name);
}

}  // namespace engine::file
