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
// One Xvfb (1024 x 768), LP_NUM_THREADS unset for both, pinned to two
// cores, on a machine shared with other builds (load average about 20 on 8
// cores: noisy), medians of 3 x 10 pairs:
//   here      831 ms: to_main 108, start 734, frame 0.03
//   Irrlicht  663 ms: to_main 69, device 562, frame 32
// and at a load average of about 12:
//   here      647 ms: to_main 78, start 569, frame 0.02
//   Irrlicht  429 ms: to_main 45, device 362, frame 24
// The rasteriser's threads cost the engine's start about 50 ms (pairs of
// starts with LP_NUM_THREADS unset and 0): SDL makes a context of its own to
// read the extensions before the device makes the real one, and each
// starts and ends its threads.
// Where the engine's start goes (timers around each step, one run of the
// same machine): the window system 620-780 ms, of it SDL's video start
// 40-150 ms (the X connection, the input method and its compose table, and
// a session bus started on the way where none is there) and OpenGL's
// library 450-630 ms (libGL, Mesa's driver and LLVM, and a context SDL makes
// to read the extensions: Irrlicht's device pays the same library); then
// the device and print surface 13 ms, the text module's font 38 ms (fonts
// and glyphs), the input module 19 ms (joystick and haptic services),
// showing the window about 40 ms, and the start pump, 100 ms of frames
// already presented. Loading the program takes longer too: 62 libraries
// against Irrlicht's 22, most of them SDL's own (sound servers, Wayland).
// The default font used to be built twice (the print surface asks for it
// again); now once: paired runs of the start, median 45 ms less.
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
