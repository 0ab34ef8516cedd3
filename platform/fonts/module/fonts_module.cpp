// The fonts module: faces matched through fontconfig and rasterised by
// FreeType. Loaded by platform/fonts on first use.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H

#include <algorithm>
#include <cstring>

#include "platform/fonts/fonts_library.h"

namespace platform::fonts {

namespace {

// One FreeType library serves all faces and is kept for the life of the process. If it cannot be
// started it stays null, and OpenFace then returns null each time.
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

// Rounds down to the nearest named step, so 650 is demibold. Zero and negative weights count as
// regular, while 1 to 399 are light.
int FontconfigWeight(int32_t weight) {
  if (weight >= 800) return FC_WEIGHT_HEAVY;
  if (weight >= 700) return FC_WEIGHT_BOLD;
  if (weight >= 600) return FC_WEIGHT_DEMIBOLD;
  if (weight >= 500) return FC_WEIGHT_MEDIUM;
  if (weight >= 400 || weight <= 0) return FC_WEIGHT_REGULAR;
  return FC_WEIGHT_LIGHT;
}

// What the void pointers of the table point to. It owns the FreeType face, and OpenFace hands it
// out only with a face opened and a size chosen.
struct Face {
  FT_Face face = nullptr;
  bool antialiased = false;
  ~Face() {
    if (face != nullptr) FT_Done_Face(face);
  }
  // Advance and Render share these flags, so the hinting, and with it the measured advance, is the
  // same in both. The mono target hints for one-bit bitmaps and makes FreeType render them.
  FT_Int32 loadFlags() const {
    return antialiased ? (FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL) : (FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO);
  }
};

// Asks fontconfig for the closest font, opens its file with FreeType, then sets the size and,
// where needed, a slant. Each failure on the way releases what was made so far and returns null.
void* OpenFace(const char* familyName, int32_t height, bool cellHeight, int32_t weight, bool italic, int32_t charSet,
               bool antialiased, char* familyOut, uint32_t familySize) {
  FT_Library library = Library();
  if (library == nullptr || !FontconfigReady()) return nullptr;
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return nullptr;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(familyName));
  FcPatternAddInteger(pattern, FC_WEIGHT, FontconfigWeight(weight));
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  if (const char* language = LanguageOfCharSet(charSet))
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(language));
  // Both substitutions have to run before FcFontMatch: the first applies the configured rules and
  // aliases, the second fills in what the pattern leaves open.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return nullptr;
  // The file and family strings belong to match, so they are used or copied before it is
  // destroyed. The index picks a face within a collection file and stays 0 if the match has none.
  FcChar8* file = nullptr;
  int index = 0;
  FcChar8* family = nullptr;
  FcPatternGetInteger(match, FC_INDEX, 0, &index);
  FcPatternGetString(match, FC_FAMILY, 0, &family);
  auto* font = new Face;
  if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch ||
      FT_New_Face(library, reinterpret_cast<const char*>(file), index, &font->face) != 0) {
    // Keeps the destructor from closing a face that never opened.
    font->face = nullptr;
    FcPatternDestroy(match);
    delete font;
    return nullptr;
  }
  if (familySize > 0) {
    const char* name = family != nullptr ? reinterpret_cast<const char*>(family) : "";
    // Leaves room for the zero: a size of 256 takes at most 255 bytes of name.
    const size_t n = std::min<size_t>(strlen(name), familySize - 1);
    memcpy(familyOut, name, n);
    familyOut[n] = '\0';
  }
  FcPatternDestroy(match);
  font->antialiased = antialiased;

  const FT_Long pixels = std::max<int32_t>(1, height);
  FT_Size_RequestRec size{};
  // A real-dimension request scales ascender minus descender to the height, a nominal one scales
  // the em square.
  size.type = cellHeight ? FT_SIZE_REQUEST_TYPE_REAL_DIM : FT_SIZE_REQUEST_TYPE_NOMINAL;
  size.width = 0;
  // FreeType sizes are in 64ths of a pixel, so 16 pixels become 1024. The width of 0 makes it
  // follow the height.
  size.height = pixels << 6;
  if (!FT_IS_SCALABLE(font->face) || FT_Request_Size(font->face, &size) != 0) {
    if (font->face->num_fixed_sizes > 0) {
      // Bitmap fonts cannot be scaled, so the first size they hold is taken whatever height was
      // asked for.
      FT_Select_Size(font->face, 0);
    } else {
      delete font;
      return nullptr;
    }
  }
  // Synthesised italic for families without an italic face.
  if (italic && (font->face->style_flags & FT_STYLE_FLAG_ITALIC) == 0) {
    // In 16.16 fixed point 0x10000 is 1 and 0x366A about 0.21, so a point 100 units above the
    // baseline moves 21 to the right. The transform stays with the face and applies to each glyph
    // loaded later.
    FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};
    FT_Set_Transform(font->face, &shear, nullptr);
  }
  return font;
}

