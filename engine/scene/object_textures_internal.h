// The vertex- and pixel-shader slots of the object module, as the shader
// commands keep them (tests read them).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gfx/gfx.h"

namespace engine::objects {

inline constexpr int32_t kShaderSlotCount = 31;

// A slot holds one reference to each interface; a mesh that takes them holds
// its own, so neither side's release can leave the other with a freed one.
struct VertexShaderSlot {
  platform::gfx::VertexShader* shader = nullptr;
  platform::gfx::VertexDeclaration* declaration = nullptr;
  int32_t elementCount = 0;
  std::vector<platform::gfx::VertexElement> elements;  // elementCount + the end marker, or empty
};

struct ShaderSlotTable {
  VertexShaderSlot vertex[kShaderSlotCount];
  platform::gfx::PixelShader* pixel[kShaderSlotCount] = {};
};

ShaderSlotTable& ShaderSlots();

// Releases every slot's interfaces and elements (module set-up and end).
void ClearShaderSlots();

}  // namespace engine::objects
