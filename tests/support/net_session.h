// Test support for the session protocol on the loopback: quick settings,
// waits for events, datagrams with forged source addresses, sockets that
// count what comes to them, and handshake datagrams.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <span>
#include <thread>
#include <vector>

#include "platform/net/net_wire.h"
#include "platform/net/session.h"

namespace netsupport {

using namespace platform::net;

inline const Guid kApp = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

inline std::span<const uint8_t> Span(const std::vector<uint8_t>& v) {
  return std::span<const uint8_t>(v.data(), v.size());
}

inline SessionSettings QuickSettings() {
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
inline bool NextEvent(Session& session, Event* event, int ms = 5000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (session.Receive(event)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Skips events until one of kind comes.
inline bool EventOfKind(Session& session, EventKind kind, Event* event, int ms = 5000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (!NextEvent(session, event, 50)) continue;
    if (event->kind == kind) return true;
  }
  return false;
}

// ---- Forged source addresses -------------------------------------------------------

inline uint32_t Loopback(uint8_t last) { return 0x7F000000u | last; }  // 127.0.0.last

// UDP datagrams with any source address of the loopback network, through an
// IPv4 raw socket that writes the IP header itself (root only).
class Forger {
 public:
  Forger() : fd_(socket(AF_INET, SOCK_RAW, IPPROTO_RAW)) {}
  ~Forger() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  // bytes to 127.0.0.1:toPort as if from address:fromPort; true when sent.
  bool Send(uint32_t address, uint16_t fromPort, uint16_t toPort, std::span<const uint8_t> bytes) const {
    std::vector<uint8_t> packet(28 + bytes.size());
    const uint16_t total = static_cast<uint16_t>(packet.size()), udp = static_cast<uint16_t>(8 + bytes.size());
    auto put16 = [&](size_t at, uint16_t v) {
      packet[at] = static_cast<uint8_t>(v >> 8);
      packet[at + 1] = static_cast<uint8_t>(v);
    };
    auto put32 = [&](size_t at, uint32_t v) {
      put16(at, static_cast<uint16_t>(v >> 16));
      put16(at + 2, static_cast<uint16_t>(v));
    };
    packet[0] = 0x45;  // IPv4, 20-byte header; the system fills in the checksum
    put16(2, total);
    packet[8] = 64;  // time to live
    packet[9] = IPPROTO_UDP;
    put32(12, address);
    put32(16, Loopback(1));
    put16(20, fromPort);
    put16(22, toPort);
    put16(24, udp);  // no UDP checksum
    if (!bytes.empty()) memcpy(packet.data() + 28, bytes.data(), bytes.size());
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(Loopback(1));
    return sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(packet.size());
  }

 private:
  int fd_;
};

#define NEED_FORGER(forger)                                                                           \
  if (!(forger).ok()) {                                                                               \
    GTEST_SKIP() << "no raw socket (it needs root): datagrams with forged source addresses untested"; \
  }

// A UDP socket of a loopback address that counts what comes to it and
// answers nothing: the machine whose address a forger wears.
struct Listener {
  int fd = -1;
  uint32_t address = 0;
  uint16_t port = 0;
  size_t datagrams = 0, bytes = 0;

  explicit Listener(uint32_t at) : fd(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0)), address(at) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(at);
    socklen_t size = sizeof a;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), size) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0) {
      port = ntohs(a.sin_port);
    }
  }
  ~Listener() {
    if (fd >= 0) close(fd);
  }
  void Count() {
    uint8_t buffer[4096];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) >= 0;) {
      ++datagrams;
      bytes += static_cast<size_t>(n);
    }
  }
  // Waits up to ms for a datagram and gives it; empty when none came.
  std::vector<uint8_t> Next(int ms) {
    uint8_t buffer[4096];
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n >= 0) return std::vector<uint8_t>(buffer, buffer + n);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return {};
  }
  bool Send(uint16_t toPort, const std::vector<uint8_t>& bytes) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(Loopback(1));
    to.sin_port = htons(toPort);
    return sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(bytes.size());
  }
};

