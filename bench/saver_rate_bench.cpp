// How near the saver keeps to its set rate of one dot per 15 ms frame: the
// built saver (beside this program) runs full screen on a private X server
// with the Sierpinski triangle in one colour, and the dots on the screen are
// counted against the clock.
//
// - dot_rate: dots added in 3 s; of_set_rate is that rate over the set one
//   (about 66.7 a second) and is meant to stay at 0.6 or more
//   (under_0_6 counts the iterations below it).
// - figure_clears: a figure of 1001 dots (MaximumDots 0) takes about 15 s
//   at the set rate; cleared_after_s is the time from its first dot until
//   the screen clears, meant to lie between 13 and 19.5 s (outside counts
//   the iterations that did not).
//
// Run it on an idle machine: the figures are meaningless while other
// programs load the processors.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

constexpr double kFrameSeconds = 0.015;



// The saver running on its own X server with the given figure size.
struct RunningSaver {
  XvfbDisplay display{640, 480};
  fs::path folder;
  ChildProcess process;

  explicit RunningSaver(int maximumDots) {
    folder = fs::temp_directory_path() / ("vantrel-rate-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    saverbench::WriteOneFigureSettings(folder, "MaximumDots", maximumDots);
  }
  ~RunningSaver() {
    process.Kill();
    fs::remove_all(folder);
  }
  bool Start() {
    const std::string saver = (fs::read_symlink("/proc/self/exe").parent_path() / "vantrel").string();
    return display.ok() && process.Start({saver, "/s"}, {display.EnvironmentEntry(), "SDL_VIDEODRIVER=x11",
                                                         "ZORBO_REGISTRY_DIR=" + folder.string(),
                                                         "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0"});
  }
};

void BM_DotRate(benchmark::State& state) {
  double lowest = 1e9;
  int under = 0;
  for (auto _ : state) {
    RunningSaver saver(8);  // 9001 dots: no clear while it is timed
    if (!saver.Start() || saverbench::WaitForDots(saver.display, 20) < 0) {
      state.SkipWithError("the saver did not start drawing");
      break;
    }
    auto first = TakeScreenshot(saver.display);
    const auto t1 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    auto second = TakeScreenshot(saver.display);
    const auto t2 = Clock::now();
    if (!first || !second) {
      state.SkipWithError("no screenshot");
      break;
    }
    const double seconds = std::chrono::duration<double>(t2 - t1).count();
    const double ofSetRate = (second->CountLit() - first->CountLit()) * kFrameSeconds / seconds;
    state.SetIterationTime(seconds);
    lowest = std::min(lowest, ofSetRate);
    if (ofSetRate < 0.6) ++under;
  }
  state.counters["of_set_rate"] = lowest;
  state.counters["under_0_6"] = under;
}

void BM_FigureClears(benchmark::State& state) {
  double latest = 0;
  int outside = 0;
  for (auto _ : state) {
    RunningSaver saver(0);  // 1001 dots
    if (!saver.Start() || saverbench::WaitForDots(saver.display, 1) < 0) {
      state.SkipWithError("the saver did not start drawing");
      break;
    }
    const auto firstDot = Clock::now();
    int peak = 0;
    double clearedAfter = 0;
    while (clearedAfter == 0 && Clock::now() - firstDot < std::chrono::seconds(120)) {
      auto shot = TakeScreenshot(saver.display);
      if (!shot) break;
      const int lit = shot->CountLit();
      if (lit < peak / 2) clearedAfter = std::chrono::duration<double>(Clock::now() - firstDot).count();
      peak = std::max(peak, lit);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (clearedAfter == 0) {
      state.SkipWithError("the screen never cleared");
      break;
    }
    state.SetIterationTime(clearedAfter);
    latest = std::max(latest, clearedAfter);
    if (clearedAfter < 13.0 || clearedAfter > 19.5) ++outside;
  }
  state.counters["cleared_after_s"] = latest;
  state.counters["outside"] = outside;
}

BENCHMARK(BM_DotRate)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FigureClears)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
