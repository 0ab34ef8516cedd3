#include "platform/net/session.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/net/keyed_hash.h"
#include "platform/net/socket.h"
#include "platform/os/os.h"
#include "platform/os/trace.h"

namespace platform::net {

namespace {

// Guaranteed datagrams in flight per link before later ones wait.
constexpr size_t kWindow = 256;
// How long the service thread sleeps at most between looks at the clock.
constexpr uint32_t kServiceTickMs = 10;
constexpr size_t kReceiveBuffer = 2048;
// Datagrams the service thread takes from the socket in one turn: it reads
// them without the session's lock, then handles them and runs the clock's
// work (acknowledgements, resends, heartbeats, time-outs) under it, so that
// however fast datagrams come, the owner's calls wait at most one turn and
// the clock's work is never held up for longer.
constexpr size_t kDrainBudget = 64;
// Answers to datagrams from outside the session's tagged traffic (cookies,
// refusals, a search's answer, a join's acceptance) each cost a system call,
// several times what reading and dropping a datagram costs. So they go on a
// budget, one for those that brought no valid cookie and one for those that
// did: a burst of kAnswerBurst, then one a millisecond. However fast such
// datagrams come, the service thread spends at most that on answers and
// reads the rest (and drops them) as fast as they come, so that the kernel
// does not drop the members' datagrams behind them.
constexpr uint32_t kAnswerBurst = 64;
// Of those budgets, one source (an address, whatever its port) has a share
// of its own: a burst of kSourceBurst, then one every kSourceEveryMs. So one
// source flooding spends at most its share and the rest of the budget
// answers the others. The shares of up to kSources sources are kept; a
// share that has filled up again is forgotten when room is needed, and
// while all are in use a new source takes one share kept for all such.
// Invariant: no source is answered past its share, nor all together past
// the budget, and no more than kSources shares are kept.
constexpr uint32_t kSourceBurst = 8;
constexpr uint32_t kSourceEveryMs = 8;
constexpr size_t kSources = 256;
// What a host sends on a link, but for the program's own unguaranteed
// messages (the program chose to send them), is held to a budget: kSpendFactor
// times the bytes of the link's datagrams it took (its joins included), and
// twice the bytes of the guaranteed datagrams the link acknowledged (so what
// flows doubles with each round trip, as TCP's slow start does). The factor
// leaves room for the answer to a join with the longest names. Invariant: no
// link is ever sent past its budget, so a machine that acknowledges nothing
// gets back at most kSpendFactor times what it sent.
constexpr uint64_t kSpendFactor = 5;
// A cookie is made for the current period of this length and taken in that
// period and the next.
constexpr uint32_t kCookiePeriodMs = 10000;

// Ids that differ between sessions and machines (instance ids, session ids).
// They identify; they are no secret.
uint64_t UniqueNumber() {
  static std::atomic<uint64_t> counter{0};
  uint64_t x = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
               (static_cast<uint64_t>(getpid()) << 40) ^ (++counter * 0x9E3779B97F4A7C15ull);
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

uint32_t UniqueNonZero32() {
  for (;;) {
    uint32_t v = static_cast<uint32_t>(UniqueNumber());
    if (v) return v;
  }
}

// A query's or join's token, which its answers carry back: random, so that
// no one who does not see the question can answer it.
uint32_t RandomToken() {
  for (;;) {
    uint32_t v = 0;
    if (!RandomBytes(std::span<uint8_t>(reinterpret_cast<uint8_t*>(&v), sizeof v))) v = UniqueNonZero32();
    if (v) return v;
  }
}

void PutU32(uint8_t* to, uint32_t v) {
  for (int i = 0; i < 4; ++i) to[i] = static_cast<uint8_t>(v >> (8 * i));
}

// True when sequence a comes before b (modulo 2^32).
bool Before(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

WireAddress ToWire(const Endpoint& endpoint) {
  WireAddress w;
  Endpoint plain = endpoint.family() == AF_INET6 ? InFamily(endpoint, AF_INET) : endpoint;
  if (plain.length == 0) plain = endpoint;
  if (plain.family() == AF_INET) {
    w.family = 4;
    memcpy(w.bytes.data(), &reinterpret_cast<const sockaddr_in*>(&plain.storage)->sin_addr, 4);
  } else if (plain.family() == AF_INET6) {
    w.family = 6;
    memcpy(w.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(&plain.storage)->sin6_addr, 16);
  }
  w.port = plain.port();
  return w;
}

// The address in the socket's family; length 0 when it has none there.
Endpoint FromWire(const WireAddress& w, int family) {
  Endpoint e;
  if (w.family == 4) {
    auto* a = reinterpret_cast<sockaddr_in*>(&e.storage);
    a->sin_family = AF_INET;
    memcpy(&a->sin_addr, w.bytes.data(), 4);
    a->sin_port = htons(w.port);
    e.length = sizeof(sockaddr_in);
  } else if (w.family == 6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&e.storage);
    a->sin6_family = AF_INET6;
    memcpy(&a->sin6_addr, w.bytes.data(), 16);
    a->sin6_port = htons(w.port);
    e.length = sizeof(sockaddr_in6);
  } else {
    return {};
  }
  return InFamily(e, family);
}

// The cookie of an address for a period: a keyed hash the host can check
// again later without having kept anything. Never 0 (a query or join without
// a cookie says 0).
uint64_t CookieFor(const Key& key, const Endpoint& from, uint32_t period) {
  const WireAddress w = ToWire(from);
  uint8_t input[23];
  input[0] = w.family;
  memcpy(input + 1, w.bytes.data(), 16);
  input[17] = static_cast<uint8_t>(w.port);
  input[18] = static_cast<uint8_t>(w.port >> 8);
  PutU32(input + 19, period);
  const uint64_t cookie = SipHash24(key, input);
  return cookie ? cookie : 1;
}

// A budget of answers: up to a burst, one more each interval.
struct AnswerBudget {
  bool started = false;
  uint32_t tokens = 0;
  uint32_t at = 0;  // when last filled
};

// Whether the budget would be full again at time now.
bool Rested(const AnswerBudget& budget, uint32_t now, uint32_t burst, uint32_t everyMs) {
  return (now - budget.at) / everyMs >= burst - budget.tokens;
}

// Takes one answer from the budget at time now; false when none is left.
bool TakeAnswer(AnswerBudget* budget, uint32_t now, uint32_t burst, uint32_t everyMs) {
  if (!budget->started) {
    budget->started = true;
    budget->tokens = burst;
    budget->at = now;
  }
  const uint32_t gained = (now - budget->at) / everyMs;
  if (gained >= burst - budget->tokens) {
    budget->tokens = burst;
    budget->at = now;
  } else {
    budget->tokens += gained;
    budget->at += gained * everyMs;
  }
  if (budget->tokens == 0) return false;
  --budget->tokens;
  return true;
}

// The trace line of a machine that speaks another version of the protocol.
void TraceOtherVersion(const Endpoint& from, uint8_t version) {
  os::Trace(os::TraceArea::kNet, "refused: the machine at " + FormatEndpoint(from) + " speaks version " +
                                     std::to_string(version) + " of the session protocol, this one version " +
                                     std::to_string(kWireVersion));
}

// Whether two endpoints are of one machine (the same address, any port).
bool SameMachine(const Endpoint& a, const Endpoint& b) {
  const WireAddress x = ToWire(a), y = ToWire(b);
  return x.family == y.family && x.bytes == y.bytes;
}

struct Outgoing {
  uint32_t sequence = 0;
  std::vector<uint8_t> bytes;
  bool sent = false;
  uint32_t sentAt = 0;
};

// One peer machine: the host's link to each member, or a member's to the host.
struct Link {
  Endpoint address;
  PairKeys keys{};            // agreed with the machine at the other end; tag every datagram
  uint64_t numbered = 0;      // the number of the last datagram sent on the link
  ReplayWindow window;        // the numbers taken from the other end
  bool proven = false;        // a datagram with the other end's tag came: it holds its key
  uint32_t withPlayerAt = 0;  // the host: when the member last had a player
  uint32_t nextSend = 1;
  std::deque<Outgoing> unacked;
  size_t unackedBytes = 0;
  // Guaranteed datagrams have waited since then with none acknowledged.
  uint32_t waitingSince = 0;
  // How long a datagram waits for its acknowledgement before it goes again:
  // the resend interval, doubled at each resend that brings nothing back,
  // until something is acknowledged (0: the resend interval).
  uint32_t resendAfter = 0;
  // The host's budget of what it sends on the link (kSpendFactor).
  uint64_t taken = 0;  // bytes of the link's datagrams taken
  uint64_t acked = 0;  // bytes of guaranteed datagrams the link acknowledged
  uint64_t spent = 0;  // bytes sent on the link within the budget
  // Something that had to be queued on the link did not fit under its cap:
  // the link cannot be kept in step, and goes at the next clock's work.
  bool behind = false;
  // The member was told the session holds no more players: it is not told
  // again until it gets one.
  bool toldFull = false;
  uint32_t expected = 1;  // next guaranteed sequence to deliver
  bool ackDue = false;
  uint32_t lastHeard = 0;
  uint32_t lastSent = 0;
  // A guaranteed message arriving in fragments.
  bool partialOpen = false;
  uint32_t partialFrom = 0, partialTo = 0, partialTotal = 0;
  std::vector<uint8_t> partial;
};

struct Player {
  uint32_t owner = 0;  // machine (endpoint) that made it
  std::string name;
};

// Another machine of the session: where it is, its public key, and the
// keys this machine agreed on with it (the link's keys when one of the two is
// the host).
struct Member {
  Endpoint address;
  PublicKey key{};
  PairKeys keys{};
};

}  // namespace

struct Session::State {
  Guid app{};
  Guid instance{};
  std::string name;
  uint32_t maxPlayers = 0;
  uint32_t flags = 0;
  SessionSettings settings;
  Socket socket;
  int family = AF_INET;

