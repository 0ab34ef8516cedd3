#include "platform/fonts/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>

#include "platform/os/text_encoding.h"

namespace platform::fonts {

namespace os = platform::os;

namespace {

FT_Library Library() {
  static FT_Library library = [] {
    FT_Library made = nullptr;
    if (FT_Init_FreeType(&made) != 0) made = nullptr;
    return made;
  }();
  return library;
}

bool FontconfigReady() {
  static const bool ready = FcInit() == FcTrue;
  return ready;
}

// The language a Windows character set stands for, for font matching.
const char* LanguageOfCharSet(int32_t charSet) {
  switch (charSet) {
    case 128: return "ja";
    case 129:
    case 130: return "ko";
    case 134: return "zh-cn";
    case 136: return "zh-tw";
    case 161: return "el";
    case 162: return "tr";
    case 177: return "he";
    case 178: return "ar";
    case 186: return "lt";
    case 204: return "ru";
    case 222: return "th";
    case 238: return "pl";
    default: return nullptr;
  }
}

int FontconfigWeight(int32_t weight) {
  if (weight >= 800) return FC_WEIGHT_HEAVY;
  if (weight >= 700) return FC_WEIGHT_BOLD;
  if (weight >= 600) return FC_WEIGHT_DEMIBOLD;
  if (weight >= 500) return FC_WEIGHT_MEDIUM;
  if (weight >= 400 || weight <= 0) return FC_WEIGHT_REGULAR;
  return FC_WEIGHT_LIGHT;
}

}  // namespace

class Font {
 public:
  FT_Face face = nullptr;
  std::string family;
  bool antialiased = false;
  ~Font() {
    if (face != nullptr) FT_Done_Face(face);
  }
  // Scalable faces: from the unrounded design metrics, so that a cell height
  // request gives a line of exactly that height.
  int32_t ascent() const {
    if (!FT_IS_SCALABLE(face)) return static_cast<int32_t>((face->size->metrics.ascender + 63) >> 6);
    return static_cast<int32_t>((FT_MulFix(face->ascender, face->size->metrics.y_scale) + 32) >> 6);
  }
  int32_t lineHeight() const {
    if (!FT_IS_SCALABLE(face))
      return static_cast<int32_t>((face->size->metrics.ascender - face->size->metrics.descender + 63) >> 6);
    return static_cast<int32_t>((FT_MulFix(face->ascender - face->descender, face->size->metrics.y_scale) + 32) >> 6);
  }
  FT_Int32 loadFlags() const {
    return antialiased ? (FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL) : (FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO);
  }
};

void FontDeleter::operator()(Font* font) const { delete font; }

FontHandle OpenFont(const FontRequest& request) {
  FT_Library library = Library();
  if (library == nullptr || !FontconfigReady()) return nullptr;
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return nullptr;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(request.family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, FontconfigWeight(request.weight));
  FcPatternAddInteger(pattern, FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  if (const char* language = LanguageOfCharSet(request.charSet))
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(language));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return nullptr;
  FcChar8* file = nullptr;
  int index = 0;
  FcChar8* family = nullptr;
  FcPatternGetInteger(match, FC_INDEX, 0, &index);
  FcPatternGetString(match, FC_FAMILY, 0, &family);
  FontHandle font(new Font);
  if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch ||
      FT_New_Face(library, reinterpret_cast<const char*>(file), index, &font->face) != 0) {
    font->face = nullptr;
    FcPatternDestroy(match);
    return nullptr;
  }
  if (family != nullptr) font->family = reinterpret_cast<const char*>(family);
  FcPatternDestroy(match);
  font->antialiased = request.antialiased;

  const FT_Long pixels = std::max<int32_t>(1, request.height);
  FT_Size_RequestRec size{};
  size.type = request.cellHeight ? FT_SIZE_REQUEST_TYPE_REAL_DIM : FT_SIZE_REQUEST_TYPE_NOMINAL;
  size.width = 0;
  size.height = pixels << 6;
  if (!FT_IS_SCALABLE(font->face) || FT_Request_Size(font->face, &size) != 0) {
    if (font->face->num_fixed_sizes > 0)
      FT_Select_Size(font->face, 0);
    else
      return nullptr;
  }
  // Synthesised italic for families without an italic face.
  if (request.italic && (font->face->style_flags & FT_STYLE_FLAG_ITALIC) == 0) {
    FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};
    FT_Set_Transform(font->face, &shear, nullptr);
  }
  return font;
}

