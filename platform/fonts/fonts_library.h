// The fonts module's table (vantrel-fonts.so, built from platform/fonts/module):
// the calls into fontconfig and FreeType, loaded the first time a font is
// opened or the families listed (platform/os/own_module.h). A program that
// shows no text maps neither library.
#pragma once

#include <cstdint>

namespace platform::fonts {

inline constexpr char kFontsModuleFile[] = "vantrel-fonts.so";
inline constexpr char kFontsModuleEntry[] = "vantrel_fonts_module";
inline constexpr uint32_t kFontsModuleVersion = 1;

// One character rendered: its advance, and its coverage bitmap placed from
// the pen (left) and the baseline (top, upwards). The bits stay valid until
// the next call on the same face.
struct RenderedChar {
  int32_t advance = 0;
  int32_t left = 0, top = 0;
  uint32_t width = 0, rows = 0;
  int32_t pitch = 0;
  bool mono = false;  // one bit a pixel; otherwise one byte of coverage
  const uint8_t* bits = nullptr;
};

struct FontsModule {
  uint32_t version;

  // The face fontconfig matches for the request at its size (see
  // FontRequest), with its family in familyOut (at most familySize bytes,
  // ended by a zero); null when none opens.
  void* (*openFace)(const char* family, int32_t height, bool cellHeight, int32_t weight, bool italic,
                    int32_t charSet, bool antialiased, char* familyOut, uint32_t familySize);
  void (*closeFace)(void* face);
  // The hinted advance in pixels; 0 for a character the face cannot load.
  int32_t (*advance)(void* face, uint32_t codePoint);
  int32_t (*lineHeight)(void* face);
  int32_t (*ascent)(void* face);
  // False for a character the face cannot load.
  bool (*render)(void* face, uint32_t codePoint, RenderedChar* out);
  // Every installed family (repeats allowed), to add.
  void (*listFamilies)(void (*add)(void* list, const char* family), void* list);
};

}  // namespace platform::fonts
