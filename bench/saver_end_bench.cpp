// How soon the saver ends once it is told to: a key, a mouse move and Space
// (set to "End Saver") while it runs full screen, and SIGTERM there and as
// one of the desktop saver's hacks (-root). Each iteration starts the built
// saver (beside this program) on a private X server, waits until it draws,
// sends the event and times it from the send to the process being gone; the
// key and the mouse include starting xdotool, which sends them. The saver
// is meant to end within a second: the counter worst_ms is the slowest
// iteration, over_a_second the iterations that took longer.
//
// The leak checker's scan at exit (in a sanitizer build) is switched off:
// it is no part of how soon the saver ends.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/saver_run.h"
#include "tests/support/x_session.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace testsupport;

struct Ending {
  std::vector<std::string> switches;
  std::vector<std::string> xdotool;  // empty: SIGTERM
  int onSpace;
};



void BM_SaverEnds(benchmark::State& state, Ending ending) {
  const std::string saver = (fs::read_symlink("/proc/self/exe").parent_path() / "vantrel").string();
  XvfbDisplay display(640, 480);
  const fs::path folder = fs::temp_directory_path() / ("vantrel-end-bench-" + std::to_string(getpid()));
  fs::create_directories(folder);
  saverbench::WriteOneFigureSettings(folder, "OnSpace", ending.onSpace);
  const std::vector<std::string> environment = {display.EnvironmentEntry(), "SDL_VIDEODRIVER=x11",
                                                "ZORBO_REGISTRY_DIR=" + folder.string(),
                                                "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0"};
  std::vector<std::string> argv = {saver};
  argv.insert(argv.end(), ending.switches.begin(), ending.switches.end());
  double worst = 0;
  int overASecond = 0;
  for (auto _ : state) {
    ChildProcess process;
    if (!display.ok() || !process.Start(argv, environment) || saverbench::WaitForDots(display, 1) < 0) {
      state.SkipWithError("the saver did not start drawing");
      break;
    }
    const auto sent = Clock::now();
    if (ending.xdotool.empty()) {
      kill(process.pid(), SIGTERM);
    } else {
      Xdotool(display, ending.xdotool);
    }
    if (!process.WaitForExit(kEventWaitMs)) {
      state.SkipWithError("the saver did not end");
      break;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
    state.SetIterationTime(seconds);
    worst = std::max(worst, seconds);
    if (seconds > 1.0) ++overASecond;
  }
  state.counters["worst_ms"] = worst * 1000;
  state.counters["over_a_second"] = overASecond;
  fs::remove_all(folder);
}

BENCHMARK_CAPTURE(BM_SaverEnds, key, Ending{{"/s"}, {"key", "a"}, 1})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaverEnds, mouse_move, Ending{{"/s"}, {"mousemove_relative", "--", "7", "5"}, 1})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaverEnds, space_set_to_end, Ending{{"/s"}, {"key", "space"}, 0})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaverEnds, sigterm_full_screen, Ending{{"/s"}, {}, 1})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaverEnds, sigterm_desktop_hack, Ending{{"-root"}, {}, 1})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
