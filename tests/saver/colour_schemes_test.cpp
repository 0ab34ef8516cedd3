// The colour schemes' channels for points on and off the screen, and the
// order of their random draws.
#include "saver/colour_schemes.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/calls/call_layer.h"
#include "tests/saver/scripted_draws.h"

namespace {

using saver::SaverState;
using saver::SchemeInk;
using savertest::ScriptedDrawTest;

// Checks the colour channels computed for a screen point under each scheme number, and the random
// draws used on the way. At builds a state with just the scheme, the point and the display size,
// and Of turns it into three comparable channels. Tests queue the scripted draws first, then
// compute, then look at the ranges requested, because the queue and that record are shared through
// the fixture.
SaverState At(int32_t scheme, int32_t x, int32_t y, int32_t W = 640, int32_t H = 480) {
  SaverState st;
  st.scheme = scheme;
  st.x = x, st.y = y, st.W = W, st.H = H, st.W2 = W / 2, st.H2 = H / 2;
  return st;
}

struct Channels {
  int32_t red, green, blue;
  bool operator==(const Channels&) const = default;
};

// Only for schemes that yield channels: a solid ink or an unknown scheme fails the expectations
// here, so those are tested by calling ComputeSchemeInk directly.
Channels Of(const SaverState& st) {
  SchemeInk ink;
  EXPECT_TRUE(saver::ComputeSchemeInk(st, ink));
  EXPECT_FALSE(ink.solid);
  return {ink.red, ink.green, ink.blue};
}

using ColourSchemesTest = ScriptedDrawTest;

TEST_F(ColourSchemesTest, PositionSchemes) {
  // Channels are scaled in whole numbers and truncated: x = 639 of 640 gives 639 x 255 / 640 =
  // 254. In scheme 10 at y = 240 both channels are cut from 127.5 to 127, so they need not add up
  // to 255.
  struct Row {
    int32_t scheme, x, y;
    Channels expected;
  } rows[] = {
      {1, 639, 0, {254, 0, 255}},      {1, 320, 240, {127, 127, 255}},
      {1, 1280, 0, {510, 0, 255}},  // off the screen: the colour command keeps 254
      {10, 5, 0, {0, 255, 0}},         {10, 5, 479, {254, 0, 0}},
      {10, 5, 240, {127, 127, 0}},     {11, 100, 200, {39, 255, 106}},
      {12, 100, 200, {255, 39, 106}},  {13, 100, 200, {39, 106, 255}},
      {13, 639, 479, {254, 254, 255}}, {13, 1280, 0, {510, 0, 255}},  // (1 - 2 - 0) x 255 x (1 - 2 - 0)
      {13, 1920, 0, {765, 0, 1020}},                                  // (1 - 3) x 255 x (1 - 3)
      {13, -640, -1, {-255, 0, 1020}},
  };
  for (const Row& row : rows) {
    Queue({});
    EXPECT_EQ(Of(At(row.scheme, row.x, row.y)), row.expected) << "scheme " << row.scheme << " at " << row.x;
    EXPECT_TRUE(Ranges().empty());
  }
  // The colour command keeps the low 8 bits of each channel.
  EXPECT_EQ(engine::MakeColour(510, 0, 255), 0xFFFE00FFu);
}

TEST_F(ColourSchemesTest, RandomSchemesDrawFromBlueTowardRed) {
  // Where the range is 200, the channel is the draw plus 55: 10 gives 65 and 200 gives 255.
  // Schemes 14 to 17 use one draw for two channels, and 17 halves the second, so 55 gives 27.
  struct Row {
    int32_t scheme;
    std::vector<int32_t> draws;
    std::vector<int32_t> ranges;
    Channels expected;
  } rows[] = {
      {2, {1, 2, 3}, {255, 255, 255}, {3, 2, 1}},
      {4, {10}, {200}, {0, 65, 0}},
      {5, {10}, {200}, {65, 0, 0}},
      {6, {10}, {200}, {0, 0, 65}},
      {7, {1, 2}, {200, 200}, {0, 57, 56}},
      {8, {1, 2}, {200, 200}, {57, 0, 56}},
      {9, {1, 2}, {200, 200}, {57, 56, 0}},
      {14, {200}, {200}, {255, 255, 0}},
      {15, {0}, {200}, {55, 0, 55}},
      {16, {100}, {200}, {0, 155, 155}},
      {17, {200}, {200}, {255, 127, 0}},
      {17, {0}, {200}, {55, 27, 0}},
  };
  for (const Row& row : rows) {
    Queue(row.draws);
    EXPECT_EQ(Of(At(row.scheme, 10, 10)), row.expected) << "scheme " << row.scheme;
    EXPECT_EQ(Ranges(), row.ranges) << "scheme " << row.scheme;
    // Together with the ranges this fixes the number of draws; one more or fewer would shift every
    // later random value.
    EXPECT_TRUE(AllUsed());
  }
}

TEST_F(ColourSchemesTest, SolidAndUnknownSchemes) {
  SchemeInk ink;
  Queue({});
  ASSERT_TRUE(saver::ComputeSchemeInk(At(3, 1, 1), ink));
  EXPECT_TRUE(ink.solid);
  // These lie just outside the known schemes, 1 to 17.
  for (int32_t scheme : {0, 18, -1}) EXPECT_FALSE(saver::ComputeSchemeInk(At(scheme, 1, 1), ink)) << scheme;
  EXPECT_TRUE(Ranges().empty());
}

TEST_F(ColourSchemesTest, EmptyDisplayGivesZeroInsteadOfDividing) {
  for (int32_t scheme : {1, 10, 11, 12, 13}) {
    SchemeInk ink;
    EXPECT_TRUE(saver::ComputeSchemeInk(At(scheme, 5, 5, 0, 0), ink));
  }
  // The quotients by width and height count as zero, while blue keeps its full 255.
  EXPECT_EQ(Of(At(1, 5, 5, 0, 0)), (Channels{0, 0, 255}));
  EXPECT_EQ(Of(At(13, 5, 5, 0, 0)), (Channels{0, 0, 255}));
}

}  // namespace
