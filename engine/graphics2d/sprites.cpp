/*
 * Keeps numbered 2D sprites and draws them as textured quads in screen coordinates through
 * Direct3D. One record, g, holds the sprite table, the image function pointers, the background
 * surfaces and the drawing settings. Commands look a sprite up, change its fields and rebuild the
 * affected vertices with Place, TextureCoords or Colours, because drawing submits the stored
 * vertices as they are. DrawAllSprites sorts copies of the records by priority for DrawBatch, and
 * the paste calls send one record down the same path. Constructor must run before a command that
 * needs an image, since the function pointers are null until then.
 */
#include "engine/graphics2d/sprites.h"
#include "engine/graphics2d/sprites_internal.h"
#include "engine/graphics2d/sprites_module.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/core/caller_numbers.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/numbered_table.h"
#include "engine/display/display_setup.h"
#include "engine/graphics2d/image.h"
#include "engine/graphics2d/image_module.h"
#include "platform/gfx/gfx.h"
#include "platform/os/os.h"

namespace engine::sprites {

namespace gfx = platform::gfx;

namespace {

// The image entries the sprites use; they reach images through nothing else.
struct ImageEntries {
  void (*LoadImageWithMode)(const char*, int32_t, int32_t) = nullptr;
  void (*DeleteImage)(int32_t) = nullptr;
  int32_t (*GetImageWidth)(int32_t) = nullptr;
  int32_t (*GetImageHeight)(int32_t) = nullptr;
  int32_t (*ImageExist)(int32_t) = nullptr;
  float (*GetImageUExtent)(int32_t) = nullptr;
  float (*GetImageVExtent)(int32_t) = nullptr;
  gfx::Texture* (*GetImageTexture)(int32_t) = nullptr;
};

// The module's one state record.
struct SpritesState {
  gfx::Device* device = nullptr;
  CoreData* core = nullptr;
  ImageEntries images;
  NumberedTable<SpriteData> list;
  // The highest priority given so far. Deleting a sprite does not lower it; Constructor sets it
  // back to 0.
  int32_t maxPriority = 0;
  // 0 leaves the background alone, 1 copies the back buffer out and back again, 2 clears the
  // target to the backdrop colour.
  int32_t backsaveMode = 0;
  // True until a sprite is made or SetSprite chooses a mode; while it is true, making a sprite
  // turns on mode 2.
  bool firstSpriteSwitch = true;
  // True only during PlaySprite's call to FrameCore, because the frames kept in a record already
  // count from 0.
  bool frameNumbersZeroBased = false;
  // Sines and cosines of the whole degrees 0 to 359, indexed by the degree.
  float sinTable[360] = {};
  float cosTable[360] = {};
  SpriteData* current = nullptr;
  // Kept between frames so that its capacity is reused.
  std::vector<SpriteData> batch;
  gfx::Surface* backBuffer = nullptr;
  gfx::Surface* savedBackground = nullptr;
  bool filtering = false;
  // Backs the draws that have no sprite in the table; each of them resets it first.
  SpriteData oneShot;
};

SpritesState g;

// Must describe the same layout as SpriteVertex: position with z and rhw, then colour, then one u,
// v pair. DrawPrimitiveUP hands the vertices over as raw memory, so a mismatch would misread them.
constexpr uint32_t kFvf = gfx::D3DFVF_XYZRHW | gfx::D3DFVF_DIFFUSE | gfx::D3DFVF_TEX1;

bool InRange(int32_t n) { return InResourceRange(n); }
SpriteData* Find(int32_t n) { return g.list.Find(n); }

// Finds sprite n with the range and existence checks; null after 301 / 302.
SpriteData* Get(int32_t n, const char* where = __builtin_FUNCTION()) {
  // The default value of where is taken at the point of the call, so the error carries the name of
  // the command that called Get.
  SpriteData* s = GetNumbered(g.list, n, errors::kSpriteNumberIllegal, errors::kSpriteNotExist, where);
  if (s == nullptr) return nullptr;
  g.current = s;
  return s;
}

void ImageFields(SpriteData* s, int32_t image) {
  s->width = g.images.GetImageWidth(image);
  s->height = g.images.GetImageHeight(image);
  s->texture = g.images.GetImageTexture(image);
  s->uExtent = g.images.GetImageUExtent(image);
  s->vExtent = g.images.GetImageVExtent(image);
}

// The corners are summed in 64 bits: a position, an offset and a size may
// each be anywhere in the int32 range.
void Corner(const SpriteData* s, int32_t px, int32_t py, float out[4][2], bool aroundOrigin) {
  // A sizeWidth of 0 means the image size and the offset are both scaled; otherwise the fixed size
  // is used and the offset is taken unscaled. A 64 wide image at scaleX 1.5 with offsetX 10,
  // placed at x 100, gets w = 96 and left = 85, so its corners lie at 84.5 and 180.5.
  int64_t w, h, left, top;
  // Leaving the position out puts the offset point at the origin, which is what PlaceAt needs to
  // rotate about it.
  const int64_t bx = aroundOrigin ? 0 : px, by = aroundOrigin ? 0 : py;
  if (s->sizeWidth == 0) {
    w = FloatToInt32(static_cast<float>(s->width) * s->scaleX);
    h = FloatToInt32(static_cast<float>(s->height) * s->scaleY);
    left = bx - FloatToInt32(static_cast<float>(s->offsetX) * s->scaleX);
    top = by - FloatToInt32(static_cast<float>(s->offsetY) * s->scaleY);
  } else {
    w = s->sizeWidth;
    h = s->sizeHeight;
    left = bx - s->offsetX;
    top = by - s->offsetY;
  }
  // Pixel centres lie on whole coordinates for these vertices, so the half pixel lines texels up
  // with pixels. The corners run top left, top right, bottom left, bottom right, the order a
  // triangle strip needs.
  out[0][0] = static_cast<float>(left) - 0.5f, out[0][1] = static_cast<float>(top) - 0.5f;
  out[1][0] = static_cast<float>(left + w) - 0.5f, out[1][1] = static_cast<float>(top) - 0.5f;
  out[2][0] = static_cast<float>(left) - 0.5f, out[2][1] = static_cast<float>(top + h) - 0.5f;
  out[3][0] = static_cast<float>(left + w) - 0.5f, out[3][1] = static_cast<float>(top + h) - 0.5f;
}

// Rewrites the vertex positions and leaves the sprite's own x and y alone, so a caller can draw
// elsewhere and go back with Place. Rotation turns about the offset point, clockwise on the screen
// because y grows downwards: at 90 degrees a point 10 to the right of the pivot ends up 10 below
// it.
void PlaceAt(SpriteData* s, int32_t px, int32_t py) {
  float c[4][2];
  if (s->angle == 0.0f) {
    Corner(s, px, py, c, false);
  } else {
    Corner(s, px, py, c, true);
    float sn, cs;
    const float whole = std::floor(s->angle);
    // The range test keeps the index inside the 360 entries. Fractions, negative angles and angles
    // of 360 or more are computed instead.
    if (whole == s->angle && s->angle >= 0.0f && s->angle <= 359.0f) {
      sn = g.sinTable[static_cast<int>(s->angle)];
      cs = g.cosTable[static_cast<int>(s->angle)];
    } else {
      // The factor is pi / 180, degrees to radians.
      const float r = s->angle * 0.017453292f;
      sn = std::sin(r);
      cs = std::cos(r);
    }
    for (auto& p : c) {
      const float x = p[0] * cs - p[1] * sn, y = p[0] * sn + p[1] * cs;
      p[0] = x + static_cast<float>(px);
      p[1] = y + static_cast<float>(py);
    }
  }
  for (int i = 0; i < 4; ++i) {
    s->vertices[i].x = c[i][0];
    s->vertices[i].y = c[i][1];
  }
}

// Vertices are placed from whole-number positions, while the record keeps its fractions for
// MoveSprite to add to.
void Place(SpriteData* s) { PlaceAt(s, FloatToInt32(s->x), FloatToInt32(s->y)); }

void TextureCoords(SpriteData* s) {
  float uL, uR, vT, vB;
  if (s->mode == 0) {
    uL = 0, uR = s->uExtent, vT = 0, vB = s->vExtent;
  } else if (s->mode == 1) {
    // A grid without cells would divide by zero below, so the old coordinates stay.
    if (s->framesAcross <= 0 || s->framesDown <= 0) return;
    const float fw = s->uExtent / static_cast<float>(s->framesAcross);
    const float fh = s->vExtent / static_cast<float>(s->framesDown);
    const int32_t column = s->frame % s->framesAcross, row = s->frame / s->framesAcross;
    uL = static_cast<float>(column) * fw;
    uR = uL + fw;
    // Measured up from the bottom edge, so the last row ends exactly on vExtent with no rounding
    // gap.
    vB = s->vExtent - static_cast<float>(s->framesDown - row - 1) * fh;
    vT = vB - fh;
  } else {
    return;
  }
  // Mirroring and flipping swap texture coordinates and not corners, so position, rotation and
  // collision are unaffected.
  if (s->mirrored) std::swap(uL, uR);
  if (s->flipped) std::swap(vT, vB);
  s->vertices[0].u = uL, s->vertices[0].v = vT;
  s->vertices[1].u = uR, s->vertices[1].v = vT;
  s->vertices[2].u = uL, s->vertices[2].v = vB;
  s->vertices[3].u = uR, s->vertices[3].v = vB;
}

// The texture is multiplied by this colour when drawn, so 255 in all four parts leaves the picture
// unchanged.
void Colours(SpriteData* s) {
  const uint32_t c = PackArgb(s->alpha, s->red, s->green, s->blue);
  for (auto& v : s->vertices) v.colour = c;
}

// Sets up all vertex fields: a constant depth of 0.5, an rhw of 1, and opaque white. The positions
// are provisional, as PlaceAt overwrites them.
void InitialVertices(SpriteData* s, float u, float v) {
  const float w = static_cast<float>(s->width), h = static_cast<float>(s->height);
  const float xs[4] = {0, w, 0, w}, ys[4] = {0, 0, h, h}, us[4] = {0, u, 0, u}, vs[4] = {0, 0, v, v};
  for (int i = 0; i < 4; ++i) s->vertices[i] = {xs[i], ys[i], 0.5f, 1.0f, 0xFFFFFFFFu, us[i], vs[i]};
}

// Builds the record in a local and stores it only after the image check, so a bad image leaves the
// table as it was. Image -1 is the exception that may have no texture: SetSprite uses it to make a
// sprite that has no picture yet.
SpriteData* MakeSprite(int32_t n, int32_t image, int32_t x, int32_t y, const char* where = __builtin_FUNCTION()) {
  if (g.firstSpriteSwitch) {
    g.firstSpriteSwitch = false;
    g.backsaveMode = 2;
  }
  SpriteData made;
  SpriteData* s = &made;
  s->device = g.device;
  s->x = static_cast<float>(x);
  s->y = static_cast<float>(y);
  ImageFields(s, image);
  s->imageNumber = image;
  if (s->texture == nullptr && image != -1) {
    SetRunTimeError(errors::kImageNumberIllegal, where);
    return nullptr;
  }
  InitialVertices(s, s->uExtent, s->vExtent);
  if (SpriteData* old = Find(n)) {
    // Cleared before the removal, which would leave it pointing at a record that is gone.
    if (g.current == old) g.current = nullptr;
    g.list.Remove(n);
  }
  // From here on s has to be the stored record and not the local, or the placement below would be
  // lost.
  s = &g.list.Add(n, made);
  g.current = s;
  PlaceAt(s, x, y);
  return s;
}

void FrameCore(SpriteData* s, int32_t f, const char* where = __builtin_FUNCTION()) {
  // Callers count frames from 1 and the record counts from 0; 0 is accepted as the first frame
  // too. On a sheet of 8 frames, 1 to 8 become 0 to 7, while 9 becomes 8 and is refused below.
  if (!g.frameNumbersZeroBased && f > 0) f -= 1;
  if (f > kMaxResourceNumber) {
    SetRunTimeError(errors::kImageNumberIllegal, where);
    return;
  }
  if (s->mode == 0) {
    if (f >= 1 && g.images.ImageExist(f) == 1) {
      s->imageNumber = f;
      s->texture = g.images.GetImageTexture(f);
    }
  } else if (s->mode == 1 && s->framesAcross >= 1 && s->framesDown >= 1) {
    // Only the frames of the grid: any other would sample outside the sheet.
    if (f < 0 || f >= s->frameCount) {
      SetRunTimeError(errors::kImageNumberIllegal, where);
      return;
    }
    // GetSpriteFrame reports this one while the sprite is playing.
    s->previousFrame = s->frame;
    s->frame = f;
    // One cell's size, not the sheet's, becomes the sprite's natural size.
    s->width = s->frameWidth;
    s->height = s->frameHeight;
  }
  TextureCoords(s);
}

// Sets the states these draws depend on, whatever was drawn before. Depth testing is off, so the
// order of drawing alone decides which sprite covers another. Blending starts switched on, and
// DrawBatch counts on that.
void SetCommonStates(gfx::Device* d) {
  d->SetVertexShader(nullptr);
  d->SetFVF(kFvf);
  d->SetRenderState(gfx::D3DRS_ALPHATESTENABLE, 0);
  d->SetRenderState(gfx::D3DRS_FILLMODE, gfx::D3DFILL_SOLID);
  d->SetRenderState(gfx::D3DRS_DITHERENABLE, 0);
  d->SetRenderState(gfx::D3DRS_LIGHTING, 0);
  d->SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE);
  d->SetRenderState(gfx::D3DRS_FOGENABLE, 0);
  d->SetRenderState(gfx::D3DRS_ZWRITEENABLE, 0);
  d->SetRenderState(gfx::D3DRS_ZENABLE, gfx::D3DZB_FALSE);
  d->SetRenderState(gfx::D3DRS_COLORVERTEX, 1);
  d->SetRenderState(gfx::D3DRS_DIFFUSEMATERIALSOURCE, gfx::D3DMCS_COLOR1);
  d->SetRenderState(gfx::D3DRS_SPECULARMATERIALSOURCE, gfx::D3DMCS_MATERIAL);
  d->SetRenderState(gfx::D3DRS_AMBIENTMATERIALSOURCE, gfx::D3DMCS_MATERIAL);
  d->SetRenderState(gfx::D3DRS_EMISSIVEMATERIALSOURCE, gfx::D3DMCS_MATERIAL);
  d->SetRenderState(gfx::D3DRS_SPECULARENABLE, 0);
  d->SetRenderState(gfx::D3DRS_MULTISAMPLEANTIALIAS, 0);
  d->SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(gfx::D3DRS_SRCBLEND, gfx::D3DBLEND_SRCALPHA);
  d->SetRenderState(gfx::D3DRS_DESTBLEND, gfx::D3DBLEND_INVSRCALPHA);
  // With the mip filter off only the top level is sampled, so this setting governs shrinking and
  // enlarging alike.
  const uint32_t filter = g.filtering ? gfx::D3DTEXF_LINEAR : gfx::D3DTEXF_POINT;
  d->SetSamplerState(0, gfx::D3DSAMP_MAGFILTER, filter);
  d->SetSamplerState(0, gfx::D3DSAMP_MINFILTER, filter);
  d->SetSamplerState(0, gfx::D3DSAMP_MIPFILTER, gfx::D3DTEXF_NONE);
  d->SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_MODULATE);
  d->SetTextureStageState(0, gfx::D3DTSS_COLORARG1, gfx::D3DTA_TEXTURE);
  d->SetTextureStageState(0, gfx::D3DTSS_COLORARG2, gfx::D3DTA_DIFFUSE);
  d->SetTextureStageState(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_MODULATE);
  d->SetTextureStageState(0, gfx::D3DTSS_ALPHAARG1, gfx::D3DTA_TEXTURE);
  d->SetTextureStageState(0, gfx::D3DTSS_ALPHAARG2, gfx::D3DTA_DIFFUSE);
}

