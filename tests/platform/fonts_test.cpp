// Fonts through fontconfig and FreeType: matching, measuring, glyphs drawn
// into 32-bit pixels and the family list.
#include "platform/fonts/fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/support/mapped_files.h"

namespace {

namespace fonts = platform::fonts;

fonts::FontHandle Open(const char* family, int height, int weight = 400, bool italic = false, bool cell = true) {
  fonts::FontRequest request;
  request.family = family;
  request.height = height;
  request.weight = weight;
  request.italic = italic;
  request.cellHeight = cell;
  return fonts::OpenFont(request);
}

// fontconfig and FreeType come with the fonts module, and with nothing else
// of the program's own.
TEST(FontsTest, ListsTheInstalledFamiliesOnceEachSorted) {
  const std::vector<std::string> families = fonts::ListFamilies();
  EXPECT_EQ(testsupport::OwnModulesLoaded(), std::set<std::string>{"vantrel-fonts.so"});
  ASSERT_FALSE(families.empty());
  EXPECT_TRUE(std::is_sorted(families.begin(), families.end()));
  EXPECT_EQ(std::adjacent_find(families.begin(), families.end()), families.end());
  EXPECT_NE(std::find(families.begin(), families.end(), "DejaVu Sans"), families.end());
}

TEST(FontsTest, UnknownFamilyStillGivesAFont) {
  fonts::FontHandle font = Open("no such family here", 12);
  ASSERT_NE(font, nullptr);
  EXPECT_FALSE(fonts::FamilyOf(*font).empty());
}

TEST(FontsTest, CellHeightIsTheLineHeightAndWidthsFollowTheGlyphs) {
  for (int height : {12, 16, 30}) {
    fonts::FontHandle font = Open("DejaVu Sans", height);
    ASSERT_NE(font, nullptr);
    EXPECT_NEAR(fonts::LineHeight(*font), height, 1) << height;
    const fonts::CharExtent i = fonts::MeasureChar(*font, 'i');
    const fonts::CharExtent m = fonts::MeasureChar(*font, 'M');
    EXPECT_LT(i.width, m.width);
    EXPECT_EQ(i.height, fonts::LineHeight(*font));
    EXPECT_EQ(fonts::MeasureText(*font, U"iM"), i.width + m.width);
  }
  // A character height (em) gives a taller line than the same cell height.
  fonts::FontHandle cell = Open("DejaVu Sans", 20, 400, false, true);
  fonts::FontHandle em = Open("DejaVu Sans", 20, 400, false, false);
  EXPECT_GT(fonts::LineHeight(*em), fonts::LineHeight(*cell));
  // Bold is at least as wide.
  fonts::FontHandle bold = Open("DejaVu Sans", 20, 700);
  EXPECT_GE(fonts::MeasureText(*bold, U"MMMM"), fonts::MeasureText(*cell, U"MMMM"));
}

TEST(FontsTest, DrawsGlyphPixelsInsideTheCellAndClipsAtTheEdges) {
  fonts::FontHandle font = Open("DejaVu Sans", 24);
  ASSERT_NE(font, nullptr);
  const int w = 64, h = 48;
  std::vector<uint32_t> pixels(w * h, 0xFF000000u);
  const fonts::PixelTarget target{pixels.data(), w, h, w};
  fonts::DrawChar(*font, 'M', target, 10, 5, 0xFFFFFFFFu, 0xFF000000u, false);
  const fonts::CharExtent extent = fonts::MeasureChar(*font, 'M');
  int lit = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (pixels[y * w + x] == 0xFFFFFFFFu) {
        ++lit;
        EXPECT_GE(x, 10);
        EXPECT_LT(x, 10 + extent.width + 1);
        EXPECT_GE(y, 5);
        EXPECT_LT(y, 5 + extent.height);
      } else {
        EXPECT_EQ(pixels[y * w + x], 0xFF000000u);  // mono glyphs: no blended pixels
      }
  EXPECT_GT(lit, 20);
  // Opaque fills the cell with the background first.
  std::fill(pixels.begin(), pixels.end(), 0u);
  fonts::DrawChar(*font, ' ', target, 0, 0, 0xFFFFFFFFu, 0xFF123456u, true);
  EXPECT_EQ(pixels[0], 0xFF123456u);
  EXPECT_EQ(pixels[(extent.height - 1) * w], 0xFF123456u);
  // Drawn far outside: nothing is written and nothing breaks.
  std::fill(pixels.begin(), pixels.end(), 0u);
  fonts::DrawChar(*font, 'M', target, -500, 900, 0xFFFFFFFFu, 0xFF000000u, true);
  fonts::DrawChar(*font, 'M', target, w - 3, h - 3, 0xFFFFFFFFu, 0xFF000000u, true);
  EXPECT_EQ(pixels[0], 0u);
}

TEST(FontsTest, ItalicAndNonLatinCharactersOpen) {
  fonts::FontHandle italic = Open("DejaVu Sans", 16, 400, true);
  ASSERT_NE(italic, nullptr);
  EXPECT_GT(fonts::MeasureChar(*italic, 0x20AC).width, 0);  // the euro sign
  fonts::FontRequest request;
  request.family = "DejaVu Sans";
  request.charSet = 204;
  fonts::FontHandle cyrillic = fonts::OpenFont(request);
  ASSERT_NE(cyrillic, nullptr);
  EXPECT_GT(fonts::MeasureChar(*cyrillic, 0x0416).width, 0);
}

TEST(FontsTest, DecodesTheCharacterSetsOfEightBitText) {
  struct Case {
    const char* text;
    int32_t charSet;
    std::u32string expected;
  };
  const Case cases[] = {
      {"A\x80\xE9", 0, U"A\u20AC\u00E9"},
      {"\x82\xA0x", 128, U"\u3042x"},  // Shift-JIS hiragana a
      {"\xB0\xA1", 129, U"\uAC00"},    // Hangul ga
      {"\xC4\xE3", 134, U"\u4F60"},    // GB2312 ni
      {"\xA4\x40", 136, U"\u4E00"},    // Big5 one
      {"a\x82", 128, U"a\uFFFD"},      // cut-off lead byte
      {"", 129, U""},
  };
  for (const Case& c : cases) EXPECT_EQ(fonts::DecodeCharSetText(c.text, c.charSet), c.expected) << c.charSet;
  EXPECT_TRUE(fonts::DecodeCharSetText(nullptr, 128).empty());
}

}  // namespace
