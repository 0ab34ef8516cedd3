// The text module on the real device: the font texture, measuring, strings
// drawn as quads and read back, colours, styles, the font list, device loss
// and the position block.
#include "engine/graphics2d/text.h"
#include "engine/graphics2d/text_internal.h"
#include "engine/graphics2d/text_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/checklist.h"
#include "engine/core/core_data.h"
#include "engine/core/errors.h"
#include "engine/core/file_services.h"
#include "engine/core/startup.h"
#include "engine/display/display_setup.h"
#include "engine/display/display_setup_module.h"
#include "engine/graphics2d/basic2d.h"
#include "engine/graphics2d/basic2d_module.h"
#include "engine/graphics2d/strings.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"
#include "tests/support/display_fixture.h"
#include "tests/support/module_start.h"

namespace {

using namespace engine;
namespace gfx = platform::gfx;
namespace b2 = engine::basic2d;
namespace tx = engine::text;
namespace win = platform::window;

constexpr int kWidth = 400;
constexpr int kHeight = 200;

using Image = testsupport::SurfaceImage;
constexpr auto ReadBack = testsupport::ReadSurface;

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive
  int count = 0;
};

// The pixels whose colour is not the background's.
Box LitBox(const Image& image, uint32_t background = 0xFF000000u) {
  Box box;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if ((image.at(x, y) & 0xFFFFFF) != (background & 0xFFFFFF)) {
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
        ++box.count;
      }
  return box;
}

void FillOnlyText(display::RefreshHookTable& table) {
  table = display::RefreshHookTable{};
  table.places[0] = tx::RefreshD3D;
  table.places[1] = b2::RefreshD3D;
}

class TextTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    // Surfaces on plain heap blocks: the sanitizer sees any pixel loop that
    // reaches past a surface.
    gfx::SetHeapPixelStore(true);
    window_ = testsupport::StartDisplayOnOwnWindow(kWidth, kHeight);
    ASSERT_NE(window_, 0);
    testsupport::SetRefreshHooks(FillOnlyText);
    testsupport::StartModules({"basic2d", "text"});
  }
  static void TearDownTestSuite() {
    gfx::SetHeapPixelStore(false);
    tx::Destructor();
    b2::Destructor();
    display::Destructor();
    win::DestroyWindow(window_);
  }
  void SetUp() override {
    tx::RefreshD3D(0);
    tx::RefreshD3D(1);
    b2::SetInk(0xFFFFFFFFu, 0);
    b2::ClearScreen(0xFF000000u);
  }
  static gfx::Device* Device() { return display::GetDirect3DDevice(); }
  static Image Screen() { return ReadBack(Core().backBufferSurface); }
  static inline win::Handle window_ = 0;
};

TEST_F(TextTest, StartsWithTheDefaults) {
  const tx::TextState& s = tx::State();
  EXPECT_STREQ(s.faceName, "fixedsys");
  EXPECT_EQ(tx::GetTextSize(), 12);
  EXPECT_EQ(tx::GetTextStyle(), 0);
  EXPECT_EQ(tx::GetTextBackgroundType(), 0);
  EXPECT_EQ(s.textureFormat, gfx::D3DFMT_A4R4G4B4);
  EXPECT_NE(s.fontTexture, nullptr);
  EXPECT_NE(s.vertexBuffer, nullptr);
  EXPECT_GE(s.textureWidth, 256u);  // the size for "g", or larger where the set needs it
  EXPECT_TRUE(strings::WorkBufferExists());
  ASSERT_NE(s.position3D, nullptr);
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.position3D);
  EXPECT_TRUE(std::all_of(bytes, bytes + sizeof(tx::PositionData), [](uint8_t b) { return b == 0; }));
  char* face = tx::GetTextFont(nullptr);
  ASSERT_NE(face, nullptr);
  EXPECT_STREQ(face, "fixedsys");
  face = tx::GetTextFont(face);  // the previous one is freed (the sanitiser checks)
  AllocateEngineString(&face, 0);
}