// Draws the records in the order given and may write a freshly fetched texture into them. The
// device is asked for on each call, and nothing is drawn without one.
void DrawBatch(SpriteData* records, size_t count) {
  gfx::Device* d = display::GetDirect3DDevice();
  if (d == nullptr) return;
  if (count > 0) {
    SetCommonStates(d);
    // Mirrors the blend state SetCommonStates has just set, so the device is told only when a
    // sprite differs from the one drawn before it.
    uint8_t blend = 1;
    for (size_t i = 0; i < count; ++i) {
      SpriteData& s = records[i];
      if (s.visible != 1) continue;
      if (s.transparent != blend) {
        blend = s.transparent;
        d->SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, blend);
      }
      // Looked up by number for each draw, so the texture follows the image's current one. Number
      // 0 keeps the texture already in the record, which DrawTextureToScreen relies on.
      if (s.imageNumber != 0) {
        s.texture = g.images.GetImageTexture(s.imageNumber);
        d->SetTexture(0, s.texture);
      } else if (s.texture != nullptr) {
        d->SetTexture(0, s.texture);
      }
      // Two triangles in a strip, from the four corners Corner laid out.
      d->DrawPrimitiveUP(gfx::D3DPT_TRIANGLESTRIP, 2, s.vertices, sizeof(SpriteVertex));
    }
    d->SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 0);
  }
  // Depth testing is switched back on even when there was nothing to draw.
  d->SetRenderState(gfx::D3DRS_ZENABLE, gfx::D3DZB_TRUE);
}

