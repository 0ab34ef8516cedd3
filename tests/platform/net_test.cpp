#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/net/net_wire.h"
#include "platform/net/session.h"

namespace {

using namespace platform::net;

const Guid kApp = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

std::span<const uint8_t> Span(const std::vector<uint8_t>& v) { return std::span<const uint8_t>(v.data(), v.size()); }

// ---- Wire format -------------------------------------------------------------------

TEST(NetWire, EveryKindRoundTrips) {
  for (uint8_t kind = 1; kind <= kLastKind; ++kind) {
    Datagram d;
    d.kind = static_cast<Kind>(kind);
    d.session = 77;
    d.app = kApp;
    d.instance = kApp;
    d.instance[0] = 99;
    d.token = 5;
    d.a = 11, d.b = 12, d.c = 3, d.d = 14, d.e = 15;
    d.name = "name";
    d.address.family = 4;
    d.address.bytes[0] = 127;
    d.address.bytes[3] = 1;
    d.address.port = 4242;
    const uint8_t payload[3] = {7, 8, 9};
    if (d.kind == Kind::kUser) {
      d.flags = kFlagFirstFragment | kFlagLastFragment;
      d.fragment = payload;
    }
    std::vector<uint8_t> bytes = EncodeDatagram(d);
    Datagram back;
    ASSERT_TRUE(DecodeDatagram(Span(bytes), &back)) << int(kind);
    EXPECT_EQ(back.kind, d.kind);
    EXPECT_EQ(back.session, 77u);
    // Re-encoding what was read gives the same bytes: every field came back.
    EXPECT_EQ(EncodeDatagram(back), bytes) << int(kind);
  }
}

TEST(NetWire, MalformedDatagramsAreRefused) {
  Datagram user;
  user.kind = Kind::kUser;
  user.flags = kFlagFirstFragment | kFlagLastFragment;
  user.a = 2;
  user.b = 0;
  user.c = 4;
  const uint8_t four[4] = {1, 2, 3, 4};
  user.fragment = four;
  const std::vector<uint8_t> good = EncodeDatagram(user);
  ASSERT_TRUE(Datagram{}.kind == Kind::kQuery);
  Datagram out;
  ASSERT_TRUE(DecodeDatagram(Span(good), &out));

  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
  };
  auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  const Case cases[] = {
      {"empty", [](auto& b) { b.clear(); }},
      {"header cut", [](auto& b) { b.resize(kHeaderSize - 1); }},
      {"bad magic", [](auto& b) { b[0] ^= 1; }},
      {"bad version", [](auto& b) { b[4] = 2; }},
      {"kind 0", [](auto& b) { b[5] = 0; }},
      {"unknown kind", [](auto& b) { b[5] = kLastKind + 1; }},
      {"unknown flag", [](auto& b) { b[6] |= 0x80; }},
      {"reserved set", [](auto& b) { b[7] = 1; }},
      {"length too long", [&](auto& b) { put32(b, 16, static_cast<uint32_t>(b.size())); }},
      {"length too short", [&](auto& b) { put32(b, 16, static_cast<uint32_t>(b.size() - kHeaderSize - 1)); }},
      {"length huge", [&](auto& b) { put32(b, 16, 0xFFFFFFFFu); }},
      {"body cut",
       [&](auto& b) {
         b.resize(kHeaderSize + 6);
         put32(b, 16, 6);
       }},
      {"from the system", [&](auto& b) { put32(b, kHeaderSize, 0); }},
      {"size says more than came", [&](auto& b) { put32(b, kHeaderSize + 8, 5); }},
      {"size says less than came", [&](auto& b) { put32(b, kHeaderSize + 8, 3); }},
      {"over the message limit", [&](auto& b) { put32(b, kHeaderSize + 8, kMaxMessageSize + 1); }},
      {"unguaranteed fragment", [](auto& b) { b[6] = kFlagFirstFragment; }},
      {"guaranteed without sequence", [](auto& b) { b[6] |= kFlagGuaranteed; }},
      {"sequence without guarantee", [&](auto& b) { put32(b, 12, 9); }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.change(bytes);
    EXPECT_FALSE(DecodeDatagram(Span(bytes), &out)) << c.what;
  }

  // A string whose length passes the end, trailing bytes after a body, a
  // fragment flag on a control datagram, an address of an unknown family.
  Datagram named;
  named.kind = Kind::kCreatePlayer;
  named.name = "abc";
  std::vector<uint8_t> bytes = EncodeDatagram(named);
  bytes[kHeaderSize + 4] = 200;
  EXPECT_FALSE(DecodeDatagram(Span(bytes), &out));
  bytes = EncodeDatagram(named);
  bytes.push_back(0);
  put32(bytes, 16, static_cast<uint32_t>(bytes.size() - kHeaderSize));
  EXPECT_FALSE(DecodeDatagram(Span(bytes), &out));
  bytes = EncodeDatagram(named);
  bytes[6] = kFlagLastFragment;
  EXPECT_FALSE(DecodeDatagram(Span(bytes), &out));
  Datagram added;
  added.kind = Kind::kEndpointAdded;
  added.address.family = 5;
  EXPECT_FALSE(DecodeDatagram(Span(EncodeDatagram(added)), &out));
  // Names are cut to 255 bytes when written.
  named.name.assign(300, 'n');
  ASSERT_TRUE(DecodeDatagram(Span(EncodeDatagram(named)), &out));
  EXPECT_EQ(out.name.size(), kMaxNameLength);
}

// ---- Sessions on the loopback address --------------------------------------------------

SessionSettings QuickSettings() {
  SessionSettings s;
  s.port = 0;
  s.bindHost = "127.0.0.1";
  // Quick, but with room for a machine busy with other tests.
  s.heartbeatMs = 50;
  s.timeoutMs = 1500;
  s.resendMs = 50;
  s.joinTimeoutMs = 4000;
  s.queryMs = 500;
  return s;
}

// Waits until the session has an event, up to ms.
bool NextEvent(Session& session, Event* event, int ms = 5000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (session.Receive(event)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Skips events until one of kind comes.
bool EventOfKind(Session& session, EventKind kind, Event* event, int ms = 5000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (!NextEvent(session, event, 50)) continue;
    if (event->kind == kind) return true;
  }
  return false;
}

struct Trio {
  SessionSettings settings = QuickSettings();
  std::unique_ptr<Session> host, first, second;
  uint32_t hostPlayer = 0, firstPlayer = 0, secondPlayer = 0;

  std::unique_ptr<Session> JoinOne() {
    bool ok = false;
    auto found = FindSessions(kApp, "", settings, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(found.size(), 1u);
    if (found.empty()) return nullptr;
    JoinResult result;
    auto s = Session::Join(kApp, found[0], settings, &result);
    EXPECT_EQ(result, JoinResult::kJoined);
    return s;
  }

  void Make(uint32_t flags, uint32_t maxPlayers = 8) {
    host = Session::Host(kApp, "game", maxPlayers, flags, settings);
    ASSERT_TRUE(host);
    settings.port = host->port();
    hostPlayer = host->CreatePlayer("hoster", true);
    ASSERT_EQ(hostPlayer, kServerPlayerId);
    first = JoinOne();
    ASSERT_TRUE(first);
    firstPlayer = first->CreatePlayer("one", false);
    ASSERT_NE(firstPlayer, 0u);
    second = JoinOne();
    ASSERT_TRUE(second);
    secondPlayer = second->CreatePlayer("two", false);
    ASSERT_NE(secondPlayer, 0u);
  }
};

TEST(NetSession, FindJoinListPlayersAndExchangeMessages) {
  Trio t;
  t.Make(kSessionMigrateHost);
  bool ok = false;
  auto found = FindSessions(kApp, "127.0.0.1", t.settings, &ok);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "game");
  EXPECT_EQ(found[0].players, 3u);
  EXPECT_EQ(found[0].maxPlayers, 8u);
  // Another application's query finds nothing.
  Guid other = kApp;
  other[0] = 42;
  EXPECT_TRUE(FindSessions(other, "", t.settings, &ok).empty());

  // Everyone sees all three players; each marks its own.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (Session* s : {t.host.get(), t.first.get(), t.second.get()}) {
    auto players = s->Players();
    ASSERT_EQ(players.size(), 3u);
    EXPECT_EQ(players[0].id, kServerPlayerId);
    EXPECT_EQ(players[0].name, "hoster");
    int local = 0;
    for (const auto& p : players) local += p.local;
    EXPECT_EQ(local, 1);
  }
  // The host and the first joiner heard of the players made after them.
  Event e;
  ASSERT_TRUE(EventOfKind(*t.host, EventKind::kPlayerCreated, &e));
  EXPECT_EQ(e.player, t.firstPlayer);
  ASSERT_TRUE(EventOfKind(*t.first, EventKind::kPlayerCreated, &e));
  EXPECT_EQ(e.player, t.secondPlayer);
  EXPECT_FALSE(t.second->Receive(&e)) << "a joiner is not told of the players already there";
  while (t.host->Receive(&e) || t.first->Receive(&e)) {
  }

  // Member to member through the host, guaranteed and not; a large message
  // in fragments; one to every player.
  const std::vector<uint8_t> small = {1, 2, 3};
  std::vector<uint8_t> large(200000);
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(t.first->Send(t.firstPlayer, t.secondPlayer, small.data(), small.size(), false));
  ASSERT_TRUE(t.first->Send(t.firstPlayer, t.secondPlayer, large.data(), large.size(), true));
  ASSERT_TRUE(NextEvent(*t.second, &e));
  EXPECT_EQ(e.kind, EventKind::kMessage);
  EXPECT_EQ(e.from, t.firstPlayer);
  EXPECT_EQ(e.to, t.secondPlayer);
  EXPECT_EQ(e.data, small);
  ASSERT_TRUE(NextEvent(*t.second, &e, 5000));
  EXPECT_EQ(e.data, large);

  ASSERT_TRUE(t.second->Send(t.secondPlayer, 0, small.data(), small.size(), true));
  ASSERT_TRUE(NextEvent(*t.host, &e));
  EXPECT_EQ(e.from, t.secondPlayer);
  EXPECT_EQ(e.to, kServerPlayerId);
  ASSERT_TRUE(NextEvent(*t.first, &e));
  EXPECT_EQ(e.to, t.firstPlayer);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(t.second->Receive(&e)) << "the sender does not hear itself";

  // Guaranteed messages arrive once each and in order.
  for (uint32_t i = 0; i < 300; ++i) {
    ASSERT_TRUE(t.host->Send(kServerPlayerId, t.firstPlayer, &i, sizeof i, true));
  }
  for (uint32_t i = 0; i < 300; ++i) {
    ASSERT_TRUE(NextEvent(*t.first, &e));
    uint32_t value = 0;
    ASSERT_EQ(e.data.size(), 4u);
    memcpy(&value, e.data.data(), 4);
    ASSERT_EQ(value, i);
  }

  // Sends that cannot go: not a local sender, no such receiver.
  EXPECT_FALSE(t.first->Send(t.secondPlayer, 0, small.data(), small.size(), false));
  EXPECT_FALSE(t.first->Send(t.firstPlayer, 999, small.data(), small.size(), false));

  // A destroyed player is announced to the others.
  ASSERT_TRUE(t.second->DestroyPlayer(t.secondPlayer));
  EXPECT_FALSE(t.second->DestroyPlayer(t.secondPlayer));
  ASSERT_TRUE(EventOfKind(*t.host, EventKind::kPlayerDestroyed, &e));
  EXPECT_EQ(e.player, t.secondPlayer);
  ASSERT_TRUE(EventOfKind(*t.first, EventKind::kPlayerDestroyed, &e));
  EXPECT_EQ(e.player, t.secondPlayer);
}

// A message of size bytes that says its number in its first four.
std::vector<uint8_t> Numbered(uint32_t number, size_t size) {
  std::vector<uint8_t> bytes(size, static_cast<uint8_t>(number * 13 + 1));
  memcpy(bytes.data(), &number, 4);
  return bytes;
}

// Waits until the session has dropped at least count more than before.
bool DroppedReaches(const Session& session, uint64_t count) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (session.dropped() < count && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return session.dropped() == count;
}

// The messages waiting (other events skipped), after a moment for late ones.
std::vector<std::vector<uint8_t>> TakeMessages(Session& session) {
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::vector<std::vector<uint8_t>> taken;
  Event e;
  while (session.Receive(&e)) {
    if (e.kind == EventKind::kMessage) taken.push_back(std::move(e.data));
  }
  return taken;
}

// A burst that the host takes some frames later comes whole. Past the cap
// on messages not yet taken (by count, then by bytes) further messages are
// dropped and counted; those waiting stay whole and in order, and once they
// are taken messages get in again.
TEST(NetSession, MessagesWaitingForTheOwnerAreCapped) {
  {
    Trio t;
    t.Make(0);
    const uint64_t before = t.host->dropped();
    for (uint32_t i = 0; i < 1000; ++i) {
      const auto bytes = Numbered(i, 1024);
      ASSERT_TRUE(t.first->Send(t.firstPlayer, kServerPlayerId, bytes.data(), bytes.size(), true));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a few frames
    std::vector<std::vector<uint8_t>> taken;
    Event e;
    while (taken.size() < 1000 && NextEvent(*t.host, &e)) {
      if (e.kind == EventKind::kMessage) taken.push_back(std::move(e.data));
    }
    ASSERT_EQ(taken.size(), 1000u);
    for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(taken[i], Numbered(i, 1024)) << i;
    EXPECT_EQ(t.host->dropped(), before);
  }

  struct Case {
    const char* what;
    size_t maxMessages, maxBytes, size;
    uint32_t sent, kept;
  };
  const Case cases[] = {
      {"count", 40, kMaxHeldBytes, 100, 100, 40},
      {"bytes", kMaxHeldMessages, 65536, 10000, 20, 6},  // in fragments
      {"one larger than the byte cap", kMaxHeldMessages, 65536, 100000, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Trio t;
    t.settings.maxHeldMessages = c.maxMessages;
    t.settings.maxHeldBytes = c.maxBytes;
    t.Make(0);
    const uint64_t before = t.host->dropped();
    for (uint32_t i = 0; i < c.sent; ++i) {
      const auto bytes = Numbered(i, c.size);
      ASSERT_TRUE(t.first->Send(t.firstPlayer, kServerPlayerId, bytes.data(), bytes.size(), true));
    }
    ASSERT_TRUE(DroppedReaches(*t.host, before + c.sent - c.kept));
    const auto taken = TakeMessages(*t.host);
    ASSERT_EQ(taken.size(), c.kept);
    for (uint32_t i = 0; i < c.kept; ++i) EXPECT_EQ(taken[i], Numbered(i, c.size)) << i;
    const auto again = Numbered(c.sent, c.size);
    ASSERT_TRUE(t.first->Send(t.firstPlayer, kServerPlayerId, again.data(), again.size(), true));
    Event e;
    ASSERT_TRUE(EventOfKind(*t.host, EventKind::kMessage, &e));
    EXPECT_EQ(e.data, again);
  }
}

TEST(NetSession, FullSessionRefusesAndTableLimitsHold) {
  SessionSettings settings = QuickSettings();
  auto host = Session::Host(kApp, std::string(300, 's'), 2, 0, settings);
  ASSERT_TRUE(host);
  settings.port = host->port();
  ASSERT_EQ(host->CreatePlayer("a", true), kServerPlayerId);
  bool ok = false;
  auto found = FindSessions(kApp, "", settings, &ok);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name.size(), kMaxNameLength);
  JoinResult result;
  auto member = Session::Join(kApp, found[0], settings, &result);
  ASSERT_TRUE(member);
  EXPECT_NE(member->CreatePlayer(std::string(400, 'p'), false), 0u);
  EXPECT_EQ(member->CreatePlayer("third", false), 0u) << "two players at most";
  EXPECT_EQ(host->CreatePlayer("third", false), 0u);
  EXPECT_EQ(member->Players()[1].name.size(), kMaxNameLength);
  EXPECT_FALSE(Session::Join(kApp, found[0], settings, &result));
  EXPECT_EQ(result, JoinResult::kFull);
  // A session that is not there: no answer within the join time.
  settings.joinTimeoutMs = 200;
  found[0].host.port = static_cast<uint16_t>(settings.port + 1);
  EXPECT_FALSE(Session::Join(kApp, found[0], settings, &result));
  EXPECT_EQ(result, JoinResult::kNoAnswer);
}

TEST(NetSession, HostOnEveryAddressIsFoundThroughBothLoopbacks) {
  // The default binding (every address, IPv6 with IPv4 mapped where there is
  // IPv6); the empty address asks 127.0.0.1 and ::1.
  SessionSettings settings = QuickSettings();
  settings.bindHost.clear();
  auto host = Session::Host(kApp, "open", 4, 0, settings);
  ASSERT_TRUE(host);
  settings.port = host->port();
  const uint32_t hostPlayer = host->CreatePlayer("h", true);
  bool ok = false;
  auto found = FindSessions(kApp, "", settings, &ok);
  ASSERT_EQ(found.size(), 1u) << "one session, however many loopback addresses answered";
  JoinResult result;
  auto member = Session::Join(kApp, found[0], settings, &result);
  ASSERT_TRUE(member);
  const uint32_t memberPlayer = member->CreatePlayer("m", false);
  const uint8_t byte = 9;
  ASSERT_TRUE(member->Send(memberPlayer, hostPlayer, &byte, 1, true));
  Event e;
  ASSERT_TRUE(EventOfKind(*host, EventKind::kMessage, &e));
  EXPECT_EQ(e.data, std::vector<uint8_t>{9});
}

TEST(NetSession, HostLeavingMigratesOrLosesTheSession) {
  {
    Trio t;
    t.Make(kSessionMigrateHost);
    t.host.reset();
    Event e;
    // The first joiner takes over; the second follows it once it hears the
    // host leave too (it then sees the host's player go). A message it sent
    // before that went to the old host and goes with it.
    ASSERT_TRUE(EventOfKind(*t.first, EventKind::kBecameHost, &e));
    ASSERT_TRUE(EventOfKind(*t.second, EventKind::kPlayerDestroyed, &e));
    EXPECT_EQ(e.player, t.hostPlayer);
    EXPECT_TRUE(t.first->is_host());
    EXPECT_FALSE(t.second->is_host());
    ASSERT_EQ(t.first->Players().size(), 2u);
    const uint8_t byte = 5;
    ASSERT_TRUE(t.second->Send(t.secondPlayer, t.firstPlayer, &byte, 1, true));
    ASSERT_TRUE(EventOfKind(*t.first, EventKind::kMessage, &e));
    EXPECT_EQ(e.from, t.secondPlayer);
    // New players still get numbers nobody had.
    EXPECT_GT(t.first->CreatePlayer("late", false), t.secondPlayer);
  }
  {
    Trio t;
    t.Make(0);
    t.host.reset();
    Event e;
    ASSERT_TRUE(EventOfKind(*t.first, EventKind::kSessionLost, &e));
    ASSERT_TRUE(EventOfKind(*t.second, EventKind::kSessionLost, &e));
    EXPECT_TRUE(t.first->lost());
    const uint8_t byte = 5;
    EXPECT_FALSE(t.first->Send(t.firstPlayer, 0, &byte, 1, false));
  }
}

TEST(NetSession, StrangersAndGarbageAreDropped) {
  Trio t;
  t.Make(0);
  const uint64_t before = t.host->dropped();
  int raw = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(raw, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(t.settings.port);
  auto send = [&](const std::vector<uint8_t>& bytes) {
    sendto(raw, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  };
  send({1, 2, 3});
  send(std::vector<uint8_t>(60000, 0xAB));  // oversized
  // A well-formed message from an address that is no member, speaking for
  // the server player.
  Datagram forged;
  forged.kind = Kind::kUser;
  forged.flags = kFlagFirstFragment | kFlagLastFragment;
  forged.a = t.firstPlayer;
  forged.b = kServerPlayerId;
  const uint8_t payload[4] = {1, 2, 3, 4};
  forged.c = 4;
  forged.fragment = payload;
  send(EncodeDatagram(forged));
  close(raw);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (t.host->dropped() < before + 3 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(t.host->dropped(), before + 3);
  Event e;
  while (t.host->Receive(&e)) EXPECT_NE(e.kind, EventKind::kMessage);
  // The session goes on.
  ASSERT_TRUE(t.first->Send(t.firstPlayer, kServerPlayerId, payload, 4, true));
  ASSERT_TRUE(EventOfKind(*t.host, EventKind::kMessage, &e));
}

}  // namespace