  mutable std::mutex mutex;
  std::condition_variable changed;
  std::thread thread;
  std::atomic<bool> stop{false};

  bool host = false;
  bool lost = false;
  bool rosterDone = false;
  uint32_t sessionId = 0;
  uint32_t self = 0;  // this machine's endpoint number
  uint32_t hostEndpoint = 0;
  std::map<uint32_t, Link> links;      // by endpoint number
  std::map<uint32_t, Member> members;  // every machine but this one
  KeyPair keys;                        // this machine's for the session
  Key cookieKey{};                     // cookies this one gives as the host
  Endpoint lastOtherVersion;           // traced last
  AnswerBudget unprovenAnswers;        // to datagrams without a valid cookie
  AnswerBudget provenAnswers;          // to queries and joins with one
  std::map<std::array<uint8_t, 17>, AnswerBudget> sourceAnswers;  // each source's share of both
  AnswerBudget newSourceAnswers;  // the share of sources that found no room
  uint32_t restedForgottenAt = 0;
  std::map<uint32_t, Player> players;  // by player id
  uint32_t nextPlayerId = kServerPlayerId + 1;
  uint32_t nextEndpoint = 2;
  std::deque<Event> events;
  // The messages among the events: how many, and their bytes.
  size_t heldMessages = 0;
  size_t heldBytes = 0;
  bool overCap = false;  // the last message that came was dropped at the cap
  uint32_t nextRequest = 1;
  std::map<uint32_t, std::string> pendingNames;  // player requests awaiting the host
  std::map<uint32_t, uint32_t> replies;          // request -> player id (0 refused)
  uint64_t dropped = 0;
  // Where the clock and the datagrams sent come from and go to; the socket
  // and the system's clock unless set (the fuzz target's host drives both).
  std::function<uint32_t()> clock;
  std::function<void(const Endpoint&, std::span<const uint8_t>)> output;

  // The keys go with the session: the secret key and the cookies' key here,
  // the pair keys as each link and member goes (PairKeys wipes itself).
  ~State() {
    ForgetKeyPair(&keys);
    ForgetKey(&cookieKey);
  }

  uint32_t Now() const { return clock ? clock() : os::GetTimeMs(); }

  void Out(const Endpoint& to, std::span<const uint8_t> bytes) {
    if (output) return output(to, bytes);
    SendDatagram(socket, to, bytes.data(), bytes.size());
  }

  // ---- Sending (the mutex is held) --------------------------------------------

  // Whether the host's budget for the link (kSpendFactor) has room for size
  // more bytes; a member's links have no budget.
  bool Affordable(const Link& link, size_t size) const {
    return !host || link.spent + size <= kSpendFactor * link.taken + 2 * link.acked;
  }

  // Sends a datagram on the link when budgeted is false or the budget has
  // room for it; a Tagged one gets the link's next number and its tag first
  // (a resend is numbered anew). False when it was not sent.
  bool Raw(Link& link, std::vector<uint8_t>& bytes, bool budgeted = true) {
    if (budgeted) {
      if (!Affordable(link, bytes.size())) return false;
      if (host) link.spent += bytes.size();
    }
    if (bytes.size() > 5 && Tagged(static_cast<Kind>(bytes[5])))
      SealDatagram(link.keys.send, self, ++link.numbered, &bytes);
    Out(link.address, bytes);
    link.lastSent = Now();
    return true;
  }

  // This machine's key pair and the cookies' key; false when the system
  // gives no random bytes.
  bool MakeKeys() { return MakeKeyPair(&keys) && RandomBytes(cookieKey); }

  // Makes this machine the host of a new session under the given id: its
  // keys, its limits and endpoint 1; false when no keys could be made.
  bool BecomeHost(uint32_t maxPlayersAsked, uint32_t sessionFlags, const SessionSettings& chosen, uint32_t id) {
    maxPlayers = std::min<uint32_t>(maxPlayersAsked, kMaxPlayers);
    flags = sessionFlags;
    settings = chosen;
    if (!MakeKeys()) return false;
    host = true;
    rosterDone = true;
    sessionId = id;
    self = 1;
    hostEndpoint = 1;
    return true;
  }

  // False when the budget had no room for it.
  bool Unguaranteed(Link& link, Datagram d, bool budgeted = true) {
    d.session = sessionId;
    d.flags &= ~kFlagGuaranteed;
    d.sequence = 0;
    std::vector<uint8_t> bytes = EncodeDatagram(d);
    return Raw(link, bytes, budgeted);
  }

  // An answer to an address that has not shown it receives: sent only when
  // it is no longer than the size of what came from there.
  void AnswerNoLarger(const Datagram& d, const Endpoint& to, size_t received) {
    const std::vector<uint8_t> bytes = EncodeDatagram(d);
    if (bytes.size() <= received) Out(to, bytes);
  }

  bool CookieValid(uint64_t cookie, const Endpoint& from) const {
    const uint32_t period = Now() / kCookiePeriodMs;
    return cookie != 0 &&
           (cookie == CookieFor(cookieKey, from, period) || cookie == CookieFor(cookieKey, from, period - 1));
  }