// The record is reset first, so no angle, scale or colour carries over from the last draw. u and v
// are the texture coordinates of the far corner, chosen by the caller instead of read from the
// image.
void FillOneShot(int32_t image, int32_t x, int32_t y, float u, float v, bool transparent) {
  SpriteData& s = g.oneShot;
  s = SpriteData();
  s.device = g.device;
  s.x = static_cast<float>(x);
  s.y = static_cast<float>(y);
  s.width = g.images.GetImageWidth(image);
  s.height = g.images.GetImageHeight(image);
  s.uExtent = u;
  s.vExtent = v;
  s.transparent = transparent ? 1 : 0;
  s.texture = g.images.GetImageTexture(image);
  s.imageNumber = image;
  InitialVertices(&s, u, v);
  g.current = &s;
  PlaceAt(&s, x, y);
}

// A back buffer reference that is still held makes a device reset fail, so both surfaces have to
// go before one. The pointers are nulled, which makes a second call harmless.
void ReleaseSurfaces() {
  if (g.backBuffer) g.backBuffer->Release();
  if (g.savedBackground) g.savedBackground->Release();
  g.backBuffer = g.savedBackground = nullptr;
}

void DeleteAll() {
  g.list.Clear();
  g.current = nullptr;
}

// Compares the upright boxes around the corners as last placed. A 100 x 100 sprite turned by 45
// degrees therefore counts as about 141 x 141, and boxes that merely touch overlap. Visibility
// plays no part, but a sprite without a positive image number hits nothing.
bool Overlap(int32_t n, int32_t m) {
  SpriteData* a = Find(n);
  SpriteData* b = Find(m);
  if (a == nullptr || b == nullptr || a->imageNumber <= 0 || b->imageNumber <= 0) return false;
  auto box = [](const SpriteData* s, float r[4]) {
    r[0] = r[1] = 100000.0f;
    r[2] = r[3] = -100000.0f;
    for (const auto& v : s->vertices) {
      r[0] = std::min(r[0], v.x), r[1] = std::min(r[1], v.y);
      r[2] = std::max(r[2], v.x), r[3] = std::max(r[3], v.y);
    }
  };
  float ra[4], rb[4];
  box(a, ra);
  box(b, rb);
  return ra[2] >= rb[0] && ra[0] <= rb[2] && ra[3] >= rb[1] && ra[1] <= rb[3];
}

}  // namespace

