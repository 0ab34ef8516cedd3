// Fonts by family name, size, weight, italic and character set (matched
// through fontconfig, rasterised by FreeType), glyph measuring, glyphs drawn
// into 32-bit pixels, and the list of installed font families.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::fonts {

struct FontRequest {
  std::string family;  // a family that is not installed gets the closest match
  // cellHeight true: height is the full line (ascent + descent) in pixels;
  // false: height is the character (em) size in pixels.
  int32_t height = 12;
  bool cellHeight = true;
  int32_t weight = 400;  // 100..900; 700 bold
  bool italic = false;
  // A Windows character-set number; the double-byte and other national sets
  // prefer fonts that cover that language.
  int32_t charSet = 0;
  bool antialiased = false;
};

class Font;

struct FontDeleter {
  void operator()(Font* font) const;
};
using FontHandle = std::unique_ptr<Font, FontDeleter>;

// True when the font module (vantrel-fonts.so) is loaded, loading it on the
// first call; false when it cannot be loaded (the fonts trace says why):
// then no font opens and no family is listed.
bool FontModuleLoaded();

// Null when no font at all can be opened.
FontHandle OpenFont(const FontRequest& request);

// Advance width and line height of one character in pixels, as a text
// extent of that one character.
struct CharExtent {
  int32_t width = 0;
  int32_t height = 0;
};
CharExtent MeasureChar(const Font& font, uint32_t codePoint);
int32_t LineHeight(const Font& font);
int32_t Ascent(const Font& font);
// The sum of the advances of a Unicode string.
int32_t MeasureText(const Font& font, const std::u32string& text);

// 32-bit pixels 0xAARRGGBB, pitch in pixels.
struct PixelTarget {
  uint32_t* pixels = nullptr;
  int32_t width = 0, height = 0, pitch = 0;
};
// Draws one character with its cell's top-left corner at (x, y); covered
// pixels get foreground (with partial coverage blended toward it when
// antialiased). opaque: the whole cell (advance x line height) is first
// filled with background. Clipped to the target.
void DrawChar(const Font& font, uint32_t codePoint, const PixelTarget& target, int32_t x, int32_t y,
              uint32_t foreground, uint32_t background, bool opaque);

// Decodes 8-bit text of a Windows character set (128 Shift-JIS, 129
// Hangul, 134 GB2312, 136 Big5, others Windows-1252) into Unicode; bytes
// that do not decode become U+FFFD.
std::u32string DecodeCharSetText(const char* text, int32_t charSet);

// Draws a string left to right from (x, y), one character after another.
void DrawText(const Font& font, const std::u32string& text, const PixelTarget& target, int32_t x, int32_t y,
              uint32_t foreground, uint32_t background, bool opaque);

// Installed font family names, sorted, each once.
std::vector<std::string> ListFamilies();

// The family and file of the font a request matched (for checks and traces).
std::string FamilyOf(const Font& font);

}  // namespace platform::fonts
