// Internals of the text module, for its own files and its tests only: other
// modules use its command and module headers.
#pragma once

#include <cstdint>

#include "engine/graphics2d/text.h"
#include "engine/graphics2d/text_module.h"

namespace engine::text {

struct GlyphEntry {
  float uMin = 0, vMin = 0, uMax = 0, vMax = 0;
  int32_t width = 0;   // screen pixels
  int32_t height = 0;  // pixels
};

// One render, sampler or texture-stage state of the text drawing.
struct TextStateValue {
  uint8_t kind = 0;  // 0 render state, 1 texture-stage state, 2 sampler state
  uint32_t stage = 0, state = 0, value = 0;
};

inline constexpr int kTextStateCount = 24;

// The module's one state record.
struct TextState {
  CoreData* core = nullptr;
  void (*allocateString)(char** slot, uint32_t size) = nullptr;
  platform::gfx::Device* device = nullptr;
  platform::gfx::Device* (*getDirect3DDevice)() = nullptr;
  platform::gfx::Direct3D* direct3d = nullptr;
  char faceName[80] = {};
  int32_t fontSize = 12;
  int32_t charSet = 0;
  int32_t lastCharSet = 0;
  uint8_t bold = 0, italic = 0, opaque = 0;
  uint8_t doubleByte = 0;
  uint32_t textColour = 0xFFFFFFFFu;
  uint32_t backgroundColour = 0xFF000000u;
  uint32_t textureFormat = 0;
  uint32_t textureWidth = 0, textureHeight = 0;
  float textureScale = 1.0f;
  platform::gfx::Texture* fontTexture = nullptr;
  uint8_t fontMade = 0;  // a font was opened by the last build
  // The font texture is asked for but not built yet: it is built when text is
  // first measured or drawn (a program that shows no text never opens a font).
  bool fontPending = false;
  platform::gfx::VertexBuffer* vertexBuffer = nullptr;
  // The text states (recorded per build) and the caller's values they replace.
  TextStateValue textStates[kTextStateCount] = {};
  TextStateValue savedStates[kTextStateCount] = {};
  platform::gfx::Texture* savedTexture = nullptr;
  uint32_t savedFvf = 0;
  int32_t stateCount = 0;
  GlyphEntry glyphTable[224] = {};
  PositionData* position3D = nullptr;
};

// The module's state as its commands see it: a pending font texture is built
// first.
TextState& State();

}  // namespace engine::text
