// The saver as one of the desktop screen saver's hacks: it draws into a
// window another program made (named by -window-id or by the
// XSCREENSAVER_WINDOW environment variable), follows that window's size,
// ignores the user (the desktop's saver ends it) and ends on SIGTERM.
#include <gtest/gtest.h>
#include <sys/wait.h>
// After the test framework: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/x_session.h"

namespace {

using namespace testsupport;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Box {
  int left, top, width, height;
  bool Holds(int x, int y) const { return x >= left && x < left + width && y >= top && y < top + height; }
};

class DesktopSaverOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.ok());
    x_ = XOpenDisplay(display_.name().c_str());
    ASSERT_NE(x_, nullptr);
    registry_ = fs::temp_directory_path() / ("vantrel-hack-" + std::to_string(getpid()));
    fs::create_directories(registry_);
    // One figure only (the Sierpinski triangle spans its whole picture), in
    // one solid colour.
    std::ofstream(registry_ / "HKEY_CURRENT_USER.reg", std::ios::binary)
        << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\OrvaneSoftwareVantrel]\r\n"
           "\"SolidColour\"=dword:00000001\r\n\"EnableGeometrics\"=dword:00000001\r\n"
           "\"EnableSierpTri\"=dword:00000001\r\n\"MaximumDots\"=dword:00000003\r\n";
  }
  void TearDown() override {
    saver_.Kill();
    if (x_) XCloseDisplay(x_);
    fs::remove_all(registry_);
  }

  // A window of the test's own connection, as the desktop's saver makes
  // one: mapped, black, at a place of its own.
  Window MakeWindow(const Box& box) {
    const int screen = DefaultScreen(x_);
    Window w = XCreateSimpleWindow(x_, RootWindow(x_, screen), box.left, box.top, static_cast<unsigned>(box.width),
                                   static_cast<unsigned>(box.height), 0, 0, BlackPixel(x_, screen));
    XMapWindow(x_, w);
    XSync(x_, False);
    return w;
  }

  void StartSaver(const std::vector<std::string>& arguments, std::vector<std::string> environment = {}) {
    const char* bin = std::getenv("VANTREL_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    environment.insert(environment.end(), {display_.EnvironmentEntry(), "SDL_VIDEODRIVER=x11",
                                           "ZORBO_REGISTRY_DIR=" + registry_.string()});
    std::vector<std::string> argv{std::string(bin) + "/vantrel"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ASSERT_TRUE(saver_.Start(argv, environment));
  }

  // Waits until at least `minimum` lit pixels are on the screen.
  Screenshot WaitForDots(int minimum, int timeoutMs = kEventWaitMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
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

  // Windows other than `own` that were mapped on the screen since the root's
  // structure events were selected.
  int OtherWindowsMapped(Window own) {
    XSync(x_, False);
    int mapped = 0;
    while (XPending(x_) > 0) {
      XEvent event;
      XNextEvent(x_, &event);
      if (event.type == MapNotify && event.xmap.window != own) ++mapped;
    }
    return mapped;
  }

  static int LitOutside(const Screenshot& shot, const Box& box) {
    int outside = 0;
    for (int y = 0; y < shot.height; ++y)
      for (int x = 0; x < shot.width; ++x)
        if (shot.At(x, y) != 0 && !box.Holds(x, y)) ++outside;
    return outside;
  }

  // SIGTERM ends the saver cleanly (how soon: bench/saver_end_bench.cpp).
  void ExpectEndsOnTerminate() {
    ASSERT_TRUE(saver_.Signal(SIGTERM)) << "the saver ended before it was told to";
    int status = 0;
    ASSERT_TRUE(saver_.WaitForExit(kEventWaitMs, &status)) << "still running after SIGTERM";
    EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  XvfbDisplay display_{640, 480};
  Display* x_ = nullptr;
  fs::path registry_;
  ChildProcess saver_;
};

TEST_F(DesktopSaverOnX, DrawsIntoTheWindowItIsGivenAndEndsOnTerminate) {
  const Box box{100, 80, 320, 240};
  const Window w = MakeWindow(box);
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(w));
  XSelectInput(x_, DefaultRootWindow(x_), SubstructureNotifyMask);
  StartSaver({"-window-id", id});
  Screenshot shot = WaitForDots(200);
  EXPECT_EQ(LitOutside(shot, box), 0) << "dots outside the given window";
  // The engine's own window is never shown, not even for a moment at start.
  EXPECT_EQ(OtherWindowsMapped(w), 0);
  // The user moving the mouse or pressing a key is the desktop saver's
  // business: the hack goes on drawing.
  Xdotool(display_, {"mousemove", "300", "300"});
  Xdotool(display_, {"key", "Escape"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(saver_.Running());
  ExpectEndsOnTerminate();
}

TEST_F(DesktopSaverOnX, FollowsTheWindowsSize) {
  const Box small{0, 0, 200, 150};
  const Window w = MakeWindow(small);
  StartSaver({"-window-id", std::to_string(static_cast<unsigned long>(w))});
  Screenshot before = WaitForDots(100);
  EXPECT_EQ(LitOutside(before, small), 0);
  const Box large{0, 0, 600, 450};
  XResizeWindow(x_, w, static_cast<unsigned>(large.width), static_cast<unsigned>(large.height));
  XSync(x_, False);
  // The picture is shown at the new size: dots appear past the old edges,
  // and still none outside the window.
  const auto deadline = Clock::now() + std::chrono::milliseconds(kEventWaitMs);
  int left = 0, top = 0, right = 0, bottom = 0;
  Screenshot after;
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    after = TakeScreenshot(display_).value_or(Screenshot{});
  } while ((!after.LitBounds(left, top, right, bottom) || right < small.width || bottom < small.height) &&
           Clock::now() < deadline);
  EXPECT_GE(right, small.width);
  EXPECT_GE(bottom, small.height);
  EXPECT_EQ(LitOutside(after, large), 0);
  ExpectEndsOnTerminate();
}

TEST_F(DesktopSaverOnX, TakesTheWindowFromTheEnvironmentWithRoot) {
  const Box box{320, 240, 300, 220};
  const Window w = MakeWindow(box);
  StartSaver({"-root"}, {"XSCREENSAVER_WINDOW=" + std::to_string(static_cast<unsigned long>(w))});
  Screenshot shot = WaitForDots(200);
  EXPECT_EQ(LitOutside(shot, box), 0);
  ExpectEndsOnTerminate();
}

TEST_F(DesktopSaverOnX, RootAloneDrawsOnTheRootWindow) {
  StartSaver({"-root"});
  WaitForDots(200);
  ExpectEndsOnTerminate();
}

TEST_F(DesktopSaverOnX, AWindowThatDoesNotExistEndsAtOnceWithOneLine) {
  const char* bin = std::getenv("VANTREL_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  std::string output;
  // The line goes to standard error.
  const int code = RunCommand({"sh", "-c", "exec \"$0\" -window-id 0x7ffffff0 2>&1", std::string(bin) + "/vantrel"},
                              {display_.EnvironmentEntry(), "SDL_VIDEODRIVER=x11",
                               "ZORBO_REGISTRY_DIR=" + registry_.string()},
                              10000, &output);
  EXPECT_EQ(code, 1);
  EXPECT_NE(output.find("no X window 0x7ffffff0"), std::string::npos) << output;
}

// The description the desktop saver's settings program reads: well formed,
// naming the hack and its command line.
TEST(DesktopSaverDescription, ParsesAndNamesTheHack) {
  if (RunCommand({"sh", "-c", "command -v xmllint"}) != 0) GTEST_SKIP() << "xmllint is not installed";
  const char* source = std::getenv("VANTREL_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::string file = std::string(source) + "/saver/desktop/vantrel.xml";
  EXPECT_EQ(RunCommand({"xmllint", "--noout", file}), 0);
  std::string name, command;
  RunCommand({"xmllint", "--xpath", "string(/screensaver/@name)", file}, {}, 10000, &name);
  RunCommand({"xmllint", "--xpath", "string(/screensaver/command/@arg)", file}, {}, 10000, &command);
  auto trimmed = [](std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  };
  EXPECT_EQ(trimmed(name), "vantrel");
  EXPECT_EQ(trimmed(command), "-root");
}

}  // namespace