  // One answer to a datagram from outside the session's tagged traffic, from
  // the source's share and from the budget of its kind (proven: it brought
  // a valid cookie); false when either is spent.
  bool TakeAnswerFor(const Endpoint& from, bool proven) {
    const WireAddress w = ToWire(from);
    std::array<uint8_t, 17> source;
    source[0] = w.family;
    memcpy(source.data() + 1, w.bytes.data(), 16);
    const uint32_t now = Now();
    auto share = sourceAnswers.find(source);
    if (share == sourceAnswers.end() && sourceAnswers.size() >= kSources && now != restedForgottenAt) {
      // At most once a millisecond: a flood from many sources costs no more.
      restedForgottenAt = now;
      std::erase_if(sourceAnswers, [now](const auto& entry) {
        return Rested(entry.second, now, kSourceBurst, kSourceEveryMs);
      });
    }
    AnswerBudget* budget = &newSourceAnswers;
    if (share != sourceAnswers.end()) {
      budget = &share->second;
    } else if (sourceAnswers.size() < kSources) {
      budget = &sourceAnswers[source];
    }
    // The share is spent only when the budget answers too.
    AnswerBudget after = *budget;
    if (!TakeAnswer(&after, now, kSourceBurst, kSourceEveryMs) ||
        !TakeAnswer(proven ? &provenAnswers : &unprovenAnswers, now, kAnswerBurst, 1))
      return false;
    *budget = after;
    return true;
  }

  void SendCookie(uint32_t token, const Endpoint& to, size_t received) {
    if (!TakeAnswerFor(to, false)) return Drop();
    Datagram d;
    d.kind = Kind::kCookie;
    d.token = token;
    d.cookie = CookieFor(cookieKey, to, Now() / kCookiePeriodMs);
    AnswerNoLarger(d, to, received);
  }

  // Whether a guaranteed datagram of size bytes fits under the link's cap.
  bool Fits(const Link& link, size_t size) const {
    return !link.behind && size <= settings.maxUnackedBytes - std::min(link.unackedBytes, settings.maxUnackedBytes);
  }

  // Queues a guaranteed datagram on the link and sends it when the window
  // and the budget allow. Every guaranteed datagram, control and user
  // message alike, counts against the link's cap: one that does not fit is
  // not queued (false). Invariant: no link's backlog passes its cap.
  bool Guaranteed(Link& link, Datagram d) {
    d.session = sessionId;
    d.flags |= kFlagGuaranteed;
    d.sequence = link.nextSend;
    Outgoing out;
    out.sequence = link.nextSend;
    out.bytes = EncodeDatagram(d);
    if (!Fits(link, out.bytes.size())) return false;
    ++link.nextSend;
    if (link.nextSend == 0) link.nextSend = 1;
    if (link.unacked.empty()) link.waitingSince = Now();
    link.unackedBytes += out.bytes.size();
    link.unacked.push_back(std::move(out));
    if (link.unacked.size() <= kWindow) Send(link, link.unacked.back(), Now());
    return true;
  }

  // A datagram every link must get to stay in step with the session (the
  // players and machines); a link it does not fit falls behind and goes.
  void Told(Link& link, const Datagram& d) {
    if (!Guaranteed(link, d)) link.behind = true;
  }

  bool Send(Link& link, Outgoing& out, uint32_t now) {
    if (!Raw(link, out.bytes)) return false;
    out.sent = true;
    out.sentAt = now;
    return true;
  }

  // Sends what the window and the budget allow, in order, and resends what
  // has waited for its acknowledgement too long; each resend that brings no
  // acknowledgement doubles the wait before the next, up to a quarter of the
  // time-out (so that a few still go before it).
  void Transmit(Link& link, uint32_t now, bool resend) {
    const uint32_t after = link.resendAfter ? link.resendAfter : settings.resendMs;
    size_t n = 0;
    bool resent = false;
    for (Outgoing& out : link.unacked) {
      if (++n > kWindow) break;
      const bool due = !out.sent || (resend && now - out.sentAt >= after);
      if (!due) continue;
      const bool again = out.sent;
      if (!Send(link, out, now)) break;
      resent = resent || again;
    }
    if (resent) {
      link.resendAfter = static_cast<uint32_t>(
          std::min<uint64_t>(uint64_t{after} * 2, std::max(settings.timeoutMs / 4, settings.resendMs)));
    }
  }

  void Acknowledged(Link& link, uint32_t upTo) {
    bool progress = false;
    while (!link.unacked.empty() && !Before(upTo, link.unacked.front().sequence)) {
      const Outgoing& front = link.unacked.front();
      if (front.sent) link.acked += front.bytes.size();
      link.unackedBytes -= front.bytes.size();
      link.unacked.pop_front();
      progress = true;
    }
    if (progress) {
      link.waitingSince = Now();
      link.resendAfter = 0;
    }
    Transmit(link, Now(), false);
  }

  void ToAllLinks(const Datagram& d, uint32_t except = 0) {
    for (auto& [endpoint, link] : links) {
      if (endpoint != except) Told(link, d);
    }
  }

  bool SendUser(Link& link, uint32_t from, uint32_t to, const uint8_t* data, size_t size, bool guaranteed) {
    Datagram d;
    d.kind = Kind::kUser;
    d.a = from;
    d.b = to;
    d.c = static_cast<uint32_t>(size);
    if (size <= kMaxFragment && !guaranteed) {
      // The program's own choice: outside the link's budget.
      d.flags = kFlagFirstFragment | kFlagLastFragment;
      d.fragment = std::span<const uint8_t>(data, size);
      Unguaranteed(link, d, false);
      return true;
    }
    // The whole message fits under the link's cap, or none of it is queued.
    const size_t fragments = size == 0 ? 1 : (size + kMaxFragment - 1) / kMaxFragment;
    const size_t bytes = size + fragments * (kHeaderSize + kUserHeaderSize + kTrailerSize);
    if (link.behind || bytes > settings.maxUnackedBytes - std::min(link.unackedBytes, settings.maxUnackedBytes))
      return false;
    size_t at = 0;
    do {
      size_t n = std::min(kMaxFragment, size - at);
      d.flags = (at == 0 ? kFlagFirstFragment : 0) | (at + n == size ? kFlagLastFragment : 0);
      d.fragment = std::span<const uint8_t>(data + at, n);
      Guaranteed(link, d);
      at += n;
    } while (at < size);
    return true;
  }

  // ---- Players and delivery -----------------------------------------------------

  bool LocalPlayer(uint32_t id) const {
    auto it = players.find(id);
    return it != players.end() && it->second.owner == self;
  }

  // A message to this machine's players: one event per receiving player.
  // Past the cap on messages not yet taken it is dropped (and counted) as a
  // malformed one is, so that a member sending faster than the owner takes
  // cannot grow the queue without bound; what waits already stays whole.
  void DeliverLocal(uint32_t from, uint32_t to, std::span<const uint8_t> data) {
    for (const auto& [id, player] : players) {
      if (player.owner != self || id == from || (to != 0 && id != to)) continue;
      if (!HeldFits(settings, heldMessages, heldBytes, data.size())) {
        if (!overCap) {
          os::Trace(os::TraceArea::kNet, "messages not yet taken are at the cap (" + std::to_string(heldMessages) +
                                             " messages, " + std::to_string(heldBytes) +
                                             " bytes): further ones are dropped until some are taken");
        }
        overCap = true;
        Drop();
        continue;
      }
      overCap = false;
      ++heldMessages;
      heldBytes += data.size();
      Event e;
      e.kind = EventKind::kMessage;
      e.from = from;
      e.to = id;
      e.data.assign(data.begin(), data.end());
      events.push_back(std::move(e));
    }
  }