void CloseFace(void* face) { delete static_cast<Face*>(face); }

int32_t Advance(void* face, uint32_t codePoint) {
  const Face& font = *static_cast<Face*>(face);
  if (FT_Load_Char(font.face, codePoint, font.loadFlags()) != 0) return 0;
  // Rounds 64ths to the nearest pixel: 620 is 9.69 pixels and gives 10.
  return static_cast<int32_t>((font.face->glyph->advance.x + 32) >> 6);
}

// Scalable faces: from the unrounded design metrics, so that a cell height
// request gives a line of exactly that height.
int32_t LineHeight(void* face) {
  const FT_Face f = static_cast<Face*>(face)->face;
  if (!FT_IS_SCALABLE(f)) return static_cast<int32_t>((f->size->metrics.ascender - f->size->metrics.descender + 63) >> 6);
  // The descender is negative, so subtracting it adds its depth. With 1850 and -550 units at a
  // cell height of 24, the sum scales to 1536 and gives 24, where rounding 18.5 and 5.5 up
  // separately would give 25. Neither this nor Ascent loads a glyph, so bits from Render survive
  // both calls.
  return static_cast<int32_t>((FT_MulFix(f->ascender - f->descender, f->size->metrics.y_scale) + 32) >> 6);
}

int32_t Ascent(void* face) {
  const FT_Face f = static_cast<Face*>(face)->face;
  if (!FT_IS_SCALABLE(f)) return static_cast<int32_t>((f->size->metrics.ascender + 63) >> 6);
  return static_cast<int32_t>((FT_MulFix(f->ascender, f->size->metrics.y_scale) + 32) >> 6);
}

bool Render(void* face, uint32_t codePoint, RenderedChar* out) {
  const Face& font = *static_cast<Face*>(face);
  // Loading overwrites the face's single glyph slot, which is why the bits handed out last only
  // until the next Advance or Render on this face.
  if (FT_Load_Char(font.face, codePoint, font.loadFlags() | FT_LOAD_RENDER) != 0 || font.face->glyph == nullptr)
    return false;
  const FT_GlyphSlot glyph = font.face->glyph;
  out->advance = static_cast<int32_t>((glyph->advance.x + 32) >> 6);
  out->left = glyph->bitmap_left;
  out->top = glyph->bitmap_top;
  out->width = glyph->bitmap.width;
  out->rows = glyph->bitmap.rows;
  out->pitch = glyph->bitmap.pitch;
  // Taken from the bitmap itself, not from the antialiased setting, so a font's embedded bitmaps
  // are read in their own format.
  out->mono = glyph->bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
  // Other pixel modes give no coverage.
  out->bits = out->mono || glyph->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY ? glyph->bitmap.buffer : nullptr;
  return true;
}

void ListFamilies(void (*add)(void* list, const char* family), void* list) {
  if (!FontconfigReady()) return;
  // An empty pattern matches every installed font, and the object set limits the answer to family
  // names.
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* set = (pattern != nullptr && objects != nullptr) ? FcFontList(nullptr, pattern, objects) : nullptr;
  if (set != nullptr) {
    // Takes the first family name of each font. The string belongs to the set, so add must copy it
    // before the set is destroyed.
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* family = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family != nullptr)
        add(list, reinterpret_cast<const char*>(family));
    }
    FcFontSetDestroy(set);
  }
  if (objects != nullptr) FcObjectSetDestroy(objects);
  if (pattern != nullptr) FcPatternDestroy(pattern);
}

// Filled by position, so the order must follow the fields of FontsModule.
const FontsModule kModule = {
    kFontsModuleVersion, OpenFace, CloseFace, Advance, LineHeight, Ascent, Render, ListFamilies,
};

}  // namespace

}  // namespace platform::fonts

// C linkage keeps the exported name as kFontsModuleEntry spells it, for lookup by name. The table
// is static, so the caller does not free it.
extern "C" __attribute__((visibility("default"))) const void* vantrel_fonts_module() {
  return &platform::fonts::kModule;
}
