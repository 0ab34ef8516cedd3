// Sessions under floods at the loopback's full rate: queries without a
// cookie, joins with made-up cookies, and datagrams with bad tags from a
// member's address. A member's messages keep arriving and the program's own
// calls never wait long on the session's service thread. The three floods
// run at once, each against a session of its own, so that the program's
// wall time stays that of one. A flood runs until it has sent its count,
// however fast the machine sends it (within a bound that a loaded machine
// keeps many times over).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "tests/support/net_session.h"

namespace {

using namespace platform::net;
using namespace netsupport;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kFloodCount = 100000;
constexpr auto kFloodBound = std::chrono::seconds(120);
// Bounds that hold on two loaded cores under the sanitizers: the longest
// wait of one Receive call, and the longest time without a message of the
// member (which sends one every 100 ms).
constexpr auto kLongestReceive = std::chrono::milliseconds(1000);
constexpr auto kLongestGap = std::chrono::milliseconds(4000);

struct Flooded {
  const char* what = "";
  std::unique_ptr<Session> host, member;
  uint32_t player = 0;
  uint32_t session = 0;  // the session id, as the loopback shows it
  std::atomic<uint64_t> floodSent{0};
  std::atomic<uint32_t> sent{0}, arrived{0};
  Clock::duration longestReceive{}, longestGap{};
  Clock::time_point lastArrival;  // during the flood
  bool inOrder = true;
};

// Sends one kind of rubbish at the host until the flood's count is sent.
void Flood(Flooded& f, const std::atomic<bool>& stop, const Forger& forger) {
  const uint16_t hostPort = f.host->port();
  std::vector<uint8_t> bytes;
  bool forged = false;
  if (std::string(f.what) == "queries without a cookie") {
    bytes = EncodeDatagram(QueryOf(kApp));
  } else if (std::string(f.what) == "joins with made-up cookies") {
    Datagram join = JoinOf(kApp, kApp, 0x5EEDC00C1Eull);
    join.key[0] = 9;
    bytes = EncodeDatagram(join);
  } else {
    // A message as the member's player, from its address, with a tag
    // made up.
    static const uint8_t payload[4] = {6, 6, 6, 6};
    Datagram d;
    d.kind = Kind::kUser;
    d.flags = kFlagFirstFragment | kFlagLastFragment;
    d.session = f.session;
    d.a = f.player;
    d.b = kServerPlayerId;
    d.c = 4;
    d.fragment = payload;
    d.number = 1u << 30;
    d.tag = 0x0BADBADBADBADull;
    bytes = EncodeDatagram(d);
    forged = forger.ok();
  }
  Listener from(Loopback(1));
  while (!stop.load() && f.floodSent.load() < kFloodCount) {
    for (int i = 0; i < 64; ++i) {
      const bool sent =
          forged ? forger.Send(Loopback(1), f.member->port(), hostPort, bytes) : from.Send(hostPort, bytes);
      f.floodSent += sent;
    }
  }
}

TEST(NetFlood, AMembersMessagesKeepArrivingUnderEachFlood) {
  Forger forger;
  const char* const kinds[] = {"queries without a cookie", "joins with made-up cookies", "bad tags"};
  std::vector<std::unique_ptr<Flooded>> sessions;
  for (const char* what : kinds) {
    auto f = std::make_unique<Flooded>();
    f->what = what;
    SessionSettings settings = QuickSettings();
    settings.timeoutMs = 5000;
    settings.port = Listener(Loopback(1)).port;
    Capture capture(settings.port);
    f->host = Session::Host(kApp, what, 8, 0, settings);
    ASSERT_TRUE(f->host);
    ASSERT_EQ(f->host->CreatePlayer("hoster", true), kServerPlayerId);
    bool ok = false;
    auto found = FindSessions(kApp, "127.0.0.1", settings, &ok);
    ASSERT_EQ(found.size(), 1u) << what;
    JoinResult result;
    f->member = Session::Join(kApp, found[0], settings, &result);
    ASSERT_TRUE(f->member) << what;
    f->player = f->member->CreatePlayer("member", false);
    ASSERT_NE(f->player, 0u) << what;
    for (const auto& seen : capture.Take()) {
      Datagram d;
      if (DecodeDatagram(Span(seen.bytes), &d) && d.session) f->session = d.session;
    }
    sessions.push_back(std::move(f));
  }

  std::atomic<bool> stop{false}, done{false};
  std::vector<std::thread> threads;
  for (auto& owned : sessions) {
    Flooded& f = *owned;
    threads.emplace_back([&] { Flood(f, stop, forger); });
    // The member sends a numbered message every 100 ms.
    threads.emplace_back([&] {
      while (!stop.load()) {
        const uint32_t n = f.sent.load();
        if (f.member->Send(f.player, kServerPlayerId, &n, sizeof n, true)) ++f.sent;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    // The host's program takes them, timing each call and each gap.
    f.lastArrival = Clock::now();
    threads.emplace_back([&] {
      while (!done.load()) {
        Event e;
        const auto before = Clock::now();
        const bool got = f.host->Receive(&e);
        const auto after = Clock::now();
        f.longestReceive = std::max(f.longestReceive, after - before);
        if (got && e.kind == EventKind::kMessage && e.from == f.player && e.data.size() == 4) {
          uint32_t n = 0;
          memcpy(&n, e.data.data(), 4);
          f.inOrder = f.inOrder && n == f.arrived.load();
          ++f.arrived;
          if (!stop.load()) {
            f.longestGap = std::max(f.longestGap, after - f.lastArrival);
            f.lastArrival = after;
          }
        }
        if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  const auto started = Clock::now();
  auto floodsSent = [&] {
    for (const auto& f : sessions) {
      if (f->floodSent.load() < kFloodCount) return false;
    }
    return true;
  };
  while (!floodsSent() && Clock::now() - started < kFloodBound) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stop = true;
  const auto ended = Clock::now();
  // What was sent before the flood ended arrives after it.
  const auto until = Clock::now() + std::chrono::seconds(30);
  auto allArrived = [&] {
    for (const auto& f : sessions) {
      if (f->arrived < f->sent) return false;
    }
    return true;
  };
  while (!allArrived() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  done = true;
  for (std::thread& t : threads) t.join();

  for (const auto& f : sessions) {
    SCOPED_TRACE(f->what);
    f->longestGap = std::max(f->longestGap, ended - f->lastArrival);
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    printf(
        "%s: %llu datagrams of flood (%llu dropped by the host), %u messages, longest Receive %lld ms, longest "
        "gap %lld ms\n",
        f->what, static_cast<unsigned long long>(f->floodSent.load()),
        static_cast<unsigned long long>(f->host->dropped()), f->sent.load(),
        static_cast<long long>(duration_cast<milliseconds>(f->longestReceive).count()),
        static_cast<long long>(duration_cast<milliseconds>(f->longestGap).count()));
    EXPECT_GE(f->floodSent.load(), kFloodCount) << "the flood was sent within " << kFloodBound.count() << " s";
    // The member sent all through the flood: at least once for each bound
    // of its gaps (a rate would not hold on a loaded machine; the gaps are
    // what is bounded).
    EXPECT_GE(f->sent.load(), static_cast<uint32_t>((ended - started) / kLongestGap));
    EXPECT_EQ(f->arrived.load(), f->sent.load());
    EXPECT_TRUE(f->inOrder);
    EXPECT_LT(f->longestReceive, kLongestReceive);
    EXPECT_LT(f->longestGap, kLongestGap);
    EXPECT_FALSE(f->member->lost());
    const auto players = f->host->Players();
    EXPECT_EQ(players.size(), 2u);
  }
}

// One source (a socket of an address of its own) floods the host with
// searches without a cookie and joins with made-up cookies, as fast as the
// loopback takes them: it spends only its share of the answers, and real
// machines of another address still find the session and join, each within
// its search and join time. The flood runs until they are done.
TEST(NetFlood, RealJoinersGetInWhileOneSourceFloodsQuestions) {
  SessionSettings settings = QuickSettings();
  auto host = Session::Host(kApp, "fair", 8, 0, settings);
  ASSERT_TRUE(host);
  settings.port = host->port();
  ASSERT_EQ(host->CreatePlayer("hoster", true), kServerPlayerId);
  bool ok = false;
  const auto found = FindSessions(kApp, "127.0.0.1", settings, &ok);
  ASSERT_EQ(found.size(), 1u);
  Datagram join = JoinOf(kApp, found[0].instance, 0x5EEDC00C1Eull);
  join.key[0] = 9;
  const std::vector<uint8_t> questions[] = {EncodeDatagram(QueryOf(kApp)), EncodeDatagram(join)};
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> sent{0};
  std::thread flood([&] {
    Listener from(Loopback(5));
    while (!stop.load()) {
      for (int i = 0; i < 64; ++i) sent += from.Send(settings.port, questions[i % 2]);
    }
  });
  constexpr uint64_t kUnderWay = 20000;
  const auto until = Clock::now() + kFloodBound;
  while (sent.load() < kUnderWay && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const bool underWay = sent.load() >= kUnderWay;
  // The flood costs the host datagrams as a busy network does (it cannot
  // read them all): a search takes longer than on a quiet one. Four
  // machines at once, each its own search and join.
  SessionSettings patient = settings;
  patient.queryMs = 3000;
  patient.joinTimeoutMs = 8000;
  std::unique_ptr<Session> members[4];
  std::atomic<size_t> foundIt{0};
  std::vector<std::thread> joiners;
  for (auto& member : members) {
    if (!underWay) break;
    joiners.emplace_back([&] {
      bool asked = false;
      const auto seen = FindSessions(kApp, "127.0.0.1", patient, &asked);
      foundIt += seen.size() == 1;
      if (seen.size() != 1) return;
      JoinResult result;
      auto joined = Session::Join(kApp, seen[0], patient, &result);
      const uint32_t player = joined ? joined->CreatePlayer("real", false) : 0;
      printf("joined %d, player %u\n", static_cast<int>(result), player);
      if (player) member = std::move(joined);
    });
  }
  for (std::thread& t : joiners) t.join();
  const uint64_t flooded = sent.load();
  stop = true;
  flood.join();
  ASSERT_TRUE(underWay) << "the flood could not be sent";
  printf("%llu questions of flood, %llu dropped by the host\n", static_cast<unsigned long long>(flooded),
         static_cast<unsigned long long>(host->dropped()));
  EXPECT_EQ(foundIt.load(), 4u);
  for (const auto& member : members) EXPECT_TRUE(member && !member->lost());
  EXPECT_EQ(host->Players().size(), 5u);
}

}  // namespace
