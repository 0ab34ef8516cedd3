// The figures' start and step routines against values worked out by hand
// from their arithmetic, for fixed draws.
#include "saver/figures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "tests/saver/scripted_draws.h"

namespace {

using saver::SaverState;
using savertest::ScriptedDrawTest;

// One scripted run of a figure. points holds one entry more than there are steps, and its length
// decides how many steps are made.
struct FigureCase {
  int32_t figure, W, H;
  std::vector<int32_t> startDraws;
  // Kept flat because a step may take more than one draw: the tree's rule 2 uses three, the rule
  // itself and two more. The number of draws therefore need not match the number of steps.
  std::vector<int32_t> stepDraws;                   // every step's draws, one after another
  std::vector<std::pair<int32_t, int32_t>> points;  // after the start, then after each step
};

// A state as it is before a figure starts, with U and V left at their defaults. The halves are
// integer quotients, so 1023 x 767 gives W2 = 511 and H2 = 383.
SaverState Fresh(int32_t figure, int32_t W, int32_t H) {
  SaverState st;
  st.figure = figure;
  st.W = W, st.H = H, st.W2 = W / 2, st.H2 = H / 2;
  return st;
}

// Each sequence walks through every rule of its figure, r = 0 and the
// highest r included.
const FigureCase kCases[] = {
    {1, 640, 480, {}, {1, 2, 0, 3}, {{32, 456}, {32, 456}, {320, 456}, {320, 240}, {320, 132}}},
    {1, 1023, 767, {}, {1, 2, 3}, {{51, 728}, {51, 728}, {511, 728}, {511, 383}}},
    {2,
     640,
     480,
     {},
     {1, 0, 2, 3, 4, 5, 6, 7, 8},
     {{32, 456},
      {32, 456},
      {32, 456},
      {416, 456},
      {544, 168},
      {202, 72},
      {280, 328},
      {306, 125},
      {123, 201},
      {446, 227}}},
    {3,
     640,
     480,
     {},
     {1, 2, 3, 4, 0, 1},
     {{320, 240}, {104, 240}, {471, 240}, {288, 145}, {409, 163}, {409, 163}, {130, 217}}},
    {3, 1023, 767, {}, {3, 4, 2}, {{511, 383}, {410, 282}, {653, 282}, {895, 353}}},
    {4,
     640,
     480,
     {},
     {5, 1, 10, 3, 0, 2, 4},
     {{320, 240}, {320, 240}, {104, 240}, {104, 240}, {212, 221}, {212, 221}, {503, 234}, {346, 137}}},
    {5,
     640,
     480,
     {20, 20, 20, 6},
     {1, 3, 4, 2, 30, 4, 0, 3, 2, 0, 0},
     {{320, 240}, {320, 201}, {272, 192}, {332, 174}, {321, 370}, {321, 370}, {312, 307}, {317, 400}}},
    {5, 640, 480, {0, 0, 0, 0}, {2, 72, 0, 4}, {{320, 240}, {320, 328}, {336, 278}}},
    {6,
     640,
     480,
     {},
     {1, 0, 5, 10, 50, 100, 99, 14, 15, 7, 8},
     {{320, 432},
      {320, 432},
      {320, 368},
      {336, 350},
      {294, 398},
      {296, 340},
      {296, 340},
      {295, 290},
      {283, 373},
      {286, 319},
      {342, 328},
      {287, 395}}},
    {7, 640, 480, {20}, {8, 50, 1, 100, 12}, {{320, 432}, {320, 405}, {321, 345}, {320, 418}, {320, 418}, {316, 402}}},
    {7, 640, 480, {19}, {8, 50, 12}, {{320, 432}, {320, 423}, {320, 360}, {299, 405}}},
    {8,
     640,
     480,
     {},
     {0, 30, 60, 73, 74, 100, 75, 0, 23, 24, 48, 72},
     {{320, 240},
      {320, 180},
      {214, 225},
      {379, 190},
      {379, 190},
      {320, 260},
      {320, 360},
      {320, 240},
      {240, 240},
      {380, 205},
      {430, 257}}},
    {9, 640, 480, {}, {1, 2, 0, 2}, {{320, 240}, {190, 150}, {274, 308}, {274, 308}, {395, 345}}},
    {10, 640, 480, {}, {1, 2, 0, 1}, {{320, 240}, {211, 257}, {449, 103}, {449, 103}, {343, 253}}},
    {11, 640, 480, {}, {1, 2, 0, 2}, {{320, 240}, {240, 240}, {360, 280}, {360, 280}, {440, 240}}},
    {12, 640, 480, {}, {1, 2, 3, 0, 1}, {{320, 240}, {320, 211}, {481, 229}, {229, 293}, {229, 293}, {306, 262}}},
    {13,
     640,
     480,
     {20, 100},
     {1, 2, 3, 4, 0},
     {{320, 240}, {190, 150}, {135, 350}, {518, 233}, {402, 411}, {402, 411}}},
    {13, 640, 480, {0, 55}, {1, 3}, {{320, 240}, {190, 150}, {524, 123}}},
    {14,
     640,
     480,
     {20, 30, 20},
     {1, 2, 3, 4, 5, 0},
     {{320, 240}, {144, 108}, {565, 117}, {523, 289}, {87, 337}, {203, 288}, {203, 288}}},
    {15,
     640,
     480,
     {20, 30, 20},
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 0},
     {{320, 240},
      {112, 84},
      {591, 93},
      {549, 322},
      {57, 370},
      {227, 285},
      {292, 85},
      {311, 361},
      {93, 276},
      {475, 250},
      {475, 250}}},
    {16, 640, 480, {20, 20}, {1, 2, 3, 4, 0}, {{320, 240}, {320, 240}, {320, 240}, {161, 240}, {406, 240}, {406, 240}}},
    {17,
     640,
     480,
     {},
     {1, 2, 3, 4, 5, 6, 0},
     {{320, 240}, {320, 384}, {370, 290}, {320, 275}, {320, 110}, {128, 188}, {435, 219}, {435, 219}}},
    {18,
     640,
     480,
     {},
     {1, 2, 3, 4, 5, 0},
     {{320, 240}, {160, 120}, {490, 50}, {475, 270}, {128, 406}, {224, 323}, {224, 323}}},
    {19,
     640,
     480,
     {},
     {1, 2, 3, 4, 5, 6, 7, 8, 0},
     {{320, 240},
      {388, 171},
      {417, 307},
      {217, 314},
      {289, 178},
      {301, 153},
      {346, 330},
      {423, 267},
      {193, 231},
      {193, 231}}},
};