TEST_F(TextTest, MeasuresStrings) {
  // The default face is a fixed-pitch one.
  EXPECT_EQ(tx::GetTextWidth("iii"), tx::GetTextWidth("MMM"));
  tx::SetTextFont("DejaVu Sans");
  EXPECT_LT(tx::GetTextWidth("iii"), tx::GetTextWidth("MMM"));
  EXPECT_GT(tx::GetTextWidth("i"), 0);
  EXPECT_EQ(tx::GetTextWidth("ab"), tx::GetTextWidth("a") + tx::GetTextWidth("b"));
  EXPECT_EQ(tx::GetTextWidth("\t\n\x01"), 0);
  EXPECT_EQ(tx::GetTextWidth(nullptr), 0);
  EXPECT_EQ(tx::GetTextHeight(""), 0);
  EXPECT_EQ(tx::GetTextHeight(nullptr), 0);
  EXPECT_NEAR(tx::GetTextHeight("Hg"), 12, 1);
  EXPECT_GT(tx::GetTextWidth("\x80"), 0);  // the euro sign of Windows-1252
}

TEST_F(TextTest, TextureSizeFollowsTheHeightOfG) {
  struct Case {
    int size;
    uint32_t texture;
  };
  for (const Case c : {Case{15, 256}, Case{16, 512}, Case{40, 512}, Case{41, 1024}}) {
    tx::SetTextSize(c.size);
    // At least the size the height of "g" asks for; doubled where the set
    // does not fit in it.
    const uint32_t size = tx::State().textureWidth;
    EXPECT_TRUE(size == c.texture || size == 2 * c.texture) << c.size << ": " << size;
    EXPECT_EQ(tx::State().textureHeight, size) << c.size;
  }
  tx::SetTextSize(250);
  EXPECT_EQ(tx::GetTextSize(), 100);
  tx::SetTextSize(12);
  tx::SetTextSize(-1);
  EXPECT_EQ(tx::GetTextSize(), 100);
}

TEST_F(TextTest, EveryGlyphOfTheSetLiesInsideTheFontTexture) {
  struct Case {
    const char* face;
    int size;
    bool italic;
  };
  const Case cases[] = {{"fixedsys", 12, false},
                        {"fixedsys", 40, false},
                        {"DejaVu Sans", 100, false},
                        {"DejaVu Sans", 30, true},
                        {"DejaVu Serif", 64, true}};
  for (const Case& c : cases) {
    tx::SetTextFont(c.face);
    tx::SetTextSize(c.size);
    if (c.italic) tx::SetTextStyleItalic();
    const tx::TextState& s = tx::State();
    for (int code = 32; code <= 255; ++code) {
      const tx::GlyphEntry& g = s.glyphTable[code - 32];
      ASSERT_GT(g.height, 0) << c.face << " " << c.size << " code " << code;
      ASSERT_LE(g.uMax, 1.0f) << c.face << " " << c.size << " code " << code;
      ASSERT_LE(g.vMax, 1.0f) << c.face << " " << c.size << " code " << code;
    }
    tx::SetTextStyleNormal();
  }
}

TEST_F(TextTest, FontTextureOfAThirtyTwoBitFormatIsFilledToo) {
  tx::State().textureFormat = gfx::D3DFMT_A8R8G8B8;
  tx::SetTextSize(20);  // rebuilds in that format
  ASSERT_NE(tx::State().fontTexture, nullptr);
  tx::DrawTextAt(30, 40, "Hello MW");
  const Box box = LitBox(Screen());
  EXPECT_GT(box.count, 30);
  EXPECT_GE(box.left, 29);
  EXPECT_LE(box.right, 30 + tx::GetTextWidth("Hello MW") + 1);
  // Opaque text on a coloured background: the background fills the cells.
  b2::ClearScreen(0xFF000000u);
  b2::SetInk(0xFFFFFFFFu, 0xFF0000FFu);
  tx::SetTextOpaque();
  tx::DrawTextAt(30, 40, "M");
  const Image image = Screen();
  EXPECT_EQ(image.at(30, 40) & 0xFFFFFF, 0x0000FFu);
  tx::SetTextTransparent();
}