  // Whether machine endpoint has a player to receive a message for every
  // player but from.
  bool HasReceiver(uint32_t endpoint, uint32_t from) const {
    for (const auto& [id, player] : players) {
      if (player.owner == endpoint && id != from) return true;
    }
    return false;
  }

  // The host takes a message to its players and on to the other machines
  // (not back to the machine it came from, which has delivered it to its own
  // players already).
  bool Route(uint32_t from, uint32_t to, std::span<const uint8_t> data, bool guaranteed, uint32_t source) {
    if (to == 0) {
      DeliverLocal(from, 0, data);
      bool ok = true;
      for (auto& [endpoint, link] : links) {
        if (endpoint != source && HasReceiver(endpoint, from))
          ok = SendUser(link, from, 0, data.data(), data.size(), guaranteed) && ok;
      }
      return ok;
    }
    auto it = players.find(to);
    if (it == players.end()) return false;
    if (it->second.owner == self) {
      DeliverLocal(from, to, data);
      return true;
    }
    auto link = links.find(it->second.owner);
    return link != links.end() && SendUser(link->second, from, to, data.data(), data.size(), guaranteed);
  }

  // Whether the owner's events of the kind count against the cap on what
  // waits for it: messages and the players' comings and goings, so that a
  // member making and destroying players grows them no more than one sending
  // messages does. The loss of the session and the move of the host always
  // get in.
  static bool Held(EventKind kind) { return kind != EventKind::kSessionLost && kind != EventKind::kBecameHost; }

  void Announce(EventKind kind, uint32_t player) {
    if (Held(kind)) {
      if (!HeldFits(settings, heldMessages, heldBytes, 0)) return Drop();
      ++heldMessages;
    }
    Event e;
    e.kind = kind;
    e.player = player;
    events.push_back(std::move(e));
  }

  void AddPlayer(uint32_t id, uint32_t owner, std::string playerName) {
    players[id] = Player{owner, std::move(playerName)};
    if (!Before(id, nextPlayerId)) nextPlayerId = id + 1;
  }

  Datagram PlayerAdded(uint32_t id, uint32_t announce) const {
    Datagram d;
    d.kind = Kind::kPlayerAdded;
    d.a = id;
    d.b = players.at(id).owner;
    d.c = announce;
    d.name = players.at(id).name;
    return d;
  }

  // The host drops a machine and every player it made.
  void RemoveMember(uint32_t endpoint) {
    for (auto it = players.begin(); it != players.end();) {
      if (it->second.owner != endpoint) {
        ++it;
        continue;
      }
      uint32_t id = it->first;
      it = players.erase(it);
      Announce(EventKind::kPlayerDestroyed, id);
      Datagram d;
      d.kind = Kind::kPlayerRemoved;
      d.a = id;
      ToAllLinks(d, endpoint);
    }
    links.erase(endpoint);
    members.erase(endpoint);
    Datagram d;
    d.kind = Kind::kEndpointRemoved;
    d.a = endpoint;
    ToAllLinks(d);
  }

  // A member no longer hears the host.
  void HostGone() {
    const uint32_t oldHost = hostEndpoint;
    links.clear();
    members.erase(oldHost);
    for (auto it = players.begin(); it != players.end();) {
      if (it->second.owner == oldHost) {
        Announce(EventKind::kPlayerDestroyed, it->first);
        it = players.erase(it);
      } else {
        ++it;
      }
    }
    // Player requests still waiting for the old host are refused.
    for (auto& [request, name] : pendingNames) replies[request] = 0;
    pendingNames.clear();
    changed.notify_all();
    if (!(flags & kSessionMigrateHost)) {
      lost = true;
      Announce(EventKind::kSessionLost, 0);
      return;
    }
    // The machine that joined first goes on as the host; all agree on it.
    uint32_t next = self;
    if (!members.empty() && members.begin()->first < self) next = members.begin()->first;
    hostEndpoint = next;
    const uint32_t now = Now();
    if (next == self) {
      host = true;
      for (const auto& [endpoint, member] : members) {
        Link& link = links[endpoint];
        link.address = member.address;
        link.keys = member.keys;
        link.lastHeard = now;
        link.withPlayerAt = now;
        if (!Before(endpoint, nextEndpoint)) nextEndpoint = endpoint + 1;
      }
      Announce(EventKind::kBecameHost, 0);
    } else {
      Link& link = links[next];
      link.address = members[next].address;
      link.keys = members[next].keys;
      link.lastHeard = now;
    }
  }

  // ---- Receiving (the service thread, the mutex held) ----------------------------

  void Drop() { ++dropped; }

  // A join takes a member slot only once it brings back the cookie of its
  // address: until then it costs the host nothing but one answer no longer
  // than itself, and a join from a forged address never gets that far.
  void HandleJoin(const Datagram& d, const Endpoint& from, size_t size) {
    if (d.app != app) return Drop();
    if (!CookieValid(d.cookie, from)) return SendCookie(d.token, from, size);
    if (!TakeAnswerFor(from, true)) return Drop();
    Datagram reply;
    reply.token = d.token;
    if (d.instance != instance) {
      reply.kind = Kind::kJoinRefuse;
      reply.a = kRefuseUnknownSession;
      return AnswerNoLarger(reply, from, size);
    }
    uint32_t endpoint = 0;
    size_t sameMachine = 0;
    for (const auto& [id, link] : links) {
      if (link.address == from) endpoint = id;
      sameMachine += SameMachine(link.address, from);
    }
    if (endpoint != 0 && members[endpoint].key != d.key) {
      // A join from the address and port of a link, with another public
      // key. Once the link has proved its key (a datagram with its tag
      // came), the join is not the machine's own; until then the link may be
      // a replay of an old join by someone who read it, so it gives way, and
      // the machine that joins now gets its place.
      if (links[endpoint].proven) return Drop();
      RemoveMember(endpoint);
      endpoint = 0;
      --sameMachine;
    }
    if (endpoint != 0) {
      // The answer was lost and the machine asks again: it is told again,
      // under the keys agreed already.
    } else if (links.size() >= kMaxEndpoints - 1 || players.size() >= maxPlayers ||
               sameMachine >= kMaxJoinsPerAddress) {
      reply.kind = Kind::kJoinRefuse;
      reply.a = sameMachine >= kMaxJoinsPerAddress ? kRefuseAddressFull : kRefuseFull;
      return AnswerNoLarger(reply, from, size);
    }
    const bool fresh = endpoint == 0;
    const uint32_t now = Now();
    if (fresh) {
      PairKeys agreed;
      if (!AgreeKeys(keys, self, d.key, nextEndpoint, &agreed)) return Drop();
      // A machine without a player goes at the join time-out however it
      // joins again: the new link's time without a player runs from the
      // oldest of its address's links.
      uint32_t withPlayerAt = now;
      for (const auto& [id, other] : links) {
        if (SameMachine(other.address, from) && now - other.withPlayerAt > now - withPlayerAt)
          withPlayerAt = other.withPlayerAt;
      }
      endpoint = nextEndpoint++;
      Link& link = links[endpoint];
      link.address = from;
      link.keys = agreed;
      link.lastHeard = now;
      link.withPlayerAt = withPlayerAt;
      link.taken = size;
      members[endpoint] = Member{from, d.key, agreed};
    } else {
      links[endpoint].taken += size;
    }
    Link& link = links[endpoint];
    reply.kind = Kind::kJoinAccept;
    reply.a = sessionId;
    reply.b = endpoint;
    reply.c = flags;
    reply.d = maxPlayers;
    reply.e = self;
    reply.key = keys.publicKey;
    reply.name = name;
    Unguaranteed(link, reply);
    if (!fresh) return;
    // The newcomer learns the other machines and the players; the others
    // learn of the newcomer. Each pair of machines agrees on keys of its own
    // from the public keys, for the link between them should one become the
    // host.
    Datagram added;
    added.kind = Kind::kEndpointAdded;
    added.a = endpoint;
    added.address = ToWire(from);
    added.key = d.key;
    ToAllLinks(added, endpoint);
    for (const auto& [id, member] : members) {
      if (id == endpoint) continue;
      Datagram known;
      known.kind = Kind::kEndpointAdded;
      known.a = id;
      known.address = ToWire(member.address);
      known.key = member.key;
      Told(link, known);
    }
    for (const auto& [id, player] : players) Told(link, PlayerAdded(id, 0));
    Datagram done;
    done.kind = Kind::kRosterDone;
    Told(link, done);
  }

