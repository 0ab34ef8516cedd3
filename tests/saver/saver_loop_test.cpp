// The saver loop on the real engine (headless OpenGL): the order of the
// draws at a new figure, one dot per pass in the figure's ink, and the new
// figure after the last dot.
#include "saver/saver_loop.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/call_layer.h"
#include "saver/figure_pick.h"
#include "tests/saver/scripted_draws.h"

namespace {

using saver::SaverSettingsData;
using saver::SaverState;

class SaverLoopTest : public savertest::ScriptedDrawTest {
 protected:
  static void SetUpTestSuite() {
    engine::SetCommandLine("/s");
    ASSERT_EQ(engine::EngineStart(), 1);
  }
  void SetUp() override {
    ScriptedDrawTest::SetUp();
    for (const auto& v : saver::kReadOrder) settings_.*v.field = 0;
  }
  SaverSettingsData settings_;
};

TEST_F(SaverLoopTest, NewFigureDrawsFigureSchemeThenSolidColourBlueFirst) {
  settings_.EnableGeometrics = 1, settings_.EnableSierpTri = 1, settings_.SolidColour = 1;
  SaverState st;
  // Figure: 4 + 1 = 5 rejected, then 0 + 1 = 1; scheme: 1 rejected, 3 with
  // the flag 1; the solid colour's blue, green and red.
  Queue({4, 0, 0, 0, 2, 1, 10, 20, 30});
  saver::NewFigure(settings_, st);
  EXPECT_TRUE(AllUsed());
  EXPECT_EQ(Ranges(), (std::vector<int32_t>{19, 19, 16, 1, 16, 1, 200, 200, 200}));
  EXPECT_EQ(st.figure, 1);
  EXPECT_EQ(st.scheme, 3);
  EXPECT_EQ(st.colourBefore, 1);
  EXPECT_EQ(st.solidColour, engine::MakeColour(80, 70, 60));
  EXPECT_EQ(st.W, 640);
  EXPECT_EQ(st.H, 480);
  EXPECT_EQ(st.W2, 320);
  EXPECT_EQ(st.dotCount, 0);
  EXPECT_EQ(std::make_pair(st.x, st.y), std::make_pair(32, 456));  // the triangle's first anchor
  EXPECT_EQ(engine::Core().inkColour, engine::MakeColour(0, 0, 0));
}

TEST_F(SaverLoopTest, OneDotPerPassAndANewFigureAfterTheLast) {
  settings_.EnableGeometrics = 1, settings_.EnableSierpTri = 1, settings_.SolidColour = 1;
  settings_.MaximumDots = 0;
  SaverState st;
  st.dotLimit = saver::DotLimit(settings_);
  ASSERT_EQ(st.dotLimit, 1000);
  Queue({0, 2, 0, 0, 0, 200});  // figure 1, scheme 3 (ink after the dot), colour (250, 50, 50)
  saver::NewFigure(settings_, st);
  const uint32_t ink = engine::MakeColour(250, 50, 50);
  EXPECT_EQ(st.solidColour, ink);
  // Three passes toward anchors 2, 3 and 1.
  Queue({2, 3, 1});
  std::vector<std::pair<int32_t, int32_t>> dots;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(saver::RunSaverPass(settings_, st));
    dots.emplace_back(st.x, st.y);
  }
  EXPECT_EQ(dots, (std::vector<std::pair<int32_t, int32_t>>{{320, 456}, {320, 240}, {176, 348}}));
  EXPECT_EQ(st.dotCount, 3);
  // The first dot went down in black (the ink is set after it), the later
  // ones in the solid colour.
  EXPECT_EQ(engine::basic2d::GetPixelColour(320, 456) & 0xFFFFFF, 0u);
  EXPECT_EQ(engine::basic2d::GetPixelColour(320, 240) & 0xFFFFFF, ink & 0xFFFFFF);
  EXPECT_EQ(engine::basic2d::GetPixelColour(176, 348) & 0xFFFFFF, ink & 0xFFFFFF);
  // Up to the last dot of the figure: limit + 1 dots in all.
  st.dotCount = st.dotLimit - 1;
  Queue({3});
  ASSERT_TRUE(saver::RunSaverPass(settings_, st));
  EXPECT_EQ(st.dotCount, st.dotLimit);
  Queue({3, 0, 2, 0, 1, 2, 3});  // the last dot, then the next figure's picks
  ASSERT_TRUE(saver::RunSaverPass(settings_, st));
  EXPECT_EQ(st.dotCount, 0);
  EXPECT_TRUE(AllUsed());
  EXPECT_EQ(st.solidColour, engine::MakeColour(53, 52, 51));
  EXPECT_EQ(engine::basic2d::GetPixelColour(320, 240) & 0xFFFFFF, 0u);  // the screen was cleared
}

}  // namespace
