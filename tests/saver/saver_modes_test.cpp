// The built saver started with each kind of command line: the modes that
// end at once, and the settings dialog on a real X server.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/trace.h"
#include "saver/command_line.h"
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

// The id of the window with this title once it is on the display ("" when
// none came in time).
std::string WaitForWindow(const testsupport::XvfbDisplay& display, const std::string& title) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kEventWaitMs);
  std::string window;
  while (window.empty() && std::chrono::steady_clock::now() < deadline) {
    RunCommand({"xdotool", "search", "--name", "^" + title + "$"}, {display.EnvironmentEntry()}, 10000, &window);
    if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return window.substr(0, window.find('\n'));
}

std::string WaitForSettingsDialog(const testsupport::XvfbDisplay& display) {
  return WaitForWindow(display, "Vantrel Screen Saver Settings");
}

class SaverModes : public ::testing::Test {
 protected:
  // The test's registry folder and the headless driver, then extra (which
  // may replace them).
  std::vector<std::string> Environment(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> environment = {"ZORBO_REGISTRY_DIR=" + registry_.folder(), "SDL_VIDEODRIVER=offscreen",
                                            Suppressions()};
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
  }
  // Runs the saver with its standard error joined to what is returned.
  int RunSaver(const std::vector<std::string>& switches, std::string* output, std::vector<std::string> env = {}) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", SaverProgram()};
    argv.insert(argv.end(), switches.begin(), switches.end());
    return RunCommand(argv, Environment(env), 60000, output);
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

// As the desktop's other hacks: the usage on standard output, exit code 0,
// nothing started (no display needed).
TEST_F(SaverModes, HelpSwitchesPrintTheUsage) {
  const std::string usage = saver::UsageText();
  for (const char* needed : {"/s", "/c", "-root", "-window-id", "XSCREENSAVER_WINDOW", "HKEY_CURRENT_USER.reg",
                             "ZORBO_REGISTRY_DIR", "VANTREL_TRACE", "registry"})
    EXPECT_NE(usage.find(needed), std::string::npos) << needed;
  for (const std::vector<std::string>& switches : std::vector<std::vector<std::string>>{
           {"-help"}, {"--help"}, {"-h"}, {"/?"}, {"/s", "-help"}, {"-root", "-h"}}) {
    SCOPED_TRACE(switches.back());
    std::string output;
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>/dev/null", SaverProgram()};
    argv.insert(argv.end(), switches.begin(), switches.end());
    EXPECT_EQ(RunCommand(argv, Environment({"DISPLAY="}), 60000, &output), 0);
    EXPECT_EQ(output, usage);
  }
  EXPECT_FALSE(registry_.HasCurrentUserFile());
}

// A start reads the settings file once, so each of its bad lines is traced
// once; a trace area that does not exist is named on one line.
TEST_F(SaverModes, TraceNamesUnknownAreasAndTheSettingsFileIsReadOnce) {
  std::ofstream(registry_.CurrentUserFile(), std::ios::binary)
      << "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\OrvaneSoftwareVantrel]\n"
         "garbage one\n\"MaximumDots\"=dword:xyz\n[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\"
         "CurrentVersion\\Screen Savers]\ngarbage two\n";
  std::string output;
  EXPECT_EQ(RunSaver({"/p", "0"}, &output, {"DISPLAY=", "VANTREL_TRACE=bogus,registry"}), 0);
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u) << output;
  EXPECT_EQ(lines[0], platform::os::UnknownTraceAreasNote("bogus"));
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("[registry] ", 0), 0u) << lines[i];
  EXPECT_NE(lines[1].find(":4:"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find(":5:"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find(":7:"), std::string::npos) << lines[3];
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
    ASSERT_TRUE(saver.WaitForExit(testsupport::kEventWaitMs, &status));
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
  ASSERT_TRUE(saver.Signal(SIGTERM));
  int status = -1;
  ASSERT_TRUE(saver.WaitForExit(testsupport::kEventWaitMs, &status)) << "still running after SIGTERM";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(registry_.CurrentUserText(), before);
}

// OK with settings that cannot be stored: a message box names the folder,
// and the program ends with exit code 1 once it is answered.
TEST_F(SaverModes, SettingsThatCannotBeStoredFailTheProgram) {
  testsupport::XvfbDisplay display;
  ASSERT_TRUE(display.ok());
  std::ofstream(registry_.folder() + "/file") << "not a folder";
  const std::string folder = registry_.folder() + "/file/settings";
  testsupport::ChildProcess saver;
  ASSERT_TRUE(
      saver.Start({SaverProgram(), "/c"}, Environment({display.EnvironmentEntry(), "ZORBO_REGISTRY_DIR=" + folder})));
  const std::string window = WaitForWindow(display, "Vantrel Screen Saver Settings");
  ASSERT_FALSE(window.empty()) << "no settings dialog";
  ASSERT_EQ(testsupport::Xdotool(display, {"windowfocus", "--sync", window}), 0);
  ASSERT_EQ(testsupport::Xdotool(display, {"key", "Return"}), 0);
  const std::string box = WaitForWindow(display, "Settings Not Saved");
  ASSERT_FALSE(box.empty()) << "no message box";
  EXPECT_TRUE(saver.Running());
  ASSERT_EQ(testsupport::Xdotool(display, {"windowfocus", "--sync", box}), 0);
  ASSERT_EQ(testsupport::Xdotool(display, {"key", "Return"}), 0);
  int status = -1;
  ASSERT_TRUE(saver.WaitForExit(testsupport::kEventWaitMs, &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

}  // namespace
