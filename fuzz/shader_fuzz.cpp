// Fuzz target for the shader token reader and the shader assembler: any
// bytes, read as tokens or as text, must give a shader or an error, and
// whatever the assembler accepts the reader accepts too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/shader/shader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform::gfx::detail;
  std::vector<uint32_t> tokens(size / 4);
  if (!tokens.empty()) std::memcpy(tokens.data(), data, tokens.size() * 4);
  ShaderProgram program;
  std::string error;
  ReadShaderTokens(tokens, &program, &error);
  std::vector<uint32_t> assembled;
  if (AssembleShaderText(std::string_view(reinterpret_cast<const char*>(data), size), &assembled, &error)) {
    if (!ReadShaderTokens(assembled, &program, &error)) std::abort();
  }
  return 0;
}
