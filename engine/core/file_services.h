// Core services the modules reach through the core record's callbacks or by
// direct call: the string allocator, the media-path resolver, whole-file
// reading and writing, the temporary-file cipher and the editor bridge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace engine {

// size > 0: a new zero-filled block of size bytes goes into the slot (the old
// block is not freed); size 0: the slot's block is freed (the slot keeps its
// value).
void AllocateEngineString(char** slot, uint32_t size);

// Looks for name in the "media" folder (under the temporary folder when one
// is set, else beside the program), then in the media folder of the engine's
// install folder, and, when the file is there and its path
// fits in capacity bytes, rewrites name to that path.
void ResolveMediaPath(char* name, size_t capacity);

// The path with every backslash made a forward slash.
std::string WithForwardSlashes(std::string path);

bool CheckFileExists(const char* path);
// The whole file in a block owned by the caller (free with FreeWholeFile);
// null when it cannot be read.
uint8_t* ReadWholeFile(const char* path, uint32_t* size);
void FreeWholeFile(uint8_t* block);
// Replaces the file atomically; false when the new file could not be written
// (the old one is then untouched).
bool WriteWholeFile(const char* path, const void* data, uint32_t size);

// Deciphers a file of the temporary folder for reading. The file itself is
// never changed: path is pointed at a private deciphered copy, which
// EncipherTempFile removes again, restoring the name. Does nothing while the
// cipher key is 0.
void DecipherTempFile(char* path, size_t capacity);
// Ends a DecipherTempFile; on a file that was not deciphered that way it
// enciphers the file in place.
void EncipherTempFile(char* path, size_t capacity);
// In-place scramble of a whole file: direction 1 enciphers, 0 deciphers.
void CipherFile(const char* path, int32_t direction);

class CEncryptor {
 public:
  explicit CEncryptor(int32_t key) : key_(key) {}
  virtual ~CEncryptor() = default;
  // Shifts every step-th byte by the key's low six bits (step = length / 1024,
  // at least 1): up to encipher (direction 1), down to decipher.
  bool Scramble(uint8_t* data, uint32_t length, int32_t direction) const;

 private:
  int32_t key_;
};

// The editor bridge has no cross-process channel here: no message is sent and
// the result is always 0.
int32_t SendEditorMessage(int32_t code, const void* data, uint32_t size);
void EditorPrint(const char* text);

// Set by a host program: the window procedure sets it to 1 on Escape and the
// exit prompt to 2.
void SetEscapeStateCell(int32_t* cell);
int32_t* EscapeStateCell();

}  // namespace engine
