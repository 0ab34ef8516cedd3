// The figure and scheme picks: which draws they make, in which order, and
// what they settle on.
#include "saver/figure_pick.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/saver/scripted_draws.h"

namespace {

using saver::SaverSettingsData;
using saver::SaverState;
using savertest::ScriptedDrawTest;

// Every setting that allows a figure or a scheme switched off.
SaverSettingsData NothingOn() {
  // Writes 0 through the member pointer of each kReadOrder entry. A setting that is not in that
  // table would keep its default, so a new switch has to be listed there for these tests to start
  // from nothing.
  SaverSettingsData s;
  for (const auto& v : saver::kReadOrder) s.*v.field = 0;
  return s;
}

using FigurePickTest = ScriptedDrawTest;

TEST_F(FigurePickTest, RedrawsUntilAnAllowedFigure) {
  SaverSettingsData all;
  // 19 + 1 = 20 is no figure; 9 + 1 = 10 is allowed.
  Queue({19, 9});
  EXPECT_EQ(saver::PickFigure(all), 10);
  // One range per attempt: a rejected figure costs a complete new draw from 0..19, and the pick is
  // that draw plus 1.
  EXPECT_EQ(Ranges(), (std::vector<int32_t>{19, 19}));
  EXPECT_TRUE(AllUsed());
}

TEST_F(FigurePickTest, OnlyHeighwayAllowed) {
  SaverSettingsData s = NothingOn();
  // A figure needs its group and its own setting. The dragon group covers 10 to 12, but 11 and 12
  // still have their own settings at 0, which leaves 10 alone.
  s.EnableDragons = 1, s.EnableHeigh = 1;
  Queue({0, 10, 11, 19, 9});  // 1, 11, 12, 20 rejected, then 10
  EXPECT_EQ(saver::PickFigure(s), 10);
  EXPECT_EQ(Ranges().size(), 5u);
  EXPECT_TRUE(AllUsed());
}

TEST_F(FigurePickTest, GroupSwitchRejectsItsFiguresEvenWhenTheirOwnSettingIsOn) {
  SaverSettingsData s;  // every figure's own setting on
  // Only the dragon group stays on. The rejected draws hit the first and last figure of each group
  // that is off: 1 and 4, 5 and 9, 13 and 19.
  s.EnableGeometrics = 0, s.EnableOrganics = 0, s.EnableMisc = 0;
  Queue({0, 3, 4, 8, 12, 18, 11});  // 1, 4, 5, 9, 13, 19 rejected, then 12
  EXPECT_EQ(saver::PickFigure(s), 12);
  EXPECT_TRUE(AllUsed());
}

TEST_F(FigurePickTest, FernSettingAllowsBothFerns) {
  SaverSettingsData s = NothingOn();
  s.EnableOrganics = 1, s.EnableFern = 1;
  Queue({5});
  EXPECT_EQ(saver::PickFigure(s), 6);
  Queue({6});
  EXPECT_EQ(saver::PickFigure(s), 7);
  // Draws 4, 7 and 8 give figures 5, 8 and 9, whose group is on but whose own settings are off; 5
  // then gives 6.
  Queue({4, 7, 8, 5});  // tree, maple, twisted leaf off
  EXPECT_EQ(saver::PickFigure(s), 6);
  EXPECT_TRUE(AllUsed());
}

TEST_F(FigurePickTest, AllGroupsOffDrawsOnceAndGivesFigureOne) {
  SaverSettingsData s;
  s.EnableGeometrics = s.EnableOrganics = s.EnableDragons = s.EnableMisc = 0;
  // Draw 14 would be figure 15, yet the result is 1: the value is thrown away, but the draw is
  // still made, which keeps the count of draws at one.
  Queue({14});
  EXPECT_EQ(saver::PickFigure(s), 1);
  EXPECT_EQ(Ranges(), std::vector<int32_t>{19});
}

TEST_F(FigurePickTest, NoAllowedFigureEndsLikeAllGroupsOff) {
  // A group on whose figures are all off: the pick would never end.
  SaverSettingsData s = NothingOn();
  s.EnableOrganics = 1;
  // Draw 9 would be figure 10. The answer is figure 1 although its own setting is off too, so
  // callers cannot take a picked figure as proof that it is allowed.
  Queue({9});
  EXPECT_EQ(saver::PickFigure(s), 1);
  EXPECT_EQ(Ranges(), std::vector<int32_t>{19});
}

TEST(FigureAllowed, FigureTable) {
  SaverSettingsData all;
  for (int32_t figure = 1; figure <= 19; ++figure) EXPECT_TRUE(saver::FigureAllowed(all, figure)) << figure;
  // 20 matters most here, because the highest draw, 19, plus 1 reaches it.
  for (int32_t figure : {0, 20, 21}) EXPECT_FALSE(saver::FigureAllowed(all, figure)) << figure;
  struct Row {
    int32_t SaverSettingsData::*own;
    std::vector<int32_t> figures;
  } rows[] = {
      {&SaverSettingsData::EnableSierpTri, {1}},    {&SaverSettingsData::EnableSierpSq, {2}},
      {&SaverSettingsData::EnableKochSnow, {3}},    {&SaverSettingsData::EnableKochSym, {4}},
      {&SaverSettingsData::EnableTree, {5}},        {&SaverSettingsData::EnableFern, {6, 7}},
      {&SaverSettingsData::EnableMaple, {8}},       {&SaverSettingsData::EnableTwistLeaf, {9}},
      {&SaverSettingsData::EnableHeigh, {10}},      {&SaverSettingsData::EnableLevy, {11}},
      {&SaverSettingsData::EnableSnake, {12}},      {&SaverSettingsData::EnableButterfly, {13}},
      {&SaverSettingsData::EnableFourSquare, {14}}, {&SaverSettingsData::EnableNonet, {15}},
      {&SaverSettingsData::EnableStarburst, {16}},  {&SaverSettingsData::EnableDiamond, {17}},
      {&SaverSettingsData::EnableCoral, {18}},      {&SaverSettingsData::EnableWreath, {19}},
  };
  // Starting from everything on and clearing one setting shows both halves of the rule: its own
  // figures go, and the other figures stay.
  for (const Row& row : rows) {
    SaverSettingsData s = all;
    s.*row.own = 0;
    for (int32_t figure = 1; figure <= 19; ++figure) {
      bool off = std::find(row.figures.begin(), row.figures.end(), figure) != row.figures.end();
      EXPECT_EQ(saver::FigureAllowed(s, figure), !off) << figure;
    }
  }
  // first and last are both inclusive, and the four ranges join without a gap from 1 to 19.
  struct Group {
    int32_t SaverSettingsData::*group;
    int32_t first, last;
  } groups[] = {{&SaverSettingsData::EnableGeometrics, 1, 4},
                {&SaverSettingsData::EnableOrganics, 5, 9},
                {&SaverSettingsData::EnableDragons, 10, 12},
                {&SaverSettingsData::EnableMisc, 13, 19}};
  for (const Group& g : groups) {
    SaverSettingsData s = all;
    s.*g.group = 0;
    for (int32_t figure = 1; figure <= 19; ++figure)
      EXPECT_EQ(saver::FigureAllowed(s, figure), figure < g.first || figure > g.last) << figure;
  }
}

using SchemePickTest = ScriptedDrawTest;

TEST_F(SchemePickTest, DrawsSchemeThenFlagUntilAllowed) {
  SaverSettingsData s = NothingOn();
  s.NatureColour = 1;
  // Schemes are a draw from 0..16 plus 1. The flag is drawn after a rejected scheme as well, so
  // the queue has to hold whole pairs; drawing it only on success would shift all later values.
  Queue({0, 1, 16, 0, 9, 0});  // 1 and 17 rejected, then 10 with flag 0
  SaverState st;
  saver::PickScheme(s, st);
  EXPECT_EQ(st.scheme, 10);
  EXPECT_EQ(st.colourBefore, 0);
  EXPECT_EQ(Ranges(), (std::vector<int32_t>{16, 1, 16, 1, 16, 1}));
  EXPECT_TRUE(AllUsed());
}

TEST_F(SchemePickTest, NoAllowedSchemeUsesTheSolidColourAfterOnePair) {
  SaverSettingsData s = NothingOn();
  // Draw 6 gives scheme 7, which is off. The fallback is scheme 3 even with SolidColour at 0, and
  // the flag of that single pair is kept.
  Queue({6, 1});
  SaverState st;
  saver::PickScheme(s, st);
  EXPECT_EQ(st.scheme, 3);
  EXPECT_EQ(st.colourBefore, 1);
  EXPECT_EQ(Ranges(), (std::vector<int32_t>{16, 1}));
}

// Scheme 10 stands in two rows, as MultiShades or NatureColour alone is enough to allow it. The
// loop also tries 0 and 18, just outside 1 to 17, which no setting may allow.
TEST(SchemeAllowed, SchemeTable) {
  struct Row {
    int32_t SaverSettingsData::*setting;
    std::vector<int32_t> schemes;
  } rows[] = {
      {&SaverSettingsData::MultiShades, {1, 7, 8, 9, 10, 11, 12, 13}},
      {&SaverSettingsData::MultiColour, {2}},
      {&SaverSettingsData::SolidColour, {3}},
      {&SaverSettingsData::SingleShades, {4, 5, 6, 14, 15, 16, 17}},
      {&SaverSettingsData::NatureColour, {10}},
  };
  for (const Row& row : rows) {
    SaverSettingsData s = NothingOn();
    s.*row.setting = 1;
    for (int32_t scheme = 0; scheme <= 18; ++scheme) {
      bool on = std::find(row.schemes.begin(), row.schemes.end(), scheme) != row.schemes.end();
      EXPECT_EQ(saver::SchemeAllowed(s, scheme), on) << scheme;
    }
  }
}

// The limit is (dots + 1) * 1000, so 8 gives 9000 and -1 gives 0. The extreme rows need the sum
// and the product in 64 bits: INT32_MAX + 1 would already overflow an int32_t.
TEST(DotLimit, MaximumDotsInThousands) {
  SaverSettingsData s;
  const std::pair<int32_t, int64_t> rows[] = {
      {0, 1000}, {1, 2000}, {8, 9000}, {-1, 0}, {INT32_MAX, 2147483647000 + 1000}, {INT32_MIN, -2147483648000 + 1000}};
  for (auto [dots, limit] : rows) {
    s.MaximumDots = dots;
    EXPECT_EQ(saver::DotLimit(s), limit) << dots;
  }
}

}  // namespace