  // A query is answered with the session only once it brings back the
  // cookie of its address.
  void HandleQuery(const Datagram& d, const Endpoint& from, size_t size) {
    if (!host || d.app != app) return Drop();
    if (!CookieValid(d.cookie, from)) return SendCookie(d.token, from, size);
    if (!TakeAnswerFor(from, true)) return Drop();
    Datagram reply;
    reply.kind = Kind::kQueryReply;
    reply.token = d.token;
    reply.instance = instance;
    reply.a = static_cast<uint32_t>(players.size());
    reply.b = maxPlayers;
    reply.c = flags;
    reply.name = name;
    Out(from, EncodeDatagram(reply));
  }

  // A datagram of another version of the protocol is dropped; a query or
  // join of one is told why, when the refusal is no longer than it (and the
  // budget of answers allows, as it allows the trace).
  void RefuseOtherVersion(std::span<const uint8_t> bytes, const Endpoint& from, uint8_t version) {
    Drop();
    if (!TakeAnswerFor(from, false)) return;
    if (!(from == lastOtherVersion)) TraceOtherVersion(from, version);
    lastOtherVersion = from;
    const uint8_t kind = bytes.size() > 5 ? bytes[5] : 0;
    if (!host || (kind != static_cast<uint8_t>(Kind::kQuery) && kind != static_cast<uint8_t>(Kind::kJoin))) return;
    Datagram refuse;
    refuse.kind = Kind::kJoinRefuse;
    refuse.a = kRefuseVersion;
    AnswerNoLarger(refuse, from, bytes.size());
  }

  // A whole user message from a link (reassembled when it came in fragments).
  void HandleUser(uint32_t endpoint, Link& link, const Datagram& d) {
    std::span<const uint8_t> whole = d.fragment;
    const bool first = d.flags & kFlagFirstFragment, last = d.flags & kFlagLastFragment;
    if (!(first && last)) {
      // No message longer than a link's cap can have been sent guaranteed
      // (the sender's own cap refuses it), so none is gathered.
      if (first && d.c > settings.maxUnackedBytes) {
        link.partialOpen = false;
        return Drop();
      }
      if (first) {
        link.partialOpen = true;
        link.partialFrom = d.a;
        link.partialTo = d.b;
        link.partialTotal = d.c;
        link.partial.clear();
      } else if (!link.partialOpen || d.a != link.partialFrom || d.b != link.partialTo || d.c != link.partialTotal) {
        link.partialOpen = false;
        return Drop();
      }
      if (d.fragment.size() > link.partialTotal - link.partial.size()) {
        link.partialOpen = false;
        return Drop();
      }
      link.partial.insert(link.partial.end(), d.fragment.begin(), d.fragment.end());
      if (!last) return;
      link.partialOpen = false;
      if (link.partial.size() != link.partialTotal) return Drop();
      whole = link.partial;
    }
    if (host) {
      // A machine speaks only for its own players.
      auto sender = players.find(d.a);
      if (sender == players.end() || sender->second.owner != endpoint) return Drop();
      Route(d.a, d.b, whole, (d.flags & kFlagGuaranteed) != 0, endpoint);
    } else {
      DeliverLocal(d.a, d.b, whole);
    }
  }

  void HandleFromMember(uint32_t endpoint, Link& link, const Datagram& d) {
    switch (d.kind) {
      case Kind::kAck: return Acknowledged(link, d.a);
      case Kind::kHeartbeat: return;
      case Kind::kLeave:
        if (host) return RemoveMember(endpoint);
        return HostGone();
      case Kind::kUser: return HandleUser(endpoint, link, d);
      default: break;
    }
    if (host) {
      if (d.kind == Kind::kCreatePlayer) {
        Datagram reply;
        reply.kind = Kind::kCreatePlayerReply;
        reply.a = d.a;
        // Its answer counts against the link's cap: a member that has not
        // acknowledged enough to take it is not answered.
        if (!Fits(link, EncodeDatagram(reply).size())) return Drop();
        // A player fits when the session holds one more and every other link
        // can be told of it; else the member is told no once, and asking
        // again is not answered until it gets a player.
        Datagram added;
        added.kind = Kind::kPlayerAdded;
        added.name = d.name;
        const size_t news = EncodeDatagram(added).size();
        bool room = players.size() < std::min<size_t>(maxPlayers, kMaxPlayers);
        for (const auto& [id, other] : links) room = room && (id == endpoint || Fits(other, news));
        if (!room) {
          if (link.toldFull) return Drop();
          link.toldFull = true;
          Guaranteed(link, reply);
          return;
        }
        link.toldFull = false;
        const uint32_t id = nextPlayerId;
        AddPlayer(id, endpoint, d.name);
        reply.b = id;
        Announce(EventKind::kPlayerCreated, id);
        ToAllLinks(PlayerAdded(id, 1), endpoint);
        Guaranteed(link, reply);
      } else if (d.kind == Kind::kDestroyPlayer) {
        auto it = players.find(d.a);
        if (it == players.end() || it->second.owner != endpoint || it->first == kServerPlayerId) return Drop();
        players.erase(it);
        Announce(EventKind::kPlayerDestroyed, d.a);
        Datagram removed;
        removed.kind = Kind::kPlayerRemoved;
        removed.a = d.a;
        ToAllLinks(removed, endpoint);
      } else {
        Drop();
      }
      return;
    }
    switch (d.kind) {
      case Kind::kCreatePlayerReply: {
        auto pending = pendingNames.find(d.a);
        if (pending == pendingNames.end()) return Drop();
        if (d.b != 0 && !players.count(d.b)) AddPlayer(d.b, self, pending->second);
        replies[d.a] = d.b;
        pendingNames.erase(pending);
        changed.notify_all();
        return;
      }
      case Kind::kPlayerAdded:
        if (d.a == 0 || players.count(d.a) || players.size() >= kMaxPlayers) return Drop();
        AddPlayer(d.a, d.b, d.name);
        if (d.c == 1 && d.b != self) Announce(EventKind::kPlayerCreated, d.a);
        return;
      case Kind::kPlayerRemoved:
        if (players.erase(d.a)) Announce(EventKind::kPlayerDestroyed, d.a);
        return;
      case Kind::kEndpointAdded: {
        if (d.a == self || members.size() >= kMaxEndpoints) return Drop();
        Endpoint address = FromWire(d.address, family);
        if (address.length == 0) return Drop();
        PairKeys agreed;
        if (!AgreeKeys(keys, self, d.key, d.a, &agreed)) return Drop();
        members[d.a] = Member{address, d.key, agreed};
        return;
      }
      case Kind::kEndpointRemoved:
        if (d.a != hostEndpoint) members.erase(d.a);
        return;
      case Kind::kRosterDone:
        rosterDone = true;
        changed.notify_all();
        return;
      default: return Drop();
    }
  }

