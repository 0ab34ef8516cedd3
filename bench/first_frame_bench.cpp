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
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

extern char** environ;

namespace {

int64_t Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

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
  run.spawned = Now();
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
