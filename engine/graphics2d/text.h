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

/// \addtogroup text
/// Text is drawn in the ink colour that SetInk sets (white at start-up):
/// DrawTextAt takes the ink each time, so a colour given by SetTextColour
/// lasts only until the next DrawTextAt. Positions are screen pixels of the
/// text's top-left corner, x right and y down. The font starts as
/// "fixedsys", size 12, normal, transparent; the characters are 32..255 of
/// Windows-1252, and a newline in the text starts a line below at the same
/// x. A face that is not installed gets the closest match. The glyphs come
/// from the font module (vantrel-fonts.so): while it cannot be loaded,
/// DrawTextAt, DrawCentredText, DrawText3D, GetTextWidth, GetTextHeight and
/// ListFonts draw, measure and list nothing (0, an empty list) and record
/// error 9701 (errors::kLibraryNotLoaded; the fonts trace says why).
/// @{

// Commands.
/// Sets the face of the text font (its name in any letter case, up to 79
/// characters kept), in the current character set; nothing for null.
void SetTextFont(const char* face);
/// Sets the face and the character set: 0 the default (Windows-1252), other
/// numbers the Windows character sets; 128, 129, 134 and 136 (Japanese,
/// Korean, Chinese) are double-byte and draw straight onto a 32-bit screen,
/// newlines not kept. With a set other than 0 the size is the line's height;
/// after one, set 0 measures the size in points. Nothing for a null face.
void SetTextFontWithCharset(const char* face, int32_t characterSet);
/// SetTextFontWithCharset (the print code's entry).
void SetFont(const char* name, int32_t characterSet);
/// Sets the text size: the height of a line in pixels (in points once a
/// character set other than 0 was given and then 0 again). Values above 100,
/// and negative ones, become 100.
void SetTextSize(int32_t size);
/// Text neither bold nor italic (the default).
void SetTextStyleNormal();
/// Italic text, not bold.
void SetTextStyleItalic();
/// Bold text, not italic.
void SetTextStyleBold();
/// Bold italic text.
void SetTextStyleBoldItalic();
/// Text drawn with each character's box filled in the background ink
/// (SetInk's second colour; black when that is 0).
void SetTextOpaque();
/// Text drawn with nothing behind it (the default).
void SetTextTransparent();
/// 1 when text is opaque, 0 when transparent.
int32_t GetTextBackgroundType();
/// A new engine string holding the face name as set (previous, the string
/// this returned before or null, is freed first).
char* GetTextFont(char* previous);
/// The text size as SetTextSize set it (12 at start-up).
int32_t GetTextSize();
/// The style: 0 normal, 1 italic, 2 bold, 3 bold italic.
int32_t GetTextStyle();
/// The width of text in pixels in the current font (the characters' advances
/// added; newlines and other control characters count 0, so the lines of a
/// text of several are added, not the widest taken); 0 for null.
int32_t GetTextWidth(const char* text);
/// The height of text's tallest character in pixels (one line, whatever
/// newlines it holds); 0 for null or for text of control characters only.
int32_t GetTextHeight(const char* text);
/// Sets the text colour from alpha, red, green and blue (0..255 each; the
/// colours' low 8 bits are taken). It lasts only until the next DrawTextAt,
/// which takes the ink colour of SetInk whenever that differs: to colour
/// text, set the ink.
void SetTextColour(int32_t alpha, int32_t red, int32_t green, int32_t blue);
/// Draws text with its top-left corner at (x, y) pixels, in the ink colour
/// (SetInk), blended by the ink's alpha unless opaque; an ink of 0 draws
/// opaque near-black (0xFF010101). A null text only takes the ink colours.
void DrawTextAt(int32_t x, int32_t y, const char* text);
/// DrawTextAt with text centred across x: it starts half its
/// GetTextWidth (rounded towards 0) to the left of x.
void DrawCentredText(int32_t x, int32_t y, const char* text);
/// Draws the text in world space with the 3D text block's world matrix (a
/// tenth of a world unit a texture pixel, in the plane z = 0 from the origin;
/// lines go down). Nothing while the vertex buffer or the block is missing.
void DrawText3D(const char* text);
/// Fills the checklist with the names of the installed font families, one a
/// row (in Windows-1252; characters it lacks become "?").
void ListFonts();

/// @}

}  // namespace engine::text
