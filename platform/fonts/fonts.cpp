/*
 * Opens fonts, measures them and draws text through a table of functions taken from a module
 * loaded at run time, while clipping, blending and text decoding are done here. OpenFont wraps one
 * face of that module in a Font, and the measuring and drawing calls hand the face back to the
 * table until the handle closes it. Those calls use the table unchecked, because a Font exists
 * only once the module has loaded. Strings are handled one code point at a time without kerning,
 * so measured and drawn widths agree.
 */
#include "platform/fonts/fonts.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "platform/fonts/fonts_library.h"
#include "platform/os/own_module.h"
#include "platform/os/text_encoding.h"

namespace platform::fonts {

namespace os = platform::os;

namespace {

// The module, loaded on the first call that needs it; null when it cannot be
// loaded (no font opens then, and no family is listed).
const FontsModule* Module() {
  // Set once per process, so a failed load stays null and is not tried again.
  static const FontsModule* loaded = static_cast<const FontsModule*>(
      os::LoadOwnModule(kFontsModuleFile, kFontsModuleEntry, kFontsModuleVersion, os::TraceArea::kFonts));
  return loaded;
}

}  // namespace

bool FontModuleLoaded() { return Module() != nullptr; }

class Font {
 public:
  void* face = nullptr;  // the module's
  std::string family;
  ~Font() {
    if (face != nullptr) Module()->closeFace(face);
  }
};

// Font is complete only here; the header just declares it, so the handle needs this deleter to
// destroy one.
void FontDeleter::operator()(Font* font) const { delete font; }

FontHandle OpenFont(const FontRequest& request) {
  const FontsModule* module = Module();
  if (module == nullptr) return nullptr;
  // Room for 255 bytes of family name and the closing zero; the module cuts longer names.
  char family[256] = {};
  void* face = module->openFace(request.family.c_str(), request.height, request.cellHeight, request.weight,
                                request.italic, request.charSet, request.antialiased, family, sizeof family);
  if (face == nullptr) return nullptr;
  FontHandle font(new Font);
  font->face = face;
  font->family = family;
  return font;
}

CharExtent MeasureChar(const Font& font, uint32_t codePoint) {
  CharExtent extent;
  extent.height = LineHeight(font);
  extent.width = Module()->advance(font.face, codePoint);
  return extent;
}

int32_t LineHeight(const Font& font) { return Module()->lineHeight(font.face); }
int32_t Ascent(const Font& font) { return Module()->ascent(font.face); }

int32_t MeasureText(const Font& font, const std::u32string& text) {
  int32_t total = 0;
  for (char32_t c : text) total += MeasureChar(font, static_cast<uint32_t>(c)).width;
  return total;
}

void DrawChar(const Font& font, uint32_t codePoint, const PixelTarget& target, int32_t x, int32_t y,
              uint32_t foreground, uint32_t background, bool opaque) {
  if (target.pixels == nullptr) return;
  RenderedChar glyph;
  const bool loaded = Module()->render(font.face, codePoint, &glyph);
  // A character that fails to load has advance 0, so even an opaque cell paints nothing.
  const int32_t advance = loaded ? glyph.advance : 0;
  // Clips each pixel on its own. The pitch counts pixels, not bytes: (3, 2) with a pitch of 100 is
  // index 203.
  auto put = [&](int32_t px, int32_t py, uint32_t colour) {
    if (px < 0 || py < 0 || px >= target.width || py >= target.height) return;
    target.pixels[static_cast<size_t>(py) * static_cast<size_t>(target.pitch) + static_cast<size_t>(px)] = colour;
  };
  // The background goes first so that soft glyph edges blend into it; otherwise they blend into
  // what the target already holds.
  if (opaque)
    for (int32_t j = 0; j < LineHeight(font); ++j)
      for (int32_t i = 0; i < advance; ++i) put(x + i, y + j, background);
  if (!loaded || glyph.bits == nullptr) return;
  const int32_t left = x + glyph.left;
  // glyph.top counts upwards from the baseline: y 10, ascent 12 and top 9 put the first row at 13.
  // Ascent must not load another glyph, since glyph.bits is still to be read.
  const int32_t top = y + Ascent(font) - glyph.top;
  for (uint32_t row = 0; row < glyph.rows; ++row) {
    const uint8_t* line = glyph.bits + static_cast<ptrdiff_t>(row) * glyph.pitch;
    for (uint32_t column = 0; column < glyph.width; ++column) {
      // One-bit rows keep the leftmost pixel in the top bit: column 10 is byte 1, mask 0x20.
      const uint32_t coverage =
          glyph.mono ? ((line[column >> 3] & (0x80u >> (column & 7))) != 0 ? 255 : 0) : line[column];
      if (coverage == 0) continue;
      const int32_t px = left + static_cast<int32_t>(column);
      const int32_t py = top + static_cast<int32_t>(row);
      if (coverage == 255) {
        put(px, py, foreground);
        continue;
      }
      // Blending reads the old pixel, so the bounds are tested before the reference is formed.
      if (px < 0 || py < 0 || px >= target.width || py >= target.height) continue;
      uint32_t& pixel =
          target.pixels[static_cast<size_t>(py) * static_cast<size_t>(target.pitch) + static_cast<size_t>(px)];
      uint32_t mixed = 0;
      // Mixes all four bytes, alpha included: 200 over 100 at coverage 51 gives (10200 + 20400) /
      // 255 = 120.
      for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t f = (foreground >> shift) & 0xFF;
        const uint32_t b = (pixel >> shift) & 0xFF;
        mixed |= ((f * coverage + b * (255 - coverage)) / 255) << shift;
      }
      pixel = mixed;
    }
  }
}

std::u32string DecodeCharSetText(const char* text, int32_t charSet) {
  std::u32string out;
  if (text == nullptr) return out;
  const char* encoding = nullptr;
  switch (charSet) {
    case 128: encoding = "CP932"; break;
    case 129: encoding = "CP949"; break;
    case 134: encoding = "CP936"; break;
    case 136: encoding = "BIG5"; break;
    default: break;
  }
  const std::string_view bytes(text);
  if (os::DecodeCharset(encoding, bytes, &out)) return out;
  for (char c : bytes) {
    // The five bytes Windows-1252 leaves unassigned do not decode.
    const uint32_t codePoint = os::CodePointOfWindows1252(static_cast<uint8_t>(c));
    out.push_back(codePoint >= 0x80 && codePoint < 0xA0 ? U'\uFFFD' : static_cast<char32_t>(codePoint));
  }
  return out;
}

void DrawText(const Font& font, const std::u32string& text, const PixelTarget& target, int32_t x, int32_t y,
              uint32_t foreground, uint32_t background, bool opaque) {
  for (char32_t c : text) {
    // An opaque cell also covers whatever the glyph before it let hang over its right edge.
    DrawChar(font, static_cast<uint32_t>(c), target, x, y, foreground, background, opaque);
    x += MeasureChar(font, static_cast<uint32_t>(c)).width;
  }
}

std::vector<std::string> ListFamilies() {
  std::set<std::string> unique;
  if (const FontsModule* module = Module()) {
    // The lambda captures nothing, so that it converts to the plain function pointer of the table;
    // the set travels as the void pointer and copies each name.
    module->listFamilies(
        [](void* list, const char* family) { static_cast<std::set<std::string>*>(list)->insert(family); }, &unique);
  }
  return std::vector<std::string>(unique.begin(), unique.end());
}

std::string FamilyOf(const Font& font) { return font.family; }

}  // namespace platform::fonts