// ---- Module entries -------------------------------------------------------------

void Constructor(LibraryHandle, LibraryHandle) {
  // A start begins empty: what was made while the engine was stopped goes.
  Destructor();
  g.device = display::GetDirect3DDevice();
  g.images.LoadImageWithMode = image::LoadImageWithMode;
  g.images.DeleteImage = image::DeleteImage;
  g.images.GetImageWidth = image::GetImageWidth;
  g.images.GetImageHeight = image::GetImageHeight;
  g.images.ImageExist = image::ImageExist;
  g.images.GetImageUExtent = image::GetImageUExtent;
  g.images.GetImageVExtent = image::GetImageVExtent;
  g.images.GetImageTexture = image::GetImageTexture;
  // PlaceAt reads these tables for whole degrees, so they must be filled before a sprite is
  // rotated.
  for (int i = 0; i < 360; ++i) {
    const float r = static_cast<float>(i) * 3.1415927f / 180.0f;
    g.sinTable[i] = std::sin(r);
    g.cosTable[i] = std::cos(r);
  }
  g.maxPriority = 0;
  if (g.batch.capacity() < 100) g.batch.reserve(100);
}

// Constructor calls this first, so it has to work on a module that was not started. The core
// pointer is left in place because RefreshD3D passes it on again after a restart.
void Destructor() {
  DeleteAll();
  ReleaseSurfaces();
  g.device = nullptr;
}

void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }

void PassCoreData(CoreData* core) {
  g.core = core;
  // Opaque dark blue, the colour mode 2 clears to. It is set on each call, so a device refresh
  // puts it back over a colour chosen since.
  if (core) core->backdropColour = 0xFF000080u;
}

// Mode 0 drops the sprites and the surfaces, and mode 1 starts again with the core pointer kept
// from before. Other values do nothing.
void RefreshD3D(int32_t mode) {
  if (mode == 0) {
    Destructor();
  } else if (mode == 1) {
    Constructor(nullptr, nullptr);
    PassCoreData(g.core);
  }
}

// Makes the two surfaces on first use and keeps them until ReleaseSurfaces. The saved copy has the
// back buffer's size and format and lies in system memory, as GetRenderTargetData requires.
void SaveSpriteBackground() {
  gfx::Device* d = display::GetDirect3DDevice();
  if (d == nullptr) return;
  if (g.savedBackground == nullptr) {
    if (g.backBuffer == nullptr && gfx::Failed(d->GetBackBuffer(0, 0, gfx::D3DBACKBUFFER_TYPE_MONO, &g.backBuffer)))
      g.backBuffer = nullptr;
    gfx::SurfaceDesc desc;
    if (g.backBuffer && gfx::Succeeded(g.backBuffer->GetDesc(&desc))) {
      if (gfx::Failed(d->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, gfx::D3DPOOL_SYSTEMMEM,
                                                     &g.savedBackground)))
        g.savedBackground = nullptr;
    }
  }
  // The surfaces are prepared in the other modes as well, but the pixels are copied in mode 1
  // alone.
  if (g.backsaveMode == 1 && g.backBuffer && g.savedBackground) d->GetRenderTargetData(g.backBuffer, g.savedBackground);
}

void RestoreSpriteBackground() {
  gfx::Device* d = display::GetDirect3DDevice();
  if (d == nullptr) return;
  if (g.backsaveMode == 1) {
    // The reverse direction of the save: UpdateSurface copies from system memory to the back
    // buffer.
    if (g.backBuffer && g.savedBackground) d->UpdateSurface(g.savedBackground, nullptr, g.backBuffer, nullptr);
  } else if (g.backsaveMode == 2) {
    // With no sprites in the table nothing is cleared, so a program that uses none keeps what it
    // drew.
    if (!g.list.Empty() && g.core) d->Clear(0, nullptr, gfx::D3DCLEAR_TARGET, g.core->backdropColour, 1.0f, 0);
  }
}

