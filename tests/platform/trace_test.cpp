// The trace: silent unless areas are switched on, each line under its area.
#include "platform/os/trace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using platform::os::TraceArea;

// Checks which areas let a trace line through and how a spec's unknown words are reported. The
// fixture installs Collect as the trace sink, so lines that pass land in g_lines as an area and
// its text, where the tests read them. The sink and the enabled areas outlast a single test, so
// the fixture resets them afterwards.
std::vector<std::pair<TraceArea, std::string>> g_lines;
void Collect(TraceArea area, std::string_view text) { g_lines.emplace_back(area, std::string(text)); }

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_lines.clear();
    platform::os::SetTraceSink(Collect);
  }
  void TearDown() override {
    platform::os::SetTraceAreas("");
    platform::os::SetTraceSink(nullptr);
  }
};

TEST_F(TraceTest, SilentWithoutTheVariable) {
  // A set variable may have switched areas on already, so silence could not be expected.
  if (std::getenv("VANTREL_TRACE") != nullptr) GTEST_SKIP() << "VANTREL_TRACE is set";
  for (int i = 0; i < static_cast<int>(TraceArea::kCount); ++i) {
    EXPECT_FALSE(platform::os::TraceEnabled(static_cast<TraceArea>(i))) << i;
    platform::os::Trace(static_cast<TraceArea>(i), "nothing");
  }
  EXPECT_TRUE(g_lines.empty());
}

TEST_F(TraceTest, AreasSwitchOnByName) {
  struct Case {
    const char* spec;
    std::vector<TraceArea> on;
  };
  const Case cases[] = {
      {"gfx", {TraceArea::kGfx}},
      {"engine, registry", {TraceArea::kEngine, TraceArea::kRegistry}},
      {"gfx,unknown,,", {TraceArea::kGfx}},
      {"", {}},
  };
  for (const Case& c : cases) {
    platform::os::SetTraceAreas(c.spec);
    g_lines.clear();
    // Each area traces its own name, so a line filed under the wrong area shows up as a mismatch.
    // Lines arrive in enum order, and each case must list its areas in that order.
    for (int i = 0; i < static_cast<int>(TraceArea::kCount); ++i)
      platform::os::Trace(static_cast<TraceArea>(i), platform::os::TraceAreaName(static_cast<TraceArea>(i)));
    std::vector<TraceArea> seen;
    for (const auto& [area, text] : g_lines) {
      seen.push_back(area);
      EXPECT_EQ(text, platform::os::TraceAreaName(area));
    }
    EXPECT_EQ(seen, c.on) << c.spec;
  }
  platform::os::SetTraceAreas("all");
  for (int i = 0; i < static_cast<int>(TraceArea::kCount); ++i)
    EXPECT_TRUE(platform::os::TraceEnabled(static_cast<TraceArea>(i))) << i;
}

TEST_F(TraceTest, WordsThatNameNoAreaAreNamedOnOneLineWithTheAreas) {
  const std::string areas = "(the areas: all, engine, gfx, window, input, audio, media, fonts, dialog, registry, "
                            "imagefile, os, net, model)";
  struct Case {
    const char* spec;
    std::string note;
  };
  const Case cases[] = {
      {"gfx, registry,,", ""},
      {"all", ""},
      {"bogus,gfx", "VANTREL_TRACE: unknown area \"bogus\" " + areas},
      {" Gfx , x,engine", "VANTREL_TRACE: unknown areas \"Gfx\", \"x\" " + areas},
  };
  // In the last spec the spaces are trimmed, "Gfx" is unknown because case counts, and two unknown
  // words give the plural "areas".
  for (const Case& c : cases) EXPECT_EQ(platform::os::UnknownTraceAreasNote(c.spec), c.note) << c.spec;
}

}  // namespace
