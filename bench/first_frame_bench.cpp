// Start-up: from a program's start to its first frame, the engine's beside
// the peer's, in pairs (the engine's run, then the peer's, each iteration),
// so both meet the same machine. The engine's program (first_frame_app)
// starts the engine as the saver does and draws one empty 3D frame; the
// peer's (irrlicht_first_frame, built where Irrlicht is installed) makes
// its OpenGL device and draws one empty scene. Both sit beside this program.
// Time is the engine's, from just before its start to its line saying the
// frame is shown; the counters split it: to_main (loading the program and
// its libraries), start (the engine's start-up: window, device, modules,
// start pump; the peer's: its device) and frame (the first frame), and give
// the peer's beside it ("peer_..."). Run it under the display to measure
// (an Xvfb, with the same LP_NUM_THREADS for both sides).
//
// One Xvfb (1920 x 1080), LP_NUM_THREADS unset for both, pinned to two
// cores (taskset -c 4,5), on a machine shared with other builds (load
// average 3 to 5 on 8 cores; the figures move with the load),
// medians of 3 x 10 pairs, the program as it was before the cuts below and
// as it is now in alternate rounds (the earlier one with another client kept
// on the display, so that both ran without the server's resets):
//   before    380 ms: to_main 40, start 341     Irrlicht 245 ms (1.55x)
//             352 ms: to_main 31, start 323     Irrlicht 221 ms (1.59x)
//             446 ms: to_main 50, start 397     Irrlicht 253 ms (1.76x)
//   now       219 ms: to_main 32, start 187     Irrlicht 221 ms (0.99x)
//             265 ms: to_main 42, start 225     Irrlicht 276 ms (0.96x)
//             388 ms: to_main 67, start 321     Irrlicht 393 ms (0.99x)
// Irrlicht there: to_main 20-39, device 188-332, frame 11-21; the engine's
// frame 0.004 ms (the start pump showed one already). At a load average of
// 9 to 10 the engine falls behind again: 450 and 398 ms against 391 and 369
// (1.15x, 1.08x), its loading (more libraries to map) and SDL's round trips
// to the X server (not pinned, on the loaded cores) growing more than the
// peer's.
// What was cut (timers around each step, perf and strace of single runs):
// the start pump ran 100 ms of frames already shown; it now ends once the
// window's exposure has been painted, after one pass. The text module built its font (fontconfig, FreeType: 25-38 ms) at
// its start; now with the first text. The input module started SDL's
// joystick and haptic services (udev, 5-6 ms) at its start; now with the
// first control-device command. SDL's video start tried to launch a session
// bus where none was there (a fork of the process for dbus-launch, 5-10 ms);
// now it is told there is none. fontconfig and FreeType (and the libraries
// beneath them) now come with a module of the program's own at the first
// font: 58 libraries load before main instead of 62. And the X server reset
// itself after each run (the last client gone: it compiles its keymap again),
// making the next program's first requests wait up to 70 ms; SDL's video
// start, with some 70 round trips, met most of that: this program now keeps
// a connection to the display between its runs, as a desktop's clients do.
// Where the engine's start goes now: SDL's video start about 20 ms (the X
// connection and its round trips, the input method's compose table 10 ms of
// it), OpenGL's library about 115 ms (libGL, Mesa's driver and LLVM, and a
// context SDL makes to read the extensions: Irrlicht's device pays the same
// library), the cursors 3 ms, the device and print surface 10-12 ms, the
// modules 2-3 ms, showing the window with its first present about 15 ms (the
// composing shader's first use; Irrlicht's first frame pays the like) and
// the start pump's one pass 10-20 ms. Loading the program still takes longer
// (to_main 32-67 against 20-39 ms): 58 libraries against Irrlicht's 22,
// most of them SDL's own (sound servers, Wayland), the rest the image and
// mesh libraries. Tried and left: opening the OpenGL driver on a second
// thread while SDL's video starts made the start slower here (the two
// threads fault in pages of one address space, and the driver sets up a
// screen for each connection).
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "bench/monotonic_now.h"

extern char** environ;

namespace {

std::string Beside(const char* name) {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

// One run's clock readings: started (just before the spawn), then the
// program's own: main entered, engine or device started, frame shown.
struct Run {
  int64_t spawned = 0, entered = 0, started = 0, framed = 0;
};

// Runs the program to its line (at most 30 s), then waits for its end.
std::optional<Run> RunToFirstFrame(const std::string& program) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  Run run;
  pid_t child = -1;
  run.spawned = benchclock::MonotonicNowNs();
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    return std::nullopt;
  }
  std::string text;
  char buffer[256];
  pollfd readable{pipeFds[0], POLLIN, 0};
  while (text.find('\n') == std::string::npos && poll(&readable, 1, 30000) == 1) {
    const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  long long entered = 0, started = 0, framed = 0;
  if (std::sscanf(text.c_str(), "first frame %lld %lld %lld", &entered, &started, &framed) != 3) return std::nullopt;
  run.entered = entered;
  run.started = started;
  run.framed = framed;
  return run;
}

double Ms(int64_t from, int64_t to) { return static_cast<double>(to - from) / 1e6; }

void FirstFrameBesideThePeer(benchmark::State& state) {
  const std::string here = Beside("first_frame_app");
  const std::string peer = Beside("irrlicht_first_frame");
  const bool withPeer = std::filesystem::exists(peer);
  // An X server whose last client leaves resets itself (it compiles its
  // keymap again, about 100 ms), and the next program's first requests wait
  // for that: a connection of the benchmark's own keeps the server up
  // between the runs, as a desktop's other clients do.
  const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  double toMain = 0, start = 0, frame = 0, peerTotal = 0, peerToMain = 0, peerStart = 0, peerFrame = 0;
  for (auto _ : state) {
    const std::optional<Run> a = RunToFirstFrame(here);
    if (!a) {
      state.SkipWithError("the engine's program showed no frame");
      return;
    }
    state.SetIterationTime(static_cast<double>(a->framed - a->spawned) / 1e9);
    toMain += Ms(a->spawned, a->entered);
    start += Ms(a->entered, a->started);
    frame += Ms(a->started, a->framed);
    if (!withPeer) continue;
    const std::optional<Run> b = RunToFirstFrame(peer);
    if (!b) {
      state.SkipWithError("the peer's program showed no frame");
      return;
    }
    peerTotal += Ms(b->spawned, b->framed);
    peerToMain += Ms(b->spawned, b->entered);
    peerStart += Ms(b->entered, b->started);
    peerFrame += Ms(b->started, b->framed);
  }
  const auto average = [&](double sum) { return benchmark::Counter(sum, benchmark::Counter::kAvgIterations); };
  state.counters["to_main_ms"] = average(toMain);
  state.counters["start_ms"] = average(start);
  state.counters["frame_ms"] = average(frame);
  if (withPeer) {
    state.counters["peer_ms"] = average(peerTotal);
    state.counters["peer_to_main_ms"] = average(peerToMain);
    state.counters["peer_start_ms"] = average(peerStart);
    state.counters["peer_frame_ms"] = average(peerFrame);
  }
}
BENCHMARK(FirstFrameBesideThePeer)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
