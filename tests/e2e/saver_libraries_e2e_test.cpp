// What the built saver maps on a real X server: the libraries of sound,
// music, dialogs and fonts are loaded (through the program's own modules)
// only by the program that uses them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "tests/support/mapped_files.h"
#include "tests/support/x_session.h"

namespace {

using namespace testsupport;
namespace fs = std::filesystem;

// The program's own modules and the system libraries only they link. (ALSA,
// PulseAudio and libsndfile, beneath OpenAL, are not among them: SDL, which
// every program of the engine links, links the first two itself, and
// PulseAudio's own library links libsndfile.)
const std::set<std::string> kSoundAndMusic = {
    "vantrel-audio.so", "vantrel-media.so", "libopenal",       "libgstreamer-1.0",
    "libgstbase-1.0",   "libgstapp-1.0",    "libgstaudio-1.0",
};
const std::set<std::string> kDialogs = {"vantrel-dialog.so", "libgtk-3", "libgdk-3", "libgdk_pixbuf",
                                        "libatk-1.0",        "libcairo", "libpango"};
// The saver draws no text: fontconfig and FreeType stay unmapped.
const std::set<std::string> kFonts = {"vantrel-fonts.so", "libfontconfig", "libfreetype"};

std::set<std::string> Joined(std::set<std::string> a, const std::set<std::string>& b) {
  a.insert(b.begin(), b.end());
  return a;
}

class SaverLibraries : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.ok());
    bin_ = std::getenv("VANTREL_BIN_DIR") ? std::getenv("VANTREL_BIN_DIR") : "";
    ASSERT_FALSE(bin_.empty());
    registry_ = fs::temp_directory_path() / ("vantrel-libraries-" + std::to_string(getpid()));
    fs::create_directories(registry_);
  }
  void TearDown() override {
    saver_.Kill();
    fs::remove_all(registry_);
  }
  std::vector<std::string> Environment(std::vector<std::string> extra = {}) {
    extra.insert(extra.end(),
                 {display_.EnvironmentEntry(), "SDL_VIDEODRIVER=x11", "ZORBO_REGISTRY_DIR=" + registry_.string()});
    return extra;
  }
  // True once the saver's figure shows on the screen.
  bool WaitForFigure() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
      auto shot = TakeScreenshot(display_);
      if (shot && shot->CountLit() > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // The settings dialog's X window, once it shows ("" when it never does).
  std::string WaitForSettingsDialog() {
    std::string window;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventWaitMs);
    while (window.empty() && saver_.Running() && std::chrono::steady_clock::now() < deadline) {
      RunCommand({"xdotool", "search", "--name", "^Vantrel Screen Saver Settings$"}, {display_.EnvironmentEntry()},
                 10000, &window);
      if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return window;
  }

  XvfbDisplay display_{640, 480};
  std::string bin_;
  fs::path registry_;
  ChildProcess saver_;
};

TEST_F(SaverLibraries, TheSaverMapsNeitherSoundMusicDialogsNorFonts) {
  ASSERT_TRUE(saver_.Start({bin_ + "/vantrel", "/s"}, Environment()));
  ASSERT_TRUE(WaitForFigure()) << "no figure showed";
  const std::set<std::string> mapped = MappedFileNames(saver_.pid());
  ASSERT_TRUE(mapped.count("vantrel")) << "the saver's maps were not read";
  EXPECT_EQ(MappedWithPrefix(mapped, Joined(Joined(kSoundAndMusic, kDialogs), kFonts)), std::set<std::string>{});
}

// Left to itself (an empty LP_NUM_THREADS is none), the saver draws on its
// own thread: Mesa's rasteriser starts no thread of its own for it.
TEST_F(SaverLibraries, TheSaverStartsNoRasteriserThread) {
  ASSERT_TRUE(saver_.Start({bin_ + "/vantrel", "/s"}, Environment({"LP_NUM_THREADS="})));
  ASSERT_TRUE(WaitForFigure()) << "no figure showed";
  const fs::path tasks = "/proc/" + std::to_string(saver_.pid()) + "/task";
  int threads = 0, rasteriser = 0;
  for (const auto& task : fs::directory_iterator(tasks)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    ++threads;
    if (name.rfind("llvmpipe-", 0) == 0) ++rasteriser;
  }
  ASSERT_GT(threads, 0) << "the saver's threads were not read";
  EXPECT_EQ(rasteriser, 0);
}

TEST_F(SaverLibraries, TheSettingsDialogLoadsTheDialogModuleAlone) {
  ASSERT_TRUE(saver_.Start({bin_ + "/vantrel", "/c"}, Environment()));
  ASSERT_FALSE(WaitForSettingsDialog().empty()) << "no settings dialog";
  const std::set<std::string> mapped = MappedFileNames(saver_.pid());
  EXPECT_TRUE(mapped.count("vantrel-dialog.so"));
  EXPECT_FALSE(MappedWithPrefix(mapped, {"libgtk-3"}).empty());
  EXPECT_EQ(MappedWithPrefix(mapped, kSoundAndMusic), std::set<std::string>{});
  ASSERT_TRUE(saver_.Signal(SIGTERM)) << "the saver has no process";
  int status = -1;
  ASSERT_TRUE(saver_.WaitForExit(kEventWaitMs, &status));
  EXPECT_TRUE(WIFEXITED(status)) << status;
}

// The program alone in a folder, without its modules: the dialog cannot be
// shown, the trace says why, and the program ends as it does when no dialog
// can be shown, without a crash.
TEST_F(SaverLibraries, WithoutItsModuleTheDialogFailsAndTheTraceSaysWhy) {
  const fs::path alone = fs::path(bin_) / ("alone-" + std::to_string(getpid()));
  fs::create_directories(alone);
  std::error_code linked;
  fs::create_hard_link(fs::path(bin_) / "vantrel", alone / "vantrel", linked);
  if (linked) {
    fs::remove_all(alone);
    GTEST_SKIP() << "cannot link the program into a folder of its own: " << linked.message();
  }
  // Where the program looks when a module is not beside it: an engine
  // installed on this machine must not stand in for the missing module. As
  // root (as CI runs) the folder is hidden under an empty file system in a
  // mount namespace of the program's own; otherwise a machine with the
  // module installed cannot run this case.
  const char* installed = std::getenv("VANTREL_INSTALLED_HOME");
  const bool hide = installed != nullptr && fs::exists(fs::path(installed) / "vantrel-dialog.so");
  if (hide && geteuid() != 0) {
    fs::remove_all(alone);
    GTEST_SKIP() << "the dialog module is installed in " << installed << " and only root can hide it";
  }
  std::vector<std::string> command = {"/bin/sh", "-c", "exec \"$0\" /c 2>&1", (alone / "vantrel").string()};
  if (hide)
    command = {"unshare",
               "--mount",
               "/bin/sh",
               "-c",
               "mount -t tmpfs -o size=64k none \"$1\" && exec \"$0\" /c 2>&1",
               (alone / "vantrel").string(),
               installed};
  std::string output;
  const int code = RunCommand(command, Environment({"VANTREL_TRACE=dialog"}), kEventWaitMs, &output);
  fs::remove_all(alone);
  EXPECT_GE(code, 0) << output;
  EXPECT_NE(output.find("[dialog] cannot load vantrel-dialog.so: "), std::string::npos) << output;
}

}  // namespace