  void Handle(std::span<const uint8_t> bytes, const Endpoint& from) {
    uint8_t version = 0;
    if (OtherVersion(bytes, &version)) return RefuseOtherVersion(bytes, from, version);
    Datagram d;
    if (!DecodeDatagram(bytes, &d)) return Drop();
    if (d.kind == Kind::kQuery) return HandleQuery(d, from, bytes.size());
    if (d.kind == Kind::kJoin) {
      if (host) return HandleJoin(d, from, bytes.size());
      return Drop();
    }
    // Everything else comes from a machine of the session, with this
    // session's id and the tag of the key this machine shares with it: the
    // address alone proves nothing.
    uint32_t endpoint = 0;
    Link* link = nullptr;
    for (auto& [id, l] : links) {
      if (l.address == from) {
        endpoint = id;
        link = &l;
        break;
      }
    }
    if (link && !host && d.kind == Kind::kJoinAccept) return;  // an answer to a repeated join
    if (!link || !Tagged(d.kind) || d.session != sessionId || !TagMatches(link->keys.receive, endpoint, bytes, d)) {
      return Drop();
    }
    // Each number is taken once: a datagram seen before, or too old to
    // tell, proves nothing (not even that its sender lives).
    if (!TakeNumber(&link->window, d.number)) return Drop();
    link->lastHeard = Now();
    link->proven = true;
    link->taken += bytes.size();
    if (d.flags & kFlagGuaranteed) {
      link->ackDue = true;
      if (d.sequence != link->expected) return;  // a repeat, or ahead of a gap: it comes again
      ++link->expected;
      if (link->expected == 0) link->expected = 1;
    }
    HandleFromMember(endpoint, *link, d);
  }

  // Acknowledgements, resends, heartbeats and time-outs.
  void Tick() {
    const uint32_t now = Now();
    std::vector<uint32_t> silent;
    if (host) {
      for (const auto& [id, player] : players) {
        auto link = links.find(player.owner);
        if (link != links.end()) link->second.withPlayerAt = now;
      }
    }
    for (auto& [endpoint, link] : links) {
      if (link.ackDue) {
        Datagram ack;
        ack.kind = Kind::kAck;
        ack.a = link.expected - 1;
        link.ackDue = !Unguaranteed(link, ack);
      }
      Transmit(link, now, true);
      if (now - link.lastSent >= settings.heartbeatMs) {
        // Once something guaranteed came, the heartbeat is an acknowledgement
        // again: one that was lost does not wait for a resend.
        Datagram beat;
        beat.kind = link.expected > 1 ? Kind::kAck : Kind::kHeartbeat;
        beat.a = link.expected - 1;
        Unguaranteed(link, beat);
      }
      // Gone: a machine not heard for the time-out, one that acknowledged
      // nothing of what waited for it for as long, one that fell a cap
      // behind, and (to the host) one that made no player for longer than a
      // join may take.
      if (now - link.lastHeard > settings.timeoutMs ||
          (!link.unacked.empty() && now - link.waitingSince > settings.timeoutMs) || link.behind ||
          (host && now - link.withPlayerAt > settings.joinTimeoutMs)) {
        silent.push_back(endpoint);
      }
    }
    for (uint32_t endpoint : silent) {
      if (host) {
        RemoveMember(endpoint);
      } else if (endpoint == hostEndpoint) {
        HostGone();
        break;
      }
    }
  }

  // The datagrams read in one turn, handled under the lock, then the clock's
  // work.
  void HandleTurn(const std::vector<uint8_t>& buffers, std::span<const Received> batch) {
    for (size_t i = 0; i < batch.size(); ++i) {
      // Longer datagrams than we ever send are cut by the receive: drop them.
      if (batch[i].size > kReceiveBuffer) {
        Drop();
        continue;
      }
      Handle(std::span<const uint8_t>(buffers.data() + i * kReceiveBuffer, batch[i].size), batch[i].from);
    }
    if (!lost) Tick();
  }

  void Serve() {
    std::vector<uint8_t> buffers(kDrainBudget * kReceiveBuffer);
    std::vector<Received> batch(kDrainBudget);
    size_t count = 0;
    while (!stop.load()) {
      // A turn that took its whole budget left more waiting: no wait then.
      if (count < kDrainBudget) WaitReadable(socket, kServiceTickMs);
      // The socket is read without the lock, at most the budget a turn, in
      // one system call.
      count = ReceiveDatagrams(socket, buffers, kReceiveBuffer, batch);
      std::lock_guard<std::mutex> lock(mutex);
      HandleTurn(buffers, std::span<const Received>(batch.data(), count));
    }
  }

