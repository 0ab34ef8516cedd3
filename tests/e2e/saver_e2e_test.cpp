// The built saver on a real X server, driven by real key and mouse events.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/x_session.h"

namespace {

using namespace testsupport;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Processor time (user + system) the process has used, in seconds.
double ProcessorSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) {
      stime = std::stoull(field);
      break;
    }
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Every setting off but the ones given; the colours default to solid colour
// only, so every dot of a figure has one colour.
std::map<std::string, int> OnlyThese(std::map<std::string, int> on) {
  std::map<std::string, int> all;
  for (const char* name :
       {"SolidColour",      "MultiColour",   "NatureColour",    "SingleShades",  "MultiShades",     "EnableGeometrics",
        "EnableKochSnow",   "EnableKochSym", "EnableOrganics",  "EnableMisc",    "EnableDragons",   "EnableHeigh",
        "EnableLevy",       "EnableSnake",   "EnableSierpTri",  "EnableSierpSq", "EnableTree",      "EnableFern",
        "EnableTwistLeaf",  "EnableMaple",   "EnableButterfly", "EnableWreath",  "EnableStarburst", "EnableDiamond",
        "EnableFourSquare", "EnableNonet",   "EnableCoral",     "MaximumDots",   "OnSpace",         "RemoteDebugging"})
    all[name] = 0;
  all["SolidColour"] = 1;
  for (auto& [name, value] : on) all[name] = value;
  return all;
}

// The saver's key with the values, as the registry editor exports it.
std::string SettingsText(const std::map<std::string, int>& values) {
  std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\OrvaneSoftwareVantrel]\r\n";
  for (auto& [name, value] : values) {
    char line[128];
    snprintf(line, sizeof line, "\"%s\"=dword:%08x\r\n", name.c_str(), static_cast<unsigned>(value));
    text += line;
  }
  return text;
}

class SaverOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.ok());
    registry_ = fs::temp_directory_path() / ("vantrel-e2e-" + std::to_string(getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(registry_);
    fs::create_directories(registry_);
  }
  void TearDown() override {
    saver_.Kill();
    fs::remove_all(registry_);
  }

  void WriteSettings(const std::map<std::string, int>& values) { WriteSettingsFile(SettingsText(values)); }
  void WriteSettingsFile(const std::string& bytes) {
    std::ofstream(registry_ / "HKEY_CURRENT_USER.reg", std::ios::binary) << bytes;
  }

  void StartSaver(const std::string& switches = "/s", std::vector<std::string> environment = {}) {
    const char* bin = std::getenv("VANTREL_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    environment.insert(environment.end(), {display_.EnvironmentEntry(), "SDL_VIDEODRIVER=x11",
                                           "ZORBO_REGISTRY_DIR=" + registry_.string()});
    ASSERT_TRUE(saver_.Start({std::string(bin) + "/vantrel", switches}, environment));
  }

  // Waits until the first dots are on the screen; returns the screenshot.
  Screenshot WaitForDots(int minimum = 1, int timeoutMs = kEventWaitMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      auto shot = TakeScreenshot(display_);
      if (shot && shot->CountLit() >= minimum) return *shot;
      if (Clock::now() > deadline) {
        ADD_FAILURE() << "no dots appeared";
        return shot.value_or(Screenshot{});
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  XvfbDisplay display_{640, 480};
  fs::path registry_;
  ChildProcess saver_;
};

// The cases that time the saver's frames against the clock run alone (the
// suite's name says so to the test list); the others wait for the events
// they need and share the machine. They hold only the bounds that a loaded
// machine cannot break (never faster than one dot a frame, no spinning, no
// clear before the figure's dots are drawn); how near the saver keeps to
// its rate is bench/saver_rate_bench.cpp's to measure.
class SaverOnXAgainstTheClock : public SaverOnX {};

TEST_F(SaverOnXAgainstTheClock, SierpinskiTriangleFillsItsRegionAtOneDotPerFrame) {
  WriteSettings(OnlyThese({{"EnableGeometrics", 1}, {"EnableSierpTri", 1}, {"MaximumDots", 8}}));
  StartSaver();
  WaitForDots(20);
  // The clock starts before the first count and stops after the second, so
  // a slow screenshot can only lengthen the time the dots are counted over.
  auto t1 = Clock::now();
  auto first = TakeScreenshot(display_);
  ASSERT_TRUE(first);
  int lit1 = first->CountLit();
  double cpu1 = ProcessorSeconds(saver_.pid());
  std::this_thread::sleep_for(std::chrono::seconds(3));
  double cpu2 = ProcessorSeconds(saver_.pid());
  auto shot = TakeScreenshot(display_);
  auto t2 = Clock::now();
  ASSERT_TRUE(shot);
  int left, top, right, bottom;
  ASSERT_TRUE(shot->LitBounds(left, top, right, bottom));
  // Anchors at 5% and 95% of the 640 x 480 back buffer.
  EXPECT_GE(left, 32);
  EXPECT_LE(right, 608);
  EXPECT_GE(top, 24);
  EXPECT_LE(bottom, 456);
  double seconds = std::chrono::duration<double>(t2 - t1).count();
  int added = shot->CountLit() - lit1;
  double expected = seconds / 0.015;
  EXPECT_LT(added, expected * 1.15) << "more than one dot per 15 ms frame";
  // Waiting for the next frame must not hold a processor: a spinning wait
  // would use all of one.
  EXPECT_LT((cpu2 - cpu1) / seconds, 0.5) << "the saver spins while it waits";
  EXPECT_TRUE(saver_.Running());
}

TEST_F(SaverOnXAgainstTheClock, ScreenClearsAfterAThousandAndOneDots) {
  WriteSettings(OnlyThese({{"EnableGeometrics", 1}, {"EnableSierpTri", 1}, {"MaximumDots", 0}}));
  StartSaver();
  WaitForDots(1);
  auto firstDot = Clock::now();
  int peak = 0;
  double clearedAfter = 0;
  // The wait is generous: on a loaded machine frames come late.
  while (Clock::now() - firstDot < std::chrono::seconds(180)) {
    auto shot = TakeScreenshot(display_);
    ASSERT_TRUE(shot);
    int lit = shot->CountLit();
    if (lit < peak / 2) {
      clearedAfter = std::chrono::duration<double>(Clock::now() - firstDot).count();
      break;
    }
    peak = std::max(peak, lit);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_GT(peak, 500);
  ASSERT_GT(clearedAfter, 0.0) << "the screen never cleared";
  // 1001 dots at one per 15 ms frame take 15 s at the least.
  EXPECT_GT(clearedAfter, 13.0);
}

struct Ending {
  const char* name;
  int onSpace;
  std::vector<std::string> xdotool;
  bool ends;
};

TEST_F(SaverOnX, KeysAndTheMouseEndTheSaverAsSet) {
  const Ending endings[] = {
      {"any key", 1, {"key", "a"}, true},
      {"escape", 1, {"key", "Escape"}, true},
      {"mouse move", 1, {"mousemove_relative", "--", "7", "5"}, true},
      {"space, end saver", 0, {"key", "space"}, true},
      {"space, swap pattern", 1, {"key", "space"}, false},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    WriteSettings(OnlyThese({{"EnableGeometrics", 1}, {"EnableSierpTri", 1}, {"OnSpace", ending.onSpace}}));
    StartSaver();
    WaitForDots(5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    ASSERT_TRUE(saver_.Running()) << "ended on its own";
    auto before = TakeScreenshot(display_);
    ASSERT_TRUE(before);
    ASSERT_EQ(Xdotool(display_, ending.xdotool), 0);
    if (ending.ends) {
      EXPECT_TRUE(saver_.WaitForExit(kEventWaitMs));
    } else {
      // The next figure starts on a cleared screen: fewer dots than before,
      // and the saver goes on drawing it: 40 more dots are 40 frames, 600 ms
      // at the set rate, so a saver that quit soon after Space never shows
      // them.
      int cleared = -1;
      const auto deadline = Clock::now() + std::chrono::milliseconds(kEventWaitMs);
      while (cleared < 0 && saver_.Running() && Clock::now() < deadline) {
        auto after = TakeScreenshot(display_);
        ASSERT_TRUE(after);
        if (after->CountLit() < before->CountLit()) cleared = after->CountLit();
      }
      ASSERT_GE(cleared, 0) << "no new figure";
      int drawn = cleared;
      const auto drawing = Clock::now() + std::chrono::milliseconds(kEventWaitMs);
      while (drawn < cleared + 40 && saver_.Running() && Clock::now() < drawing) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto after = TakeScreenshot(display_);
        ASSERT_TRUE(after);
        drawn = after->CountLit();
      }
      EXPECT_GE(drawn, cleared + 40) << "the new figure is not drawn on";
      EXPECT_TRUE(saver_.Running());
    }
    saver_.Kill();
  }
}

// SIGTERM (the session ending, a desktop's saver letting go) ends the
// saver cleanly while it draws and reads no input (how soon:
// bench/saver_end_bench.cpp).
TEST_F(SaverOnX, TerminateEndsTheSaverCleanly) {
  WriteSettings(OnlyThese({{"EnableGeometrics", 1}, {"EnableSierpTri", 1}}));
  StartSaver();
  WaitForDots(5);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  ASSERT_TRUE(saver_.Running()) << "ended on its own";
  ASSERT_TRUE(saver_.Signal(SIGTERM));
  int status = 0;
  ASSERT_TRUE(saver_.WaitForExit(kEventWaitMs, &status)) << "still running after SIGTERM";
  EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Every figure, group and colour setting at one value.
std::map<std::string, int> EveryOnOffSetting(int value) {
  std::map<std::string, int> values = OnlyThese({});
  for (auto& [name, stored] : values) stored = value;
  values.erase("MaximumDots");
  values.erase("OnSpace");
  values.erase("RemoteDebugging");
  return values;
}

// UTF-16 LE with its byte-order mark, the other form a settings file may take.
std::string Utf16(const std::string& ascii) {
  std::string bytes = "\xFF\xFE";
  for (char c : ascii) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

// Bytes that follow no format at all (a fixed scramble, so every run reads the same).
std::string ScrambledBytes() {
  std::string bytes;
  uint64_t state = 0x9E3779B97F4A7C15u;
  for (int i = 0; i < 4096; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    bytes += static_cast<char>(state >> 56);
  }
  return bytes;
}

struct HandEditedFile {
  const char* name;
  std::string bytes;
  const char* key;  // the key that ends the saver
};

TEST_F(SaverOnX, WhateverTheSettingsFileHoldsTheSaverDrawsAndAKeyEndsIt) {
  const HandEditedFile files[] = {
      {"MaximumDots -5", SettingsText({{"MaximumDots", -5}}), "a"},
      {"MaximumDots -1", SettingsText({{"MaximumDots", -1}}), "Escape"},
      {"MaximumDots 2^31-1", SettingsText({{"MaximumDots", 0x7FFFFFFF}}), "a"},
      {"OnSpace 7", SettingsText({{"OnSpace", 7}}), "Escape"},
      // Shown as "End Saver" by the dialog, so Space ends the saver.
      {"OnSpace -1", SettingsText({{"OnSpace", -1}}), "space"},
      {"every on/off setting -1", SettingsText(EveryOnOffSetting(-1)), "a"},
      {"every on/off setting 2", SettingsText(EveryOnOffSetting(2)), "Escape"},
      {"nothing allowed", SettingsText(OnlyThese({{"SolidColour", 0}})), "a"},
      {"scrambled bytes", ScrambledBytes(), "Escape"},
      {"UTF-16", Utf16(SettingsText({{"MaximumDots", -1}, {"OnSpace", 7}})), "a"},
  };
  for (const HandEditedFile& file : files) {
    SCOPED_TRACE(file.name);
    WriteSettingsFile(file.bytes);
    // The leak scan at exit takes about a second of its own on a busy
    // machine, which says nothing of how soon the saver ends; the other runs
    // here keep it.
    StartSaver("/s", {"ASAN_OPTIONS=detect_leaks=0:abort_on_error=0"});
    WaitForDots(1);
    ASSERT_EQ(Xdotool(display_, {"key", file.key}), 0);
    int status = -1;
    EXPECT_TRUE(saver_.WaitForExit(kEventWaitMs, &status)) << "the key did not end the saver";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    saver_.Kill();
  }
}

// Runs the built saver to its end (at most timeoutMs) with the variables of
// unset removed from the environment and those of set ("NAME=value") added;
// output gets what it wrote to standard output and error. Returns its exit
// code, or -1 when it did not end in time.
int RunSaver(const std::vector<std::string>& switches, const std::vector<std::string>& unset,
             const std::vector<std::string>& set, std::string* output, int timeoutMs = kEventWaitMs) {
  const char* bin = std::getenv("VANTREL_BIN_DIR");
  if (bin == nullptr) return -1;
  std::vector<std::string> argv = {"/usr/bin/env"};
  for (const std::string& name : unset) argv.insert(argv.end(), {"-u", name});
  argv.insert(argv.end(), set.begin(), set.end());
  argv.insert(argv.end(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", std::string(bin) + "/vantrel"});
  argv.insert(argv.end(), switches.begin(), switches.end());
  return RunCommand(argv, {}, timeoutMs, output);
}

// A display number no X server of this machine listens on.
std::string UnusedDisplay() {
  for (int n = 250;; ++n)
    if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) && !fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
      return ":" + std::to_string(n);
}

TEST(SaverWithoutDisplay, SaysSoInOneLineAndEndsAtOnce) {
  struct Case {
    const char* name;
    std::vector<std::string> set;
    std::string line;
  };
  const Case cases[] = {
      {"DISPLAY unset", {}, "vantrel: no X display found: DISPLAY is not set\n"},
      {"DISPLAY names no server",
       {"DISPLAY=" + UnusedDisplay()},
       "vantrel: no X display found: cannot open display \"" + UnusedDisplay() + "\" (DISPLAY)\n"},
  };
  for (const Case& c : cases) {
    // The saver and the settings dialog need the display; preview draws
    // nothing and ends quietly without one.
    for (const char* mode : {"/s", "/c", "/p 0"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + mode);
      const bool needsDisplay = std::string(mode) != "/p 0";
      std::string output;
      // No video driver is asked for: SDL picks as it would for a user. A
      // saver that waited for a display would not end: code -1.
      const int code = RunSaver({mode}, {"DISPLAY", "SDL_VIDEODRIVER", "WAYLAND_DISPLAY"}, c.set, &output);
      EXPECT_EQ(code, needsDisplay ? 1 : 0);
      EXPECT_EQ(output, needsDisplay ? c.line : "");
    }
  }
}

TEST_F(SaverOnX, PreviewWritesNothingUnlessTheTraceIsOn) {
  // OpenAL looks for ALSA's default device, which a machine without a sound
  // card lacks: ALSA and OpenAL complain unless told not to.
  const std::vector<std::string> unset = {"SDL_VIDEODRIVER", "ALSOFT_DRIVERS", "XDG_RUNTIME_DIR", "VANTREL_TRACE"};
  // The leak scan at exit is left out: its tracer now and then fails as
  // OpenAL's threads end, which says nothing of what the saver writes.
  const std::vector<std::string> set = {display_.EnvironmentEntry(), "ALSOFT_DRIVERS=alsa",
                                        "ZORBO_REGISTRY_DIR=" + registry_.string(),
                                        "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0"};
  std::string output;
  EXPECT_EQ(RunSaver({"/p", "0"}, unset, set, &output), 0);
  EXPECT_EQ(output, "");
  // With the trace on, what there is to say comes as trace lines.
  std::vector<std::string> traced = set;
  traced.push_back("VANTREL_TRACE=audio,window");
  output.clear();
  EXPECT_EQ(RunSaver({"/p", "0"}, unset, traced, &output), 0);
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    EXPECT_TRUE(line.rfind("[audio] ", 0) == 0 || line.rfind("[window] ", 0) == 0 || line.rfind("AL lib: ", 0) == 0)
        << line;
}

}  // namespace