void DrawAllSprites() {
  // Lower priorities first, sprites of one priority in list order; negative
  // priorities are not drawn. A stable sort gives that order at a cost that
  // does not depend on how high the priorities go.
  g.batch.clear();
  // The batch holds copies, so sorting does not disturb the table and a texture fetched by
  // DrawBatch does not reach it.
  for (const auto& entry : g.list)
    if (entry.item.priority >= 0 && entry.item.priority <= g.maxPriority) g.batch.push_back(entry.item);
  std::stable_sort(g.batch.begin(), g.batch.end(),
                   [](const SpriteData& a, const SpriteData& b) { return a.priority < b.priority; });
  DrawBatch(g.batch.data(), g.batch.size());
  g.batch.clear();
}

// Renews the device, size, texture and extents in the records, so that they do not hold on to
// textures from before a change of images. The vertices are not rebuilt here.
void RefreshSpriteImages() {
  for (auto& entry : g.list) {
    SpriteData* s = &entry.item;
    s->device = display::GetDirect3DDevice();
    ImageFields(s, s->imageNumber);
  }
}

// ---- Drawing at once ------------------------------------------------------------

void PasteSprite(int32_t n, int32_t x, int32_t y) {
  SpriteData* s = Get(n);
  if (s == nullptr) return;
  // The position counts for this one draw; the last line puts the vertices back at the sprite's
  // own x and y.
  PlaceAt(s, x, y);
  const uint8_t visible = s->visible;
  // DrawBatch skips hidden records, so the flag is raised for the draw and restored after. A
  // hidden sprite can therefore still be pasted.
  s->visible = 1;
  SpriteData copy = *s;
  DrawBatch(&copy, 1);
  s->texture = copy.texture;
  s->visible = visible;
  Place(s);
}

void PasteImageAsSprite(int32_t image, int32_t x, int32_t y, float u, float v, int32_t transparent) {
  FillOneShot(image, x, y, u, v, transparent == 1);
  DrawBatch(&g.oneShot, 1);
}

// Drawn without blending, so the image's alpha has no effect.
void PasteImageWithExtent(int32_t image, int32_t x, int32_t y, float u, float v) {
  FillOneShot(image, x, y, u, v, false);
  DrawBatch(&g.oneShot, 1);
}

// Draws a texture that has no image number into the rectangle from (x1, y1) to (x2, y2).
void DrawTextureToScreen(gfx::Texture* texture, float u, float v, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  SpriteData& s = g.oneShot;
  s = SpriteData();
  s.device = g.device;
  s.x = static_cast<float>(x1);
  s.y = static_cast<float>(y1);
  // The subtraction is done in 64 bits: from -2000000000 to 2000000000 is 4000000000, more than an
  // int32 holds, and it is clamped.
  s.width = ClampToInt32(int64_t{x2} - x1);
  s.height = ClampToInt32(int64_t{y2} - y1);
  s.texture = texture;
  // Zero tells DrawBatch to use the texture given here instead of looking one up.
  s.imageNumber = 0;
  s.transparent = 0;
  // A negative v is a signal and not a size: whatever its value, the full texture height is drawn
  // with v = 1 at the top and 0 at the bottom.
  const bool upsideDown = v < 0.0f;
  if (upsideDown) v = 1.0f;
  s.uExtent = u;
  s.vExtent = v;
  InitialVertices(&s, u, v);
  if (upsideDown) {
    s.vertices[0].v = s.vertices[1].v = 1.0f;
    s.vertices[2].v = s.vertices[3].v = 0.0f;
  }
  g.current = &s;
  PlaceAt(&s, x1, y1);
  // The far corners are the caller's own: x2 - x1 may not fit the width.
  s.vertices[1].x = s.vertices[3].x = static_cast<float>(x2) - 0.5f;
  s.vertices[2].y = s.vertices[3].y = static_cast<float>(y2) - 0.5f;
  DrawBatch(&s, 1);
}

// ---- Commands -------------------------------------------------------------------

void SetSprite(int32_t n, int32_t backsave, int32_t transparent) {
  if (!InRange(n)) {
    SetRunTimeError(errors::kSpriteNumberIllegal);
    return;
  }
  if (backsave < 0 || backsave > 2) {
    SetRunTimeError(errors::kSpriteBacksaveIllegal);
    return;
  }
  if (transparent < 0 || transparent > 1) {
    SetRunTimeError(errors::kSpriteTransparencyIllegal);
    return;
  }
  SpriteData* s = Find(n);
  if (s == nullptr) s = MakeSprite(n, -1, 0, 0);
  // Stored after MakeSprite, which may have switched to mode 2 for a first sprite, so the mode
  // asked for wins.
  g.backsaveMode = backsave;
  g.firstSpriteSwitch = false;
  if (s) s->transparent = transparent != 0 ? 1 : 0;
}

// Makes the sprite or moves it; the pixels appear at the next DrawAllSprites. The image must be in
// range for an animated sprite too, but such a sprite keeps its sheet and ignores the number.
void DrawSprite(int32_t n, int32_t x, int32_t y, int32_t image) {
  if (!InRange(n)) {
    SetRunTimeError(errors::kSpriteNumberIllegal);
    return;
  }
  if (image < 1 || image > kMaxResourceNumber) {
    SetRunTimeError(errors::kImageNumberIllegal);
    return;
  }
  SpriteData* s = Find(n);
  if (s == nullptr) {
    MakeSprite(n, image, x, y);
    return;
  }
  g.current = s;
  s->x = static_cast<float>(x);
  s->y = static_cast<float>(y);
  if (s->mode == 0 && s->imageNumber != image) {
    ImageFields(s, image);
    s->imageNumber = image;
  }
  if (s->mode == 0) TextureCoords(s);
  Place(s);
}