  void Start() {
    thread = std::thread([this] { Serve(); });
  }
};

Session::Session(std::unique_ptr<State> state) : state_(std::move(state)) {}

Session::~Session() {
  State& s = *state_;
  s.stop = true;
  if (s.thread.joinable()) s.thread.join();
  if (!s.lost) {
    // Said twice: it is not acknowledged, and the others' time-out catches
    // the case that both copies are lost.
    for (int i = 0; i < 2; ++i) {
      for (auto& [endpoint, link] : s.links) {
        Datagram leave;
        leave.kind = Kind::kLeave;
        s.Unguaranteed(link, leave);
      }
    }
  }
}

std::vector<SessionInfo> FindSessions(const Guid& app, std::string_view address, const SessionSettings& settings,
                                      bool* ok) {
  std::vector<SessionInfo> found;
  *ok = false;
  std::vector<Endpoint> targets = Resolve(address, settings.port, SOCK_DGRAM);
  Socket socket = BindUdp(settings.bindHost, 0);
  if (targets.empty() || !socket.valid()) return found;
  const int family = SocketFamily(socket);
  Datagram query;
  query.kind = Kind::kQuery;
  query.app = app;
  query.token = RandomToken();
  // Each address asked, with the query it is asked (which carries the
  // cookie the address gave, once it gave one).
  struct Asked {
    Endpoint address;
    Datagram query;
    bool traced = false;
  };
  std::vector<Asked> asked;
  for (const Endpoint& target : targets) {
    Endpoint e = InFamily(target, family);
    if (e.length != 0) asked.push_back(Asked{e, query});
  }
  *ok = !asked.empty();
  auto ask = [&](const Asked& a) {
    const std::vector<uint8_t> bytes = EncodeDatagram(a.query);
    SendDatagram(socket, a.address, bytes.data(), bytes.size());
  };
  std::vector<uint8_t> buffer(kReceiveBuffer);
  const uint32_t start = os::GetTimeMs();
  uint32_t askedAt = start - settings.resendMs;
  for (uint32_t waited = 0; waited < settings.queryMs; waited = os::GetTimeMs() - start) {
    // The query is said again every resend interval: a datagram may be lost.
    if (os::GetTimeMs() - askedAt >= settings.resendMs) {
      for (const Asked& a : asked) ask(a);
      askedAt = os::GetTimeMs();
    }
    if (!WaitReadable(socket, std::min(settings.queryMs - waited, settings.resendMs))) continue;
    Endpoint from;
    long n;
    while ((n = ReceiveDatagram(socket, buffer.data(), buffer.size(), &from)) >= 0) {
      auto a = std::find_if(asked.begin(), asked.end(), [&](const Asked& x) { return x.address == from; });
      if (a == asked.end() || static_cast<size_t>(n) > buffer.size()) continue;
      const std::span<const uint8_t> bytes(buffer.data(), static_cast<size_t>(n));
      uint8_t version = 0;
      if (OtherVersion(bytes, &version)) {
        if (!a->traced) TraceOtherVersion(from, version);
        a->traced = true;
        continue;
      }
      Datagram reply;
      if (!DecodeDatagram(bytes, &reply) || reply.token != query.token) continue;
      if (reply.kind == Kind::kCookie) {
        // Asked again at once, now with the proof that this address hears.
        if (reply.cookie != a->query.cookie) {
          a->query.cookie = reply.cookie;
          ask(*a);
        }
        continue;
      }
      bool known = false;
      for (const SessionInfo& s : found) known = known || s.instance == reply.instance;
      if (reply.kind != Kind::kQueryReply || known) continue;
      SessionInfo info;
      info.instance = reply.instance;
      info.name = reply.name;
      info.players = reply.a;
      info.maxPlayers = reply.b;
      info.flags = reply.c;
      info.host = ToWire(from);
      found.push_back(std::move(info));
    }
  }
  return found;
}

std::unique_ptr<Session> Session::Host(const Guid& app, std::string_view name, uint32_t maxPlayers, uint32_t flags,
                                       const SessionSettings& settings) {
  auto s = std::make_unique<State>();
  s->socket = BindUdp(settings.bindHost, settings.port);
  if (!s->socket.valid()) return nullptr;
  s->family = SocketFamily(s->socket);
  s->app = app;
  for (size_t i = 0; i < 16; i += 8) {
    uint64_t v = UniqueNumber();
    memcpy(s->instance.data() + i, &v, 8);
  }
  s->name = std::string(name.substr(0, kMaxNameLength));
  if (!s->BecomeHost(maxPlayers, flags, settings, UniqueNonZero32())) return nullptr;
  s->Start();
  return std::unique_ptr<Session>(new Session(std::move(s)));
}

std::unique_ptr<Session> Session::Join(const Guid& app, const SessionInfo& session, const SessionSettings& settings,
                                       JoinResult* result) {
  *result = JoinResult::kFailed;
  auto s = std::make_unique<State>();
  s->socket = BindUdp(settings.bindHost, 0);
  if (!s->socket.valid()) return nullptr;
  s->family = SocketFamily(s->socket);
  const Endpoint target = FromWire(session.host, s->family);
  if (target.length == 0) return nullptr;
  s->app = app;
  s->instance = session.instance;
  s->settings = settings;
  if (!s->MakeKeys()) return nullptr;

  Datagram join;
  join.kind = Kind::kJoin;
  join.app = app;
  join.instance = session.instance;
  join.token = RandomToken();
  join.key = s->keys.publicKey;
  std::vector<uint8_t> buffer(kReceiveBuffer);
  *result = JoinResult::kNoAnswer;
  const uint32_t start = os::GetTimeMs();
  bool accepted = false;
  // The join is said again every resend interval until it is answered, and
  // at once when the host gave a cookie to bring back.
  while (!accepted && os::GetTimeMs() - start < settings.joinTimeoutMs) {
    const std::vector<uint8_t> bytes = EncodeDatagram(join);
    SendDatagram(s->socket, target, bytes.data(), bytes.size());
    const uint32_t askedAt = os::GetTimeMs();
    bool again = false;
    while (!accepted && !again && os::GetTimeMs() - askedAt < settings.resendMs) {
      if (!WaitReadable(s->socket, settings.resendMs - (os::GetTimeMs() - askedAt))) continue;
      Endpoint from;
      long n = ReceiveDatagram(s->socket, buffer.data(), buffer.size(), &from);
      if (n < 0 || static_cast<size_t>(n) > buffer.size() || !(from == target)) continue;
      const std::span<const uint8_t> received(buffer.data(), static_cast<size_t>(n));
      uint8_t version = 0;
      if (OtherVersion(received, &version)) {
        TraceOtherVersion(from, version);
        *result = JoinResult::kOtherVersion;
        return nullptr;
      }
      Datagram reply;
      if (!DecodeDatagram(received, &reply) || reply.token != join.token) continue;
      if (reply.kind == Kind::kCookie) {
        again = reply.cookie != join.cookie;
        join.cookie = reply.cookie;
        continue;
      }
      if (reply.kind == Kind::kJoinRefuse) {
        *result = reply.a == kRefuseFull || reply.a == kRefuseAddressFull ? JoinResult::kFull : JoinResult::kFailed;
        return nullptr;
      }
      if (reply.kind != Kind::kJoinAccept || reply.a == 0 || reply.b == 0 || reply.b == reply.e) continue;
      PairKeys agreed;
      if (!AgreeKeys(s->keys, reply.b, reply.key, reply.e, &agreed)) continue;
      s->sessionId = reply.a;
      s->self = reply.b;
      s->flags = reply.c;
      s->maxPlayers = std::min<uint32_t>(reply.d, kMaxPlayers);
      s->hostEndpoint = reply.e;
      s->name = reply.name;
      s->members[s->hostEndpoint] = Member{target, reply.key, agreed};
      accepted = true;
    }
  }
  if (!accepted) return nullptr;
  Link& link = s->links[s->hostEndpoint];
  link.address = target;
  link.keys = s->members[s->hostEndpoint].keys;
  link.lastHeard = s->Now();
  s->Start();
  // The roster comes next; the join is done once it is all here.
  std::unique_lock<std::mutex> lock(s->mutex);
  bool complete = s->changed.wait_for(lock, std::chrono::milliseconds(settings.joinTimeoutMs),
                                      [&] { return s->rosterDone || s->lost; });
  if (!complete || s->lost) {
    lock.unlock();
    *result = JoinResult::kNoAnswer;
    Session gone(std::move(s));
    return nullptr;
  }
  lock.unlock();
  *result = JoinResult::kJoined;
  return std::unique_ptr<Session>(new Session(std::move(s)));
}

uint32_t Session::CreatePlayer(std::string_view playerName, bool serverPlayer) {
  State& s = *state_;
  std::unique_lock<std::mutex> lock(s.mutex);
  if (s.lost) return 0;
  const std::string cut(playerName.substr(0, kMaxNameLength));
  if (s.host) {
    if (s.players.size() >= std::min<size_t>(s.maxPlayers, kMaxPlayers)) return 0;
    const uint32_t id = serverPlayer && !s.players.count(kServerPlayerId) ? kServerPlayerId : s.nextPlayerId;
    s.AddPlayer(id, s.self, cut);
    s.ToAllLinks(s.PlayerAdded(id, 1));
    return id;
  }
  auto link = s.links.find(s.hostEndpoint);
  if (link == s.links.end()) return 0;
  const uint32_t request = s.nextRequest++;
  Datagram d;
  d.kind = Kind::kCreatePlayer;
  d.a = request;
  d.name = cut;
  if (!s.Guaranteed(link->second, d)) return 0;
  s.pendingNames[request] = cut;
  s.changed.wait_for(lock, std::chrono::milliseconds(s.settings.joinTimeoutMs),
                     [&] { return s.replies.count(request) != 0 || s.lost; });
  auto reply = s.replies.find(request);
  if (reply == s.replies.end()) return 0;  // a late answer still makes the player
  uint32_t id = reply->second;
  s.replies.erase(reply);
  return id;
}

bool Session::DestroyPlayer(uint32_t id) {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.lost || !s.LocalPlayer(id)) return false;
  Datagram d;
  d.a = id;
  if (s.host) {
    d.kind = Kind::kPlayerRemoved;
    s.ToAllLinks(d);
  } else {
    // Kept when the host cannot be asked (past the link's cap).
    d.kind = Kind::kDestroyPlayer;
    auto link = s.links.find(s.hostEndpoint);
    if (link != s.links.end() && !s.Guaranteed(link->second, d)) return false;
  }
  s.players.erase(id);
  return true;
}

std::vector<PlayerInfo> Session::Players() const {
  const State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  std::vector<PlayerInfo> list;
  for (const auto& [id, player] : s.players) list.push_back(PlayerInfo{id, player.name, player.owner == s.self});
  return list;
}

bool Session::Send(uint32_t from, uint32_t to, const void* data, size_t size, bool guaranteed) {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.lost || !s.LocalPlayer(from) || size > kMaxMessageSize || (to != 0 && !s.players.count(to))) return false;
  std::span<const uint8_t> bytes(static_cast<const uint8_t*>(data), size);
  if (s.host) return s.Route(from, to, bytes, guaranteed, s.self);
  if (to != 0 && s.LocalPlayer(to)) {
    s.DeliverLocal(from, to, bytes);
    return true;
  }
  if (to == 0) s.DeliverLocal(from, 0, bytes);
  auto link = s.links.find(s.hostEndpoint);
  return link != s.links.end() && s.SendUser(link->second, from, to, bytes.data(), bytes.size(), guaranteed);
}