using FiguresTest = ScriptedDrawTest;

// The first case shows the arithmetic: from (32, 456), rule 2 goes halfway to (608, 456) and gives
// (320, 456), rule 0 halfway to (320, 24) gives (320, 240), and rule 3 halves again to (320, 132).
TEST_F(FiguresTest, StartAndStepsGiveTheWorkedOutPoints) {
  for (const FigureCase& c : kCases) {
    SCOPED_TRACE("figure " + std::to_string(c.figure) + " on " + std::to_string(c.W) + "x" + std::to_string(c.H));
    SaverState st = Fresh(c.figure, c.W, c.H);
    Queue(c.startDraws);
    saver::StartFigure(st);
    // Checked before the step draws are queued. A start routine that takes too few draws is caught
    // here instead of being hidden by the next Queue.
    EXPECT_TRUE(AllUsed());
    EXPECT_EQ(std::make_pair(st.x, st.y), c.points[0]);
    Queue(c.stepDraws);
    for (size_t i = 1; i < c.points.size(); ++i) {
      saver::StepFigure(st);
      EXPECT_EQ(std::make_pair(st.x, st.y), c.points[i]) << "after step " << i;
    }
    // Catches a step that skipped one of its extra draws, even if the points happened to agree.
    EXPECT_TRUE(AllUsed());
  }
}

