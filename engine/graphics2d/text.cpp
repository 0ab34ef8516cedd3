/*
 * Draws 8-bit text through Direct3D from a texture that holds one cell for each character 32..255,
 * as screen quads or as quads in a 3D plane. Setters change one shared state and mark the font as
 * pending; the texture and the glyph table are built later, by the first call that draws, measures
 * or asks for the state. Construction sets the defaults, and the core record must be passed after
 * it, since that step chooses the texture format and makes the vertex buffer. Drawing saves the
 * device states it changes and puts them back. Double-byte character sets bypass the texture and
 * go straight onto the back buffer.
 */
#include "engine/graphics2d/text.h"
#include "engine/graphics2d/text_internal.h"
#include "engine/graphics2d/text_module.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/ascii.h"
#include "engine/core/caller_numbers.h"
#include "engine/core/checklist.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/file_services.h"
#include "engine/display/display_setup.h"
#include "engine/graphics2d/strings.h"
#include "platform/fonts/fonts.h"
#include "platform/gfx/gfx.h"
#include "platform/os/text_encoding.h"

namespace engine::text {

namespace gfx = platform::gfx;
namespace fonts = platform::fonts;

namespace {

// Shared by everything here. The glyph table, font texture and doubleByte flag match the current
// settings only after BuildPendingFont has run, so code that reads them calls it first.
TextState g_state;
// The font of the last build, kept for drawing double-byte text straight
// onto the drawing surface.
fonts::FontHandle g_gdiFont;

// In bytes, shared by both vertex layouts: 300 screen vertices of 28 bytes (50 characters) or 262
// world vertices of 32 bytes.
constexpr uint32_t kVertexBufferSize = 8400;
constexpr uint32_t kScreenFvf = gfx::D3DFVF_XYZRHW | gfx::D3DFVF_DIFFUSE | gfx::D3DFVF_TEX1;
constexpr int kBatchLimit = 294;  // 300 vertices fit; a quad more would not

// The layout must match kScreenFvf field by field, because the device reads the buffer by that
// code; the size check below catches added padding.
struct ScreenVertex {
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(ScreenVertex) == 28);

// Texture formats tried for the font texture after A4R4G4B4 is refused.
constexpr gfx::Format kTextureFormats[] = {26, 29, 25, 24, 21, 31, 22, 20, 23, 27, 30, 34};

// Takes the pointer by reference and clears it, so a second call does nothing and the pointer can
// go straight to a create call as an output.
template <typename T>
void ReleaseObject(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// For these four sets DrawTextQuads hands the whole string to DrawDoubleByteText instead of
// looking up single bytes in the glyph table.
bool IsDoubleByteSet(int32_t charSet) { return charSet == 128 || charSet == 129 || charSet == 134 || charSet == 136; }

// The font of the current face, size, style and character set, with the
// height rules of a cell height or a point-based character height.
fonts::FontHandle CreateTextFont() {
  // lastCharSet remembers the last non-zero set a font was opened with. When charSet is 0 again,
  // that set stays in use with a point-based height, until ConstructorBody clears it.
  TextState& s = g_state;
  fonts::FontRequest request;
  request.family = s.faceName;
  request.weight = s.bold != 0 ? 700 : 400;
  request.italic = s.italic != 0;
  request.antialiased = false;
  if (s.charSet != 0) {
    request.height = s.fontSize;
    request.cellHeight = true;
    request.charSet = s.charSet;
    s.lastCharSet = s.charSet;
  } else if (s.lastCharSet == 0) {
    request.height = static_cast<int32_t>(static_cast<float>(s.fontSize) * s.textureScale);
    request.cellHeight = true;
    request.charSet = 0;
  } else {
    // Points at 96 pixels per inch, rounded to the nearest pixel.
    const int64_t dpi = static_cast<int64_t>(96.0f * s.textureScale);
    // Size times dpi / 72, with both sides doubled so that adding 72 rounds to nearest. Size 11 at
    // scale 1 gives (11 * 96 * 2 + 72) / 144 = 15, where the exact value is 14.67.
    request.height = static_cast<int32_t>((static_cast<int64_t>(s.fontSize) * dpi * 2 + 72) / 144);
    request.cellHeight = false;
    request.charSet = s.lastCharSet;
  }
  s.doubleByte = IsDoubleByteSet(s.lastCharSet) ? 1 : 0;
  return fonts::OpenFont(request);
}

// Where a character goes in the font texture: its cell at (x, y), cx x cy
// pixels, drawn shift pixels to the right, its advance cx - reduce.
struct GlyphPlace {
  // Everything here is in texture pixels; BuildFontTexture turns it into texture coordinates and a
  // screen advance.
  int32_t x = 0, y = 0, cx = 0, cy = 0, reduce = 0, shift = 0;
  uint32_t codePoint = 0;
};

// Places the characters 32..255 row by row in a texture size pixels wide;
// returns how many pixel rows the placed cells take.
int32_t PlaceGlyphs(const fonts::Font& font, int32_t size, GlyphPlace (&places)[224]) {
  const TextState& s = g_state;
  int32_t x = 0, y = 0, bottom = 0;
  // The loop order fixes the index: character c is at places[c - 32], the same index the glyph
  // table uses, so the space is entry 0.
  for (int code = 32; code <= 255; ++code) {
    GlyphPlace& place = places[code - 32];
    place.codePoint = platform::os::CodePointOfWindows1252(static_cast<uint8_t>(code));
    const fonts::CharExtent extent = fonts::MeasureChar(font, place.codePoint);
    place.cx = extent.width;
    place.cy = extent.height;
    // Slanted glyphs lean out of their upright box, so the cell is widened and the glyph moved
    // right inside it. With cy 16, size 12 and a measured width of 8, cx becomes 17, shift 2 and
    // reduce 4, so the advance is 13.
    if (s.italic != 0) {
      place.reduce = place.cy / 4;
      place.shift = place.cy / 8;
      place.cx += s.fontSize / 3 + 5;
    }
    // The extra pixel matches the one BuildFontTexture adds to uMax and vMax. A cell that would
    // cross the right edge starts a new row, which keeps its coordinates within the texture.
    if (x + place.cx + 1 > size) {
      x = 0;
      y = y + place.cy + 2;
    }
    place.x = x;
    place.y = y;
    bottom = std::max(bottom, y + place.cy + 1);
    x = s.charSet == 0 ? x + place.cx + 16 : x + place.cx + 2;
  }
  return bottom;
}

// Fills the font texture from the white-on-black glyph buffer. A4R4G4B4
// texels get coverage (the glyph pixel's bits 4..7) as alpha and the
// foreground nibbles, or the background word where nothing is covered; every
// other format the device layer packs gets the same colours at its own
// precision.
void FillFontTexture(const std::vector<uint32_t>& pixels, uint32_t size) {
  // Runs after the glyphs are drawn. When the texture could not be created, or the format has no
  // packing, it returns early and leaves the glyph metrics usable for measuring.
  TextState& s = g_state;
  const uint32_t bytes = gfx::PackedPixelBytes(s.textureFormat);
  if (s.fontTexture == nullptr || bytes == 0) return;
  gfx::LockedRect locked;
  if (gfx::Failed(s.fontTexture->LockRect(0, &locked, nullptr, 0))) return;
  // With a background colour of 0 the glyphs stay white and the vertex colour tints them;
  // otherwise the text colour is baked in here and DrawTextQuads uses white vertices. The two
  // choices must agree, or the colour would be applied twice or not at all.
  uint32_t foreground = 0xFFFFFFu, background = 0;
  if (s.backgroundColour != 0) {
    foreground = s.textColour & 0xFFFFFFu;
    background = s.opaque != 0 ? s.backgroundColour & 0xFFFFFFu : 0;
  }
  for (uint32_t row = 0; row < size; ++row) {
    // Rows are stepped by the locked pitch, which may be larger than size times the pixel bytes.
    uint8_t* out = static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(locked.pitch) * row;
    const uint32_t* in = pixels.data() + static_cast<size_t>(row) * size;
    for (uint32_t column = 0; column < size; ++column) {
      const uint32_t coverage = (in[column] >> 4) & 0x0F;
      // Multiplying by 17 spreads 0..15 over 0..255: 8 becomes 136 (0x88) and 15 becomes 255. The
      // background word has alpha 0, so it shows only while blending is off, which is what
      // RecordTextStates sets for opaque text.
      const uint32_t texel = coverage > 0 ? (coverage * 17) << 24 | foreground : background;
      gfx::StorePackedPixel(s.textureFormat, out + static_cast<size_t>(column) * bytes, texel);
    }
  }
  s.fontTexture->UnlockRect(0);
}

// Opens the font, finds a texture size that holds all cells, then draws the glyphs and fills the
// table and the texture. Callers go through BuildPendingFont, so this runs once per batch of
// setting changes.
void BuildFontTexture() {
  TextState& s = g_state;
  s.fontPending = false;
  fonts::FontHandle font = CreateTextFont();
  s.fontMade = font != nullptr ? 1 : 0;
  // Cleared first so that, when no font can be opened, each character measures 0 instead of
  // keeping the previous font's numbers.
  for (GlyphEntry& entry : s.glyphTable) entry = GlyphEntry{};

  // The texture size from the height of "g", within the device's limit.
  const int32_t gHeight = font != nullptr ? fonts::MeasureChar(*font, 'g').height : 0;
  // A "g" 16 to 40 pixels high starts at 512, a lower one at 256 and a higher one at 1024.
  uint32_t size = gHeight > 40 ? 1024 : gHeight > 15 ? 512 : 256;
  uint32_t maxSize = 0;
  s.textureScale = 1.0f;
  if (s.device != nullptr) {
    gfx::Caps caps;
    if (gfx::Succeeded(s.device->GetDeviceCaps(&caps))) maxSize = caps.maxTextureWidth;
    if (maxSize > 0 && maxSize < size) {
      s.textureScale = static_cast<float>(maxSize) / static_cast<float>(size);
      size = maxSize;
    }
  }
  // The size grows (by doubling, up to the device's limit) until every
  // character of the set lies inside; at the limit the font is made smaller.
  GlyphPlace places[224];
  // Each pass places all characters again, because both a wider texture and a smaller font change
  // the rows. With no known device limit (maxSize 0) the size simply doubles; the attempt count
  // bounds the loop.
  for (int attempt = 0; font != nullptr && attempt < 16; ++attempt) {
    if (PlaceGlyphs(*font, static_cast<int32_t>(size), places) <= static_cast<int32_t>(size)) break;
    if (maxSize == 0 || size * 2 <= maxSize) {
      size *= 2;
    } else {
      // CreateTextFont multiplies the height by textureScale, so the scale must be lowered before
      // the font is opened again. Drawing divides by the same scale, which brings the glyphs back
      // to the requested size on screen.
      s.textureScale *= 0.75f;
      fonts::FontHandle smaller = CreateTextFont();
      if (smaller == nullptr) break;
      font = std::move(smaller);
    }
  }
  s.textureWidth = s.textureHeight = size;

  ReleaseObject(s.fontTexture);
  if (s.device == nullptr ||
      gfx::Failed(s.device->CreateTexture(size, size, 1, 0, s.textureFormat, gfx::D3DPOOL_MANAGED, &s.fontTexture))) {
    // A failure is reported but the build goes on, since the glyph table is filled from the
    // placement and not from the texture.
    s.fontTexture = nullptr;
    ReportTextError("Unable to create font texture in text library");
  }

  // The glyphs, white on black, in a 32-bit buffer of the texture's size.
  std::vector<uint32_t> pixels(static_cast<size_t>(size) * size, 0xFF000000u);
  const fonts::PixelTarget target{pixels.data(), static_cast<int32_t>(size), static_cast<int32_t>(size),
                                  static_cast<int32_t>(size)};
  const float fsize = static_cast<float>(size);
  for (int code = 32; code <= 255 && font != nullptr; ++code) {
    const GlyphPlace& place = places[code - 32];
    fonts::DrawChar(*font, place.codePoint, target, place.x + place.shift, place.y, 0xFFFFFFFFu, 0xFF000000u, true);
    GlyphEntry& entry = s.glyphTable[code - 32];
    entry.uMin = static_cast<float>(place.x) / fsize;
    entry.vMin = static_cast<float>(place.y) / fsize;
    entry.uMax = static_cast<float>(place.x + place.cx + 1) / fsize;
    entry.vMax = static_cast<float>(place.y + place.cy + 1) / fsize;
    // The advance is in screen pixels, so the scale is undone: a cell of 9 pixels without slant at
    // scale 0.75 advances the pen by 12.
    entry.width = static_cast<int32_t>(static_cast<float>(place.cx - place.reduce) / s.textureScale);
    entry.height = place.cy;
  }
  FillFontTexture(pixels, size);
  g_gdiFont = std::move(font);
}

// Lists the device states text needs; ApplyStates sets them and CaptureStates reads the caller's
// values of the same entries. The blend entry depends on opaque, so the list is recorded again
// whenever RebuildTextFont runs. A state that drawing changes must be listed here to be restored
// afterwards.
void RecordTextStates() {
  TextState& s = g_state;
  int n = 0;
  // The kind picks the device call in ApplyStates: 0 a render state, 1 a texture stage state, 2 a
  // sampler state. Entries past kTextStateCount are dropped, so the constant must grow with the
  // list.
  auto add = [&](uint8_t kind, uint32_t stage, uint32_t state, uint32_t value) {
    if (n < kTextStateCount) s.textStates[n++] = TextStateValue{kind, stage, state, value};
  };
  add(0, 0, gfx::D3DRS_ALPHABLENDENABLE, s.opaque == 1 ? 0u : 1u);
  add(0, 0, gfx::D3DRS_SRCBLEND, gfx::D3DBLEND_SRCALPHA);
  add(0, 0, gfx::D3DRS_DESTBLEND, gfx::D3DBLEND_INVSRCALPHA);
  add(0, 0, gfx::D3DRS_FILLMODE, gfx::D3DFILL_SOLID);
  add(0, 0, gfx::D3DRS_CULLMODE, gfx::D3DCULL_CCW);
  add(0, 0, gfx::D3DRS_ZENABLE, 0);
  add(0, 0, gfx::D3DRS_STENCILENABLE, 0);
  add(0, 0, gfx::D3DRS_CLIPPING, 1);
  add(0, 0, gfx::D3DRS_VERTEXBLEND, 0);
  add(0, 0, gfx::D3DRS_INDEXEDVERTEXBLENDENABLE, 0);
  add(0, 0, gfx::D3DRS_FOGENABLE, 0);
  add(1, 0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_MODULATE);
  add(1, 0, gfx::D3DTSS_COLORARG1, gfx::D3DTA_TEXTURE);
  add(1, 0, gfx::D3DTSS_COLORARG2, gfx::D3DTA_DIFFUSE);
  add(1, 0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_MODULATE);
  add(1, 0, gfx::D3DTSS_ALPHAARG1, gfx::D3DTA_TEXTURE);
  add(1, 0, gfx::D3DTSS_ALPHAARG2, gfx::D3DTA_DIFFUSE);
  add(1, 0, gfx::D3DTSS_TEXCOORDINDEX, 0);
  add(1, 0, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, 0);
  add(2, 0, gfx::D3DSAMP_MINFILTER, gfx::D3DTEXF_LINEAR);
  add(2, 0, gfx::D3DSAMP_MAGFILTER, gfx::D3DTEXF_LINEAR);
  add(2, 0, gfx::D3DSAMP_MIPFILTER, gfx::D3DTEXF_NONE);
  add(1, 1, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
  s.stateCount = n;
}

void ApplyStates(const TextStateValue* states, int count) {
  gfx::Device* d = g_state.device;
  for (int i = 0; i < count; ++i) {
    const TextStateValue& v = states[i];
    if (v.kind == 0)
      d->SetRenderState(v.state, v.value);
    else if (v.kind == 1)
      d->SetTextureStageState(v.stage, v.state, v.value);
    else
      d->SetSamplerState(v.stage, v.state, v.value);
  }
}

// Keeps the caller's values of the text states, the texture and the format.
void CaptureStates() {
  // Must run before ApplyStates, or the text's own values would be saved as the caller's. Saved
  // entry i belongs to text entry i, so the list must not be recorded again before RestoreStates.
  TextState& s = g_state;
  gfx::Device* d = s.device;
  for (int i = 0; i < s.stateCount; ++i) {
    TextStateValue v = s.textStates[i];
    uint32_t value = 0;
    if (v.kind == 0)
      d->GetRenderState(v.state, &value);
    else if (v.kind == 1)
      d->GetTextureStageState(v.stage, v.state, &value);
    else
      d->GetSamplerState(v.stage, v.state, &value);
    v.value = value;
    s.savedStates[i] = v;
  }
  ReleaseObject(s.savedTexture);
  // GetTexture adds a reference to the texture it returns; RestoreStates gives it up once the
  // texture is bound again.
  d->GetTexture(0, &s.savedTexture);
  d->GetFVF(&s.savedFvf);
}

void RestoreStates() {
  TextState& s = g_state;
  ApplyStates(s.savedStates, s.stateCount);
  s.device->SetTexture(0, s.savedTexture);
  ReleaseObject(s.savedTexture);
  s.device->SetFVF(s.savedFvf);
}

// The buffer is dynamic because drawing locks it with the discard flag. It lives in the default
// pool, which Direct3D requires to be released before a device reset; ReleaseAll does that.
void CreateTextVertexBuffer() {
  TextState& s = g_state;
  ReleaseObject(s.vertexBuffer);
  if (s.device == nullptr ||
      gfx::Failed(s.device->CreateVertexBuffer(kVertexBufferSize, gfx::D3DUSAGE_DYNAMIC | gfx::D3DUSAGE_WRITEONLY, 0,
                                               gfx::D3DPOOL_DEFAULT, &s.vertexBuffer))) {
    s.vertexBuffer = nullptr;
    ReportTextError("Unable to create vertex buffer for text library");
  }
  RecordTextStates();
}

// The font texture of the current face, size, style and colours is built
// when text first needs it; until then the last one's glyphs are gone.
void RebuildTextFont() {
  // Only the vertex buffer is remade at once. Setting face, size and style in a row therefore
  // costs a single texture build, at the next use.
  TextState& s = g_state;
  ReleaseObject(s.fontTexture);
  ReleaseObject(s.vertexBuffer);
  s.fontPending = true;
  CreateTextVertexBuffer();
}

void BuildPendingFont() {
  if (g_state.fontPending) BuildFontTexture();
}

// Takes the first listed format the device accepts for textures with the back buffer's format. If
// none is accepted the last one tried stays, and without a Direct3D object it is A4R4G4B4.
void ChooseTextureFormat() {
  TextState& s = g_state;
  gfx::Format backFormat = gfx::D3DFMT_X8R8G8B8;
  gfx::SurfaceDesc desc;
  if (s.core != nullptr && s.core->backBufferSurface != nullptr &&
      gfx::Succeeded(s.core->backBufferSurface->GetDesc(&desc)))
    backFormat = desc.format;
  s.textureFormat = gfx::D3DFMT_A4R4G4B4;
  if (s.direct3d == nullptr) return;
  for (gfx::Format format : kTextureFormats) {
    s.textureFormat = format;
    if (gfx::Succeeded(
            s.direct3d->CheckDeviceFormat(0, gfx::D3DDEVTYPE_HAL, backFormat, 0, gfx::D3DRTYPE_TEXTURE, format)))
      return;
  }
}

// Leaves the device and core pointers alone: Destructor clears the device itself, and the core
// must outlive a reset so that RefreshD3D can pass it on again.
void ReleaseAll() {
  TextState& s = g_state;
  strings::FreeWorkBuffer();
  free(s.position3D);
  s.position3D = nullptr;
  ReleaseObject(s.fontTexture);
  ReleaseObject(s.vertexBuffer);
  ReleaseObject(s.savedTexture);
  g_gdiFont.reset();
  s.fontMade = 0;
  s.fontPending = false;
  s.direct3d = nullptr;
}

// Begins by releasing what an earlier run made, so it can run again after a device reset. Face,
// size, style and colours return to their defaults then. It makes no vertex buffer, so nothing is
// drawn until PassCoreDataBody has run.
void ConstructorBody() {
  TextState& s = g_state;
  ReleaseAll();
  s.getDirect3DDevice = display::GetDirect3DDevice;
  s.device = s.getDirect3DDevice();
  s.direct3d = display::GetDirect3D();
  s.textureScale = 1.0f;
  memset(s.faceName, 0, sizeof(s.faceName));
  strcpy(s.faceName, "fixedsys");
  s.fontSize = 12;
  s.charSet = 0;
  s.lastCharSet = 0;
  s.doubleByte = 0;
  s.bold = s.italic = s.opaque = 0;
  s.textColour = 0xFFFFFFFFu;
  s.backgroundColour = 0xFF000000u;
  s.stateCount = 0;
  s.position3D = static_cast<PositionData*>(malloc(sizeof(PositionData)));
  if (s.position3D == nullptr) {
    ReportTextError("Unable to allocate memory for positional data in text library");
  } else {
    InitPositionData(s.position3D);
    memset(s.position3D, 0, sizeof(PositionData));
  }
  strings::CreateWorkBuffer();
}

// The device is fetched before RebuildTextFont, which creates the vertex buffer on it, and the
// core is stored before ChooseTextureFormat, which reads the back buffer's format from it.
void PassCoreDataBody(CoreData* core) {
  TextState& s = g_state;
  s.core = core;
  s.allocateString = core != nullptr ? core->allocateString : nullptr;
  strings::SetStringCore(core);
  // The device may have been made (or made again) since the constructor ran.
  if (s.getDirect3DDevice == nullptr) s.getDirect3DDevice = display::GetDirect3DDevice;
  s.device = s.getDirect3DDevice();
  s.direct3d = display::GetDirect3D();
  ChooseTextureFormat();
  RebuildTextFont();
}

// Takes the core's ink colours: a new ink needs a rebuild only while the
// colour is part of the texture; a new background ink always does.
void TakeInkColours() {
  TextState& s = g_state;
  if (s.core == nullptr) return;
  bool rebuild = false;
  // While the background colour is 0, a new ink only changes the vertex colour at the next draw.
  // The test uses the old background, which is enough because any change of background forces a
  // rebuild below.
  if (s.core->inkColour != s.textColour) {
    s.textColour = s.core->inkColour;
    if (s.backgroundColour != 0) rebuild = true;
  }
  if (s.core->backgroundInkColour != s.backgroundColour) {
    s.backgroundColour = s.core->backgroundInkColour;
    rebuild = true;
  }
  if (rebuild) RebuildTextFont();
}

// Double-byte character sets: the whole string is decoded and drawn with the
// font straight onto the drawing surface (32-bit surfaces); newlines get no
// special treatment.
void DrawDoubleByteText(int32_t x, int32_t y, const char* text) {
  // The caller has checked that g_gdiFont exists. Without a back buffer, or with one that is not
  // 32 bits a pixel, nothing is drawn.
  TextState& s = g_state;
  gfx::Surface* surface = s.core != nullptr ? s.core->backBufferSurface : nullptr;
  gfx::SurfaceDesc desc;
  if (surface == nullptr || gfx::Failed(surface->GetDesc(&desc)) || gfx::FormatBits(desc.format) != 32) return;
  gfx::LockedRect locked;
  if (gfx::Failed(surface->LockRect(&locked, nullptr, 0))) return;
  // The target counts its stride in pixels, hence the pitch in bytes divided by 4.
  const fonts::PixelTarget target{static_cast<uint32_t*>(locked.bits), static_cast<int32_t>(desc.width),
                                  static_cast<int32_t>(desc.height), locked.pitch / 4};
  fonts::DrawText(*g_gdiFont, fonts::DecodeCharSetText(text, s.lastCharSet), target, x, y,
                  0xFF000000u | (s.textColour & 0xFFFFFF), 0xFF000000u | (s.backgroundColour & 0xFFFFFF),
                  s.opaque != 0);
  surface->UnlockRect();
}

void DrawTextQuads(int32_t x, int32_t y, const char* text) {
  TextState& s = g_state;
  if (text == nullptr) return;
  // Must come before the doubleByte test, because opening the font is what sets that flag and
  // g_gdiFont.
  BuildPendingFont();
  if (s.doubleByte != 0 && g_gdiFont != nullptr) {
    DrawDoubleByteText(x, y, text);
    return;
  }
  if (s.device == nullptr || s.vertexBuffer == nullptr) return;
  gfx::Device* d = s.device;
  // From here on each way out must pass through RestoreStates, or the caller's device states and
  // the saved texture reference would be lost.
  CaptureStates();
  ApplyStates(s.textStates, s.stateCount);
  d->SetTexture(0, s.fontTexture);
  d->SetVertexShader(nullptr);
  d->SetFVF(kScreenFvf);
  d->SetStreamSource(0, s.vertexBuffer, 0, sizeof(ScreenVertex));
  void* data = nullptr;
  if (gfx::Failed(s.vertexBuffer->Lock(0, 0, &data, gfx::D3DLOCK_DISCARD))) {
    RestoreStates();
    return;
  }
  auto* vertices = static_cast<ScreenVertex*>(data);
  int count = 0;
  // A text colour of 0 is drawn as a nearly black, opaque colour. With a background colour set,
  // the texture already holds the ink, so the vertices are white and leave it unchanged.
  uint32_t colour = s.textColour == 0 ? 0xFF010101u : s.textColour;
  if (s.backgroundColour != 0) colour = 0xFFFFFFFFu;
  const float texW = static_cast<float>(s.textureWidth), texH = static_cast<float>(s.textureHeight);
  const float startX = static_cast<float>(x);
  float penX = startX, penY = static_cast<float>(y);
  const GlyphEntry& space = s.glyphTable[0];
  for (const char* p = text; *p != 0; ++p) {
    // The unsigned cast keeps characters above 127 from giving a negative table index where char
    // is signed.
    const uint8_t code = static_cast<uint8_t>(*p);
    if (code == 10) {
      penX = startX;
      // A line is as high as the space's cell, its height plus 1: a 16 pixel font moves the pen
      // down 17.
      penY += (space.vMax - space.vMin) * texH;
      continue;
    }
    if (code < 32) continue;
    const GlyphEntry& g = s.glyphTable[code - 32];
    const float w = (g.uMax - g.uMin) * texW / s.textureScale;
    const float h = (g.vMax - g.vMin) * texH / s.textureScale;
    // In Direct3D 9 pixel centres lie on whole coordinates, so the half pixel shift lines texels
    // up with pixels. The quad covers the cell plus one pixel, while the pen moves by g.width
    // only.
    const float left = penX - 0.5f, top = penY - 0.5f, right = left + w, bottom = top + h;
    // Two triangles, both clockwise on the screen; the text states cull counter-clockwise faces,
    // so another vertex order could make them vanish.
    const ScreenVertex quad[6] = {
        {left, bottom, 0.9f, 1.0f, colour, g.uMin, g.vMax},  {left, top, 0.9f, 1.0f, colour, g.uMin, g.vMin},
        {right, bottom, 0.9f, 1.0f, colour, g.uMax, g.vMax}, {right, top, 0.9f, 1.0f, colour, g.uMax, g.vMin},
        {right, bottom, 0.9f, 1.0f, colour, g.uMax, g.vMax}, {left, top, 0.9f, 1.0f, colour, g.uMin, g.vMin},
    };
    memcpy(vertices + count, quad, sizeof(quad));
    count += 6;
    penX += static_cast<float>(g.width);
    // The 50th character brings count to 300, which fills the buffer: it is drawn and locked
    // again. Discard gives fresh memory, so vertices must be taken anew from data. If the lock
    // fails, the rest of the text is left out.
    if (count > kBatchLimit) {
      s.vertexBuffer->Unlock();
      d->DrawPrimitive(gfx::D3DPT_TRIANGLELIST, 0, static_cast<uint32_t>(count / 3));
      count = 0;
      if (gfx::Failed(s.vertexBuffer->Lock(0, 0, &data, gfx::D3DLOCK_DISCARD))) {
        RestoreStates();
        return;
      }
      vertices = static_cast<ScreenVertex*>(data);
    }
  }
  s.vertexBuffer->Unlock();
  if (count > 0) d->DrawPrimitive(gfx::D3DPT_TRIANGLELIST, 0, static_cast<uint32_t>(count / 3));
  RestoreStates();
}

// Has a normal but no colour, so the caller's lighting state, which is not among the text states,
// affects how the text looks.
struct WorldVertex {
  float x, y, z;
  float nx, ny, nz;
  float u, v;
};
static_assert(sizeof(WorldVertex) == 32);
constexpr uint32_t kWorldFvf = gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL | gfx::D3DFVF_TEX1;
// A batch is drawn when six more vertices would not fit the buffer.
constexpr int kWorldBatchLimit = static_cast<int>(kVertexBufferSize / sizeof(WorldVertex)) - 6;

// Text in the plane z = 0 of the 3D text block's world matrix, facing -z: a
// tenth of a world unit a texture pixel, the pen starting at the origin and
// newlines going down.
void DrawWorldText(const char* text) {
  TextState& s = g_state;
  gfx::Device* d = s.device;
  gfx::Matrix savedWorld, world;
  // The world matrix is not among the captured states, so it is kept here and set back at the end.
  d->GetTransform(gfx::D3DTS_WORLD, &savedWorld);
  memcpy(world.m, s.position3D->world, sizeof(world.m));
  d->SetTransform(gfx::D3DTS_WORLD, &world);
  CaptureStates();
  ApplyStates(s.textStates, s.stateCount);
  d->SetTexture(0, s.fontTexture);
  d->SetVertexShader(nullptr);
  d->SetFVF(kWorldFvf);
  d->SetStreamSource(0, s.vertexBuffer, 0, sizeof(WorldVertex));
  d->SetSamplerState(0, gfx::D3DSAMP_MINFILTER, gfx::D3DTEXF_LINEAR);
  d->SetSamplerState(0, gfx::D3DSAMP_MAGFILTER, gfx::D3DTEXF_LINEAR);
  // Overrides the culling of the text states so that the text is visible from behind too.
  // RestoreStates still undoes it, because the cull mode is in the captured list.
  d->SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE);
  void* data = nullptr;
  if (gfx::Succeeded(s.vertexBuffer->Lock(0, 0, &data, gfx::D3DLOCK_DISCARD))) {
    auto* vertices = static_cast<WorldVertex*>(data);
    int count = 0;
    const float texW = static_cast<float>(s.textureWidth), texH = static_cast<float>(s.textureHeight);
    const GlyphEntry& space = s.glyphTable[0];
    float penX = 0.0f, penY = 0.0f;
    bool locked = true;
    for (const char* p = text; *p != 0 && locked; ++p) {
      const uint8_t code = static_cast<uint8_t>(*p);
      if (code == 10) {
        penX = 0.0f;
        penY -= (space.vMax - space.vMin) * texH / 10.0f;
        continue;
      }
      if (code < 32) continue;
      const GlyphEntry& g = s.glyphTable[code - 32];
      // A cell of 9 texture pixels at scale 1 is 0.9 units wide. The pen moves by this full width,
      // not by g.width as on the screen.
      const float w = (g.uMax - g.uMin) * texW / (10.0f * s.textureScale);
      const float h = (g.vMax - g.vMin) * texH / (10.0f * s.textureScale);
      const float x = penX, y = penY;
      const WorldVertex quad[6] = {
          {x, y, 0, 0, 0, -1, g.uMin, g.vMax},     {x, y + h, 0, 0, 0, -1, g.uMin, g.vMin},
          {x + w, y, 0, 0, 0, -1, g.uMax, g.vMax}, {x + w, y + h, 0, 0, 0, -1, g.uMax, g.vMin},
          {x + w, y, 0, 0, 0, -1, g.uMax, g.vMax}, {x, y + h, 0, 0, 0, -1, g.uMin, g.vMin},
      };
      memcpy(vertices + count, quad, sizeof(quad));
      count += 6;
      penX += w;
      if (count > kWorldBatchLimit) {
        s.vertexBuffer->Unlock();
        d->DrawPrimitive(gfx::D3DPT_TRIANGLELIST, 0, static_cast<uint32_t>(count / 3));
        count = 0;
        // A failed lock ends the loop through its condition and skips the final draw, but the
        // states and the world matrix are still restored below.
        locked = gfx::Succeeded(s.vertexBuffer->Lock(0, 0, &data, gfx::D3DLOCK_DISCARD));
        vertices = static_cast<WorldVertex*>(data);
      }
    }
    if (locked) {
      s.vertexBuffer->Unlock();
      if (count > 0) d->DrawPrimitive(gfx::D3DPT_TRIANGLELIST, 0, static_cast<uint32_t>(count / 3));
    }
  }
  RestoreStates();
  d->SetTransform(gfx::D3DTS_WORLD, &savedWorld);
}

}  // namespace

namespace {

// Text is drawn and measured with the font module's glyphs: a command that
// needs them while the module cannot be loaded fails with the module's
// error (the trace's fonts area says why it could not be loaded).
bool FontModuleLoaded(const char* where) {
  if (fonts::FontModuleLoaded()) return true;
  SetRunTimeError(errors::kLibraryNotLoaded, where);
  return false;
}

}  // namespace

// Builds a pending font first, so the caller sees a glyph table and texture that match the
// settings.
TextState& State() {
  BuildPendingFont();
  return g_state;
}

void InitPositionData(PositionData* block) {
  if (block == nullptr) return;
  memset(block->world, 0, sizeof(block->world));
  // The axes start as a right-angled set: look along +z, up along +y, right along +x.
  block->look[0] = 0, block->look[1] = 0, block->look[2] = 1;
  block->up[0] = 0, block->up[1] = 1, block->up[2] = 0;
  block->right[0] = 1, block->right[1] = 0, block->right[2] = 0;
  block->freeFlightOn = 0;
}

void Constructor(LibraryHandle) { ConstructorBody(); }

void Destructor() {
  ReleaseAll();
  g_state.device = nullptr;
}

void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }

void PassCoreData(CoreData* core) { PassCoreDataBody(core); }

// Mode 0 belongs before a device reset and mode 1 after it; other values do nothing. Mode 1 sets
// everything up again with the core record that was kept.
void RefreshD3D(int32_t mode) {
  if (mode == 0) {
    Destructor();
  } else if (mode == 1) {
    CoreData* core = g_state.core;
    ConstructorBody();
    PassCoreDataBody(core);
  }
}

namespace {
// A face and character set for the font texture. The face it was made of
// again (the font system finds faces in any letter case) in the same set
// makes the same texture, as long as the last one was made at full scale:
// the texture there is kept (the engine's start asks for its own default
// face so).
void ChangeFont(const char* face, int32_t characterSet) {
  TextState& s = g_state;
  // A pending rebuild has already released the texture, so this is false then and the rebuild
  // stays due.
  const bool same = s.fontTexture != nullptr && s.vertexBuffer != nullptr && s.textureScale == 1.0f &&
                    characterSet == s.charSet;
  char kept[sizeof s.faceName];
  memcpy(kept, s.faceName, sizeof kept);
  s.charSet = characterSet;
  memset(s.faceName, 0, sizeof(s.faceName));
  // Copies at most one byte less than the array; the clearing above supplies the terminator, so a
  // longer name is cut.
  strncpy(s.faceName, face, sizeof(s.faceName) - 1);
  if (!same || !EqualNoCaseAscii(kept, s.faceName)) RebuildTextFont();
}
}  // namespace

void SetTextFont(const char* face) {
  if (face == nullptr) return;
  ChangeFont(face, g_state.charSet);
}

void SetTextFontWithCharset(const char* face, int32_t characterSet) {
  if (face == nullptr) return;
  ChangeFont(face, characterSet);
}

void SetFont(const char* name, int32_t characterSet) { SetTextFontWithCharset(name, characterSet); }

void SetTextSize(int32_t size) {
  TextState& s = g_state;
  if (size == s.fontSize) return;
  // The unsigned comparison catches negative sizes too: both 250 and -5 become 100.
  s.fontSize = static_cast<uint32_t>(size) > 100u ? 100 : size;
  RebuildTextFont();
}

namespace {
void SetStyle(uint8_t bold, uint8_t italic) {
  g_state.bold = bold;
  g_state.italic = italic;
  RebuildTextFont();
}
}  // namespace

void SetTextStyleNormal() { SetStyle(0, 0); }
void SetTextStyleItalic() { SetStyle(0, 1); }
void SetTextStyleBold() { SetStyle(1, 0); }
void SetTextStyleBoldItalic() { SetStyle(1, 1); }

void SetTextOpaque() {
  g_state.opaque = 1;
  RebuildTextFont();
}

void SetTextTransparent() {
  g_state.opaque = 0;
  RebuildTextFont();
}

int32_t GetTextBackgroundType() { return g_state.opaque != 0 ? 1 : 0; }

char* GetTextFont(char* previous) {
  TextState& s = g_state;
  auto allocate = s.allocateString != nullptr ? s.allocateString : AllocateEngineString;
  // A call with size 0 frees the string. The result comes from faceName and not from the caller's
  // string, so freeing first loses nothing.
  if (previous != nullptr) allocate(&previous, 0);
  const size_t length = strlen(s.faceName);
  char* result = nullptr;
  allocate(&result, static_cast<uint32_t>(length + 1));
  if (result != nullptr) memcpy(result, s.faceName, length + 1);
  return result;
}

int32_t GetTextSize() { return g_state.fontSize; }
// 0 normal, 1 italic, 2 bold, 3 both.
int32_t GetTextStyle() { return g_state.bold * 2 + g_state.italic; }

// Adds up the advances DrawTextQuads uses. Characters below 32 count nothing, and a newline does
// not start a new sum, so text of several lines gives the total of all of them.
int32_t GetTextWidth(const char* text) {
  if (text == nullptr || !FontModuleLoaded(__func__)) return 0;
  BuildPendingFont();
  int64_t width = 0;
  for (const char* p = text; *p != 0; ++p) {
    const uint8_t code = static_cast<uint8_t>(*p);
    if (code >= 32) width += g_state.glyphTable[code - 32].width;
  }
  return ClampToInt32(width);
}

// The height of the tallest character, not of the lines together; text without any character from
// 32 up gives 0.
int32_t GetTextHeight(const char* text) {
  if (text == nullptr || !FontModuleLoaded(__func__)) return 0;
  BuildPendingFont();
  int32_t height = 0;
  for (const char* p = text; *p != 0; ++p) {
    const uint8_t code = static_cast<uint8_t>(*p);
    if (code >= 32) height = std::max(height, g_state.glyphTable[code - 32].height);
  }
  return height;
}

void SetTextColour(int32_t alpha, int32_t red, int32_t green, int32_t blue) {
  g_state.textColour = PackArgb(alpha, red, green, blue);
}

void DrawTextAt(int32_t x, int32_t y, const char* text) {
  // Comes before the drawing because a new ink can mark the font as pending, which DrawTextQuads
  // then builds.
  TakeInkColours();
  if (text == nullptr || !FontModuleLoaded(__func__)) return;
  DrawTextQuads(x, y, text);
}

void DrawCentredText(int32_t x, int32_t y, const char* text) {
  // Checked here so that the error names this command and is recorded once, not by the measuring
  // and drawing calls in turn.
  if (text != nullptr && !FontModuleLoaded(__func__)) return;
  // With x 320 and a width of 101 the text starts at 270. The subtraction is done in 64 bits, so
  // an extreme x is clamped and does not overflow.
  DrawTextAt(ClampToInt32(int64_t{x} - GetTextWidth(text) / 2), y, text);
}

void DrawText3D(const char* text) {
  const TextState& s = g_state;
  if (text != nullptr && !FontModuleLoaded(__func__)) return;
  // Building comes before the checks and the drawing, since DrawWorldText reads the glyph table
  // and texture as they are.
  if (text != nullptr) BuildPendingFont();
  if (text == nullptr || s.device == nullptr || s.vertexBuffer == nullptr || s.position3D == nullptr) return;
  DrawWorldText(text);
}

void ListFonts() {
  CoreData* core = g_state.core;
  if (core == nullptr) return;
  core->checklistFlags[kChecklistValuesFlag] = 0;
  core->checklistFlags[kChecklistTextsFlag] = 1;
  FontModuleLoaded(__func__);  // no module: the list stays empty
  const std::vector<std::string> families = fonts::ListFamilies();
  // Names are kept in the engine's 8-bit text.
  std::vector<std::string> names;
  names.reserve(families.size());
  size_t longest = 0;
  for (const std::string& family : families) {
    names.push_back(platform::os::Utf8ToWindows1252(family, '?'));
    // The size includes the terminator, and the longest name sets the text size asked for in each
    // row.
    longest = std::max(longest, names.back().size() + 1);
  }
  core->checklistCount = 0;
  for (size_t i = 0; i < names.size(); ++i)
    EnsureChecklistCapacity(static_cast<uint32_t>(i), static_cast<uint32_t>(longest));
  for (const std::string& name : names) {
    // checklistCount is both the next free row and the number filled so far. It grows only after a
    // row is written, so stopping early leaves a count that matches the rows.
    ChecklistItem* row = ChecklistRow(core->checklistCount);
    if (row == nullptr || row->text == nullptr) break;
    const size_t room = static_cast<size_t>(row->textSize);
    const size_t n = std::min(name.size(), room);
    memcpy(row->text, name.data(), n);
    row->text[n] = 0;
    ++core->checklistCount;
  }
  core->checklistFlags[kChecklistFilledFlag] = core->checklistCount > 0 ? 1 : 0;
}

}  // namespace engine::text
