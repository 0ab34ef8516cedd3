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
  float rotation[3];    // degrees
  float freeFlight[3];  // degrees, used while freeFlightOn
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
// Draws the text in world space with the 3D text block's world matrix (a
// tenth of a world unit a texture pixel, in the plane z = 0 from the origin;
// lines go down). Nothing while the vertex buffer or the block is missing.
void DrawText3D(const char* text);
void ListFonts();

}  // namespace engine::text