TEST_F(FiguresTest, EachStepDrawsItsRuleFromItsOwnRange) {
  // figure -> n of its rule draw
  const std::pair<int32_t, int32_t> rules[] = {{1, 3},  {2, 8},  {3, 4},  {4, 10}, {5, 4},  {6, 100}, {7, 100},
                                               {8, 75}, {9, 2},  {10, 2}, {11, 2}, {12, 3}, {13, 4},  {14, 5},
                                               {15, 9}, {16, 4}, {17, 6}, {18, 5}, {19, 8}};
  for (auto [figure, n] : rules) {
    SaverState st = Fresh(figure, 640, 480);
    saver::StartFigure(st);
    // Queued after the start so that Ranges() holds the step's draws alone. Figures 5, 7 and 13 to
    // 16 also draw while starting, and those ranges would otherwise come first in the list.
    Queue({0});
    saver::StepFigure(st);
    EXPECT_EQ(Ranges(), std::vector<int32_t>{n}) << "figure " << figure;
  }
  // The tree's rule 2 draws t from 0..trunc (H b), then the jitter from 0..trunc (e).
  SaverState tree = Fresh(5, 640, 480);
  // The last start draw becomes e, so 5 here makes the jitter range 5 below. The range 72 is 480 *
  // 0.15, the height times b.
  Queue({0, 0, 0, 5});
  saver::StartFigure(tree);
  Queue({2, 0, 0});
  saver::StepFigure(tree);
  EXPECT_EQ(Ranges(), (std::vector<int32_t>{4, 72, 5}));
  // The maple leaf's rules 74 and 75 draw from 0..H2.
  SaverState maple = Fresh(8, 640, 480);
  saver::StartFigure(maple);
  // Rule 75 takes a second draw; its range of 240 is half the height of 480.
  Queue({75, 0});
  saver::StepFigure(maple);
  EXPECT_EQ(Ranges(), (std::vector<int32_t>{75, 240}));
}

TEST_F(FiguresTest, StartRoutinesDrawTheirParametersInOrder) {
  const std::pair<int32_t, std::vector<int32_t>> starts[] = {{1, {}},
                                                             {2, {}},
                                                             {3, {}},
                                                             {4, {}},
                                                             {5, {20, 20, 20, 6}},
                                                             {6, {}},
                                                             {7, {20}},
                                                             {8, {}},
                                                             {9, {}},
                                                             {10, {}},
                                                             {11, {}},
                                                             {12, {}},
                                                             {13, {20, 100}},
                                                             {14, {20, 30, 20}},
                                                             {15, {20, 30, 20}},
                                                             {16, {20, 20}},
                                                             {17, {}},
                                                             {18, {}},
                                                             {19, {}}};
  for (const auto& [figure, ranges] : starts) {
    SaverState st = Fresh(figure, 640, 480);
    // Nothing needs to be scripted, since only the ranges are compared. The call clears what the
    // previous figure recorded.
    Queue({});
    saver::StartFigure(st);
    EXPECT_EQ(Ranges(), ranges) << "figure " << figure;
  }
}

