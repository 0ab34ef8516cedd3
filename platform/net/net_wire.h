// The wire format of the session protocol: every datagram between the
// machines of a session, how it is written and how it is read back. Reading
// trusts nothing: a datagram is taken only when its magic, version, kind and
// flags are known, its length field is exactly the length that arrived, and
// every count, length and string of its body lies inside it with nothing
// left over.
//
// A datagram (little-endian, no padding):
//   0  u32 magic "VTNP"      4  u8 version (3)     5  u8 kind
//   6  u8 flags              7  u8 reserved (0)    8  u32 session id
//   12 u32 sequence (guaranteed datagrams; 0 otherwise)
//   16 u32 body length = datagram length - 20 (- 16 with a tag)
//   20 body, by kind (strings are a u8 length and that many bytes; a public
//      key is the 32 bytes of one of the key agreement):
//   kQuery           app id[16], token u32, cookie u64 (0 before one came)
//   kCookie          token u32, cookie u64
//   kQueryReply      token u32, instance[16], players u32, max players u32,
//                    session flags u32, session name
//   kJoin            app id[16], instance[16], token u32, cookie u64, the
//                    joiner's public key
//   kJoinAccept      token u32, session id u32, your endpoint u32, session
//                    flags u32, max players u32, host endpoint u32, the
//                    host's public key, session name (the roster follows as
//                    guaranteed
//                    kEndpointAdded and kPlayerAdded datagrams, closed by
//                    kRosterDone)
//   kJoinRefuse      token u32, reason u32
//   kLeave, kHeartbeat  nothing
//   kAck             highest sequence received in order u32
//   kCreatePlayer    request u32, player name
//   kCreatePlayerReply request u32, player u32 (0 = refused)
//   kDestroyPlayer   player u32
//   kPlayerAdded     player u32, owner endpoint u32, announce u32 (1 for a
//                    new player, 0 for one listed to a joiner), player name
//   kPlayerRemoved   player u32
//   kEndpointAdded   endpoint u32, address, that endpoint's public key
//   kEndpointRemoved endpoint u32
//   kRosterDone      nothing
//   kUser            from player u32, to player u32 (0 = all), message
//                    length u32, the bytes of this fragment
// An address is u8 family (4 or 6), 16 address bytes (IPv4 in the first
// four, the rest zero), u16 port.
//
// Every datagram between two machines of a session (the kinds after
// kJoinRefuse but kCookie) ends, after its body, in its number (u64: the
// sender counts every datagram it sends to that machine, resends included,
// from 1) and an 8-byte tag: the keyed hash of the sender's endpoint number
// (u32) and the datagram's bytes before the tag, under the key the sender
// and the receiver agreed on for that direction (Tagged, DatagramTag). The
// receiver takes each number once (ReplayWindow).
//
// In every version of this protocol the magic, the version and the kind keep
// their places, and kQuery (1), kJoin (3) and kJoinRefuse (5) their numbers,
// so that a machine of one version can tell a machine of another why it is
// not answered: a query or join of another version gets a kJoinRefuse of this
// version with reason kRefuseVersion (when it is no longer than what came),
// and a refusal is never answered.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/keyed_hash.h"

