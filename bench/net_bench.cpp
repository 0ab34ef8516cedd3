// Messages between two processes on the loopback address through the
// session protocol: the round-trip time of one small message, and how many
// guaranteed messages a second one session carries.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/net/session.h"

namespace {

using namespace platform::net;

const Guid kApp = {0xBE, 0x4C, 0x11, 0x02, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};

// Message bytes: [0] = 1 asks the peer to answer, the rest is padding.
constexpr uint8_t kEcho = 1;

SessionSettings Settings(uint16_t port) {
  SessionSettings s;
  s.port = port;
  s.bindHost = "127.0.0.1";
  return s;
}

// The peer process: joins, then answers every message that asks for it, and
// ends with the session.
[[noreturn]] void RunPeer(uint16_t port) {
  const SessionSettings settings = Settings(port);
  std::unique_ptr<Session> session;
  for (int attempt = 0; attempt < 100 && !session; ++attempt) {
    bool ok = false;
    auto found = FindSessions(kApp, "", settings, &ok);
    JoinResult result;
    if (!found.empty()) session = Session::Join(kApp, found[0], settings, &result);
  }
  if (!session) _exit(1);
  const uint32_t me = session->CreatePlayer("echo", false);
  Event e;
  for (;;) {
    if (!session->Receive(&e)) {
      std::this_thread::sleep_for(std::chrono::microseconds(20));
      continue;
    }
    if (e.kind == EventKind::kSessionLost) _exit(0);
    if (e.kind == EventKind::kMessage && !e.data.empty() && e.data[0] == kEcho) {
      session->Send(me, e.from, e.data.data(), e.data.size(), false);
    }
  }
}

struct Pair {
  std::unique_ptr<Session> host;
  uint32_t hostPlayer = 0;
  uint32_t peerPlayer = 0;
  pid_t peer = -1;

  Pair() {
    SessionSettings settings = Settings(0);
    host = Session::Host(kApp, "bench", 2, 0, settings);
    if (!host) return;
    const uint16_t port = host->port();
    hostPlayer = host->CreatePlayer("host", true);
    // The host's own thread is running: the child only ever calls the
    // platform layer and _exit.
    peer = fork();
    if (peer == 0) RunPeer(port);
    Event e;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!peerPlayer && std::chrono::steady_clock::now() < until) {
      if (host->Receive(&e) && e.kind == EventKind::kPlayerCreated) peerPlayer = e.player;
    }
  }
  ~Pair() {
    host.reset();
    if (peer > 0) {
      kill(peer, SIGTERM);
      waitpid(peer, nullptr, 0);
    }
  }

  // Waits for the next message; false after a second of nothing.
  bool AwaitMessage() {
    Event e;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < until) {
      if (host->Receive(&e) && e.kind == EventKind::kMessage) return true;
    }
    return false;
  }
};

void BM_RoundTrip(benchmark::State& state) {
  Pair pair;
  if (!pair.peerPlayer) return state.SkipWithError("the peer did not join");
  uint8_t message[16] = {kEcho};
  const bool guaranteed = state.range(0) != 0;
  for (auto _ : state) {
    pair.host->Send(pair.hostPlayer, pair.peerPlayer, message, sizeof message, guaranteed);
    if (!pair.AwaitMessage()) return state.SkipWithError("no answer");
  }
  state.SetLabel(guaranteed ? "guaranteed" : "not guaranteed");
}
BENCHMARK(BM_RoundTrip)->Arg(0)->Arg(1)->UseRealTime();

void BM_GuaranteedThroughput(benchmark::State& state) {
  Pair pair;
  if (!pair.peerPlayer) return state.SkipWithError("the peer did not join");
  const int64_t batch = 2000;
  uint8_t message[64] = {};
  for (auto _ : state) {
    message[0] = 0;
    for (int64_t i = 0; i + 1 < batch; ++i) pair.host->Send(pair.hostPlayer, pair.peerPlayer, message, 64, true);
    // The last one is answered: the peer has taken every one before it.
    message[0] = kEcho;
    pair.host->Send(pair.hostPlayer, pair.peerPlayer, message, 64, true);
    if (!pair.AwaitMessage()) return state.SkipWithError("no answer");
  }
  state.SetItemsProcessed(state.iterations() * batch);
  state.SetBytesProcessed(state.iterations() * batch * 64);
}
BENCHMARK(BM_GuaranteedThroughput)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
