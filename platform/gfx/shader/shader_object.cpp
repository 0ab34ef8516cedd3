/*
 * Checks the caller's pointers before passing assembly text to the assembler, with a local string
 * standing in when no error text is wanted, and hands out shader serials.
 */
#include "platform/gfx/shader/shader_object.h"

#include <atomic>

namespace platform::gfx {

bool AssembleShader(const char* text, size_t length, std::vector<uint32_t>* tokens, std::string* errors) {
  std::string ignored;
  if (tokens == nullptr || (text == nullptr && length > 0)) return false;
  return detail::AssembleShaderText(std::string_view(text ? text : "", length), tokens, errors ? errors : &ignored);
}

namespace detail {

uint32_t NextShaderSerial() {
  // Atomic, so threads that create shaders at the same time get different serials.
  static std::atomic<uint32_t> next{1};
  return next++;
}

}  // namespace detail
}  // namespace platform::gfx