namespace platform::net {

inline constexpr uint32_t kWireMagic = 0x504E5456;  // "VTNP"
inline constexpr uint8_t kWireVersion = 3;
inline constexpr size_t kHeaderSize = 20;
// The largest datagram sent: it fits the usual path MTU without IP
// fragmentation. Larger messages travel as fragments.
inline constexpr size_t kMaxDatagram = 1400;
inline constexpr size_t kUserHeaderSize = 12;
inline constexpr size_t kTagSize = 8;
// The number and the tag that end a Tagged datagram.
inline constexpr size_t kTrailerSize = 8 + kTagSize;
inline constexpr size_t kMaxFragment = kMaxDatagram - kHeaderSize - kUserHeaderSize - kTrailerSize;
// Limits of the tables a peer can make us fill, and of names.
inline constexpr size_t kMaxEndpoints = 255;
inline constexpr size_t kMaxPlayers = 255;
inline constexpr size_t kMaxNameLength = 255;
// The largest user message accepted (and sent).
inline constexpr uint32_t kMaxMessageSize = 64u * 1024 * 1024;

enum class Kind : uint8_t {
  kQuery = 1,
  kQueryReply,
  kJoin,
  kJoinAccept,
  kJoinRefuse,
  kLeave,
  kHeartbeat,
  kAck,
  kCreatePlayer,
  kCreatePlayerReply,
  kDestroyPlayer,
  kPlayerAdded,
  kPlayerRemoved,
  kEndpointAdded,
  kEndpointRemoved,
  kUser,
  kRosterDone,
  kCookie,
};
inline constexpr uint8_t kLastKind = static_cast<uint8_t>(Kind::kCookie);

// Whether datagrams of the kind travel between machines of a session and so
// end in a tag.
bool Tagged(Kind kind);

// Header flags.
inline constexpr uint8_t kFlagGuaranteed = 1;
inline constexpr uint8_t kFlagFirstFragment = 2;
inline constexpr uint8_t kFlagLastFragment = 4;
inline constexpr uint8_t kKnownFlags = kFlagGuaranteed | kFlagFirstFragment | kFlagLastFragment;

// Join refusal reasons.
inline constexpr uint32_t kRefuseFull = 1;
inline constexpr uint32_t kRefuseUnknownSession = 2;
inline constexpr uint32_t kRefuseVersion = 3;
// The joiner's address holds as many machines of the session as it may.
inline constexpr uint32_t kRefuseAddressFull = 4;

using Guid = std::array<uint8_t, 16>;

struct WireAddress {
  uint8_t family = 0;  // 4 or 6
  std::array<uint8_t, 16> bytes{};
  uint16_t port = 0;
};

// One decoded datagram. Which fields carry meaning depends on the kind (see
// the table above): a, b, c, d, e are its u32 fields in order after the
// token.
struct Datagram {
  Kind kind = Kind::kQuery;
  uint8_t flags = 0;
  uint32_t session = 0;
  uint32_t sequence = 0;
  Guid app{};
  Guid instance{};
  uint32_t token = 0;
  uint64_t cookie = 0;
  uint32_t a = 0, b = 0, c = 0, d = 0, e = 0;
  std::string name;
  WireAddress address;
  PublicKey key{};                    // kJoin, kJoinAccept, kEndpointAdded
  uint64_t number = 0;                // kinds that are Tagged
  uint64_t tag = 0;                   // kinds that are Tagged
  std::span<const uint8_t> fragment;  // kUser: points into the decoded bytes
};

// Reads data; false (and out unspecified) for anything not exactly a
// datagram of this protocol.
bool DecodeDatagram(std::span<const uint8_t> data, Datagram* out);

// Writes a datagram; the body fields used are those of its kind. Strings are
// cut to kMaxNameLength.
std::vector<uint8_t> EncodeDatagram(const Datagram& datagram);

// True, with its version, when data begins as a datagram of this protocol
// but of another version than this one.
bool OtherVersion(std::span<const uint8_t> data, uint8_t* version);

// The tag of a datagram sent by endpoint sender, from the bytes before the
// tag, under the key sender and receiver share.
uint64_t DatagramTag(const Key& key, uint32_t sender, std::span<const uint8_t> untagged);
// Writes number and the tag into the trailer of an encoded Tagged datagram.
void SealDatagram(const Key& key, uint32_t sender, uint64_t number, std::vector<uint8_t>* bytes);
// Whether a decoded Tagged datagram carries the tag of sender under key;
// bytes are the datagram it was decoded from.
bool TagMatches(const Key& key, uint32_t sender, std::span<const uint8_t> bytes, const Datagram& datagram);

// The numbers of the datagrams one machine took from another, as DTLS and
// IPsec keep them: the highest, and which of the kReplayWindow before it
// came. A number seen before, or older than the window, is refused.
inline constexpr uint64_t kReplayWindow = 64;
struct ReplayWindow {
  uint64_t highest = 0;
  uint64_t seen = 0;  // bit i: number highest - i came
};
// Whether number is new; when it is, it is marked seen.
bool TakeNumber(ReplayWindow* window, uint64_t number);

}  // namespace platform::net