// A non-zero sizeWidth makes Corner use the size and ignore the scale. A width of 0 looks to
// Corner like no fixed size, but since width and scaleX are 0 as well, the quad still comes out
// with no width.
void SizeSprite(int32_t n, int32_t width, int32_t height) {
  SpriteData* s = Get(n);
  if (s == nullptr) return;
  if (width < 0 || height < 0) {
    SetRunTimeError(errors::kSpriteSizeIllegal);
    return;
  }
  s->sizeWidth = s->width = width;
  s->sizeHeight = s->height = height;
  s->scaleX = static_cast<float>(width) / 100.0f;
  s->scaleY = static_cast<float>(height) / 100.0f;
  Place(s);
}

void ScaleSprite(int32_t n, float percent) {
  SpriteData* s = Get(n);
  if (s == nullptr) return;
  // Written as a negated range so that NaN, which fails every comparison, is refused too.
  if (!(percent >= 0.0f && percent <= 250000.0f)) {
    SetRunTimeError(errors::kSpriteScaleIllegal);
    return;
  }
  // Removes a fixed size, so that Corner goes back to the scale.
  s->sizeWidth = s->sizeHeight = 0;
  if (s->mode == 0) {
    // SizeSprite overwrites width and height, so the percentage has to start again from the
    // image's own size.
    s->width = g.images.GetImageWidth(s->imageNumber);
    s->height = g.images.GetImageHeight(s->imageNumber);
  }
  s->scaleX = s->scaleY = percent / 100.0f;
  Place(s);
}
void ScaleSprite(int32_t n, int32_t percent) { ScaleSprite(n, static_cast<float>(percent)); }

void StretchSprite(int32_t n, int32_t percentX, int32_t percentY) {
  SpriteData* s = Get(n);
  if (s == nullptr) return;
  if (percentX < 0 || percentX > 250000 || percentY < 0 || percentY > 250000) {
    SetRunTimeError(errors::kSpriteScaleIllegal);
    return;
  }
  s->sizeWidth = s->sizeHeight = 0;
  s->scaleX = static_cast<float>(percentX) / 100.0f;
  s->scaleY = static_cast<float>(percentY) / 100.0f;
  Place(s);
}

// The offset is subtracted from the position and is also the point the sprite turns about: 32, 32
// on an unscaled 64 x 64 sprite centres it on its x and y.
void OffsetSprite(int32_t n, int32_t x, int32_t y) {
  if (SpriteData* s = Get(n)) {
    s->offsetX = x;
    s->offsetY = y;
    Place(s);
  }
}
// A toggle, so a second call undoes the first. The coordinates are rebuilt from the fields, which
// discards values set with SetSpriteTextureCoord.
void MirrorSprite(int32_t n) {
  if (SpriteData* s = Get(n)) {
    s->mirrored = s->mirrored ? 0 : 1;
    TextureCoords(s);
  }
}
void FlipSprite(int32_t n) {
  if (SpriteData* s = Get(n)) {
    s->flipped = s->flipped ? 0 : 1;
    TextureCoords(s);
  }
}
// Affects drawing only; a hidden sprite still takes part in collisions.
void HideSprite(int32_t n) {
  if (SpriteData* s = Get(n)) s->visible = 0;
}
void ShowSprite(int32_t n) {
  if (SpriteData* s = Get(n)) s->visible = 1;
}
void HideAllSprites() {
  for (auto& entry : g.list) entry.item.visible = 0;
}
void ShowAllSprites() {
  for (auto& entry : g.list) entry.item.visible = 1;
}

void DeleteSprite(int32_t n) {
  SpriteData* s = Get(n);
  if (s == nullptr) return;
  if (g.current == s) g.current = nullptr;
  g.list.Remove(n);
  // Removing the last sprite switches the background handling off. firstSpriteSwitch stays false,
  // so a sprite made later does not turn mode 2 on by itself.
  if (g.list.Empty()) g.backsaveMode = 0;
}

// Angle 0 moves up the screen and 90 to the right: a distance of 10 at 90 degrees adds 10 to x.
// Fractions build up in x and y, so steps shorter than a pixel are not lost.
void MoveSprite(int32_t n, float distance) {
  SpriteData* s = Get(n);
  if (s == nullptr) return;
  const float r = s->angle * 0.017453292f;
  s->x += std::sin(r) * distance;
  s->y -= std::cos(r) * distance;
  Place(s);
}

void RotateSprite(int32_t n, float angle) {
  if (SpriteData* s = Get(n)) {
    s->angle = angle;
    Place(s);
  }
}

// Width, height and corners stay as they are, so the new picture fills the old quad.
void SetSpriteImage(int32_t n, int32_t image) {
  SpriteData* s = Get(n);
  if (s == nullptr) return;
  if (image < 1 || image > kMaxResourceNumber) {
    SetRunTimeError(errors::kImageNumberIllegal);
    return;
  }
  s->imageNumber = image;
  s->texture = g.images.GetImageTexture(image);
  s->uExtent = g.images.GetImageUExtent(image);
  s->vExtent = g.images.GetImageVExtent(image);
  TextureCoords(s);
}

// Shows only on a transparent sprite, because DrawBatch turns blending off for the others.
void SetSpriteAlpha(int32_t n, int32_t alpha) {
  SpriteData* s = Get(n);
  if (s == nullptr) return;
  if (alpha < 0 || alpha > 255) {
    SetRunTimeError(errors::kSpriteAlphaIllegal);
    return;
  }
  s->alpha = alpha;
  Colours(s);
}

void SetSpriteDiffuse(int32_t n, int32_t red, int32_t green, int32_t blue) {
  SpriteData* s = Get(n);
  if (s == nullptr) return;
  if (red < 0 || red > 255 || green < 0 || green > 255 || blue < 0 || blue > 255) {
    SetRunTimeError(errors::kSpriteColourIllegal);
    return;
  }
  s->red = red, s->green = green, s->blue = blue;
  Colours(s);
}

void SetSpriteFrame(int32_t n, int32_t frame) {
  SpriteData* s = Get(n);
  if (s == nullptr) return;
  // Ends playing, so the next PlaySprite begins again at its first frame.
  s->playing = 0;
  FrameCore(s, frame);
}

