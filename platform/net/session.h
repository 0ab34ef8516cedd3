// Multiplayer sessions over UDP, in place of the system's multiplayer
// service: a host, the machines that joined it, the players each of them
// made, and typed messages between players, sent guaranteed (numbered,
// acknowledged, resent, delivered once and in order) or not.
//
// The host is the authority: it admits machines, numbers players, and
// relays every message between the other machines (each machine talks only
// to the host). Sessions are found by a query to one address; an empty
// address asks this machine. Nothing is ever broadcast.
//
// A source address proves nothing. A query or join from an address that has
// not shown it receives gets one answer no longer than itself: a cookie, the
// host's keyed hash of that address and the time, which the asker brings
// back. Only then is a query answered with the session, and only then does
// a join take a place and get the roster. The join and its answer carry the
// two machines' public keys, from which each computes the keys of the pair
// (never sent); every two machines of the session agree on keys of their
// own the same way. Every datagram of the session after that carries its
// number and a tag over it made with the key of the two machines that
// exchange it; one without the right tag, or with a number taken before, is
// dropped as a malformed one is. A host takes at most kMaxJoinsPerAddress
// machines of one address, and drops one that has no player for longer than
// the join time-out, however it joins again. A link that has not yet proved
// its key gives way to a new join from its address and port. A machine of
// another version of the protocol is refused (and traced on the net area),
// never misread.
//
// Every guaranteed datagram to a link counts against the link's cap
// (maxUnackedBytes); what does not fit is refused, and a link that cannot be
// told of a change goes. A host sends a link no more than a budget of what
// it took from it and what it acknowledged; resends back off while nothing
// is acknowledged.
//
// Every machine sends a heartbeat while it has nothing else to send. A
// machine the host has not heard for the time-out, or that acknowledged
// nothing sent to it for as long, is dropped and its players destroyed. When the machines stop hearing the host, a
// session made with kSessionMigrateHost goes on under the remaining machine that joined first (the lowest machine
// number), which is told it became the host; any other session is lost. Guaranteed messages on their way to a host that
// vanished are lost with it.
//
// Each session runs one service thread of its own for the socket, the
// heartbeats and the resends; it reads the socket without the lock the
// owner's calls take, a budget of datagrams a turn, so that no flood holds
// those calls for longer than one turn. A host's answers to queries and
// joins go on a budget of their own (a burst, then one a millisecond; one
// budget for those without a valid cookie and one for those with), of which
// each source address has a share, so that a flood of them costs little
// more than reading it and one source cannot spend it all. The owner's calls may
// come from any one thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/net_wire.h"

namespace platform::net {

// The port hosts listen on and queries go to.
inline constexpr uint16_t kDefaultSessionPort = 47624;

// Session flags.
inline constexpr uint32_t kSessionMigrateHost = 4;
inline constexpr uint32_t kSessionClientServer = 0x1000;

// The player id a host's server player always has.
inline constexpr uint32_t kServerPlayerId = 1;

// The most a session holds of messages its owner has not yet received, by
// default: a message that would pass either is dropped (one larger than the
// byte cap still gets into an empty queue).
inline constexpr size_t kMaxHeldMessages = 65536;
inline constexpr size_t kMaxHeldBytes = 64u * 1024 * 1024;
// The most bytes of guaranteed messages that may wait on one link for the
// other end to acknowledge them, by default: a send past it is refused.
inline constexpr size_t kMaxUnackedBytes = 4u * 1024 * 1024;
// The most machines of one address a host admits.
inline constexpr size_t kMaxJoinsPerAddress = 4;

struct SessionSettings {
  uint16_t port = kDefaultSessionPort;
  std::string bindHost;  // the address sockets bind to ("" every address)
  uint32_t heartbeatMs = 250;
  uint32_t timeoutMs = 5000;      // a machine silent this long is gone
  uint32_t resendMs = 100;        // an unacknowledged datagram goes again after this
  uint32_t joinTimeoutMs = 3000;  // joining (and making a player) gives up after this
  uint32_t queryMs = 300;         // how long a query waits for answers
  size_t maxHeldMessages = kMaxHeldMessages;
  size_t maxHeldBytes = kMaxHeldBytes;
  size_t maxUnackedBytes = kMaxUnackedBytes;
};

// Whether one more message of size bytes may wait beside messages of bytes.
inline bool HeldFits(const SessionSettings& settings, size_t messages, size_t bytes, size_t size) {
  return messages == 0 || (messages < settings.maxHeldMessages &&
                           size <= settings.maxHeldBytes - std::min(bytes, settings.maxHeldBytes));
}

struct SessionInfo {
  Guid instance{};
  std::string name;
  uint32_t players = 0;
  uint32_t maxPlayers = 0;
  uint32_t flags = 0;
  WireAddress host;  // where the host answered
};

struct PlayerInfo {
  uint32_t id = 0;
  std::string name;
  bool local = false;  // made by this machine
};

enum class EventKind { kMessage, kPlayerCreated, kPlayerDestroyed, kSessionLost, kBecameHost };

struct Event {
  EventKind kind = EventKind::kMessage;
  uint32_t from = 0;    // kMessage: the sending player
  uint32_t to = 0;      // kMessage: the receiving (local) player
  uint32_t player = 0;  // kPlayerCreated, kPlayerDestroyed
  std::vector<uint8_t> data;
};

enum class JoinResult { kJoined, kFull, kNoAnswer, kFailed, kOtherVersion };

// The sessions of application app that answer at address within the query
// time. False in *ok when the address cannot be resolved or no socket made.
std::vector<SessionInfo> FindSessions(const Guid& app, std::string_view address, const SessionSettings& settings,
                                      bool* ok);

class Session {
 public:
  // Hosts a new session on the settings' port; null when it cannot listen.
  static std::unique_ptr<Session> Host(const Guid& app, std::string_view name, uint32_t maxPlayers, uint32_t flags,
                                       const SessionSettings& settings);
  // Joins a session found by FindSessions, asking again until the join time
  // ends; null with the reason in *result when it did not work.
  static std::unique_ptr<Session> Join(const Guid& app, const SessionInfo& session, const SessionSettings& settings,
                                       JoinResult* result);
  // Leaves (or, for the host, ends or hands on) the session.
  ~Session();