TEST_F(TextTest, TextInWorldSpaceFollowsThePositionMatrix) {
  tx::SetTextSize(20);
  gfx::Device* d = Device();
  const gfx::Matrix identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  const gfx::Matrix marker{{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  d->SetTransform(gfx::D3DTS_VIEW, &identity);
  d->SetTransform(gfx::D3DTS_PROJECTION, &identity);
  d->SetTransform(gfx::D3DTS_WORLD, &marker);
  d->SetRenderState(gfx::D3DRS_LIGHTING, 0);
  d->SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_CW);
  // Still all zeros: nothing can show.
  tx::DrawText3D("M");
  EXPECT_EQ(LitBox(Screen()).count, 0);

  // A tenth of a unit a texture pixel, scaled by 0.1 into clip space, from
  // x = -0.5: a texture pixel of the glyph is a 200th of the screen wide and
  // high, and the pen starts a quarter across, half-way down.
  float* world = tx::State().position3D->world;
  const float placed[16] = {0.1f, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, 1, 0, -0.5f, 0, 0.5f, 1};
  memcpy(world, placed, sizeof(placed));
  std::vector<uint32_t> draws;
  d->SetTraceRecorder([&](const gfx::TraceRecord& r) {
    if (r.call == gfx::TraceCall::DrawPrimitive) draws.push_back(r.value);
  });
  tx::DrawText3D("M\nM");
  d->SetTraceRecorder(nullptr);
  const Image image = Screen();
  const Box box = LitBox(image);
  ASSERT_GT(box.count, 20);
  // The first line stands on the screen's middle row, the second under it.
  const int w = image.width, h = image.height;
  const int width = tx::GetTextWidth("M");
  EXPECT_GE(box.left, w / 4 - 1);
  EXPECT_LE(box.right, w / 4 + (width + 1) * w / 200 + 1);
  EXPECT_LT(box.top, h / 2);
  EXPECT_GT(box.bottom, h / 2);
  int above = 0, below = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((image.at(x, y) & 0xFFFFFF) != 0) (y < h / 2 ? above : below) += 1;
  EXPECT_GT(above, 10);
  EXPECT_GT(below, 10);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0], 4u);

  // 44 characters: one batch of 43, then one.
  draws.clear();
  d->SetTraceRecorder([&](const gfx::TraceRecord& r) {
    if (r.call == gfx::TraceCall::DrawPrimitive) draws.push_back(r.value);
  });
  tx::DrawText3D(std::string(44, 'x').c_str());
  d->SetTraceRecorder(nullptr);
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0], 86u);
  EXPECT_EQ(draws[1], 2u);

  // The caller's world transform and cull mode come back.
  gfx::Matrix after;
  d->GetTransform(gfx::D3DTS_WORLD, &after);
  EXPECT_EQ(memcmp(&after, &marker, sizeof(after)), 0);
  uint32_t cull = 0;
  d->GetRenderState(gfx::D3DRS_CULLMODE, &cull);
  EXPECT_EQ(cull, gfx::D3DCULL_CW);
  d->SetTransform(gfx::D3DTS_WORLD, &identity);
  d->SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_CCW);
  memset(world, 0, sizeof(placed));
}

TEST_F(TextTest, DrawnTextHasTheInkColourInsideTheMeasuredBox) {
  tx::SetTextSize(20);
  b2::SetInk(0xFFFF0000u, 0);
  const char* text = "Hello MW";
  tx::DrawTextAt(30, 40, text);
  const Image image = Screen();
  const Box box = LitBox(image);
  ASSERT_GT(box.count, 30);
  const int width = tx::GetTextWidth(text), height = tx::GetTextHeight(text);
  EXPECT_GE(box.left, 29);
  EXPECT_LE(box.right, 30 + width + 1);
  EXPECT_GE(box.top, 39);
  EXPECT_LE(box.bottom, 40 + height + 1);
  EXPECT_GT(box.right - box.left, width / 2);
  // Lit pixels carry the ink: red only.
  int fullInk = 0;
  for (int y = box.top; y <= box.bottom; ++y)
    for (int x = box.left; x <= box.right; ++x) {
      const uint32_t p = image.at(x, y);
      EXPECT_EQ(p & 0x00FFFF, 0u) << x << "," << y;
      if ((p & 0xFFFFFF) == 0xFF0000u) ++fullInk;
    }
  EXPECT_GT(fullInk, 10);
  EXPECT_EQ(tx::State().textColour, 0xFFFF0000u);
}