// Vertices 0 to 3 are top left, top right, bottom left and bottom right. The values last until
// TextureCoords next rebuilds them, for example on a flip or a frame change.
void SetSpriteTextureCoord(int32_t n, int32_t vertex, float u, float v) {
  SpriteData* s = Get(n);
  if (s == nullptr) return;
  if (vertex < 0 || vertex > 3) {
    SetRunTimeError(errors::kSpriteVertexIllegal);
    return;
  }
  s->vertices[vertex].u = u;
  s->vertices[vertex].v = v;
}

// The clone takes over every field, including position, priority and animation state, and is a
// separate record from then on. An existing sprite m is refused, not replaced.
void CloneSprite(int32_t n, int32_t m) {
  SpriteData* s = Get(n);
  if (s == nullptr) return;
  if (!InRange(m)) {
    SetRunTimeError(errors::kSpriteNumberIllegal);
    return;
  }
  if (Find(m)) {
    SetRunTimeError(errors::kSpriteAlreadyExists);
    return;
  }
  g.list.Add(m, *s);
}

void SetSpritePriority(int32_t n, int32_t priority) {
  if (SpriteData* s = Get(n)) {
    s->priority = priority;
    // DrawAllSprites leaves out priorities above the maximum, so it has to rise along with the
    // sprite's.
    g.maxPriority = std::max(g.maxPriority, priority);
  }
}

// Advances by at most one frame a call, so it has to be called repeatedly. The first call only
// sets the starting frame; later ones show a frame once the delay has passed.
void PlaySprite(int32_t n, int32_t first, int32_t last, int32_t delay) {
  SpriteData* s = Get(n);
  if (s == nullptr) return;
  if (!InRange(first) || !InRange(last)) {
    SetRunTimeError(errors::kImageNumberIllegal);
    return;
  }
  if (delay > kMaxResourceNumber) {
    SetRunTimeError(errors::kSpritePlayDelayIllegal);
    return;
  }
  s->playFirst = first - 1;
  s->playLast = last - 1;
  s->playDelay = delay;
  if (s->playing == 0) {
    s->frame = s->playFirst;
    s->playing = 1;
    return;
  }
  // first and last are checked against the resource range and not against this sheet, so the frame
  // can lie outside the grid. It is caught here before it is shown.
  if (s->mode == 1 && (s->frame < 0 || s->frame >= s->frameCount)) {
    SetRunTimeError(errors::kImageNumberIllegal);
    return;
  }
  s->playNow = platform::os::GetTimeMs();
  // More than the delay must have passed: with a delay of 100 and the last step at 5000, a call at
  // 5100 does nothing and one at 5101 goes on.
  if (s->playNow <= s->playLastTime + static_cast<uint32_t>(s->playDelay)) return;
  if (s->mode == 1) {
    // The stored frame already counts from 0, so FrameCore must not take 1 off it.
    g.frameNumbersZeroBased = true;
    FrameCore(s, s->frame);
    g.frameNumbersZeroBased = false;
    s->width = s->frameWidth;
    s->height = s->frameHeight;
    s->previousFrame = s->frame;
    // frame now names the one to show next, and previousFrame the one on the screen. Playing 1 to
    // 4 shows the stored frames 0, 1, 2, 3 and then 0 again.
    s->frame = s->frame < s->playLast ? s->frame + 1 : s->playFirst;
    s->playLastTime = s->playNow;
  }
}

// Loads a sheet into the given image number and makes a sprite that shows one cell of it. The
// arguments are checked before the image is replaced, so a refused call leaves the old image in
// place.
void CreateAnimatedSprite(int32_t n, const char* fileName, int32_t across, int32_t down, int32_t image) {
  if (!InRange(n)) {
    SetRunTimeError(errors::kSpriteNumberIllegal);
    return;
  }
  if (Find(n)) {
    SetRunTimeError(errors::kSpriteAlreadyExists);
    return;
  }
  if (across < 1 || across > kMaxResourceNumber) {
    SetRunTimeError(errors::kSpriteFramesAcrossIllegal);
    return;
  }
  // The frame count (across x down, in 64 bits) must fit the frame numbers.
  if (down < 1 || down > kMaxResourceNumber || int64_t{across} * down > INT32_MAX) {
    SetRunTimeError(errors::kSpriteFramesDownIllegal);
    return;
  }
  if (image > kMaxResourceNumber) {
    SetRunTimeError(errors::kSpriteImageNumberIllegal);
    return;
  }
  if (fileName == nullptr) return;
  // The image module resolves and deciphers the name itself while it reads
  // the file; passing it through the callbacks here as well would resolve it
  // twice.
  if (image >= 1 && image::IsImagePresent(image)) g.images.DeleteImage(image);
  g.images.LoadImageWithMode(fileName, image, 1);
  // Placed far off the screen, where it stays until a caller moves it.
  DrawSprite(n, -1000000, -1000000, image);
  SpriteData* s = Find(n);
  // DrawSprite refuses an image number below 1 and MakeSprite an image without a texture; either
  // way there is no sprite to find.
  if (s == nullptr) {
    SetRunTimeError(errors::kSpriteNotMade);
    return;
  }
  s->mode = 1;
  s->imageNumber = image;
  // Whole division: a sheet 256 wide with 3 across gives frames 85 wide.
  s->frameWidth = g.images.GetImageWidth(image) / across;
  s->frameHeight = g.images.GetImageHeight(image) / down;
  s->uExtent = g.images.GetImageUExtent(image);
  s->vExtent = g.images.GetImageVExtent(image);
  s->frameCount = across * down;
  s->frame = s->previousFrame = 0;
  s->framesAcross = across;
  s->framesDown = down;
  // Needs the mode, grid and extents set above. Frame 1 is stored as 0, and its texture
  // coordinates are worked out.
  FrameCore(s, 1);
  // MakeSprite placed the corners for the whole sheet; this brings the quad down to one frame.
  SizeSprite(n, s->frameWidth, s->frameHeight);
}

