// The shader compiler of effect files: an HLSL entry point (DX9 style:
// sampler2D with tex2D/texCUBE/tex2Dproj, COLOR/TEXCOORD semantics) through
// glslang's HLSL front end in its DX9-compatible mode to SPIR-V, then
// SPIRV-Cross to GLSL in the form the device takes (GlslShaderSource): the
// globals become the float constant registers (uVsC / uPsC, laid out as a
// std140 block, each global at the offset recorded here), samplers become
// uSampler0.. in the order recorded here, and inputs and outputs become
// plain globals named by their usage.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/gfx.h"

namespace platform::gfxutil {

// One HLSL global as the compiled shader stores it in its registers.
struct CompiledConstant {
  std::string name;
  uint32_t offset = 0;         // bytes from register 0
  uint8_t baseType = 0;        // 0 float, 1 int, 2 uint, 3 bool (integers stored as their bits)
  uint32_t rows = 1;           // HLSL rows (vectors: 1)
  uint32_t columns = 1;        // HLSL columns
  uint32_t arraySize = 0;      // 0: not an array
  uint32_t arrayStride = 0;    // bytes between elements
  uint32_t rowStride = 16;     // bytes between HLSL rows (or columns, when columnsContiguous is false)
  bool rowsContiguous = true;  // an HLSL row's components lie next to each other
};

struct CompiledShader {
  bool pixel = false;
  gfx::GlslShaderSource source;
  std::vector<CompiledConstant> constants;
  uint32_t registers = 0;             // float4 registers the shader reads
  std::vector<std::string> samplers;  // stage n samples the HLSL sampler samplers[n]
  struct Semantic {
    uint8_t usage = 0, usageIndex = 0;
  };
  std::vector<Semantic> inputs;  // vertex shaders: the inputs by usage
};

// Usage and index of an HLSL semantic ("TEXCOORD3", "COLOR", "SV_Target1");
// false for one that names no vertex usage.
bool SemanticUsage(std::string_view semantic, uint8_t* usage, uint8_t* index);

// Compiles one entry point of the HLSL text. profile "vs_*" or "ps_*".
// Errors are lines "sourceName(line,col): error Xnnnn: message".
bool CompileHlslShader(const std::string& hlsl, std::string_view entry, std::string_view profile,
                       std::string_view sourceName, CompiledShader* out, std::string* errors);

}  // namespace platform::gfxutil
