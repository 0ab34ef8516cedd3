/*
 * Makes and frees engine strings, both through AllocateEngineString.
 */
#include "engine/core/engine_strings.h"

#include <algorithm>
#include <cstring>

#include "engine/core/file_services.h"

namespace engine {

char* NewEngineString(std::string_view text, uint64_t capacity) {
  const uint64_t size = std::max<uint64_t>(capacity, uint64_t{text.size()} + 1);
  // The allocator takes a 32-bit size; the cast below would cut a larger one short.
  if (size > UINT32_MAX) return nullptr;
  char* block = nullptr;
  AllocateEngineString(&block, static_cast<uint32_t>(size));
  if (block && !text.empty()) memcpy(block, text.data(), text.size());
  return block;
}

void FreeEngineString(char* text) {
  // Size 0 frees the block; the caller's own pointer stays unchanged and must not be used again.
  if (text) AllocateEngineString(&text, 0);
}

}  // namespace engine