void SetSpriteFiltering(int32_t on) { g.filtering = on != 0; }

// Uses Find and not Get, so asking about a missing sprite raises no error.
int32_t SpriteExist(int32_t n) {
  if (!InRange(n)) {
    SetRunTimeError(errors::kSpriteNumberIllegal);
    return 0;
  }
  return Find(n) ? 1 : 0;
}

// ---- Queries --------------------------------------------------------------------

namespace {
// A field of sprite n, or missing when there is no such sprite.
template <typename Field, typename Result>
Result FieldOf(int32_t n, Field SpriteData::*field, Result missing, const char* where = __builtin_FUNCTION()) {
  // Passing where on makes the error name the query and not this helper.
  const SpriteData* s = Get(n, where);
  return s ? static_cast<Result>(s->*field) : missing;
}
}  // namespace

// A missing sprite gives -1, which is also a valid position, so the result alone does not tell the
// two apart.
int32_t GetSpriteX(int32_t n) { return FloatToInt32(FieldOf(n, &SpriteData::x, -1.0f)); }
int32_t GetSpriteY(int32_t n) { return FloatToInt32(FieldOf(n, &SpriteData::y, -1.0f)); }
int32_t GetSpriteImage(int32_t n) { return FieldOf(n, &SpriteData::imageNumber, -1); }
// Follows Corner's rule: a fixed size wins, otherwise 64 at scaleX 1.5 gives 96. In mode 0 the
// image's current width is read again and stored in the record.
int32_t GetSpriteWidth(int32_t n) {
  SpriteData* s = Get(n);
  if (s == nullptr) return -1;
  if (s->mode == 0) s->width = g.images.GetImageWidth(s->imageNumber);
  return s->sizeWidth != 0 ? s->sizeWidth : FloatToInt32(static_cast<float>(s->width) * s->scaleX);
}
int32_t GetSpriteHeight(int32_t n) {
  SpriteData* s = Get(n);
  if (s == nullptr) return -1;
  if (s->mode == 0) s->height = g.images.GetImageHeight(s->imageNumber);
  return s->sizeHeight != 0 ? s->sizeHeight : FloatToInt32(static_cast<float>(s->height) * s->scaleY);
}
int32_t GetSpriteScaleX(int32_t n) {
  const SpriteData* s = Get(n);
  return s ? FloatToInt32(s->scaleX * 100.0f) : -1;
}
int32_t GetSpriteScaleY(int32_t n) {
  const SpriteData* s = Get(n);
  return s ? FloatToInt32(s->scaleY * 100.0f) : -1;
}
int32_t GetSpriteMirrored(int32_t n) {
  const SpriteData* s = Get(n);
  return s && s->mirrored ? 1 : 0;
}
int32_t GetSpriteFlipped(int32_t n) {
  const SpriteData* s = Get(n);
  return s && s->flipped ? 1 : 0;
}
int32_t GetSpriteOffsetX(int32_t n) { return FieldOf(n, &SpriteData::offsetX, -1); }
int32_t GetSpriteOffsetY(int32_t n) { return FieldOf(n, &SpriteData::offsetY, -1); }
float GetSpriteAngle(int32_t n) { return FieldOf(n, &SpriteData::angle, -1.0f); }
int32_t GetSpriteAlpha(int32_t n) { return FieldOf(n, &SpriteData::alpha, -1); }
int32_t GetSpriteRed(int32_t n) { return FieldOf(n, &SpriteData::red, -1); }
int32_t GetSpriteGreen(int32_t n) { return FieldOf(n, &SpriteData::green, -1); }
int32_t GetSpriteBlue(int32_t n) { return FieldOf(n, &SpriteData::blue, -1); }
// Answers with the image number in mode 0 and a frame counted from 1 otherwise. During play, frame
// is already the next one, so the frame on the screen comes from previousFrame.
int32_t GetSpriteFrame(int32_t n) {
  const SpriteData* s = Get(n);
  if (s == nullptr) return -1;
  if (s->mode == 0) return s->imageNumber;
  return s->playing ? s->previousFrame + 1 : s->frame + 1;
}
int32_t GetSpriteVisible(int32_t n) {
  const SpriteData* s = Get(n);
  return s ? (s->visible == 1 ? 1 : 0) : -1;
}

// For a positive m the answer is 1 or 0. For 0 or a negative m it is the number of the first
// sprite in list order that overlaps n, or 0 if there is none.
int32_t SpriteCollision(int32_t n, int32_t m) {
  if (Get(n) == nullptr) return 0;
  if (m > kMaxResourceNumber) {
    SetRunTimeError(errors::kSpriteNumberIllegal);
    return 0;
  }
  if (m != 0 && m > 0 && Find(m) == nullptr) {
    SetRunTimeError(errors::kSpriteNotExist);
    return 0;
  }
  if (m > 0) return Overlap(n, m) ? 1 : 0;
  for (const auto& entry : g.list) {
    if (entry.id != n && Overlap(n, entry.id)) return entry.id;
  }
  return 0;
}

// Reports a contact only when it begins. Collision results of 0, 5, 5, 0, 5 on successive calls
// return 0, 5, 0, 0, 5. There is one lastHit a sprite, so calls with different m share it.
int32_t SpriteHit(int32_t n, int32_t m) {
  SpriteData* s = Get(n);
  if (s == nullptr) return 0;
  const int32_t r = SpriteCollision(n, m);
  const int32_t result = (r > 0 && s->lastHit == 0) ? r : 0;
  s->lastHit = r;
  return result;
}

const SpriteData* FindSpriteRecord(int32_t n) { return Find(n); }
int32_t GetBacksaveMode() { return g.backsaveMode; }

// Goes back to the state before the first sprite, so the next one made turns on mode 2 again. The
// device, the surfaces and the filtering setting are kept.
void StartSpritesAfresh() {
  DeleteAll();
  g.backsaveMode = 0;
  g.firstSpriteSwitch = true;
}

}  // namespace engine::sprites
