// Messages between two processes on the loopback address through the
// session protocol: the round-trip time of one small message, and how many
// guaranteed messages a second one session carries. And what members that
// heartbeat but never acknowledge cost a host that keeps sending to them,
// and what a member that asks for players without end costs a host.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/net/session.h"
#include "tests/support/net_session.h"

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

// The resident memory of this process, in MiB.
double ResidentMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// A session of 8 players hosted on the loopback with the host's own player,
// and the session as a search finds it (settings.port becomes the host's
// port); failure says what failed, else it is null.
struct BenchHost {
  std::unique_ptr<Session> host;
  std::vector<SessionInfo> found;
  const char* failure = nullptr;
};

BenchHost HostForBench(SessionSettings& settings) {
  BenchHost bench;
  bench.host = Session::Host(netsupport::kApp, "bench", 8, 0, settings);
  if (!bench.host) {
    bench.failure = "no host";
    return bench;
  }
  settings.port = bench.host->port();
  bench.host->CreatePlayer("host", true);
  bool ok = false;
  bench.found = FindSessions(netsupport::kApp, "127.0.0.1", settings, &ok);
  if (bench.found.size() != 1) bench.failure = "no session found";
  return bench;
}

// Seven members heartbeat but never acknowledge while the host sends each
// 8 KB guaranteed every 20 ms, as long as the member time-out and a second
// more: the host's memory grows by at most members x the link's cap, sends
// past the cap are refused, and every member is dropped.
void BM_NeverAcknowledgingMembers(benchmark::State& state) {
  using namespace netsupport;
  constexpr int kMembers = 7;
  for (auto _ : state) {
    SessionSettings settings = Settings(0);
    BenchHost bench = HostForBench(settings);
    if (bench.failure) return state.SkipWithError(bench.failure);
    Session* host = bench.host.get();
    const std::vector<SessionInfo>& found = bench.found;
    std::vector<std::unique_ptr<WireMember>> members;
    std::vector<uint32_t> players;
    for (int i = 0; i < kMembers; ++i) {
      members.push_back(std::make_unique<WireMember>(Loopback(static_cast<uint8_t>(2 + i))));
      // The roster comes as the host's budget for the member allows; the
      // player is asked for at once.
      if (!members.back()->Join(found[0], settings.port, false)) {
        return state.SkipWithError(("member " + std::to_string(i) + " did not join, refusal " +
                                    std::to_string(members.back()->refusal) + " session " +
                                    std::to_string(members.back()->session))
                                       .c_str());
      }
      members.back()->AskForPlayer(settings.port);
      Event e;
      if (!EventOfKind(*host, EventKind::kPlayerCreated, &e)) return state.SkipWithError("no player");
      players.push_back(e.player);
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> beating;
    for (auto& m : members) {
      beating.emplace_back([&stop, &m, port = settings.port] {
        while (!stop.load()) {
          m->Heartbeat(port);
          m->Pump(port, 50, false);
        }
      });
    }
    const double start = ResidentMiB();
    double peak = start;
    size_t refused = 0, dropped = 0;
    const std::vector<uint8_t> message(8192, 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings.timeoutMs + 1000);
    while (std::chrono::steady_clock::now() < until) {
      for (uint32_t& player : players) {
        if (player) refused += !host->Send(kServerPlayerId, player, message.data(), message.size(), true);
      }
      Event e;
      while (host->Receive(&e)) {
        if (e.kind != EventKind::kPlayerDestroyed) continue;
        ++dropped;
        std::replace(players.begin(), players.end(), e.player, 0u);
      }
      peak = std::max(peak, ResidentMiB());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop = true;
    for (auto& t : beating) t.join();
    state.counters["growth_MiB"] = peak - start;
    state.counters["bound_MiB"] = kMembers * static_cast<double>(kMaxUnackedBytes) / (1024 * 1024);
    state.counters["refused_sends"] = static_cast<double>(refused);
    state.counters["members_dropped"] = static_cast<double>(dropped);
  }
}
BENCHMARK(BM_NeverAcknowledgingMembers)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// A member with a player asks for more players as fast as it can, guaranteed
// and in order, and acknowledges what came twice a second, for range(0)
// seconds: the host's memory grows by no more than the link's cap (the
// session holds 8 players; what it asks past them is refused once and not
// answered again), the same at either length. Under AddressSanitizer the
// memory it keeps back from reuse grows with any allocation: measure in a
// build without it, or with ASAN_OPTIONS=quarantine_size_mb=0.
void BM_PlayerCreationFlood(benchmark::State& state) {
  using namespace netsupport;
  for (auto _ : state) {
    SessionSettings settings = Settings(0);
    BenchHost bench = HostForBench(settings);
    if (bench.failure) return state.SkipWithError(bench.failure);
    Session* host = bench.host.get();
    const std::vector<SessionInfo>& found = bench.found;
    WireMember m(Loopback(2));
    if (!m.Join(found[0], settings.port, false)) return state.SkipWithError("the member did not join");
    m.AskForPlayer(settings.port);
    Event e;
    if (!EventOfKind(*host, EventKind::kPlayerCreated, &e)) return state.SkipWithError("no player");
    const double start = ResidentMiB();
    double peak = start;
    uint32_t sequence = 1;
    uint64_t asked = 0;
    auto acknowledged = std::chrono::steady_clock::now();
    const auto until = acknowledged + std::chrono::seconds(state.range(0));
    while (std::chrono::steady_clock::now() < until) {
      for (int i = 0; i < 200; ++i) {
        Datagram ask;
        ask.kind = Kind::kCreatePlayer;
        ask.flags = kFlagGuaranteed;
        ask.sequence = ++sequence;
        ask.a = sequence;
        ask.name = "flood";
        m.Send(settings.port, ask);
        ++asked;
      }
      if (std::chrono::steady_clock::now() - acknowledged >= std::chrono::milliseconds(500)) {
        m.Pump(settings.port, 1, true);
        acknowledged = std::chrono::steady_clock::now();
        while (host->Receive(&e)) {
        }
        peak = std::max(peak, ResidentMiB());
      }
    }
    state.counters["growth_MiB"] = peak - start;
    state.counters["bound_MiB"] = static_cast<double>(kMaxUnackedBytes) / (1024 * 1024);
    state.counters["requests"] = static_cast<double>(asked);
    state.counters["players"] = static_cast<double>(host->Players().size());
  }
}
BENCHMARK(BM_PlayerCreationFlood)->Arg(5)->Arg(20)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
