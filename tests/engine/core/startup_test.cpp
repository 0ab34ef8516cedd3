// The start and stop chains call every module entry in their fixed orders.
#include "engine/core/startup.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "engine/core/checklist.h"
#include "engine/core/errors.h"
#include "tests/support/entry_recorder.h"

namespace {

using namespace engine;

// A reference to the recorder's own list, so the entries made by RECORD and those written by hand
// below land in one sequence and their order can be compared.
std::vector<std::string>& g_calls = testsupport::RecordedCalls();

// Records the four entries that the ordinary modules have in common. The name must be a string
// literal, since it is joined to the suffixes at compile time.
#define RECORD_MODULE(entries, name)                                 \
  RECORD(entries.Constructor, name ".Constructor");                  \
  RECORD(entries.protocol.Destructor, name ".Destructor");           \
  RECORD(entries.protocol.SetErrorHandler, name ".SetErrorHandler"); \
  RECORD(entries.protocol.PassCoreData, name ".PassCoreData")

// These are globals because the recording lambdas become plain function pointers and can only
// reach state that needs no capture.
int32_t g_setupModes[4];
int g_setupModeCount = 0;
uint8_t g_setupResult = 1;

// Replaces the entries in the table in place, so it must run after InitialiseCoreData, which fills
// in the built-in ones. It also empties the log and the recorded modes, so each test starts from
// nothing.
void RecordEverything(ModuleFunctionTable& t, bool setupFails = false) {
  g_calls.clear();
  g_setupModeCount = 0;
  g_setupResult = setupFails ? 0 : 1;
  // Written by hand because its result decides whether the start goes on: 0 reports a failed
  // set-up.
  t.setup.Constructor = []() -> uint8_t {
    g_calls.emplace_back("setup.Constructor");
    return g_setupResult;
  };
  RECORD(t.setup.Destructor, "setup.Destructor");
  RECORD(t.setup.SetErrorHandler, "setup.SetErrorHandler");
  t.setup.PassCoreData = [](CoreData*, int32_t mode) {
    g_calls.emplace_back("setup.PassCoreData");
    // The bound keeps unexpected extra calls from writing past the array. They still show up in
    // the call log.
    if (g_setupModeCount < 4) g_setupModes[g_setupModeCount++] = mode;
  };
  RECORD(t.setup.OverrideHWND, "setup.OverrideHWND");
  RECORD(t.setup.SetDisplayMode, "setup.SetDisplayMode");
  RECORD_MODULE(t.text, "text");
  RECORD_MODULE(t.basic2d, "basic2d");
  RECORD_MODULE(t.sprites, "sprites");
  RECORD_MODULE(t.image, "image");
  // The image module has two entries beyond the common four, and their places in the start order
  // are checked too.
  RECORD(t.image.LinkToSprites, "image.LinkToSprites");
  RECORD(t.image.SetColourKey, "image.SetColourKey");
  RECORD_MODULE(t.input, "input");
  RECORD_MODULE(t.system, "system");
  RECORD_MODULE(t.sound, "sound");
  RECORD_MODULE(t.music, "music");
  RECORD_MODULE(t.file, "file");
  RECORD_MODULE(t.ftp, "ftp");
  RECORD_MODULE(t.memblocks, "memblocks");
  RECORD_MODULE(t.animation, "animation");
  RECORD_MODULE(t.bitmap, "bitmap");
  RECORD_MODULE(t.multiplayer, "multiplayer");
  RECORD_MODULE(t.camera, "camera");
  RECORD_MODULE(t.light, "light");
  RECORD_MODULE(t.matrix, "matrix");
  RECORD_MODULE(t.basic3d, "basic3d");
  RECORD_MODULE(t.world, "world");
  RECORD_MODULE(t.vectors, "vectors");
  RECORD_MODULE(t.particles, "particles");
}

// Spells out the start order of an ordinary module: construct, set the error handler, pass the
// core data. Set-up, image and sprites depart from it and are therefore listed call by call.
std::vector<std::string> Expand(const std::vector<std::string>& modules) {
  std::vector<std::string> calls;
  for (const auto& m : modules) {
    calls.push_back(m + ".Constructor");
    calls.push_back(m + ".SetErrorHandler");
    calls.push_back(m + ".PassCoreData");
  }
  return calls;
}

// Joins the parts in the order given, so hand-written sequences and expanded ones can be mixed in
// one expected list.
std::vector<std::string> Concat(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Gives each test a fresh core record and the built-in entries, undoing the recorders of the
    // test before it.
    InitialiseCoreData();
    SetErrorHandler(&EngineErrorRecord());
    // The start checks this error, so one left over from an earlier test could stop a start that
    // should succeed.
    EngineErrorRecord().currentError = 0;
  }
};

