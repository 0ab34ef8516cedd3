#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/net/net_wire.h"
#include "platform/net/session.h"
#include "platform/os/trace.h"
#include "tests/support/net_session.h"

namespace {

using namespace platform::net;
using namespace netsupport;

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
    d.key[0] = 6;
    d.key[31] = 7;
    if (Tagged(d.kind)) d.number = 0x1122334455667788ull;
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
  user.number = 1;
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
      {"old version", [](auto& b) { b[4] = 1; }},
      {"later version", [](auto& b) { b[4] = kWireVersion + 1; }},
      {"kind 0", [](auto& b) { b[5] = 0; }},
      {"unknown kind", [](auto& b) { b[5] = kLastKind + 1; }},
      {"unknown flag", [](auto& b) { b[6] |= 0x80; }},
      {"reserved set", [](auto& b) { b[7] = 1; }},
      {"length too long", [&](auto& b) { put32(b, 16, static_cast<uint32_t>(b.size())); }},
      {"length too short",
       [&](auto& b) { put32(b, 16, static_cast<uint32_t>(b.size() - kHeaderSize - kTrailerSize - 1)); }},
      {"tag missing",
       [&](auto& b) {
         b.resize(b.size() - kTagSize);
         put32(b, 16, static_cast<uint32_t>(b.size() - kHeaderSize - kTrailerSize));
       }},
      {"number and tag missing",
       [&](auto& b) {
         b.resize(b.size() - kTrailerSize);
         put32(b, 16, static_cast<uint32_t>(b.size() - kHeaderSize - kTrailerSize));
       }},
      {"number 0", [](auto& b) { std::fill(b.end() - kTrailerSize, b.end() - kTagSize, 0); }},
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
  named.number = 1;
  std::vector<uint8_t> bytes = EncodeDatagram(named);
  bytes[kHeaderSize + 4] = 200;
  EXPECT_FALSE(DecodeDatagram(Span(bytes), &out));
  bytes = EncodeDatagram(named);
  bytes.push_back(0);
  put32(bytes, 16, static_cast<uint32_t>(bytes.size() - kHeaderSize - kTrailerSize));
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

// The published answers of SipHash-2-4 for the key 00..0f.
TEST(NetWire, KeyedHashGivesThePublishedAnswers) {
  Key key;
  for (uint8_t i = 0; i < 16; ++i) key[i] = i;
  uint8_t message[15];
  for (uint8_t i = 0; i < 15; ++i) message[i] = i;
  const struct {
    size_t length;
    uint64_t hash;
  } cases[] = {{0, 0x726fdb47dd0e0e31ull}, {15, 0xa129ca6149be45e5ull}};
  for (const auto& c : cases) {
    const std::span<const uint8_t> bytes(message, c.length);
    EXPECT_EQ(SipHash24(key, bytes), c.hash) << c.length;
  }
}

// A tag holds for its key, its sender and its bytes only.
TEST(NetWire, ATagProvesKeySenderAndBytes) {
  Key key{}, other{};
  key[0] = 1;
  other[0] = 2;
  Datagram leave;
  leave.kind = Kind::kLeave;
  leave.session = 9;
  std::vector<uint8_t> bytes = EncodeDatagram(leave);
  ASSERT_EQ(bytes.size(), kHeaderSize + kTrailerSize);
  SealDatagram(key, 3, 5, &bytes);
  Datagram out;
  ASSERT_TRUE(DecodeDatagram(Span(bytes), &out));
  EXPECT_EQ(out.number, 5u);
  EXPECT_TRUE(TagMatches(key, 3, Span(bytes), out));
  EXPECT_FALSE(TagMatches(other, 3, Span(bytes), out)) << "another key";
  EXPECT_FALSE(TagMatches(key, 4, Span(bytes), out)) << "another sender";
  const std::vector<uint8_t> sealed = bytes;
  bytes[8] ^= 1;  // the session id
  ASSERT_TRUE(DecodeDatagram(Span(bytes), &out));
  EXPECT_FALSE(TagMatches(key, 3, Span(bytes), out)) << "another byte";
  bytes = sealed;
  bytes[kHeaderSize] ^= 1;  // the number
  ASSERT_TRUE(DecodeDatagram(Span(bytes), &out));
  EXPECT_FALSE(TagMatches(key, 3, Span(bytes), out)) << "another number";
  // A handshake datagram has no tag; another version is told apart.
  uint8_t version = 0;
  Datagram query;
  query.kind = Kind::kQuery;
  bytes = EncodeDatagram(query);
  EXPECT_EQ(bytes.size(), kHeaderSize + 28);
  EXPECT_FALSE(OtherVersion(Span(bytes), &version));
  bytes[4] = 1;
  EXPECT_TRUE(OtherVersion(Span(bytes), &version));
  EXPECT_EQ(version, 1);
  bytes[0] ^= 1;
  EXPECT_FALSE(OtherVersion(Span(bytes), &version)) << "not this protocol at all";
}

// ---- Sessions on the loopback address --------------------------------------------------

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

// The trace lines of the net area while it lives.
class NetTrace {
 public:
  NetTrace() {
    Lines().clear();
    platform::os::SetTraceSink(Collect);
    platform::os::SetTraceAreas("net");
  }
  ~NetTrace() {
    platform::os::SetTraceAreas("");
    platform::os::SetTraceSink(nullptr);
  }
  // The lines that hold text.
  static size_t Count(std::string_view text) {
    std::lock_guard<std::mutex> lock(Mutex());
    size_t n = 0;
    for (const std::string& line : Lines()) n += line.find(text) != std::string::npos;
    return n;
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  // Lines come from the sessions' service threads too.
  static void Collect(platform::os::TraceArea area, std::string_view text) {
    std::lock_guard<std::mutex> lock(Mutex());
    if (area == platform::os::TraceArea::kNet) Lines().emplace_back(text);
  }
};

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
  NetTrace trace;
  const char* const capLine = "messages not yet taken are at the cap";
  {
    Trio t;
    t.Make(0);
    const uint64_t before = t.host->dropped();
    for (uint32_t i = 0; i < 1000; ++i) {
      const auto bytes = Numbered(i, 1024);
      ASSERT_TRUE(t.first->Send(t.firstPlayer, kServerPlayerId, bytes.data(), bytes.size(), true));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a few frames
    // The whole burst, however slowly a loaded machine carries it.
    std::vector<std::vector<uint8_t>> taken;
    Event e;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (taken.size() < 1000 && std::chrono::steady_clock::now() < until) {
      if (NextEvent(*t.host, &e, 1000) && e.kind == EventKind::kMessage) taken.push_back(std::move(e.data));
    }
    ASSERT_EQ(taken.size(), 1000u);
    for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(taken[i], Numbered(i, 1024)) << i;
    EXPECT_EQ(t.host->dropped(), before);
    EXPECT_EQ(NetTrace::Count(capLine), 0u);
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
    // The players' comings count against the cap too: the host takes them.
    Event e;
    while (t.host->Receive(&e)) {
    }
    const uint64_t before = t.host->dropped();
    const size_t traced = NetTrace::Count(capLine);
    for (uint32_t i = 0; i < c.sent; ++i) {
      const auto bytes = Numbered(i, c.size);
      ASSERT_TRUE(t.first->Send(t.firstPlayer, kServerPlayerId, bytes.data(), bytes.size(), true));
    }
    ASSERT_TRUE(DroppedReaches(*t.host, before + c.sent - c.kept));
    // The first drop is traced, the ones after it are not.
    EXPECT_EQ(NetTrace::Count(capLine), traced + 1);
    const auto taken = TakeMessages(*t.host);
    ASSERT_EQ(taken.size(), c.kept);
    for (uint32_t i = 0; i < c.kept; ++i) EXPECT_EQ(taken[i], Numbered(i, c.size)) << i;
    const auto again = Numbered(c.sent, c.size);
    ASSERT_TRUE(t.first->Send(t.firstPlayer, kServerPlayerId, again.data(), again.size(), true));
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

// ---- Forged source addresses -------------------------------------------------------

// A datagram of version 1 of the protocol, which had no cookies: bytes of
// this version with the last eight bytes (the cookie) left off.
std::vector<uint8_t> VersionOne(const Datagram& d) {
  std::vector<uint8_t> bytes = EncodeDatagram(d);
  bytes.resize(bytes.size() - 8);
  bytes[4] = 1;
  const uint32_t length = static_cast<uint32_t>(bytes.size() - kHeaderSize);
  for (int i = 0; i < 4; ++i) bytes[16 + i] = static_cast<uint8_t>(length >> (8 * i));
  return bytes;
}

// Joins as m.Join does, with a heartbeat while the roster comes: a host
// sends a machine no more than a budget of what it took from it.
bool JoinHeard(WireMember& m, const SessionInfo& info, uint16_t hostPort) {
  if (!m.Join(info, hostPort, false)) return false;
  for (int beats = 0; beats < 200; ++beats) {
    m.Heartbeat(hostPort);
    for (std::vector<uint8_t> bytes; !(bytes = m.socket.Next(10)).empty();) {
      Datagram d;
      if (!m.Take(bytes, &d)) continue;
      if (d.kind == Kind::kEndpointAdded) {
        WireMember::Other& other = m.others[d.a];
        other.address = d.address;
        other.key = d.key;
        AgreeKeys(m.pair, m.self, d.key, d.a, &other.keys);
      }
      if (d.kind == Kind::kPlayerAdded) m.owners[d.a] = d.b;
      if (d.kind == Kind::kRosterDone) return true;
    }
  }
  return false;
}

// A host with a long name (its answer to a query is long), its server
// player, and the session as a search finds it.
struct Hosted {
  SessionSettings settings;
  std::unique_ptr<Session> host;
  SessionInfo info;

  explicit Hosted(uint32_t maxPlayers = 8, const SessionSettings& chosen = QuickSettings()) : settings(chosen) {
    host = Session::Host(kApp, std::string(kMaxNameLength, 'n'), maxPlayers, 0, settings);
    if (!host) return;
    settings.port = host->port();
    host->CreatePlayer("hoster", true);
    bool ok = false;
    auto found = FindSessions(kApp, "127.0.0.1", settings, &ok);
    if (found.size() == 1) info = found[0];
  }

  // A wire member joins and asks for a player: the player's number, as the
  // host made it, or 0 when either failed.
  uint32_t JoinWithAPlayer(WireMember& m) {
    if (!JoinHeard(m, info, settings.port)) return 0;
    m.AskForPlayer(settings.port);
    Event e;
    return EventOfKind(*host, EventKind::kPlayerCreated, &e) ? e.player : 0;
  }
};

// An address that has not shown it receives is sent no more bytes than came
// from it, however often it asks, and takes no place in the session.
TEST(NetForged, AnAddressThatHasNotAnsweredGetsNoMoreThanItSent) {
  Forger forger;
  NEED_FORGER(forger);
  Hosted h;
  ASSERT_TRUE(h.host);
  ASSERT_EQ(h.info.name.size(), kMaxNameLength);
  Guid otherApp = kApp;
  otherApp[0] ^= 0xFF;
  Datagram leave;
  leave.kind = Kind::kLeave;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    size_t answers;  // datagrams that come back, one per datagram sent at most
  };
  const Case cases[] = {
      {"join", EncodeDatagram(JoinOf(kApp, h.info.instance)), 5},
      {"join with a made-up cookie", EncodeDatagram(JoinOf(kApp, h.info.instance, 0x1234567890ull)), 5},
      {"join of an unknown session", EncodeDatagram(JoinOf(kApp, kApp)), 5},
      {"query for a long session name", EncodeDatagram(QueryOf(kApp)), 5},
      {"join of version 1", VersionOne(JoinOf(kApp, h.info.instance)), 5},
      {"query of version 1", VersionOne(QueryOf(kApp)), 5},
      {"join of another application", EncodeDatagram(JoinOf(otherApp, h.info.instance)), 0},
      {"a member's leave", EncodeDatagram(leave), 0},
  };
  std::vector<std::unique_ptr<Listener>> victims;
  uint8_t last = 10;
  for (const Case& c : cases) {
    victims.push_back(std::make_unique<Listener>(Loopback(last++)));
    ASSERT_NE(victims.back()->port, 0) << c.what;
  }
  const uint64_t before = h.host->dropped();
  for (int round = 0; round < 5; ++round) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      ASSERT_TRUE(forger.Send(victims[i]->address, victims[i]->port, h.settings.port, cases[i].bytes));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Every answer, then long enough for resends, heartbeats and a roster,
  // were any sent.
  auto answered = [&] {
    for (size_t i = 0; i < std::size(cases); ++i) {
      victims[i]->Count();
      if (victims[i]->datagrams < cases[i].answers) return false;
    }
    return true;
  };
  for (int i = 0; i < 1000 && !answered(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    victims[i]->Count();
    EXPECT_LE(victims[i]->bytes, 5 * cases[i].bytes.size());
    EXPECT_EQ(victims[i]->datagrams, cases[i].answers);
  }
  // Dropped: the two of version 1, another application's, the stranger's.
  EXPECT_EQ(h.host->dropped(), before + 4 * 5);
  EXPECT_EQ(h.host->Players().size(), 1u);
  bool ok = false;
  auto found = FindSessions(kApp, "127.0.0.1", h.settings, &ok);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].players, 1u);
}

// 254 addresses that never answer fill no place: a real player still gets in
// while their joins keep coming.
TEST(NetForged, ARealJoinerGetsInWhileForgedJoinsArriveFrom254Addresses) {
  Forger forger;
  NEED_FORGER(forger);
  Hosted h;
  ASSERT_TRUE(h.host);
  const std::vector<uint8_t> join = EncodeDatagram(JoinOf(kApp, h.info.instance));
  const std::vector<uint8_t> guessed = EncodeDatagram(JoinOf(kApp, h.info.instance, 42));
  std::atomic<bool> stop{false};
  std::atomic<size_t> sent{0};
  std::thread flood([&] {
    while (!stop.load()) {
      for (uint32_t last = 2; last <= 255; ++last) {
        const auto& bytes = last % 2 ? join : guessed;
        if (forger.Send(Loopback(static_cast<uint8_t>(last)), 40000, h.settings.port, bytes)) ++sent;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  for (int i = 0; i < 2000 && sent.load() < 254 * 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const bool flooded = sent.load() >= 254 * 3;
  JoinResult result = JoinResult::kFailed;
  std::unique_ptr<Session> member;
  if (flooded) member = Session::Join(kApp, h.info, h.settings, &result);
  stop = true;
  flood.join();
  ASSERT_TRUE(flooded) << "the forged joins could not be sent";
  ASSERT_TRUE(member);
  EXPECT_EQ(result, JoinResult::kJoined);
  const uint32_t player = member->CreatePlayer("real", false);
  ASSERT_NE(player, 0u);
  EXPECT_EQ(h.host->Players().size(), 2u);
  const uint8_t byte = 3;
  ASSERT_TRUE(member->Send(player, kServerPlayerId, &byte, 1, true));
  Event e;
  ASSERT_TRUE(EventOfKind(*h.host, EventKind::kMessage, &e));
  EXPECT_EQ(e.from, player);
}

// Answers to questions from outside the session are on a budget, one for
// those without a valid cookie and one for those with: a burst of 64, then
// one a millisecond. Of it, each source (an address, whatever its port) has
// a share of its own, a burst of 8 and then one every 8 ms, so that one
// source flooding leaves the rest to the others. The host's clock is the
// test's.
TEST(NetForged, AnswersToQuestionsFromOutsideTheSessionAreOnABudget) {
  auto probe = HostProbe::Make(kApp, 8, 0, SessionSettings{}, 1000);
  ASSERT_TRUE(probe);
  ASSERT_EQ(probe->session().CreatePlayer("hoster", true), kServerPlayerId);
  // How many answers count datagrams from each of sources (from asker's
  // address on) bring at time now.
  auto answers = [&](uint32_t asker, int sources, const Datagram& d, int count, uint32_t now) {
    probe->TakeSent();
    for (int i = 0; i < count; ++i) {
      for (int source = 0; source < sources; ++source) {
        // A cookie holds for the port it was given to; the others come from any port.
        const uint16_t port = static_cast<uint16_t>(d.kind == Kind::kQuery && d.cookie ? 40001 : 40001 + i);
        probe->Receive(EncodeDatagram(d), asker + static_cast<uint32_t>(source), port, now);
      }
    }
    size_t n = 0;
    for (const HostProbe::Sent& sent : probe->TakeSent()) n += sent.address >= asker && sent.address < asker + sources;
    return n;
  };
  // The cookie of an address, which takes one answer of its share and of
  // the first budget.
  auto cookieOf = [&](uint32_t address) {
    probe->Receive(EncodeDatagram(QueryOf(kApp)), address, 40001, 1000);
    Datagram cookie;
    const auto sent = probe->TakeSent();
    EXPECT_EQ(sent.size(), 1u);
    if (sent.empty() || !DecodeDatagram(Span(sent[0].bytes), &cookie)) return Datagram{};
    Datagram proven = QueryOf(kApp);
    proven.cookie = cookie.cookie;
    return proven;
  };
  const uint32_t flooder = Loopback(3), other = Loopback(4), many = Loopback(10);
  const Datagram flooderProven = cookieOf(flooder), otherProven = cookieOf(other);
  ASSERT_NE(flooderProven.cookie, 0u);
  Datagram madeUp = JoinOf(kApp, probe->instance(), 0x5EED);
  madeUp.key[0] = 9;
  const struct {
    const char* what;
    uint32_t from;
    int sources;
    Datagram question;
    int count;
    uint32_t at;
    size_t answers;
  } steps[] = {
      {"one source's queries without a cookie, from any port: its share", flooder, 1, QueryOf(kApp), 100, 1000, 7},
      {"its joins with a made-up cookie, in the same millisecond", flooder, 1, madeUp, 10, 1000, 0},
      {"its queries with its cookie: the share is one for both", flooder, 1, flooderProven, 10, 1000, 0},
      {"another source's queries with its cookie: a share of its own", other, 1, otherProven, 3, 1000, 3},
      {"twenty more sources: what the first budget has left", many, 20, QueryOf(kApp), 10, 1000, 64 - 2 - 7},
      {"the other source with its cookie: the second budget answers", other, 1, otherProven, 10, 1000, 4},
      {"the first source, 8 ms later", flooder, 1, QueryOf(kApp), 100, 1008, 1},
      {"the first source with its cookie, 16 ms after that", flooder, 1, flooderProven, 100, 1024, 2},
      {"the first source, a second later", flooder, 1, QueryOf(kApp), 100, 2024, 8},
      {"the twenty, then: what the first budget has left", many, 20, madeUp, 100, 2024, 64 - 8},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(answers(step.from, step.sources, step.question, step.count, step.at), step.answers) << step.what;
  }
}

Datagram UserOf(uint32_t from, uint32_t to) {
  static const uint8_t payload[4] = {6, 6, 6, 6};
  Datagram d;
  d.kind = Kind::kUser;
  d.flags = kFlagFirstFragment | kFlagLastFragment;
  d.a = from;
  d.b = to;
  d.c = 4;
  d.fragment = payload;
  return d;
}

// Member B, which knows all a member is told, forges A's address to the host
// and the host's address to A: a message and a leave, with no tag, with its
// own key and with the key it shares with A. Each is dropped and counted;
// A stays, hears nothing of it, and plays on.
TEST(NetForged, AMembersDatagramsFromAnotherAddressAreDropped) {
  Forger forger;
  NEED_FORGER(forger);
  Trio t;
  t.Make(0);
  WireMember b;
  bool ok = false;
  auto found = FindSessions(kApp, "127.0.0.1", t.settings, &ok);
  ASSERT_EQ(found.size(), 1u);
  ASSERT_TRUE(JoinHeard(b, found[0], t.settings.port));
  ASSERT_EQ(b.owners.count(t.firstPlayer), 1u);
  const uint32_t a = b.owners[t.firstPlayer];
  ASSERT_EQ(b.others.count(a), 1u);
  const Key& shared = b.others[a].keys.send;
  const uint16_t aPort = b.others[a].address.port;
  ASSERT_EQ(aPort, t.first->port());
  Event e;
  while (t.host->Receive(&e) || t.first->Receive(&e)) {
  }

  Datagram leave;
  leave.kind = Kind::kLeave;
  Datagram removed;
  removed.kind = Kind::kPlayerRemoved;
  removed.a = t.firstPlayer;
  const struct {
    const char* what;
    const Key* key;
  } proofs[] = {{"no tag", nullptr}, {"its own key", &b.keys.send}, {"the key it shares with A", &shared}};
  const Datagram toHost[] = {UserOf(t.firstPlayer, kServerPlayerId), leave};
  const Datagram toA[] = {UserOf(kServerPlayerId, t.firstPlayer), leave, removed};
  const uint64_t hostBefore = t.host->dropped(), aBefore = t.first->dropped();
  for (const auto& proof : proofs) {
    SCOPED_TRACE(proof.what);
    for (const Datagram& d : toHost) {
      ASSERT_TRUE(forger.Send(Loopback(1), aPort, t.settings.port, SessionDatagram(d, b.session, a, proof.key)));
    }
    for (const Datagram& d : toA) {
      ASSERT_TRUE(
          forger.Send(Loopback(1), t.settings.port, aPort, SessionDatagram(d, b.session, b.hostEndpoint, proof.key)));
    }
  }
  EXPECT_TRUE(DroppedReaches(*t.host, hostBefore + std::size(proofs) * std::size(toHost)));
  EXPECT_TRUE(DroppedReaches(*t.first, aBefore + std::size(proofs) * std::size(toA)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (Session* s : {t.host.get(), t.first.get()}) {
    while (s->Receive(&e)) {
      EXPECT_NE(e.kind, EventKind::kMessage) << "from " << e.from;
      EXPECT_NE(e.kind, EventKind::kSessionLost);
      if (e.kind == EventKind::kPlayerDestroyed) {
        EXPECT_NE(e.player, t.firstPlayer);
        EXPECT_NE(e.player, kServerPlayerId);
      }
    }
  }
  EXPECT_FALSE(t.first->lost());
  auto players = t.host->Players();
  EXPECT_TRUE(std::any_of(players.begin(), players.end(), [&](const PlayerInfo& p) { return p.id == t.firstPlayer; }));
  EXPECT_EQ(t.first->Players().size(), players.size());
  // The real A and the real host still speak.
  const uint8_t byte = 1;
  ASSERT_TRUE(t.first->Send(t.firstPlayer, kServerPlayerId, &byte, 1, false));
  ASSERT_TRUE(EventOfKind(*t.host, EventKind::kMessage, &e));
  EXPECT_EQ(e.from, t.firstPlayer);
  ASSERT_TRUE(t.host->Send(kServerPlayerId, t.firstPlayer, &byte, 1, false));
  ASSERT_TRUE(EventOfKind(*t.first, EventKind::kMessage, &e));
  EXPECT_EQ(e.from, kServerPlayerId);
}

// A machine of another version of the protocol is refused and traced, on
// either side: the host answers its join or query with a refusal of this
// version (no longer than what came) and gives it no place; a joiner facing
// a host that answers in another version gives up at once.
TEST(NetForged, AMachineOfAnotherVersionIsRefusedAndTraced) {
  NetTrace trace;
  Hosted h;
  ASSERT_TRUE(h.host);
  Listener old(Loopback(1));
  const std::vector<uint8_t> join = VersionOne(JoinOf(kApp, h.info.instance));
  ASSERT_TRUE(old.Send(h.settings.port, join));
  const std::vector<uint8_t> answer = old.Next(2000);
  ASSERT_FALSE(answer.empty());
  EXPECT_LE(answer.size(), join.size());
  Datagram refusal;
  ASSERT_TRUE(DecodeDatagram(Span(answer), &refusal));
  EXPECT_EQ(refusal.kind, Kind::kJoinRefuse);
  EXPECT_EQ(refusal.a, kRefuseVersion);
  EXPECT_EQ(answer[5], 5) << "a refusal keeps its number in every version";
  EXPECT_EQ(
      NetTrace::Count("speaks version 1 of the session protocol, this one version " + std::to_string(kWireVersion)),
      1u);
  EXPECT_EQ(h.host->Players().size(), 1u);

  // A host of version 1: it answers everything with its own refusal.
  Listener oldHost(Loopback(1));
  std::atomic<bool> stop{false};
  std::thread answering([&] {
    Datagram refuse;
    refuse.kind = Kind::kJoinRefuse;
    refuse.a = kRefuseFull;
    std::vector<uint8_t> bytes = EncodeDatagram(refuse);
    bytes[4] = 1;
    while (!stop.load()) {
      uint8_t buffer[2048];
      sockaddr_in from{};
      socklen_t size = sizeof from;
      if (recvfrom(oldHost.fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size) >= 0) {
        sendto(oldHost.fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  SessionSettings settings = QuickSettings();
  settings.port = oldHost.port;
  bool ok = false;
  EXPECT_TRUE(FindSessions(kApp, "127.0.0.1", settings, &ok).empty());
  SessionInfo info = h.info;
  info.host.port = oldHost.port;
  JoinResult result;
  EXPECT_FALSE(Session::Join(kApp, info, settings, &result));
  stop = true;
  answering.join();
  EXPECT_EQ(result, JoinResult::kOtherVersion);
  EXPECT_EQ(NetTrace::Count("127.0.0.1:" + std::to_string(oldHost.port) + " speaks version 1"), 2u);
}

// ---- What an observer of the loopback may try ----------------------------------------

TEST(NetWire, TheReplayWindowTakesEachNumberOnce) {
  ReplayWindow w;
  const struct {
    uint64_t number;
    bool taken;
  } steps[] = {{0, false},     {1, true},      {1, false},     {3, true},   {2, true},    {2, false},
               {3, false},     {70, true},     {7, true},      {6, false},  {7, false},   {69, true},
               {200, true},    {136, false},   {137, true},    {199, true}, {200, false}, {1000000, true},
               {999999, true}, {999937, true}, {999936, false}};
  for (const auto& step : steps) EXPECT_EQ(TakeNumber(&w, step.number), step.taken) << step.number;
}

// The key agreement by a known answer: the key pairs of RFC 7748's
// example, whose shared secret is 4a5d9d5b...1e161742, give the machine of
// the lower endpoint (the exchange's server) and of the higher (its client)
// the two keys of BLAKE2b-512(shared secret || client's public key ||
// server's public key), bytes 0..15 and 32..47, crossed. The expected keys
// were computed apart from this code (Python's hashlib).
TEST(NetSecure, TheKeyAgreementGivesTheKnownAnswer) {
  auto bytes = [](const char* hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return out;
  };
  auto pairOf = [&](const char* secret, const char* publicKey) {
    KeyPair pair;
    const auto s = bytes(secret), p = bytes(publicKey);
    std::copy(s.begin(), s.end(), pair.secretKey.begin());
    std::copy(p.begin(), p.end(), pair.publicKey.begin());
    return pair;
  };
  const KeyPair alice = pairOf("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
                               "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  const KeyPair bob = pairOf("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb",
                             "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  const auto first = bytes("1ad7d1f6d5270fbb18123f3bc904c7f9"), second = bytes("9aede84a8737da34d203e31b6daed56b");
  auto key = [](const std::vector<uint8_t>& v) {
    Key k;
    std::copy(v.begin(), v.end(), k.begin());
    return k;
  };
  PairKeys host, member;
  ASSERT_TRUE(AgreeKeys(alice, 1, bob.publicKey, 2, &host));
  ASSERT_TRUE(AgreeKeys(bob, 2, alice.publicKey, 1, &member));
  EXPECT_EQ(host.send, key(first));
  EXPECT_EQ(host.receive, key(second));
  EXPECT_EQ(member.send, key(second));
  EXPECT_EQ(member.receive, key(first));
  // A low-order point agrees on nothing; nor does a machine with itself.
  PairKeys none;
  EXPECT_FALSE(AgreeKeys(alice, 1, PublicKey{}, 2, &none));
  EXPECT_FALSE(AgreeKeys(alice, 2, bob.publicKey, 2, &none));
}

// What a machine capturing the loopback can compute from the whole traffic
// of a session: every 16 bytes of every datagram it saw, and the hashes
// (BLAKE2b of 16, 32 and 64 bytes, SHA-256, SHA-512) of every public key it
// saw and of every two of them one after the other. None of it makes the
// tag of any datagram it saw, in either direction between the host and
// either member; and the key fields tried as a member's key on a message
// and a leave from its address are dropped, while the member plays on.
TEST(NetSecure, AnObserverOfEveryDatagramCannotSpeakForAMember) {
  Forger forger;
  NEED_FORGER(forger);
  Trio t;
  const uint16_t port = Listener(Loopback(1)).port;  // a free port, for the capture to watch from the start
  t.settings.port = port;
  Capture capture(port);
  NEED_CAPTURE(capture);
  t.Make(0);
  const uint8_t byte = 1;
  ASSERT_TRUE(t.first->Send(t.firstPlayer, 0, &byte, 1, true));
  ASSERT_TRUE(t.host->Send(kServerPlayerId, 0, &byte, 1, false));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto seen = capture.Take();
  ASSERT_GT(seen.size(), 10u);
  // The endpoint each port speaks as: the host 1, the members in the order
  // they joined.
  const std::map<uint16_t, uint32_t> endpointOf = {{port, 1}, {t.first->port(), 2}, {t.second->port(), 3}};
  std::vector<Key> keyFields, computed;
  std::vector<PublicKey> publicKeys;
  std::map<std::pair<uint16_t, uint16_t>, const Capture::Seen*> oneEachWay;
  uint32_t session = 0;
  for (const auto& datagram : seen) {
    for (size_t at = 0; at + 16 <= datagram.bytes.size(); ++at) {
      Key k;
      std::copy_n(datagram.bytes.begin() + static_cast<long>(at), 16, k.begin());
      computed.push_back(k);
    }
    Datagram d;
    if (!DecodeDatagram(Span(datagram.bytes), &d)) continue;
    if (d.session) session = d.session;
    if (Tagged(d.kind)) oneEachWay.emplace(std::make_pair(datagram.from, datagram.to), &datagram);
    if (d.key == PublicKey{}) continue;
    if (std::find(publicKeys.begin(), publicKeys.end(), d.key) == publicKeys.end()) publicKeys.push_back(d.key);
    for (size_t at = 0; at + 16 <= d.key.size(); at += 8) {
      Key k;
      std::copy_n(d.key.begin() + static_cast<long>(at), 16, k.begin());
      keyFields.push_back(k);
    }
  }
  ASSERT_EQ(publicKeys.size(), 3u) << "the host's and both members' public keys were seen";
  ASSERT_EQ(oneEachWay.size(), 4u) << "tagged datagrams each way between the host and each member";
  std::vector<std::vector<uint8_t>> inputs;
  for (const PublicKey& p : publicKeys) {
    inputs.emplace_back(p.begin(), p.end());
    for (const PublicKey& q : publicKeys) {
      if (p == q) continue;
      inputs.emplace_back(p.begin(), p.end());
      inputs.back().insert(inputs.back().end(), q.begin(), q.end());
    }
  }
  auto windows = [&](const uint8_t* out, size_t size) {
    for (size_t at = 0; at + 16 <= size; at += 8) {
      Key k;
      std::copy_n(out + at, 16, k.begin());
      computed.push_back(k);
    }
  };
  ASSERT_GE(sodium_init(), 0);
  for (const auto& in : inputs) {
    uint8_t out[64];
    for (size_t size : {16, 32, 64}) {
      crypto_generichash(out, size, in.data(), in.size(), nullptr, 0);
      windows(out, size);
    }
    crypto_hash_sha256(out, in.data(), in.size());
    windows(out, crypto_hash_sha256_BYTES);
    crypto_hash_sha512(out, in.data(), in.size());
    windows(out, crypto_hash_sha512_BYTES);
  }
  computed.insert(computed.end(), keyFields.begin(), keyFields.end());
  size_t matched = 0;
  for (const auto& [ways, datagram] : oneEachWay) {
    Datagram d;
    ASSERT_TRUE(DecodeDatagram(Span(datagram->bytes), &d));
    const uint32_t sender = endpointOf.at(ways.first);
    for (const Key& k : computed) matched += TagMatches(k, sender, Span(datagram->bytes), d);
  }
  EXPECT_EQ(matched, 0u) << "of " << computed.size() << " keys computed";

  Event e;
  while (t.host->Receive(&e)) {
  }
  const uint16_t aPort = t.first->port();
  const uint64_t before = t.host->dropped();
  Datagram leave;
  leave.kind = Kind::kLeave;
  uint64_t number = 1000000;
  for (const Key& key : keyFields) {
    for (const Datagram& d : {UserOf(t.firstPlayer, kServerPlayerId), leave}) {
      // From A (endpoint 2) to the host, numbered ahead of anything A sent.
      ASSERT_TRUE(forger.Send(Loopback(1), aPort, port, SessionDatagram(d, session, 2, &key, ++number)));
    }
  }
  EXPECT_TRUE(DroppedReaches(*t.host, before + 2 * keyFields.size()));
  while (t.host->Receive(&e)) {
    EXPECT_NE(e.kind, EventKind::kMessage);
    EXPECT_NE(e.kind, EventKind::kPlayerDestroyed);
  }
  const auto players = t.host->Players();
  EXPECT_TRUE(std::any_of(players.begin(), players.end(), [&](const PlayerInfo& p) { return p.id == t.firstPlayer; }));
  ASSERT_TRUE(t.first->Send(t.firstPlayer, kServerPlayerId, &byte, 1, false));
  ASSERT_TRUE(EventOfKind(*t.host, EventKind::kMessage, &e));
  EXPECT_EQ(e.from, t.firstPlayer);
}

// Every datagram between the host and a member, replayed from its sender's
// address (at once, again a second later, and once the window has moved on
// past it), is dropped and counted, in both directions: nothing is
// delivered twice.
TEST(NetSecure, ReplayedDatagramsAreDropped) {
  Forger forger;
  NEED_FORGER(forger);
  Trio t;
  t.settings.port = Listener(Loopback(1)).port;
  Capture capture(t.settings.port);
  NEED_CAPTURE(capture);
  t.Make(0);
  const uint16_t hostPort = t.settings.port, aPort = t.first->port();
  Event e;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  while (t.host->Receive(&e) || t.first->Receive(&e)) {
  }
  capture.Take();
  // Messages both ways, guaranteed and not.
  for (uint8_t i = 0; i < 3; ++i) {
    for (bool guaranteed : {false, true}) {
      ASSERT_TRUE(t.first->Send(t.firstPlayer, kServerPlayerId, &i, 1, guaranteed));
      ASSERT_TRUE(t.host->Send(kServerPlayerId, t.firstPlayer, &i, 1, guaranteed));
    }
  }
  for (int n = 0; n < 6; ++n) {
    ASSERT_TRUE(EventOfKind(*t.host, EventKind::kMessage, &e));
    ASSERT_TRUE(EventOfKind(*t.first, EventKind::kMessage, &e));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::vector<Capture::Seen> toHost, toA;
  for (auto& seen : capture.Take()) {
    if (seen.from == aPort && seen.to == hostPort) toHost.push_back(std::move(seen));
    if (seen.from == hostPort && seen.to == aPort) toA.push_back(std::move(seen));
  }
  ASSERT_GE(toHost.size(), 6u);
  ASSERT_GE(toA.size(), 6u);
  const char* const whens[] = {"at once", "a second later", "after the window"};
  for (const char* when : whens) {
    SCOPED_TRACE(when);
    if (when == whens[1]) std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    if (when == whens[2]) {
      // More datagrams each way than the window holds.
      for (uint32_t i = 0; i < 2 * kReplayWindow; ++i) {
        ASSERT_TRUE(t.first->Send(t.firstPlayer, kServerPlayerId, &i, 1, false));
        ASSERT_TRUE(t.host->Send(kServerPlayerId, t.firstPlayer, &i, 1, false));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      while (t.host->Receive(&e) || t.first->Receive(&e)) {
      }
    }
    const uint64_t hostBefore = t.host->dropped(), aBefore = t.first->dropped();
    for (const auto& seen : toHost) ASSERT_TRUE(forger.Send(Loopback(1), aPort, hostPort, seen.bytes));
    for (const auto& seen : toA) ASSERT_TRUE(forger.Send(Loopback(1), hostPort, aPort, seen.bytes));
    EXPECT_TRUE(DroppedReaches(*t.host, hostBefore + toHost.size()));
    EXPECT_TRUE(DroppedReaches(*t.first, aBefore + toA.size()));
    for (Session* s : {t.host.get(), t.first.get()}) {
      while (s->Receive(&e)) EXPECT_NE(e.kind, EventKind::kMessage);
    }
  }
  EXPECT_FALSE(t.first->lost());
  EXPECT_EQ(t.host->Players().size(), 3u);
}

// A member that went without a word (no leave) is dropped at the time-out
// although one of its heartbeats comes again every second: a heartbeat
// proves liveness only when it is new.
TEST(NetSecure, AReplayedHeartbeatKeepsNoGoneMember) {
  Hosted h;
  ASSERT_TRUE(h.host);
  WireMember m;
  const uint32_t player = h.JoinWithAPlayer(m);
  ASSERT_NE(player, 0u);
  Event e;
  // It plays for a while, heartbeating and acknowledging.
  std::vector<uint8_t> beat;
  for (int i = 0; i < 10; ++i) {
    beat = m.Heartbeat(h.settings.port);
    m.Pump(h.settings.port, 50, true);
  }
  ASSERT_EQ(m.player, player);
  // Then it is gone; what it said last comes again every second.
  const auto gone = std::chrono::steady_clock::now();
  bool dropped = false;
  while (!dropped && std::chrono::steady_clock::now() - gone < std::chrono::milliseconds(h.settings.timeoutMs + 5000)) {
    m.socket.Send(h.settings.port, beat);
    dropped = EventOfKind(*h.host, EventKind::kPlayerDestroyed, &e, 1000) && e.player == player;
  }
  ASSERT_TRUE(dropped);
  EXPECT_LT(std::chrono::steady_clock::now() - gone, std::chrono::milliseconds(h.settings.timeoutMs + 3000));
  EXPECT_EQ(h.host->Players().size(), 1u);
}

// One address gets four machines into a session and no more; machines that
// make no player go at the join time-out, so one machine on several
// addresses cannot keep the places from real players.
TEST(NetSecure, JoinsAreCappedPerAddressAndPlayerlessMachinesGo) {
  SessionSettings settings = QuickSettings();
  settings.joinTimeoutMs = 1000;
  settings.timeoutMs = 10000;  // the machines go for want of a player, not of acknowledgements
  auto host = Session::Host(kApp, "capped", 8, 0, settings);
  ASSERT_TRUE(host);
  settings.port = host->port();
  ASSERT_EQ(host->CreatePlayer("hoster", true), kServerPlayerId);
  bool ok = false;
  const auto found = FindSessions(kApp, "127.0.0.1", settings, &ok);
  ASSERT_EQ(found.size(), 1u);
  std::vector<std::unique_ptr<WireMember>> machines;
  for (uint8_t address = 2; address <= 7; ++address) {
    SCOPED_TRACE(int(address));
    for (size_t i = 0; i <= kMaxJoinsPerAddress; ++i) {
      machines.push_back(std::make_unique<WireMember>(Loopback(address)));
      const bool joined = machines.back()->Join(found[0], settings.port, false);
      EXPECT_EQ(joined, i < kMaxJoinsPerAddress) << i;
      if (i == kMaxJoinsPerAddress) {
        EXPECT_EQ(machines.back()->refusal, kRefuseAddressFull);
      }
    }
  }
  // A joiner of this system from a full address is told the session is full.
  SessionSettings fromFull = settings;
  fromFull.bindHost = "127.0.0.7";
  JoinResult refused = JoinResult::kJoined;
  EXPECT_FALSE(Session::Join(kApp, found[0], fromFull, &refused));
  EXPECT_EQ(refused, JoinResult::kFull);
  // A real player still joins (from an address of its own) and plays.
  JoinResult result;
  auto member = Session::Join(kApp, found[0], settings, &result);
  ASSERT_TRUE(member);
  const uint32_t player = member->CreatePlayer("real", false);
  ASSERT_NE(player, 0u);
  // The machines without a player go, though they keep heartbeating: their
  // addresses take new ones again.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings.joinTimeoutMs + 1000);
  while (std::chrono::steady_clock::now() < until) {
    for (auto& machine : machines) {
      if (machine->session) machine->Heartbeat(settings.port);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  WireMember again(Loopback(2));
  EXPECT_TRUE(again.Join(found[0], settings.port, false));
  EXPECT_EQ(host->Players().size(), 2u);
  const uint8_t byte = 4;
  ASSERT_TRUE(member->Send(player, kServerPlayerId, &byte, 1, true));
  Event e;
  ASSERT_TRUE(EventOfKind(*host, EventKind::kMessage, &e));
  EXPECT_EQ(e.from, player);
}

// A member that heartbeats but never acknowledges: the host's guaranteed
// sends to it are refused once its link's backlog reaches the cap, and it
// is dropped when it has acknowledged nothing for the time-out.
TEST(NetSecure, AMemberThatNeverAcknowledgesIsCappedAndDropped) {
  Hosted h;
  ASSERT_TRUE(h.host);
  WireMember m;
  const uint32_t player = h.JoinWithAPlayer(m);
  ASSERT_NE(player, 0u);
  Event e;
  std::atomic<bool> stop{false};
  std::thread beating([&] {
    while (!stop.load()) {
      m.Heartbeat(h.settings.port);
      m.Pump(h.settings.port, 50, false);
    }
  });
  const std::vector<uint8_t> message(8192, 7);
  size_t accepted = 0;
  while (accepted * message.size() < 2 * kMaxUnackedBytes &&
         h.host->Send(kServerPlayerId, player, message.data(), message.size(), true)) {
    ++accepted;
  }
  EXPECT_LE(accepted * message.size(), kMaxUnackedBytes);
  EXPECT_GE(accepted * message.size(), kMaxUnackedBytes * 9 / 10) << "the datagrams' own bytes count too";
  const auto refusedAt = std::chrono::steady_clock::now();
  bool dropped = false;
  while (!dropped && std::chrono::steady_clock::now() - refusedAt < std::chrono::seconds(20)) {
    dropped = EventOfKind(*h.host, EventKind::kPlayerDestroyed, &e, 500) && e.player == player;
  }
  stop = true;
  beating.join();
  ASSERT_TRUE(dropped);
  EXPECT_LT(std::chrono::steady_clock::now() - refusedAt, std::chrono::milliseconds(h.settings.timeoutMs + 3000));
  EXPECT_EQ(h.host->Players().size(), 1u);
}

// A guaranteed message that does not fit under the link's cap, its
// datagrams' own bytes counted, is refused whole: none of its fragments goes
// out.
TEST(NetSecure, AMessagePastTheBacklogCapIsRefusedWhole) {
  const std::vector<uint8_t> first(10 * kMaxFragment, 1), second(10 * kMaxFragment, 2), after(3, 3);
  SessionSettings settings = QuickSettings();
  settings.timeoutMs = 10000;  // the member stays while it acknowledges nothing
  // Room for the bytes of both messages, not for their datagrams.
  settings.maxUnackedBytes = first.size() + second.size() + 200;
  Hosted h(8, settings);
  ASSERT_TRUE(h.host);
  WireMember m;
  const uint32_t player = h.JoinWithAPlayer(m);
  ASSERT_NE(player, 0u);
  m.Pump(h.settings.port, 100, true);  // the roster and the player's answer leave the backlog
  ASSERT_TRUE(h.host->Send(kServerPlayerId, player, first.data(), first.size(), true));
  EXPECT_FALSE(h.host->Send(kServerPlayerId, player, second.data(), second.size(), true));
  ASSERT_TRUE(h.host->Send(kServerPlayerId, player, after.data(), after.size(), false));
  // Everything the host sent the member until the first message and the
  // one after the refusal came: the fragments' sequence numbers (resends
  // come under the same ones), by the bytes they carry.
  std::map<uint8_t, std::set<uint32_t>> fragments;
  bool afterCame = false;
  for (std::vector<uint8_t> bytes; !(afterCame && fragments[1].size() == 10) && !(bytes = m.socket.Next(5000)).empty();) {
    Datagram d;
    if (!m.Take(bytes, &d)) continue;
    // Acknowledged as they come: the host sends what a member acknowledges.
    Datagram ack;
    ack.kind = Kind::kAck;
    ack.a = m.inOrder;
    m.Send(h.settings.port, ack);
    if (d.kind != Kind::kUser || d.fragment.empty()) continue;
    fragments[d.fragment[0]].insert(d.sequence);
    afterCame = afterCame || d.fragment[0] == 3;
  }
  ASSERT_TRUE(afterCame);
  EXPECT_EQ(fragments[1].size(), 10u);
  EXPECT_EQ(fragments[2].size(), 0u) << "fragments of the refused message went out";
}

// ---- A host driven one datagram at a time ------------------------------------------------

// The machines around a HostProbe, with the host's clock the test's: what
// each address sent the host and got back.
struct ProbeNet {
  std::unique_ptr<HostProbe> probe;
  uint32_t now = 1000;
  std::map<std::pair<uint32_t, uint16_t>, std::vector<std::vector<uint8_t>>> inbox;
  std::map<uint32_t, size_t> from, to;  // bytes, by address

  explicit ProbeNet(uint32_t maxPlayers = 8, const SessionSettings& settings = SessionSettings{}) {
    probe = HostProbe::Make(kApp, maxPlayers, 0, settings, now);
    if (probe) probe->session().CreatePlayer("hoster", true);
  }
  void Deliver() {
    for (HostProbe::Sent& sent : probe->TakeSent()) {
      to[sent.address] += sent.bytes.size();
      inbox[{sent.address, sent.port}].push_back(std::move(sent.bytes));
    }
  }
  void Say(uint32_t address, uint16_t port, const std::vector<uint8_t>& bytes) {
    from[address] += bytes.size();
    probe->Receive(Span(bytes), address, port, now);
    Deliver();
  }
  // The clock's work every 10 ms, as the service thread does it.
  void Pass(uint32_t ms) {
    for (uint32_t passed = 0; passed < ms; passed += 10) {
      now += 10;
      probe->Tick(now);
      Deliver();
    }
  }
  std::vector<std::vector<uint8_t>> Take(uint32_t address, uint16_t port) {
    std::vector<std::vector<uint8_t>> taken;
    taken.swap(inbox[{address, port}]);
    return taken;
  }
};

// A machine of a ProbeNet: it joins as a real one does (the cookie, the key
// agreement), then speaks under the keys it agreed on, acknowledging only
// when asked to.
struct ProbeMachine {
  uint32_t address;
  uint16_t port;
  KeyPair pair;
  uint64_t cookie = 0;
  uint32_t session = 0, self = 0;
  PairKeys keys{};
  uint64_t numbered = 0;
  uint32_t sequence = 0;      // of its last guaranteed datagram
  uint32_t inOrder = 0;       // the host's guaranteed datagrams taken in order
  std::vector<uint8_t> join;  // its last join

  ProbeMachine(uint32_t at, uint16_t from) : address(at), port(from) { MakeKeyPair(&pair); }

  // Notes an answer to a join; true for an acceptance under its key.
  bool Answered(const std::vector<uint8_t>& bytes) {
    Datagram d;
    if (!DecodeDatagram(Span(bytes), &d)) return false;
    if (d.kind == Kind::kCookie) cookie = d.cookie;
    if (d.kind != Kind::kJoinAccept || !AgreeKeys(pair, d.b, d.key, d.e, &keys)) return false;
    session = d.a;
    self = d.b;
    numbered = sequence = inOrder = 0;
    return true;
  }
  // Says its join once (with a new key pair when asked); true when accepted.
  bool JoinOnce(ProbeNet& net, bool newKey = false) {
    if (newKey) MakeKeyPair(&pair);
    Datagram d = JoinOf(kApp, net.probe->instance(), cookie);
    d.key = pair.publicKey;
    join = EncodeDatagram(d);
    net.Say(address, port, join);
    bool accepted = false;
    for (const auto& bytes : net.Take(address, port)) accepted = Answered(bytes) || accepted;
    return accepted;
  }
  // Joins: the cookie first when it has none.
  bool Join(ProbeNet& net, bool newKey = false) {
    return JoinOnce(net, newKey) || JoinOnce(net);
  }
  void Send(ProbeNet& net, Datagram d) {
    if (d.flags & kFlagGuaranteed) d.sequence = ++sequence;
    net.Say(address, port, SessionDatagram(d, session, self, &keys.send, ++numbered));
  }
  void Beat(ProbeNet& net) {
    Datagram beat;
    beat.kind = Kind::kHeartbeat;
    Send(net, beat);
  }
  void Ack(ProbeNet& net) {
    Datagram ack;
    ack.kind = Kind::kAck;
    ack.a = inOrder;
    Send(net, ack);
  }
  // Asks for one player of that name, guaranteed.
  void AskForPlayer(ProbeNet& net, const char* name) {
    Datagram ask;
    ask.kind = Kind::kCreatePlayer;
    ask.flags = kFlagGuaranteed;
    ask.a = 1;
    ask.name = name;
    Send(net, ask);
  }
  // The host's player answers that came, each once: the players given (0 a
  // refusal).
  std::vector<uint32_t> PlayerAnswers(ProbeNet& net) {
    std::vector<uint32_t> answers;
    for (const auto& bytes : net.Take(address, port)) {
      Datagram d;
      if (!DecodeDatagram(Span(bytes), &d) || !Tagged(d.kind) ||
          !TagMatches(keys.receive, 1, Span(bytes), d) || !(d.flags & kFlagGuaranteed) ||
          d.sequence != inOrder + 1) {
        continue;
      }
      ++inOrder;
      if (d.kind == Kind::kCreatePlayerReply) answers.push_back(d.b);
    }
    return answers;
  }
};

// A member that asks for players over and over, guaranteed and not, is
// given what the session holds and then told no once; what it asks after
// that is not answered, and no link's backlog or other cap is passed at any
// step, whether it acknowledges what comes or not.
TEST(NetCaps, PlayerRequestsPastWhatTheSessionHoldsAreRefusedOnce) {
  for (bool acknowledging : {true, false}) {
    SCOPED_TRACE(acknowledging ? "acknowledging" : "never acknowledging");
    SessionSettings settings;
    settings.maxUnackedBytes = 1 << 16;
    ProbeNet net(4, settings);
    ASSERT_TRUE(net.probe);
    ProbeMachine m(Loopback(2), 40000);
    ASSERT_TRUE(m.Join(net));
    size_t granted = 0, refused = 0;
    for (uint32_t i = 1; i <= 5000; ++i) {
      Datagram ask;
      ask.kind = Kind::kCreatePlayer;
      ask.flags = i % 2 ? kFlagGuaranteed : 0;
      ask.a = i;
      ask.name = std::string(200, 'p');
      m.Send(net, ask);
      if (i % 100 == 0) net.Pass(10);
      for (uint32_t player : m.PlayerAnswers(net)) ++(player ? granted : refused);
      if (acknowledging) m.Ack(net);
      ASSERT_EQ(net.probe->Broken(), "") << i;
    }
    net.Pass(500);
    for (uint32_t player : m.PlayerAnswers(net)) ++(player ? granted : refused);
    EXPECT_EQ(granted, 3u);
    EXPECT_EQ(refused, 1u);
    EXPECT_EQ(net.probe->session().Players().size(), 4u);
  }
}

// Machines that join and never acknowledge, heartbeating and joining again
// from other ports (their places taken again as the host drops them): each
// address gets back at most five times the bytes it sent, however many
// there are.
TEST(NetCaps, AMachineThatNeverAcknowledgesGetsBackAtMostFiveTimesWhatItSent) {
  const struct {
    const char* what;
    uint32_t addresses;
  } cases[] = {{"one address, four machines", 1}, {"16 addresses, four machines each", 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProbeNet net;
    ASSERT_TRUE(net.probe);
    std::vector<ProbeMachine> machines;
    for (uint32_t a = 0; a < c.addresses; ++a) {
      for (uint16_t i = 0; i < 4; ++i) machines.emplace_back(Loopback(static_cast<uint8_t>(2 + a)), 40000 + i * 8);
    }
    for (uint32_t tick = 0; tick < 600; ++tick) {
      for (size_t i = 0; i < machines.size(); ++i) {
        ProbeMachine& m = machines[i];
        // Every 0.7 s each joins again, from the next of its ports.
        if ((tick + i) % 70 == 0) {
          m.port = static_cast<uint16_t>(40000 + (m.port - 40000 + 1) % 32);
          m.cookie = 0;
          m.Join(net, true);
        } else if (m.session && (tick + i) % 20 == 0) {
          m.Beat(net);
        }
        net.Take(m.address, m.port);
      }
      net.Pass(10);
      if (tick % 100 == 0) {
        ASSERT_EQ(net.probe->Broken(), "") << tick;
      }
    }
    for (const auto& [address, sent] : net.from) {
      EXPECT_LE(net.to[address], 5 * sent) << "address " << (address & 0xFF);
    }
  }
}

// A member that heartbeats but acknowledges nothing: what waits for it goes
// again after the resend interval, then after twice that, and so on up to a
// quarter of the time-out (100, 200, 400, 800, 1250, 1250 ms by default), not
// every interval until the time-out.
TEST(NetCaps, ResendsToAMemberThatAcknowledgesNothingBackOff) {
  ProbeNet net;
  ASSERT_TRUE(net.probe);
  ProbeMachine m(Loopback(2), 40000);
  ASSERT_TRUE(m.Join(net));
  m.AskForPlayer(net, "slow");
  size_t copies = 0;
  for (int i = 0; i < 45; ++i) {
    for (const auto& bytes : net.Take(m.address, m.port)) {
      Datagram d;
      copies += DecodeDatagram(Span(bytes), &d) && d.kind == Kind::kCreatePlayerReply;
    }
    m.Beat(net);
    net.Pass(100);
  }
  EXPECT_EQ(copies, 7u) << "sent once and again at 0.1, 0.3, 0.7, 1.5, 2.75 and 4 s";
  EXPECT_EQ(net.probe->Broken(), "");
}

// A machine that makes no player goes at the join time-out, also when it
// joins again from another port before then: its new link's time without
// a player runs from its first. One with a player may add a link.
TEST(NetCaps, AMachineWithoutAPlayerGoesAtTheJoinTimeOutFromAnyPort) {
  const struct {
    const char* what;
    bool player;
    uint64_t dropped;  // of the second link's heartbeat after the time-out
  } cases[] = {{"no player on either link", false, 1}, {"a player on the first", true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProbeNet net;
    ASSERT_TRUE(net.probe);
    ProbeMachine first(Loopback(2), 40000), second(Loopback(2), 40001);
    ASSERT_TRUE(first.Join(net));
    if (c.player) {
      first.AskForPlayer(net, "first");
    }
    for (int i = 0; i < 20; ++i) {
      first.Beat(net);
      net.Pass(100);
    }
    ASSERT_TRUE(second.Join(net));
    for (int i = 0; i < 15; ++i) {
      first.Beat(net);
      second.Beat(net);
      net.Pass(100);
    }
    const uint64_t before = net.probe->session().dropped();
    second.Beat(net);
    EXPECT_EQ(net.probe->session().dropped() - before, c.dropped);
  }
}

// A join read off the wire and said again from the machine's address and
// port, after the machine left, takes a link; the machine's new join, with
// its new key, is answered at once all the same. Once the machine has
// proved its key, a replay of either join takes nothing from it.
TEST(NetCaps, AReplayedJoinGivesWayToTheMachinesNewJoin) {
  ProbeNet net;
  ASSERT_TRUE(net.probe);
  ProbeMachine m(Loopback(2), 40000);
  ASSERT_TRUE(m.Join(net));
  const std::vector<uint8_t> old = m.join;
  Datagram leave;
  leave.kind = Kind::kLeave;
  m.Send(net, leave);
  // The replay is accepted: a link for a key the observer does not hold.
  net.Say(m.address, m.port, old);
  bool acceptedReplay = false;
  for (const auto& bytes : net.Take(m.address, m.port)) {
    Datagram d;
    acceptedReplay = acceptedReplay || (DecodeDatagram(Span(bytes), &d) && d.kind == Kind::kJoinAccept);
  }
  ASSERT_TRUE(acceptedReplay);
  // The machine joins again with a new key: answered by its first join.
  ASSERT_TRUE(m.JoinOnce(net, true));
  m.Beat(net);
  const uint64_t before = net.probe->session().dropped();
  net.Say(m.address, m.port, old);
  EXPECT_TRUE(net.Take(m.address, m.port).empty()) << "a replay after the key was proved is answered";
  EXPECT_EQ(net.probe->session().dropped(), before + 1);
  m.Beat(net);
  EXPECT_EQ(net.probe->session().dropped(), before + 1) << "the machine's link is gone";
  EXPECT_EQ(net.probe->Broken(), "");
}

}  // namespace