  // A new local player; its id, or 0 when the session refused it (full, lost,
  // no answer). serverPlayer asks for the server player's id on the host.
  uint32_t CreatePlayer(std::string_view name, bool serverPlayer);
  // Destroys a local player; false when there is none of that id.
  bool DestroyPlayer(uint32_t id);
  // The players of the session in id order.
  std::vector<PlayerInfo> Players() const;

  // A message from local player from to player to (0 = every player but the
  // sender). Messages longer than one datagram always travel guaranteed.
  // False when it cannot be sent (no such players, session lost, too long,
  // too much waiting unacknowledged).
  bool Send(uint32_t from, uint32_t to, const void* data, size_t size, bool guaranteed);
  // The oldest waiting event; false when none waits. Messages for this
  // machine's players wait only up to the settings' maxHeldMessages and
  // maxHeldBytes: past that they are dropped and counted in dropped() until
  // the owner takes some.
  bool Receive(Event* event);
  // Whether the oldest waiting event is a message, and its size.
  bool MessageWaits(size_t* size) const;
  // The players the waiting events name (as sender, receiver or the player
  // that came or went), in no order and possibly more than once.
  std::vector<uint32_t> PlayersInWaitingEvents() const;

  bool is_host() const;
  bool lost() const;
  // The port this machine's socket is bound to.
  uint16_t port() const;
  // Datagrams dropped as malformed, of another version, from strangers or
  // without their sender's tag since the start, and messages dropped past
  // the cap on those waiting.
  uint64_t dropped() const;

  struct State;  // in session.cpp

 private:
  friend class HostProbe;
  explicit Session(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// A hosted session without socket, service thread or clock of its own,
// driven one datagram at a time: the receive path of a host with all its
// state, for the fuzz target. Datagrams come from and go to IPv4 addresses.
class HostProbe {
 public:
  // Null when no keys can be made.
  static std::unique_ptr<HostProbe> Make(const Guid& app, uint32_t maxPlayers, uint32_t flags,
                                         const SessionSettings& settings, uint32_t now);
  ~HostProbe();

  // A datagram from address:port at time now, handled as the service thread
  // would, and the clock's work at that time after it.
  void Receive(std::span<const uint8_t> bytes, uint32_t address, uint16_t port, uint32_t now);
  // The clock's work alone at time now.
  void Tick(uint32_t now);

  struct Sent {
    uint32_t address = 0;
    uint16_t port = 0;
    std::vector<uint8_t> bytes;
  };
  // What the host sent since the last call.
  std::vector<Sent> TakeSent();

  // The owner's side of the session.
  Session& session() { return *session_; }
  const PublicKey& public_key() const;
  const Guid& instance() const;
  // Where the host keeps each of its secret keys: the cookies' key, its own
  // secret key, and both pair keys of each link and each member.
  std::vector<std::span<const uint8_t>> KeysHeld() const;

  // Empty while the host's state holds together; else what does not.
  std::string Broken() const;

 private:
  HostProbe() = default;
  std::unique_ptr<Session> session_;
  std::shared_ptr<uint32_t> now_;
  std::shared_ptr<std::vector<Sent>> sent_;
};

}  // namespace platform::net
