// Fuzz target for a host's receive path with all its state: datagrams from
// six machines on three addresses, the clock and the owner's calls, all
// from the input. The machines can join as a real one does (the cookie
// round trip and the key agreement), so that what they send next passes the
// tags and reaches the host's handling of members: numbered datagrams of
// any kind and field, replays of earlier ones, and raw bytes; questions
// (searches and joins) come from any of many addresses too. After every
// step the host's state must hold together and every cap must hold: no
// link's backlog, budget or message being gathered, no queue of what waits
// for the owner, and no table a member can fill (machines, players,
// machines of one address, the sources' shares) past its cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "platform/net/net_wire.h"
#include "platform/net/session.h"

namespace {

using namespace platform::net;

const Guid kApp = {7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1};

// Reads the input a byte at a time; zeros once it is used up.
struct Input {
  const uint8_t* data;
  size_t size, at = 0;
  bool more() const { return at < size; }
  uint8_t U8() { return at < size ? data[at++] : 0; }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(U8()) << (8 * i);
    return v;
  }
  std::span<const uint8_t> Bytes(size_t n) {
    n = std::min(n, size - at);
    std::span<const uint8_t> s(data + at, n);
    at += n;
    return s;
  }
};

struct Machine {
  uint32_t address = 0;
  uint16_t port = 0;
  KeyPair pair;
  bool joined = false;
  uint32_t session = 0, self = 0, host = 0;
  PairKeys keys{};
  uint64_t numbered = 0;
  std::vector<std::vector<uint8_t>> said;  // what it sent, for replays
};

void Check(HostProbe& probe) {
  if (!probe.Broken().empty()) {
    fprintf(stderr, "broken: %s\n", probe.Broken().c_str());
    abort();
  }
}

// The cookie round trip and the key agreement, as a joining machine does.
void Join(HostProbe& probe, Machine& m, uint32_t now) {
  Datagram join;
  join.kind = Kind::kJoin;
  join.app = kApp;
  join.instance = probe.instance();
  join.token = 99;
  join.key = m.pair.publicKey;
  for (int round = 0; round < 2 && !m.joined; ++round) {
    probe.Receive(EncodeDatagram(join), m.address, m.port, now);
    for (const HostProbe::Sent& sent : probe.TakeSent()) {
      Datagram d;
      if (sent.address != m.address || sent.port != m.port || !DecodeDatagram(sent.bytes, &d)) continue;
      if (d.kind == Kind::kCookie) join.cookie = d.cookie;
      if (d.kind == Kind::kJoinAccept && AgreeKeys(m.pair, d.b, d.key, d.e, &m.keys)) {
        m.joined = true;
        m.session = d.a;
        m.self = d.b;
        m.host = d.e;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  SessionSettings settings;
  // Caps small enough for a short input to reach.
  settings.maxHeldMessages = 1 + in.U8() % 64;
  settings.maxHeldBytes = 1 << 16;
  settings.maxUnackedBytes = 256 + in.U8() * 64u;
  uint32_t now = in.U32();
  auto probe = HostProbe::Make(kApp, 2 + in.U8() % 8, in.U8() & 1 ? kSessionMigrateHost : 0, settings, now);
  if (!probe) return 0;
  const uint32_t hostPlayer = probe->session().CreatePlayer("host", true);
  Machine machines[6];
  for (int i = 0; i < 6; ++i) {
    machines[i].address = 0x7F000002u + static_cast<uint32_t>(i % 3);
    machines[i].port = static_cast<uint16_t>(40000 + i);
    if (!MakeKeyPair(&machines[i].pair)) return 0;
  }
  while (in.more()) {
    const uint8_t op = in.U8();
    Machine& m = machines[in.U8() % 6];
    switch (op % 7) {
      case 0: Join(*probe, m, now); break;
      case 1: {  // a datagram of the session under the machine's keys
        Datagram d;
        const uint8_t kind = in.U8();
        d.kind = static_cast<Kind>(1 + kind % kLastKind);
        d.flags = in.U8() & kKnownFlags;
        d.sequence = d.flags & kFlagGuaranteed ? in.U8() : 0;
        d.session = m.session;
        d.a = in.U8();
        d.b = in.U8();
        d.c = in.U8();
        const size_t n = in.U8() % 64;
        const auto bytes = in.Bytes(n);
        d.name.assign(bytes.begin(), bytes.end());
        d.fragment = bytes;
        if (d.kind == Kind::kUser) d.c = static_cast<uint32_t>(n + (kind >> 6) * 1000);
        const uint8_t numbering = in.U8();
        const uint64_t number = numbering < 200 ? ++m.numbered : m.numbered - numbering % 80;
        d.number = number == 0 ? 1 : number;
        std::vector<uint8_t> out = EncodeDatagram(d);
        if (Tagged(d.kind)) SealDatagram(m.keys.send, m.self, d.number, &out);
        probe->Receive(out, m.address, m.port, now);
        m.said.push_back(std::move(out));
        break;
      }
      case 2:  // a replay of what the machine said before
        if (!m.said.empty()) probe->Receive(m.said[in.U8() % m.said.size()], m.address, m.port, now);
        break;
      case 3:  // raw bytes
        probe->Receive(in.Bytes(in.U8()), m.address, m.port, now);
        break;
      case 4:  // time passes
        now += static_cast<uint32_t>(in.U8()) * 50;
        probe->Tick(now);
        break;
      case 5: {  // the owner's calls
        Event e;
        const uint8_t call = in.U8();
        if (call & 4) {
          const uint32_t id = probe->session().CreatePlayer("owner's", false);
          if (call & 8) probe->session().DestroyPlayer(id);
        } else if (call & 1) {
          std::vector<uint8_t> message(static_cast<size_t>(in.U8()) * 40, 3);
          probe->session().Send(hostPlayer, in.U8() % 8, message.data(), message.size(), (call & 2) != 0);
        } else {
          while (probe->session().Receive(&e)) {
          }
        }
        break;
      }
      case 6: {  // a question from any address
        Datagram d;
        d.kind = in.U8() & 1 ? Kind::kJoin : Kind::kQuery;
        d.app = kApp;
        d.instance = probe->instance();
        d.token = in.U8();
        d.cookie = in.U8();
        d.key = m.pair.publicKey;
        const uint32_t address = 0x7F000000u | static_cast<uint32_t>(in.U8()) << 8 | in.U8();
        probe->Receive(EncodeDatagram(d), address, static_cast<uint16_t>(in.U8()), now);
        break;
      }
    }
    probe->TakeSent();
    Check(*probe);
  }
  return 0;
}