inline Datagram JoinOf(const Guid& app, const Guid& instance, uint64_t cookie = 0) {
  Datagram d;
  d.kind = Kind::kJoin;
  d.app = app;
  d.instance = instance;
  d.token = 77;
  d.cookie = cookie;
  return d;
}

inline Datagram QueryOf(const Guid& app) {
  Datagram d;
  d.kind = Kind::kQuery;
  d.app = app;
  d.token = 78;
  return d;
}

// A datagram of the session from sender, numbered and with the tag of key
// (none: zeros).
inline std::vector<uint8_t> SessionDatagram(Datagram d, uint32_t session, uint32_t sender, const Key* key,
                                            uint64_t number = 1) {
  d.session = session;
  d.number = number;
  std::vector<uint8_t> bytes = EncodeDatagram(d);
  if (key) SealDatagram(*key, sender, number, &bytes);
  return bytes;
}

// A machine that joins by speaking the protocol itself, and so holds all a
// member is told: the session id, the keys it agreed on with the host, the
// other machines' addresses and public keys (and the keys it agreed on with
// each), and the players. It acknowledges nothing.
struct WireMember {
  Listener socket;
  KeyPair pair;
  uint32_t session = 0, self = 0, hostEndpoint = 0;
  PairKeys keys{};
  uint64_t numbered = 0;  // the number of its last datagram to the host
  struct Other {
    WireAddress address;
    PublicKey key{};
    PairKeys keys{};
  };
  std::map<uint32_t, Other> others;
  std::map<uint32_t, uint32_t> owners;  // player id -> endpoint
  uint32_t refusal = 0;                 // the reason of a refusal
  uint32_t inOrder = 0;                 // the guaranteed datagrams taken from the host, in order
  uint32_t player = 0;                  // the player the host made for it

  // Notes a datagram from the host; false when it is none of the session.
  bool Take(const std::vector<uint8_t>& bytes, Datagram* d) {
    if (!DecodeDatagram(Span(bytes), d) || !Tagged(d->kind) ||
        !TagMatches(keys.receive, hostEndpoint, Span(bytes), *d)) {
      return false;
    }
    if ((d->flags & kFlagGuaranteed) && d->sequence == inOrder + 1) ++inOrder;
    if (d->kind == Kind::kCreatePlayerReply) player = d->b;
    return true;
  }

  explicit WireMember(uint32_t address = Loopback(1)) : socket(address) { MakeKeyPair(&pair); }

  // Joins; with roster false it does not wait for the roster.
  bool Join(const SessionInfo& info, uint16_t hostPort, bool roster = true) {
    Datagram join = JoinOf(kApp, info.instance);
    join.key = pair.publicKey;
    for (int tries = 0; tries < 20 && !session && !refusal; ++tries) {
      socket.Send(hostPort, EncodeDatagram(join));
      for (std::vector<uint8_t> bytes; !(bytes = socket.Next(200)).empty();) {
        Datagram d;
        if (!DecodeDatagram(Span(bytes), &d) || d.token != join.token) continue;
        if (d.kind == Kind::kCookie) {
          join.cookie = d.cookie;
          break;
        }
        if (d.kind == Kind::kJoinRefuse) {
          refusal = d.a;
          break;
        }
        if (d.kind == Kind::kJoinAccept && AgreeKeys(pair, d.b, d.key, d.e, &keys)) {
          session = d.a;
          self = d.b;
          hostEndpoint = d.e;
          break;
        }
      }
    }
    if (!roster) return session != 0;
    // The roster, until its end (in any order: nothing is acknowledged).
    bool done = false;
    for (std::vector<uint8_t> bytes; session && !done && !(bytes = socket.Next(2000)).empty();) {
      Datagram d;
      if (!Take(bytes, &d)) continue;
      if (d.kind == Kind::kEndpointAdded) {
        Other& other = others[d.a];
        other.address = d.address;
        other.key = d.key;
        AgreeKeys(pair, self, d.key, d.a, &other.keys);
      }
      if (d.kind == Kind::kPlayerAdded) owners[d.a] = d.b;
      done = d.kind == Kind::kRosterDone;
    }
    return done;
  }