TEST_F(StartupTest, StartChainsCallEveryEntryInOrder) {
  RecordEverything(Modules());
  ASSERT_TRUE(StartDisplayAndModules(0, nullptr));

  // The core data goes to the set-up module twice, before and after the display mode is set. The
  // image module is linked to the sprites before the sprites are constructed. Sprites take the
  // core data first and the error handler second, the reverse of the ordinary order.
  const auto expected = Concat({
      {"setup.Constructor", "setup.PassCoreData", "setup.SetErrorHandler", "setup.OverrideHWND", "setup.SetDisplayMode",
       "setup.PassCoreData"},
      Expand({"basic2d", "text"}),
      {"image.Constructor", "image.LinkToSprites", "image.SetErrorHandler", "image.PassCoreData", "image.SetColourKey",
       "sprites.Constructor", "sprites.PassCoreData", "sprites.SetErrorHandler"},
      Expand({"input", "system", "sound", "music", "file", "ftp", "memblocks", "animation", "bitmap", "multiplayer",
              "camera", "light", "matrix", "basic3d", "world", "vectors", "particles"}),
  });
  // Comparing the whole list catches a missing, an extra or a swapped call alike.
  EXPECT_EQ(g_calls, expected);
  ASSERT_EQ(g_setupModeCount, 2);
  // The mode tells the two calls apart: 0 before the display mode is set, 1 afterwards.
  EXPECT_EQ(g_setupModes[0], 0);
  EXPECT_EQ(g_setupModes[1], 1);

  const CoreData& core = Core();
  EXPECT_NE(core.allocateString, nullptr);
  EXPECT_NE(core.pumpMessages, nullptr);
  EXPECT_NE(core.selectCursor, nullptr);
  // A sample from the start, middle and end of the chain, which shows that the flags are set along
  // the whole way.
  for (int m : {kStartedDisplaySetup, kStartedText, kStartedParticles, kStartedMusic}) EXPECT_EQ(core.started[m], 1);
  // No plug-in is set, so none is started.
  for (int m : {kStartedUpdatePlugin, kStartedModulePlugin1, kStartedCsgPlugin}) EXPECT_EQ(core.started[m], 0);
}

// Every module lets go of the device before the set-up module frees it.
TEST_F(StartupTest, StopChainDestroysEveryModuleInOrderBeforeTheDevice) {
  RecordEverything(Modules());
  ASSERT_TRUE(StartDisplayAndModules(0, nullptr));
  // Gives the checklist some storage, so the null pointer expected below proves that the stop
  // released it.
  EnsureChecklistCapacity(0, 10);
  // Drops the calls of the start, so the list holds only what the stop does.
  g_calls.clear();
  StopEngineModules();

  // This is not simply the start order reversed, so a new module needs its place chosen in both
  // lists. Only the tail mirrors the start: sprites, image, text, basic2d and at the very end
  // setup.
  std::vector<std::string> expected;
  for (const char* m :
       {"vectors", "camera", "light", "matrix", "basic3d", "world", "particles", "multiplayer", "bitmap", "animation",
        "memblocks", "ftp", "file", "system", "input", "sound", "music", "sprites", "image", "text", "basic2d",
        "setup"})
    expected.push_back(std::string(m) + ".Destructor");
  EXPECT_EQ(g_calls, expected);
  EXPECT_EQ(Core().checklistItems, nullptr);
  EXPECT_FALSE(DisplayReady());
  EXPECT_FALSE(EngineStarted());
}

