/*
 * Gives the engine its string blocks, media lookup, whole-file access and a light byte-shift
 * cipher. DecipherTempFile and EncipherTempFile work as a pair: the first swaps the caller's path
 * for a private copy and notes it in a shared map, the second finds it there, removes it and puts
 * the old name back. The caller must therefore hand back the path exactly as it received it. Both
 * act only on what the core record's temporary folder and cipher key say at the time of the call,
 * apart from copies already in the map.
 */
#include "engine/core/file_services.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/core/core_data.h"
#include "platform/os/os.h"

namespace engine {

// With size above 0 the slot's old value is never read, so a caller that still owns a block there
// has to free it first.
void AllocateEngineString(char** slot, uint32_t size) {
  if (!slot) return;
  if (size > 0) {
    *slot = static_cast<char*>(calloc(size, 1));
  } else if (*slot) {
    free(*slot);
  }
}

std::string WithForwardSlashes(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

namespace {

std::string MediaFolder() {
  const CoreData& core = Core();
  size_t length = strnlen(core.tempFolder, kTempFolderAreaSize);
  std::string base =
      length > 0 ? WithForwardSlashes(std::string(core.tempFolder, length)) : platform::os::ProgramFolder();
  // The empty test guards back(); an empty base leaves the relative path "media/".
  if (!base.empty() && base.back() != '/') base += '/';
  return base + "media/";
}

// Private deciphered copies, by copy path, with the name they stand for.
std::map<std::string, std::string>& DecipheredCopies() {
  static std::map<std::string, std::string> copies;
  return copies;
}

bool InTempFolder(const char* path) {
  const CoreData& core = Core();
  size_t length = strnlen(core.tempFolder, kTempFolderAreaSize);
  return platform::os::CompareNoCase(path, core.tempFolder, length) == 0;
}

// Capacity counts the terminator, so 8 bytes take at most 7 characters. On false dest is
// untouched, which lets callers keep the old name.
bool CopyIfFits(char* dest, size_t capacity, const std::string& text) {
  if (text.size() + 1 > capacity) return false;
  memcpy(dest, text.c_str(), text.size() + 1);
  return true;
}

int32_t* g_escapeStateCell = nullptr;

}  // namespace

void ResolveMediaPath(char* name, size_t capacity) {
  if (!name) return;
  const std::string relative = WithForwardSlashes(std::string(name, strnlen(name, capacity)));
  // A program built against the installed engine finds the engine's media
  // where its modules are: in the package it was built against, or in the
  // folder the engine was configured for.
  std::vector<std::string> folders = {MediaFolder()};
  // Each folder once: the media folder is the program's own unless one was set.
  for (const std::string& engineFolder : platform::os::EngineFolders()) {
    // The parts are joined as they come, so the engine folder's name must already end in a slash.
    std::string folder = engineFolder + "media/";
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
  }
  for (const std::string& folder : folders)
    if (platform::os::FileExists(folder + relative)) {
      // The first folder that has the file ends the search even when the full path does not fit;
      // name then stays as it was.
      CopyIfFits(name, capacity, folder + relative);
      return;
    }
}

bool CheckFileExists(const char* path) { return path && platform::os::FileExists(path); }

uint8_t* ReadWholeFile(const char* path, uint32_t* size) {
  if (size) *size = 0;
  if (!path) return nullptr;
  auto data = platform::os::ReadWholeFile(path);
  if (!data || data->size() > UINT32_MAX) return nullptr;
  // An empty file still gets a one-byte block, so null means failure and never an empty file.
  auto* block = static_cast<uint8_t*>(malloc(data->empty() ? 1 : data->size()));
  if (!block) return nullptr;
  if (!data->empty()) memcpy(block, data->data(), data->size());
  if (size) *size = static_cast<uint32_t>(data->size());
  return block;
}

void FreeWholeFile(uint8_t* block) { free(block); }

bool WriteWholeFile(const char* path, const void* data, uint32_t size) {
  return path && platform::os::WriteWholeFile(path, data, size);
}

bool CEncryptor::Scramble(uint8_t* data, uint32_t length, int32_t direction) const {
  if (key_ == 0) return true;
  // Key 70 gives a shift of 6: byte 250 becomes 0 enciphered and wraps back to 250 deciphered. A
  // key that is a multiple of 64 changes nothing.
  uint8_t shift = static_cast<uint8_t>(key_ & 63);
  uint32_t step = length / 1024;
  if (step == 0) step = 1;
  // The bytes touched depend on the length alone, so both directions hit the same ones: 4096 bytes
  // give step 4 and 1024 shifted bytes. Changing the length between the two calls would break the
  // match.
  for (uint32_t i = 0; i < length; i += step) {
    data[i] = direction == 1 ? static_cast<uint8_t>(data[i] + shift) : static_cast<uint8_t>(data[i] - shift);
  }
  return true;
}

// Nothing marks a file as enciphered, so running the same direction twice shifts its bytes twice.
void CipherFile(const char* path, int32_t direction) {
  const CoreData& core = Core();
  if (core.cipherKey == 0 || !path) return;
  if (!CheckFileExists(path)) return;
  uint32_t size = 0;
  uint8_t* block = ReadWholeFile(path, &size);
  if (!block) return;
  CEncryptor encryptor(core.cipherKey);
  encryptor.Scramble(block, size, direction);
  WriteWholeFile(path, block, size);
  FreeWholeFile(block);
}

void DecipherTempFile(char* path, size_t capacity) {
  const CoreData& core = Core();
  if (!path || core.cipherKey == 0 || !InTempFolder(path)) return;
  std::string original(path, strnlen(path, capacity));
  auto data = platform::os::ReadWholeFile(original);
  if (!data || data->size() > UINT32_MAX) return;
  CEncryptor encryptor(core.cipherKey);
  encryptor.Scramble(data->data(), static_cast<uint32_t>(data->size()), 0);
  std::string copy = platform::os::CreatePrivateTempFile("deciphered", data->data(), data->size());
  if (copy.empty()) return;
  // The copy is entered in the map only once path names it; otherwise it is removed and the caller
  // keeps the original path.
  if (!CopyIfFits(path, capacity, copy)) {
    platform::os::RemoveFile(copy);
    return;
  }
  DecipheredCopies()[copy] = original;
}

void EncipherTempFile(char* path, size_t capacity) {
  if (!path) return;
  std::string name(path, strnlen(path, capacity));
  auto& copies = DecipheredCopies();
  // The map is searched before the key is looked at, so a copy is cleaned up even if the key has
  // since become 0.
  if (auto it = copies.find(name); it != copies.end()) {
    platform::os::RemoveFile(it->first);
    CopyIfFits(path, capacity, it->second);
    copies.erase(it);
    return;
  }
  if (Core().cipherKey != 0 && InTempFolder(path)) CipherFile(path, 1);
}

int32_t SendEditorMessage(int32_t, const void*, uint32_t) { return 0; }

void EditorPrint(const char* text) {
  char block[1024];
  // Longer text is cut to 1023 characters, and the "%s" format keeps percent signs in it literal.
  snprintf(block, sizeof block, "%s", text ? text : "");
  SendEditorMessage(31, block, static_cast<uint32_t>(strlen(block)));
  if (g_escapeStateCell) *g_escapeStateCell = 1;
}

// The cell is borrowed, not owned: it must outlive its use here, and null detaches it.
void SetEscapeStateCell(int32_t* cell) { g_escapeStateCell = cell; }
int32_t* EscapeStateCell() { return g_escapeStateCell; }

}  // namespace engine
