// The built saver started with each kind of command line: the modes that
// end at once, and the settings dialog on a real X server.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/saver/registry_folder.h"
#include "tests/support/x_session.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunCommand;

// The saver beside this test program.
std::string SaverProgram() { return (fs::read_symlink("/proc/self/exe").parent_path() / "vantrel").string(); }

// The leak suppressions of the test build, from the source folder the test
// command names (a compiler cache may leave __FILE__ relative).
std::string Suppressions() {
  const char* source = std::getenv("VANTREL_SOURCE_DIR");
  return "LSAN_OPTIONS=suppressions=" + (fs::path(source ? source : ".") / "tests" / "lsan.supp").string() +
         ":print_suppressions=0";
}

// The settings dialog's window id once it is on the display ("" when none
// came within 20 seconds).
std::string WaitForSettingsDialog(const testsupport::XvfbDisplay& display) {
  std::string window;
  for (int tries = 0; tries < 200 && window.empty(); ++tries) {
    RunCommand({"xdotool", "search", "--name", "^Vantrel Screen Saver Settings$"}, {display.EnvironmentEntry()}, 10000,
               &window);
    if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return window.substr(0, window.find('\n'));
}

class SaverModes : public ::testing::Test {
 protected:
  std::vector<std::string> Environment(std::vector<std::string> extra = {}) {
    extra.push_back("ZORBO_REGISTRY_DIR=" + registry_.folder());
    extra.push_back("SDL_VIDEODRIVER=offscreen");
    extra.push_back(Suppressions());
    return extra;
  }
  // Runs the saver with its standard error joined to what is returned.
  int RunSaver(const std::vector<std::string>& switches, std::string* output, std::vector<std::string> env = {}) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", SaverProgram()};
    argv.insert(argv.end(), switches.begin(), switches.end());
    return RunCommand(argv, Environment(std::move(env)), 60000, output);
  }

  savertest::RegistryFolder registry_;
};

TEST_F(SaverModes, PreviewAndPasswordEndAtOnceWithTheirDebugTexts) {
  struct Row {
    std::vector<std::string> switches;
    std::string text;
  } rows[] = {
      {{"/p", "1234"}, ""},
      {{"/l", "0"}, ""},
      {{"/p", "scrprev"}, "Error creating scrprev process\n"},
      {{"/a", "1234"}, "MPR.DLL not found: cannot change password.\n"},
      {{"/a:77"}, "MPR.DLL not found: cannot change password.\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.switches[0]);
    std::string output;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunSaver(row.switches, &output, {"DISPLAY="}), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(output, row.text);
  }
  EXPECT_FALSE(registry_.HasCurrentUserFile());
}

TEST_F(SaverModes, SettingsDialogForNoSwitchAndForC) {
  testsupport::XvfbDisplay display;
  ASSERT_TRUE(display.ok());
  struct Row {
    std::vector<std::string> switches;
    const char* key;
    bool stores;
  } rows[] = {
      {{}, "Escape", false},
      {{"/c"}, "Escape", false},
      {{"/c:1234"}, "Return", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    std::error_code ignored;
    fs::remove(registry_.CurrentUserFile(), ignored);
    testsupport::ChildProcess saver;
    std::vector<std::string> argv = {SaverProgram()};
    argv.insert(argv.end(), row.switches.begin(), row.switches.end());
    ASSERT_TRUE(saver.Start(argv, Environment({display.EnvironmentEntry()})));
    const std::string window = WaitForSettingsDialog(display);
    ASSERT_FALSE(window.empty()) << "no settings dialog";
    ASSERT_EQ(testsupport::Xdotool(display, {"windowfocus", "--sync", window}), 0);
    ASSERT_EQ(testsupport::Xdotool(display, {"key", row.key}), 0);
    int status = -1;
    ASSERT_TRUE(saver.WaitForExit(20000, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(registry_.HasCurrentUserFile(), row.stores);
    if (row.stores) {
      EXPECT_EQ(registry_.ValuesOf("Software\\OrvaneSoftwareVantrel").size(), 30u);
    }
  }
}

// A request to end the program (SIGTERM) closes the dialog as Cancel does:
// the program ends at once and stores nothing.
TEST_F(SaverModes, SettingsDialogEndsOnSigtermAsCancel) {
  testsupport::XvfbDisplay display;
  ASSERT_TRUE(display.ok());
  registry_.WriteCurrentUser("Software\\OrvaneSoftwareVantrel", {"\"MaximumDots\"=dword:00000007"});
  const std::string before = registry_.CurrentUserText();
  testsupport::ChildProcess saver;
  ASSERT_TRUE(saver.Start({SaverProgram(), "/c"}, Environment({display.EnvironmentEntry()})));
  ASSERT_FALSE(WaitForSettingsDialog(display).empty()) << "no settings dialog";
  ASSERT_EQ(kill(saver.pid(), SIGTERM), 0);
  int status = -1;
  ASSERT_TRUE(saver.WaitForExit(1000, &status)) << "still running a second after SIGTERM";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(registry_.CurrentUserText(), before);
}

}  // namespace