TEST_F(TextTest, CentredTextAndNewlines) {
  tx::SetTextSize(20);
  tx::DrawCentredText(200, 10, "MMMM");
  const Box centred = LitBox(Screen());
  const int width = tx::GetTextWidth("MMMM");
  EXPECT_NEAR(centred.left, 200 - width / 2, 3);
  EXPECT_NEAR(centred.right, 200 + width / 2, 3);

  b2::ClearScreen(0xFF000000u);
  tx::DrawTextAt(50, 50, "M\nM");
  const Box two = LitBox(Screen());
  const int line = tx::GetTextHeight("M");
  EXPECT_LE(two.right, 50 + tx::GetTextWidth("M") + 1);  // B under A at the start x
  EXPECT_GE(two.bottom, 50 + line);

  b2::ClearScreen(0xFF000000u);
  tx::DrawTextAt(50, 50, "\tM");
  const Box tabbed = LitBox(Screen());
  b2::ClearScreen(0xFF000000u);
  tx::DrawTextAt(50, 50, "M");
  const Box plain = LitBox(Screen());
  EXPECT_EQ(tabbed.left, plain.left);
  EXPECT_EQ(tabbed.count, plain.count);
}

// Centring takes half the width off any x, the ends of the int32 range
// included: the text lands far off the screen and nothing is drawn.
TEST_F(TextTest, CentredTextAtTheEndsOfTheRangeDrawsNothing) {
  tx::SetTextSize(20);
  const struct { int32_t x, y; } cases[] = {{INT32_MIN, 1}, {INT32_MIN + 1, INT32_MIN}, {INT32_MAX, INT32_MAX}};
  for (const auto& c : cases) {
    b2::ClearScreen(0xFF000000u);
    tx::DrawCentredText(c.x, c.y, "a");
    EXPECT_EQ(LitBox(Screen()).count, 0) << c.x << "," << c.y;
  }
}

TEST_F(TextTest, LongStringsAreDrawnInBatchesOf300Vertices) {
  std::vector<uint32_t> draws;
  Device()->SetTraceRecorder([&](const gfx::TraceRecord& r) {
    if (r.call == gfx::TraceCall::DrawPrimitive) draws.push_back(r.value);
  });
  tx::DrawTextAt(0, 0, std::string(51, 'x').c_str());
  Device()->SetTraceRecorder(nullptr);
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0], 100u);
  EXPECT_EQ(draws[1], 2u);
}

TEST_F(TextTest, DrawingRestoresTheCallersStates) {
  Device()->SetRenderState(gfx::D3DRS_ZENABLE, 1);
  Device()->SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 0);
  Device()->SetSamplerState(0, gfx::D3DSAMP_MINFILTER, gfx::D3DTEXF_POINT);
  tx::DrawTextAt(0, 0, "abc");
  uint32_t value = 0;
  Device()->GetRenderState(gfx::D3DRS_ZENABLE, &value);
  EXPECT_EQ(value, 1u);
  Device()->GetRenderState(gfx::D3DRS_ALPHABLENDENABLE, &value);
  EXPECT_EQ(value, 0u);
  Device()->GetSamplerState(0, gfx::D3DSAMP_MINFILTER, &value);
  EXPECT_EQ(value, gfx::D3DTEXF_POINT);
  gfx::Texture* texture = nullptr;
  Device()->GetTexture(0, &texture);
  EXPECT_EQ(texture, nullptr);
  Device()->SetRenderState(gfx::D3DRS_ZENABLE, 0);
}