// The comparisons are exact, with no tolerance, so the order of operations and the places where a
// value is rounded to single precision are part of what is fixed here. Rewriting a formula into an
// algebraically equal one can fail this test.
TEST_F(FiguresTest, StartParameters) {
  SaverState tree = Fresh(5, 640, 480);
  Queue({20, 20, 20, 6});
  saver::StartFigure(tree);
  // The integer quotients of the draws are 0 whatever was drawn.
  EXPECT_EQ(tree.p.a, 0.79);
  EXPECT_EQ(tree.p.b, 0.15);
  EXPECT_EQ(tree.p.c, 0.3);
  EXPECT_EQ(tree.p.e, 6.0);
  // sqrt (1 - c c) with 1 - c c rounded to single precision first.
  EXPECT_EQ(tree.p.s, 0.9539391994476318);

  SaverState fern = Fresh(7, 640, 480);
  Queue({20});
  saver::StartFigure(fern);
  EXPECT_EQ(fern.p.f, 1.5);
  EXPECT_EQ(fern.p.s, 40.0);
  // Neighbouring draws 20 and 19 give 1.5 and 0.5, a jump of a whole 1, as an integer division
  // does at its boundary. In the points table the same two draws make the first step with rule 8
  // rise 27 and 9 pixels.
  Queue({19});
  saver::StartFigure(fern);
  EXPECT_EQ(fern.p.f, 0.5);

  SaverState snake = Fresh(12, 640, 480);
  saver::StartFigure(snake);
  // This is 1 / 2.82.
  EXPECT_EQ(snake.p.k, 0.3546099290780142);
  EXPECT_EQ(snake.p.s, 151.3002364066194);  // W / 4.2299999999999995, not W / 4.23

  SaverState butterfly = Fresh(13, 640, 480);
  // The second draw sets the angle as 10 + draw / 10 degrees, so 100 gives 20 degrees. A
  // double-precision cosine would be 0.93969262078..., which already differs in the ninth decimal
  // and would fail.
  Queue({20, 100});
  saver::StartFigure(butterfly);
  EXPECT_EQ(butterfly.p.k, 0.5);
  EXPECT_EQ(butterfly.p.c, 0.9396926164627075);  // single-precision cos 20 degrees
  EXPECT_EQ(butterfly.p.s, 0.3420201539993286);
  // Starts the same state a second time: c and s must be computed afresh, with nothing kept from
  // the 20 degrees before.
  Queue({0, 55});
  saver::StartFigure(butterfly);
  EXPECT_EQ(butterfly.p.c, 0.9659258127212524);  // 10 + 55 / 10 = 15 degrees
  EXPECT_EQ(butterfly.p.s, 0.258819043636322);

  SaverState wreath = Fresh(19, 640, 480);
  saver::StartFigure(wreath);
  // This is 1 / 4.7, and j is that rounded value times 1.41.
  EXPECT_EQ(wreath.p.k, 0.2127659574468085);
  EXPECT_EQ(wreath.p.j, 0.2127659574468085 * 1.41);

  SaverState starburst = Fresh(16, 640, 480);
  Queue({20, 20});
  saver::StartFigure(starburst);
  // The two ends lie a twentieth of the width inside the edges: 640 / 20 = 32 and 640 - 32 = 608.
  EXPECT_EQ(starburst.p.left, 32);
  EXPECT_EQ(starburst.p.right, 608);
  EXPECT_EQ(starburst.p.a, 0.45);
  EXPECT_EQ(starburst.p.b, 0.45);

  // An odd size loses its remainder before the anchors are formed: 641 / 2 = 320 and 481 / 2 =
  // 240. The anchors come from these halves, 320 / 2 = 160 and 3 * 320 / 2 = 480, not from the
  // full width.
  SaverState maple = Fresh(8, 641, 481);  // W2 = 320, H2 = 240
  saver::StartFigure(maple);
  EXPECT_EQ(maple.p.anchorX[0], 320);
  EXPECT_EQ(maple.p.anchorY[0], 120);
  EXPECT_EQ(maple.p.anchorX[1], 160);
  EXPECT_EQ(maple.p.anchorX[2], 480);  // 3 W2 first, then halved
}

TEST_F(FiguresTest, SierpinskiTrianglePrefersTheThirdAnchor) {
  // r = 0 and r = 3 both pick the top anchor (320, 24).
  for (int32_t r : {0, 3}) {
    SaverState st = Fresh(1, 640, 480);
    saver::StartFigure(st);
    Queue({r});
    saver::StepFigure(st);
    // Halfway from the start (32, 456) to (320, 24): x is (32 + 320) / 2 = 176 and y is (456 + 24)
    // / 2 = 240.
    EXPECT_EQ(std::make_pair(st.x, st.y), std::make_pair(176, 240));
  }
}

