// The saver loop on the real engine (headless OpenGL): the order of the
// draws at a new figure, one dot per pass in the figure's ink, the new
// figure after the last dot, and the key tests and frame that every figure
// gets, however few its dots.
#include "saver/saver_loop.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/calls/call_layer.h"
#include "engine/core/sync.h"
#include "platform/input/input.h"
#include "saver/figure_pick.h"
#include "tests/saver/scripted_draws.h"
#include "tests/support/sdl_events.h"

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

TEST_F(SaverLoopTest, EveryFigureGetsItsKeyTestsAndAFrameButTheLastDotOfALongOne) {
  // Draws of 0 only: figure 1 and scheme 1 at every new figure.
  settings_.EnableGeometrics = 1, settings_.EnableSierpTri = 1, settings_.MultiShades = 1;
  const uint32_t window = testsupport::SdlWindowId(engine::Core().window);
  ASSERT_TRUE(testsupport::PushFocus(window, true));
  engine::GetScanCode();  // the first read after the focus acquires the keyboard
  struct Case {
    const char* name;
    int32_t maximumDots;  // as stored, not brought into the dialog's range
    bool keyHeld;
    bool passGoesOn;  // what the pass that ends the figure returns
    bool frameShown;  // whether that pass presented a frame
  } cases[] = {
      // Dot limit 0 or below: every figure ends after its first dot.
      {"one-dot figure", -1, false, true, true},
      {"one-dot figure, key held", -1, true, false, false},
      {"negative dot limit, key held", -5, true, false, false},
      // The last dot of a 1001-dot figure: no key test, no frame, as always.
      {"last of 1001 dots, key held", 0, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings_.MaximumDots = c.maximumDots;
    SaverState st;
    st.dotLimit = saver::DotLimit(settings_);
    Queue({});
    saver::NewFigure(settings_, st);
    st.dotCount = std::max<int64_t>(st.dotLimit, 0);  // the next dot is the figure's last
    if (c.keyHeld) {
      ASSERT_TRUE(testsupport::PushKey(window, SDL_SCANCODE_A, true));
    }
    engine::SyncStateRecord().lastFrameTime = 0;
    EXPECT_EQ(saver::RunSaverPass(settings_, st), c.passGoesOn);
    EXPECT_EQ(engine::SyncStateRecord().lastFrameTime != 0, c.frameShown);
    if (c.passGoesOn) {
      EXPECT_EQ(st.dotCount, 0) << "the next figure has started";
      // The held key is seen at the next pass.
      if (c.keyHeld) {
        EXPECT_FALSE(saver::RunSaverPass(settings_, st));
      }
    }
    if (c.keyHeld) {
      ASSERT_TRUE(testsupport::PushKey(window, SDL_SCANCODE_A, false));
      SDL_Delay(platform::input::kShortestPressMs + 10);
      EXPECT_EQ(engine::GetScanCode(), 0);
    }
  }
}

}  // namespace