TEST_F(StartupTest, FailingDisplaySetupStartsNothingElse) {
  RecordEverything(Modules(), /*setupFails=*/true);
  EXPECT_FALSE(StartDisplayAndModules(0, nullptr));
  // A constructor that returns 0 ends the chain at once: not even the set-up module's own error
  // handler is set, and the core callbacks stay null.
  EXPECT_EQ(g_calls, std::vector<std::string>{"setup.Constructor"});
  EXPECT_EQ(Core().allocateString, nullptr);
  EXPECT_EQ(Core().pumpMessages, nullptr);
}

TEST_F(StartupTest, ErrorFromFirstDisplayModeStopsTheStart) {
  RecordEverything(Modules());
  // This must come after RecordEverything, which would otherwise overwrite it. The replacement
  // does not log itself, so the last recorded call is the one just before it.
  Modules().setup.SetDisplayMode = [](int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) -> int32_t {
    SetRunTimeError(1501);
    return 0;
  };
  EXPECT_FALSE(StartDisplayAndModules(0, nullptr));
  // The second passing of the core data and every later module are missing from the log, so the
  // start gave up right after the display mode.
  EXPECT_EQ(g_calls.back(), "setup.OverrideHWND");
  EXPECT_EQ(Core().selectCursor, nullptr);
  EXPECT_EQ(Core().started[kStartedInput], 0);
}

TEST_F(StartupTest, TextModuleIsConstructedOnceAcrossRestarts) {
  RecordEverything(Modules());
  ASSERT_TRUE(StartDisplayAndModules(0, nullptr));
  // Only the constructors called by the restart itself are to be counted.
  g_calls.clear();
  RestartModules();
  // A restart without a stop keeps the living text module, while the others checked here are
  // constructed again exactly once.
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "text.Constructor"), 0);
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "basic2d.Constructor"), 1);
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "particles.Constructor"), 1);
}

// A stop destroys every module, text among them: the next start on the
// same core record constructs each again, every one once.
TEST_F(StartupTest, AStartAfterAStopConstructsEveryModuleAgain) {
  RecordEverything(Modules());
  ASSERT_TRUE(StartDisplayAndModules(0, nullptr));
  StopEngineModules();
  // The log now covers the second start alone, so a count of 1 means constructed again and not
  // left over from the first.
  g_calls.clear();
  ASSERT_TRUE(StartDisplayAndModules(0, nullptr));
  for (const char* m : {"setup", "text", "basic2d", "image", "sprites", "music", "basic3d", "particles"})
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), std::string(m) + ".Constructor"), 1) << m;
  // Ends the second start as well, so that no started modules are left for the next test.
  StopEngineModules();
}

TEST_F(StartupTest, InitialiseSetsDefaultsAndEveryBuiltInEntry) {
  // A value that differs from the default, so the 0 expected below shows that the record was
  // really reset and had not just kept its old content.
  Core().mouseX = 99;
  InitialiseCoreData();
  const CoreData& core = Core();
  EXPECT_EQ(core.mouseX, 0);
  EXPECT_EQ(core.inkColour, 0xFFFFFFFFu);
  EXPECT_EQ(core.backgroundInkColour, 0u);
  EXPECT_EQ(core.cursorShown, 1);
  EXPECT_EQ(core.escapeKeyEnabled, 1);
  EXPECT_EQ(core.passesPerCamera, 1);
  const ModuleFunctionTable& t = Modules();
  EXPECT_NE(t.setup.Present, nullptr);
  EXPECT_NE(t.camera.NextCameraPass, nullptr);
  EXPECT_NE(t.callLayer3d.DrawScreenQuad, nullptr);
  // Plug-in entries stay null until something sets them, which is why a plain start leaves their
  // started flags at 0. Code that calls them has to check for null first.
  EXPECT_EQ(t.updatePlugin.Update, nullptr);
  EXPECT_EQ(t.modulePlugin[0].Constructor, nullptr);
}

}  // namespace
