// Internals of the file module shared by its two source files and its tests.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/data/file_module.h"
#include "platform/os/files.h"
#include "platform/os/shared_memory.h"

namespace engine::file {

// Names are held in buffers of this size (259 characters and a zero).
inline constexpr size_t kNameBufferSize = 260;
// Every string result is cut to what the 1,024-byte text scratch holds.
inline constexpr size_t kTextScratchSize = 1024;
inline constexpr size_t kSharedBlockSize = 1024;

struct FileHandleSlot {
  platform::os::File file;
  int32_t endOfFile = 0;
  // For a handle opened to read: the name after media-path resolution and
  // deciphering, to be enciphered again when the handle closes.
  std::optional<std::string> rememberedName;
};

struct FileState {
  CoreData* core = nullptr;
  std::array<FileHandleSlot, kFileHandles + 1> handles;  // by handle number; 0 unused
  // The search: a snapshot of the current folder's entries.
  bool searching = false;
  std::vector<platform::os::DirectoryEntry> entries;
  size_t nextEntry = 0;
  int32_t status = -1;  // 0 an entry is current, -1 no more entries
  std::optional<platform::os::DirectoryEntry> current;
  int32_t processSlot = 0;  // the last ExecuteFile process kept, or 0
  std::map<std::string, std::unique_ptr<platform::os::SharedMemory>, std::less<>> shared;
};

FileState& State();

// A name the commands take: not null and at most 259 characters.
bool NameFits(const char* name);
// The name through the core's media-path resolution.
std::string ResolvedName(const char* name);
// A new engine string holding text (cut to the text scratch).
char* NewString(std::string_view text);
// The core's cipher callbacks on a name buffer of kNameBufferSize bytes.
void DecipherName(char* buffer);
void EncipherName(char* buffer);
// Makes the folders named by the pieces of path that are followed by a
// separator (at most seven), each inside the one before, starting in base
// (the current folder when empty; a path of its own ends with '/').
void MakeDirectoryPath(std::string_view path, std::string base = "");

}  // namespace engine::file