TEST_F(FiguresTest, KochRingsMirrorsVerticallyForHighRules) {
  for (int32_t r = 5; r <= 10; ++r) {
    SaverState st = Fresh(4, 640, 480);
    // Set by hand instead of by StartFigure, which would put the point at (320, 240). There H - y
    // equals y, and the mirroring could not be seen.
    st.x = 100, st.y = 90;
    Queue({r});
    saver::StepFigure(st);
    // The shift is 0.025 * 640 = 16, so 100 becomes 84. It is added back for the final point,
    // which is why x ends at 100 again while y stays mirrored.
    EXPECT_EQ(st.U, 84.0);   // x after the shift by 0.025 W
    EXPECT_EQ(st.V, 390.0);  // H - y
    EXPECT_EQ(std::make_pair(st.x, st.y), std::make_pair(100, 390));
  }
}

TEST_F(FiguresTest, MapFiguresKeepTheLastMapWhenNoRuleIsSelected) {
  // A first step with r = 0 puts the point where the previous figure's last
  // map left it, or at (0, 0) when there was none.
  for (int32_t figure : {8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19}) {
    SaverState st = Fresh(figure, 640, 480);
    // Stands for the map result of an earlier figure. The negative half tells truncation from
    // rounding down: -5.5 must end as -5, not -6.
    st.U = 123.75, st.V = -5.5;
    // One list serves all these figures, each taking as many values from the front as its start
    // needs. No figure here takes all five, so the leftovers must be replaced by the next Queue
    // before the step draws its rule.
    Queue({20, 100, 20, 30, 20});
    saver::StartFigure(st);
    int32_t r = figure == 8 ? 73 : 0;  // the maple leaf's "no map" rule is 73
    Queue({r});
    saver::StepFigure(st);
    EXPECT_EQ(std::make_pair(st.x, st.y), std::make_pair(123, -5)) << "figure " << figure;
    // A fresh state has no earlier map, so U and V are still 0 and the step gives (0, 0), not the
    // centre where the start put the point.
    SaverState first = Fresh(figure, 640, 480);
    Queue({20, 100, 20, 30, 20});
    saver::StartFigure(first);
    Queue({r});
    saver::StepFigure(first);
    EXPECT_EQ(std::make_pair(first.x, first.y), std::make_pair(0, 0)) << "figure " << figure;
  }
}

TEST_F(FiguresTest, FigureTwentyAndOthersOutsideTheTableDoNothing) {
  for (int32_t figure : {0, 20, 21, -1}) {
    SaverState st = Fresh(figure, 640, 480);
    st.x = 7, st.y = 9;
    // Values are ready for any draw that is made, so the empty Ranges() below shows that neither
    // routine asked for one.
    Queue({1, 1, 1});
    saver::StartFigure(st);
    saver::StepFigure(st);
    EXPECT_EQ(std::make_pair(st.x, st.y), std::make_pair(7, 9));
    EXPECT_TRUE(Ranges().empty());
  }
}

// Converting a double that is NaN or outside the range of int32_t is undefined in C++, so the
// limits and the NaN case have to be handled before the cast. Rounding toward zero also differs
// from floor for negative values: -2.9 gives -2.
TEST(FigureTruncation, RoundsTowardZeroAndSaturates) {
  EXPECT_EQ(saver::Trunc(2.9), 2);
  EXPECT_EQ(saver::Trunc(-2.9), -2);
  EXPECT_EQ(saver::Trunc(1e300), INT32_MAX);
  EXPECT_EQ(saver::Trunc(-1e300), INT32_MIN);
  EXPECT_EQ(saver::Trunc(std::nan("")), 0);
}

}  // namespace