TEST_F(TextTest, InkAndBackgroundChanges) {
  b2::SetInk(0xFFFFFFFFu, 0);
  tx::DrawTextAt(0, 0, nullptr);  // a null text only takes the colours
  EXPECT_EQ(tx::State().backgroundColour, 0u);
  gfx::Texture* before = tx::State().fontTexture;
  b2::SetInk(0xFF00FF00u, 0);
  tx::DrawTextAt(0, 0, nullptr);  // a null text only takes the colours
  EXPECT_EQ(tx::State().textColour, 0xFF00FF00u);
  EXPECT_EQ(tx::State().fontTexture, before);  // the vertex colour carries the ink
  // A text colour of its own lasts until the next draw takes the ink.
  tx::SetTextColour(0x1FF, 0x180, 0x100, 0x2FF);  // each colour byte taken as its low byte
  EXPECT_EQ(tx::State().textColour, 0xFF8000FFu);
  tx::DrawTextAt(0, 0, nullptr);
  EXPECT_EQ(tx::State().textColour, 0xFF00FF00u);

  // With a background, the colours live in the texture: opaque text paints
  // the background colour over the cell.
  tx::SetTextOpaque();
  EXPECT_EQ(tx::GetTextBackgroundType(), 1);
  b2::SetInk(0xFFFFFF00u, 0xFF0000FFu);
  tx::SetTextSize(20);
  tx::DrawTextAt(100, 60, "MW");
  EXPECT_EQ(tx::State().backgroundColour, 0xFF0000FFu);
  const Image image = Screen();
  int blue = 0, yellow = 0;
  for (int y = 55; y < 90; ++y)
    for (int x = 95; x < 160; ++x) {
      const uint32_t p = image.at(x, y) & 0xFFFFFF;
      if (p == 0x0000FFu || p == 0x0000EEu) ++blue;  // 4-bit nibbles: 0xF -> 0xFF
      if ((p & 0xFFFF00u) >= 0xE0E000u && (p & 0xFF) < 0x20) ++yellow;
    }
  EXPECT_GT(blue, 50);
  EXPECT_GT(yellow, 10);
  tx::SetTextTransparent();
  EXPECT_EQ(tx::GetTextBackgroundType(), 0);
}

TEST_F(TextTest, StylesAndFonts) {
  tx::SetTextSize(20);
  const int normal = tx::GetTextWidth("MMMM");
  tx::SetTextStyleBold();
  EXPECT_EQ(tx::GetTextStyle(), 2);
  EXPECT_GE(tx::GetTextWidth("MMMM"), normal);
  tx::SetTextStyleItalic();
  EXPECT_EQ(tx::GetTextStyle(), 1);
  tx::SetTextStyleBoldItalic();
  EXPECT_EQ(tx::GetTextStyle(), 3);
  tx::SetTextStyleNormal();
  EXPECT_EQ(tx::GetTextStyle(), 0);
  const std::string longName(120, 'z');
  tx::SetTextFont(longName.c_str());
  EXPECT_EQ(strlen(tx::State().faceName), 79u);
  tx::SetTextFont(nullptr);
  EXPECT_EQ(strlen(tx::State().faceName), 79u);
  tx::SetTextFont("DejaVu Serif");
  EXPECT_STREQ(tx::State().faceName, "DejaVu Serif");
  EXPECT_GT(tx::GetTextWidth("abc"), 0);
  // A national character set sticks: later fonts keep it with a point height.
  tx::SetTextFontWithCharset("DejaVu Sans", 204);
  EXPECT_EQ(tx::State().lastCharSet, 204);
  tx::SetTextFontWithCharset("DejaVu Sans", 0);
  EXPECT_EQ(tx::State().lastCharSet, 204);
  EXPECT_GT(tx::GetTextHeight("M"), 20);  // 20 points are more than 20 pixels
  tx::SetFont("DejaVu Sans", 129);
  EXPECT_EQ(tx::State().doubleByte, 1);
}

// The face the texture was made of, asked for again in any letter case and
// the same character set, keeps the texture; another face or set makes a new
// one. (The old texture is held, so a new one cannot take its address.)
TEST_F(TextTest, AskingForTheFaceThereIsKeepsItsTexture) {
  struct Case {
    const char* face;
    int32_t characterSet;
    bool kept;
  };
  const Case cases[] = {
      {"DejaVu Sans", 0, false},  {"DejaVu Sans", 0, true},  {"dejavu sans", 0, true},
      {"DEJAVU SANS", 0, true},   {"DejaVu Serif", 0, false}, {"DejaVu Serif", 204, false},
      {"dejavu serif", 204, true}, {"DejaVu Serif", 0, false},
  };
  for (const Case& c : cases) {
    gfx::Texture* before = tx::State().fontTexture;
    ASSERT_NE(before, nullptr);
    before->AddRef();
    tx::SetTextFontWithCharset(c.face, c.characterSet);
    EXPECT_EQ(tx::State().fontTexture == before, c.kept) << c.face << " in set " << c.characterSet;
    EXPECT_STREQ(tx::State().faceName, c.face);
    before->Release();
  }
  EXPECT_GT(tx::GetTextWidth("abc"), 0);
}