  // A datagram to the host under the keys agreed, with the next number;
  // the bytes sent.
  std::vector<uint8_t> Send(uint16_t hostPort, const Datagram& d) {
    std::vector<uint8_t> bytes = SessionDatagram(d, session, self, &keys.send, ++numbered);
    socket.Send(hostPort, bytes);
    return bytes;
  }
  std::vector<uint8_t> Heartbeat(uint16_t hostPort) {
    Datagram beat;
    beat.kind = Kind::kHeartbeat;
    return Send(hostPort, beat);
  }
  // Asks for a player (guaranteed, the first such datagram it sends).
  void AskForPlayer(uint16_t hostPort) {
    Datagram ask;
    ask.kind = Kind::kCreatePlayer;
    ask.flags = kFlagGuaranteed;
    ask.sequence = 1;
    ask.a = 1;
    ask.name = "wire";
    Send(hostPort, ask);
  }
  // Reads what the host sent for up to ms; with ack, acknowledges it.
  void Pump(uint16_t hostPort, int ms, bool ack) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
      Datagram d;
      for (std::vector<uint8_t> bytes; !(bytes = socket.Next(1)).empty();) Take(bytes, &d);
      if (ack) {
        Datagram a;
        a.kind = Kind::kAck;
        a.a = inOrder;
        Send(hostPort, a);
      }
    } while (std::chrono::steady_clock::now() < until);
  }
};

// Every UDP datagram of the loopback to or from a port, as any machine that
// captures the loopback sees it (a packet socket: root only).
class Capture {
 public:
  struct Seen {
    uint16_t from = 0, to = 0;  // ports
    std::vector<uint8_t> bytes;
  };

  explicit Capture(uint16_t port) : fd_(socket(AF_PACKET, SOCK_DGRAM | SOCK_NONBLOCK, htons(ETH_P_IP))), port_(port) {
    sockaddr_ll at{};
    at.sll_family = AF_PACKET;
    at.sll_protocol = htons(ETH_P_IP);
    at.sll_ifindex = static_cast<int>(if_nametoindex("lo"));
    // Only the datagrams of the port come to the socket, however much else
    // the loopback carries (other tests' floods).
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 9),                   // the IP protocol
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_UDP, 0, 6),  //
        BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),                  // the IP header's length
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 0),                   // the source port
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, port, 2, 0),         //
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 2),                   // the destination port
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, port, 0, 1),         //
        BPF_STMT(BPF_RET | BPF_K, 0xFFFF),                       // taken
        BPF_STMT(BPF_RET | BPF_K, 0),                            // left
    };
    sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
    if (fd_ >= 0 && (setsockopt(fd_, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0 ||
                     bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Capture() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

  // What came since the last call (each datagram once: as it arrived).
  std::vector<Seen> Take() {
    std::vector<Seen> seen;
    uint8_t packet[65536];
    for (;;) {
      sockaddr_ll from{};
      socklen_t size = sizeof from;
      const ssize_t n = recvfrom(fd_, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &size);
      if (n < 0) break;
      if (from.sll_pkttype == PACKET_OUTGOING || n < 28 || (packet[0] >> 4) != 4 || packet[9] != IPPROTO_UDP) continue;
      const size_t header = static_cast<size_t>(packet[0] & 15) * 4;
      if (static_cast<size_t>(n) < header + 8) continue;
      Seen s;
      s.from = static_cast<uint16_t>(packet[header] << 8 | packet[header + 1]);
      s.to = static_cast<uint16_t>(packet[header + 2] << 8 | packet[header + 3]);
      if (s.from != port_ && s.to != port_) continue;
      s.bytes.assign(packet + header + 8, packet + n);
      seen.push_back(std::move(s));
    }
    return seen;
  }

 private:
  int fd_;
  uint16_t port_;
};

#define NEED_CAPTURE(capture)                                                                 \
  if (!(capture).ok()) {                                                                      \
    GTEST_SKIP() << "no packet socket (it needs root): an observer of the loopback untested"; \
  }

}  // namespace netsupport