CharExtent MeasureChar(const Font& font, uint32_t codePoint) {
  CharExtent extent;
  extent.height = LineHeight(font);
  if (FT_Load_Char(font.face, codePoint, font.loadFlags()) == 0)
    extent.width = static_cast<int32_t>((font.face->glyph->advance.x + 32) >> 6);
  return extent;
}

int32_t LineHeight(const Font& font) { return font.lineHeight(); }
int32_t Ascent(const Font& font) { return font.ascent(); }

int32_t MeasureText(const Font& font, const std::u32string& text) {
  int32_t total = 0;
  for (char32_t c : text) total += MeasureChar(font, static_cast<uint32_t>(c)).width;
  return total;
}

void DrawChar(const Font& font, uint32_t codePoint, const PixelTarget& target, int32_t x, int32_t y,
              uint32_t foreground, uint32_t background, bool opaque) {
  if (target.pixels == nullptr) return;
  const bool loaded =
      FT_Load_Char(font.face, codePoint, font.loadFlags() | FT_LOAD_RENDER) == 0 && font.face->glyph != nullptr;
  const int32_t advance = loaded ? static_cast<int32_t>((font.face->glyph->advance.x + 32) >> 6) : 0;
  auto put = [&](int32_t px, int32_t py, uint32_t colour) {
    if (px < 0 || py < 0 || px >= target.width || py >= target.height) return;
    target.pixels[static_cast<size_t>(py) * static_cast<size_t>(target.pitch) + static_cast<size_t>(px)] = colour;
  };
  if (opaque)
    for (int32_t j = 0; j < LineHeight(font); ++j)
      for (int32_t i = 0; i < advance; ++i) put(x + i, y + j, background);
  if (!loaded) return;
  const FT_GlyphSlot glyph = font.face->glyph;
  const FT_Bitmap& bitmap = glyph->bitmap;
  const int32_t left = x + glyph->bitmap_left;
  const int32_t top = y + font.ascent() - glyph->bitmap_top;
  for (uint32_t row = 0; row < bitmap.rows; ++row) {
    const uint8_t* line = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
    for (uint32_t column = 0; column < bitmap.width; ++column) {
      uint32_t coverage = 0;
      if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
        coverage = (line[column >> 3] & (0x80u >> (column & 7))) != 0 ? 255 : 0;
      } else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        coverage = line[column];
      }
      if (coverage == 0) continue;
      const int32_t px = left + static_cast<int32_t>(column);
      const int32_t py = top + static_cast<int32_t>(row);
      if (coverage == 255) {
        put(px, py, foreground);
        continue;
      }
      if (px < 0 || py < 0 || px >= target.width || py >= target.height) continue;
      uint32_t& pixel =
          target.pixels[static_cast<size_t>(py) * static_cast<size_t>(target.pitch) + static_cast<size_t>(px)];
      uint32_t mixed = 0;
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
    DrawChar(font, static_cast<uint32_t>(c), target, x, y, foreground, background, opaque);
    x += MeasureChar(font, static_cast<uint32_t>(c)).width;
  }
}

std::vector<std::string> ListFamilies() {
  std::vector<std::string> families;
  if (!FontconfigReady()) return families;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* set = (pattern != nullptr && objects != nullptr) ? FcFontList(nullptr, pattern, objects) : nullptr;
  std::set<std::string> unique;
  if (set != nullptr) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* family = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family != nullptr)
        unique.insert(reinterpret_cast<const char*>(family));
    }
    FcFontSetDestroy(set);
  }
  if (objects != nullptr) FcObjectSetDestroy(objects);
  if (pattern != nullptr) FcPatternDestroy(pattern);
  families.assign(unique.begin(), unique.end());
  return families;
}

std::string FamilyOf(const Font& font) { return font.family; }

}  // namespace platform::fonts