TEST_F(TextTest, DoubleByteSetsDrawStraightOntoTheSurface) {
  b2::SetInk(0xFF00FF00u, 0);
  tx::SetFont("DejaVu Sans", 129);
  ASSERT_EQ(tx::State().doubleByte, 1);
  std::vector<uint32_t> draws;
  Device()->SetTraceRecorder([&](const gfx::TraceRecord& r) {
    if (r.call == gfx::TraceCall::DrawPrimitive) draws.push_back(r.value);
  });
  tx::DrawTextAt(20, 30, "MW");
  Device()->SetTraceRecorder(nullptr);
  EXPECT_TRUE(draws.empty());  // no quads
  const Image image = Screen();
  const Box box = LitBox(image);
  ASSERT_GT(box.count, 20);
  EXPECT_GE(box.left, 20);
  EXPECT_GE(box.top, 30);
  EXPECT_EQ(image.at(box.left, box.top) & 0xFFFFFF, 0x00FF00u);
  // Back to character set 0: the national set stays, and so does this drawing.
  tx::SetTextFontWithCharset("DejaVu Sans", 0);
  EXPECT_EQ(tx::State().doubleByte, 1);
}

TEST_F(TextTest, DeviceResetBringsTheDefaultsBack) {
  tx::SetTextFont("DejaVu Serif");
  tx::SetTextSize(30);
  tx::SetTextStyleBold();
  tx::SetTextOpaque();
  gfx::SimulateDeviceLoss(true, true);
  display::CheckDeviceState();
  gfx::SimulateDeviceLoss(false, false);
  EXPECT_STREQ(tx::State().faceName, "fixedsys");
  EXPECT_EQ(tx::GetTextSize(), 12);
  EXPECT_EQ(tx::GetTextStyle(), 0);
  EXPECT_EQ(tx::GetTextBackgroundType(), 0);
  EXPECT_EQ(tx::State().textColour, 0xFFFFFFFFu);
  EXPECT_NE(tx::State().vertexBuffer, nullptr);
  tx::DrawTextAt(10, 10, "MM");
  EXPECT_GT(LitBox(Screen()).count, 10);
}

TEST_F(TextTest, ReleasedModuleFreesTheWorkBuffer) {
  tx::RefreshD3D(0);
  EXPECT_FALSE(strings::WorkBufferExists());
  EXPECT_EQ(tx::State().position3D, nullptr);
  tx::RefreshD3D(1);
  EXPECT_TRUE(strings::WorkBufferExists());
}

TEST_F(TextTest, ListsFontFamiliesIntoTheChecklist) {
  tx::ListFonts();
  CoreData& core = Core();
  ASSERT_GT(core.checklistCount, 0);
  EXPECT_EQ(core.checklistFlags[0], 1);
  EXPECT_EQ(core.checklistFlags[1], 0);
  EXPECT_EQ(core.checklistFlags[2], 1);
  bool found = false;
  for (int i = 0; i < core.checklistCount; ++i) {
    ChecklistItem* row = ChecklistRow(i);
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->text, nullptr);
    if (std::string(row->text) == "DejaVu Sans") found = true;
  }
  EXPECT_TRUE(found);
}

TEST_F(TextTest, InitPositionDataSetsOnlyTheAxesMatrixAndFreeFlight) {
  tx::PositionData block;
  memset(&block, 0x7F, sizeof(block));
  tx::InitPositionData(&block);
  for (float v : block.world) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(block.look[2], 1.0f);
  EXPECT_EQ(block.look[0], 0.0f);
  EXPECT_EQ(block.up[1], 1.0f);
  EXPECT_EQ(block.right[0], 1.0f);
  EXPECT_EQ(block.right[2], 0.0f);
  EXPECT_EQ(block.freeFlightOn, 0);
  EXPECT_EQ(block.positionSet, 0x7F);  // untouched
  EXPECT_EQ(block.rebuild, 0x7F);
  tx::InitPositionData(nullptr);
}

}  // namespace
