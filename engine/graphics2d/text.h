// Text module: draws strings on the current drawing surface with a font of
// the user's choice. The 224 characters 32..255 (Windows-1252) of the font
// are rendered once into one texture, the font texture; a string is drawn as
// a batch of textured screen-space quads from it. The module also lists the
// installed font families into the checklist, holds the position block that
// several engine records begin with, and owns the work buffer of the string
// functions (strings.h).
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace platform::gfx {
struct Device;
struct Direct3D;
struct Texture;
struct VertexBuffer;
}  // namespace platform::gfx

namespace engine::text {

// The leading block of the terrain-grid, particle and 3D-text records.
struct PositionData {
  float world[16];  // row-major world matrix
  float look[3];
  float up[3];
  float right[3];
  float position[3];
  float rotation[3];      // degrees
  float freeFlight[3];    // degrees, used while freeFlightOn
  float scale[3];
  float lastAngles[3];
  uint8_t lockedToCamera;
  uint8_t positionSet;
  uint8_t freeFlightOn;
  uint8_t pivot;
  float pivotAngles[3];
  float rotationScale[16];
  uint8_t rebuild;
};

// World matrix all zeros, look (0, 0, 1), up (0, 1, 0), right (1, 0, 0),
// free flight off; every other field is left as it is.
void InitPositionData(PositionData* block);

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

TextState& State();

// Module entries.
void Constructor(LibraryHandle setup);
void Destructor();
void SetErrorHandler(ErrorHandlerData* record);
void PassCoreData(CoreData* core);
// 0: release everything; 1: start again from the defaults.
void RefreshD3D(int32_t mode);

// Commands.
void SetTextFont(const char* face);
void SetTextFontWithCharset(const char* face, int32_t characterSet);
// The core's print code's entry: the face with a character set.
void SetFont(const char* name, int32_t characterSet);
void SetTextSize(int32_t size);
void SetTextStyleNormal();
void SetTextStyleItalic();
void SetTextStyleBold();
void SetTextStyleBoldItalic();
void SetTextOpaque();
void SetTextTransparent();
int32_t GetTextBackgroundType();
// A new engine string holding the face name (previous is freed first).
char* GetTextFont(char* previous);
int32_t GetTextSize();
int32_t GetTextStyle();
int32_t GetTextWidth(const char* text);
int32_t GetTextHeight(const char* text);
void SetTextColour(int32_t alpha, int32_t red, int32_t green, int32_t blue);
void DrawTextAt(int32_t x, int32_t y, const char* text);
void DrawCentredText(int32_t x, int32_t y, const char* text);
void ListFonts();

}  // namespace engine::text