bool Session::Receive(Event* event) {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.events.empty()) return false;
  *event = std::move(s.events.front());
  s.events.pop_front();
  if (State::Held(event->kind)) {
    --s.heldMessages;
    s.heldBytes -= event->data.size();
  }
  return true;
}

bool Session::MessageWaits(size_t* size) const {
  const State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.events.empty() || s.events.front().kind != EventKind::kMessage) return false;
  *size = s.events.front().data.size();
  return true;
}

std::vector<uint32_t> Session::PlayersInWaitingEvents() const {
  const State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  std::vector<uint32_t> ids;
  for (const Event& e : s.events) ids.insert(ids.end(), {e.from, e.to, e.player});
  return ids;
}

bool Session::is_host() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->host;
}

bool Session::lost() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->lost;
}

uint16_t Session::port() const { return LocalEndpoint(state_->socket).port(); }

uint64_t Session::dropped() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->dropped;
}

std::unique_ptr<HostProbe> HostProbe::Make(const Guid& app, uint32_t maxPlayers, uint32_t flags,
                                           const SessionSettings& settings, uint32_t now) {
  auto s = std::make_unique<Session::State>();
  std::unique_ptr<HostProbe> probe(new HostProbe);
  probe->now_ = std::make_shared<uint32_t>(now);
  probe->sent_ = std::make_shared<std::vector<Sent>>();
  s->clock = [clock = probe->now_] { return *clock; };
  s->output = [sent = probe->sent_](const Endpoint& to, std::span<const uint8_t> bytes) {
    if (to.family() != AF_INET) return;
    const auto* a = reinterpret_cast<const sockaddr_in*>(&to.storage);
    sent->push_back(Sent{ntohl(a->sin_addr.s_addr), to.port(), std::vector<uint8_t>(bytes.begin(), bytes.end())});
  };
  s->app = app;
  for (size_t i = 0; i < 16; ++i) s->instance[i] = static_cast<uint8_t>(0xA0 + i);
  s->name = "probe";
  if (!s->BecomeHost(maxPlayers, flags, settings, 0x5E55)) return nullptr;
  probe->session_.reset(new Session(std::move(s)));
  return probe;
}

HostProbe::~HostProbe() = default;

void HostProbe::Receive(std::span<const uint8_t> bytes, uint32_t address, uint16_t port, uint32_t now) {
  Session::State& s = *session_->state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  *now_ = now;
  s.Handle(bytes, Ipv4Endpoint(address, port));
  if (!s.lost) s.Tick();
}

void HostProbe::Tick(uint32_t now) {
  Session::State& s = *session_->state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  *now_ = now;
  if (!s.lost) s.Tick();
}

std::vector<HostProbe::Sent> HostProbe::TakeSent() {
  std::lock_guard<std::mutex> lock(session_->state_->mutex);
  std::vector<Sent> taken;
  taken.swap(*sent_);
  return taken;
}

const PublicKey& HostProbe::public_key() const { return session_->state_->keys.publicKey; }

std::vector<std::span<const uint8_t>> HostProbe::KeysHeld() const {
  const Session::State& s = *session_->state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  std::vector<std::span<const uint8_t>> held = {s.cookieKey, s.keys.secretKey};
  for (const auto& [endpoint, link] : s.links) held.insert(held.end(), {link.keys.send, link.keys.receive});
  for (const auto& [endpoint, member] : s.members) held.insert(held.end(), {member.keys.send, member.keys.receive});
  return held;
}
const Guid& HostProbe::instance() const { return session_->state_->instance; }

std::string HostProbe::Broken() const {
  const Session::State& s = *session_->state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  // Every cap, after every step: what waits for the owner, each link's
  // backlog, budget and message being gathered, and the tables a member can
  // fill (machines, players, machines of one address).
  size_t messages = 0, bytes = 0, withBytes = 0;
  for (const Event& e : s.events) {
    if (!Session::State::Held(e.kind)) continue;
    ++messages;
    bytes += e.data.size();
    withBytes += !e.data.empty();
  }
  if (messages != s.heldMessages || bytes != s.heldBytes) return "the held messages are miscounted";
  if (messages > s.settings.maxHeldMessages) return "more events held than the cap";
  if (bytes > s.settings.maxHeldBytes && withBytes > 1) return "more bytes held than the cap";
  if (s.links.size() > kMaxEndpoints) return "more links than endpoints";
  if (s.members.size() > kMaxEndpoints) return "more members than endpoints";
  if (s.sourceAnswers.size() > kSources) return "more sources' shares than kept";
  if (s.players.size() > s.maxPlayers) return "more players than the session holds";
  for (const auto& [id, player] : s.players) {
    if (player.owner != s.self && !s.links.count(player.owner)) return "a player of no machine";
  }
  for (const auto& [endpoint, link] : s.links) {
    size_t sameMachine = 0, unacked = 0;
    for (const auto& [other, l] : s.links) sameMachine += SameMachine(l.address, link.address);
    if (sameMachine > kMaxJoinsPerAddress) return "more machines of one address than allowed";
    for (const Outgoing& out : link.unacked) unacked += out.bytes.size();
    if (unacked != link.unackedBytes) return "a link's backlog is miscounted";
    if (unacked > s.settings.maxUnackedBytes) return "a link's backlog is past its cap";
    if (link.spent > kSpendFactor * link.taken + 2 * link.acked) return "a link was sent past its budget";
    if (!s.members.count(endpoint)) return "a link without its member";
    if (link.partial.size() > link.partialTotal) return "a message longer than it said";
    if (link.partial.size() > s.settings.maxUnackedBytes) return "a message gathered past the cap";
  }
  return {};
}

}  // namespace platform::net
