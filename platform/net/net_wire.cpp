/*
 * Translates between Datagram values and little-endian bytes, and tags and checks those bytes. One
 * templated body layout serves both the reader and the writer, so a field changed there changes in
 * both directions. For a kind with a trailer, encoding comes first and sealing then writes the
 * final number and tag over the trailer. On arrival, decoding checks the form alone; the tag must
 * be compared before the number goes to the replay window. The window is the caller's, and no
 * state is kept here between calls.
 */
#include "platform/net/net_wire.h"

#include <algorithm>
#include <cstring>

namespace platform::net {

namespace {

// Reads little-endian fields from a body; every read checks the bytes left,
// and a failed read leaves the reader failed.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> data) : data_(data) {}
  static constexpr bool kReading = true;

  bool Bytes(uint8_t* to, size_t n) {
    // at_ never passes the end, so the subtraction cannot wrap, whereas at_ + n could overflow. A
    // refused read moves nothing, and callers stop at the first false.
    if (n > data_.size() - at_) return false;
    // An empty span may have a null pointer, which memcpy must not be given even for zero bytes.
    if (n) memcpy(to, data_.data() + at_, n);
    at_ += n;
    return true;
  }
  bool U8(uint8_t& v) { return Bytes(&v, 1); }
  bool U16(uint16_t& v) {
    uint8_t b[2];
    if (!Bytes(b, 2)) return false;
    v = static_cast<uint16_t>(b[0] | b[1] << 8);
    return true;
  }
  bool U32(uint32_t& v) {
    uint8_t b[4];
    if (!Bytes(b, 4)) return false;
    v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
        static_cast<uint32_t>(b[3]) << 24;
    return true;
  }
  bool U64(uint64_t& v) {
    uint32_t low = 0, high = 0;
    if (!U32(low) || !U32(high)) return false;
    v = static_cast<uint64_t>(high) << 32 | low;
    return true;
  }
  bool Id(Guid& g) { return Bytes(g.data(), g.size()); }
  bool Id(PublicKey& k) { return Bytes(k.data(), k.size()); }
  bool Str(std::string& s) {
    uint8_t n = 0;
    if (!U8(n) || n > data_.size() - at_) return false;
    s.assign(reinterpret_cast<const char*>(data_.data() + at_), n);
    at_ += n;
    return true;
  }
  bool Rest(std::span<const uint8_t>& rest) {
    // This is a view into the received bytes, not a copy, so a decoded fragment is valid only as
    // long as that buffer.
    rest = data_.subspan(at_);
    at_ = data_.size();
    return true;
  }
  bool AtEnd() const { return at_ == data_.size(); }

 private:
  std::span<const uint8_t> data_;
  size_t at_ = 0;
};

// Mirrors the reader's method names but takes values and returns true from each write, so the same
// && chains run to their end and write every field.
class Writer {
 public:
  static constexpr bool kReading = false;

  bool Bytes(const uint8_t* from, size_t n) {
    out.insert(out.end(), from, from + n);
    return true;
  }
  bool U8(uint8_t v) { return Bytes(&v, 1); }
  bool U16(uint16_t v) {
    uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    return Bytes(b, 2);
  }
  bool U32(uint32_t v) {
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 24)};
    return Bytes(b, 4);
  }
  bool U64(uint64_t v) { return U32(static_cast<uint32_t>(v)) && U32(static_cast<uint32_t>(v >> 32)); }
  bool Id(const Guid& g) { return Bytes(g.data(), g.size()); }
  bool Id(const PublicKey& k) { return Bytes(k.data(), k.size()); }
  bool Str(const std::string& s) {
    // Longer names are cut without an error. The length travels in one byte, so kMaxNameLength
    // must stay within 255.
    size_t n = std::min(s.size(), kMaxNameLength);
    U8(static_cast<uint8_t>(n));
    return Bytes(reinterpret_cast<const uint8_t*>(s.data()), n);
  }
  bool Rest(std::span<const uint8_t> rest) { return Bytes(rest.data(), rest.size()); }

  std::vector<uint8_t> out;
};

template <typename Archive>
bool Address(Archive& ar, WireAddress& a) {
  if (!ar.U8(a.family) || !ar.Bytes(a.bytes.data(), a.bytes.size()) || !ar.U16(a.port)) return false;
  if constexpr (Archive::kReading) {
    if (a.family != 4 && a.family != 6) return false;
    // A family 4 address fills only the first four bytes; requiring zeros in the rest leaves one
    // encoding for each address.
    if (a.family == 4 && std::any_of(a.bytes.begin() + 4, a.bytes.end(), [](uint8_t b) { return b != 0; })) {
      return false;
    }
  }
  return true;
}

// The body layout of every kind, for reading and writing alike.
template <typename Archive>
bool Body(Archive& ar, Datagram& d) {
  // The order within each chain is the order on the wire. A short body ends the chain with false,
  // and a kind without a case falls through to the final false.
  switch (d.kind) {
    case Kind::kQuery: return ar.Id(d.app) && ar.U32(d.token) && ar.U64(d.cookie);
    case Kind::kCookie: return ar.U32(d.token) && ar.U64(d.cookie);
    case Kind::kQueryReply:
      return ar.U32(d.token) && ar.Id(d.instance) && ar.U32(d.a) && ar.U32(d.b) && ar.U32(d.c) && ar.Str(d.name);
    case Kind::kJoin: return ar.Id(d.app) && ar.Id(d.instance) && ar.U32(d.token) && ar.U64(d.cookie) && ar.Id(d.key);
    case Kind::kJoinAccept:
      return ar.U32(d.token) && ar.U32(d.a) && ar.U32(d.b) && ar.U32(d.c) && ar.U32(d.d) && ar.U32(d.e) &&
             ar.Id(d.key) && ar.Str(d.name);
    case Kind::kJoinRefuse: return ar.U32(d.token) && ar.U32(d.a);
    case Kind::kLeave:
    case Kind::kHeartbeat:
    case Kind::kRosterDone: return true;
    case Kind::kAck:
    case Kind::kDestroyPlayer:
    case Kind::kPlayerRemoved:
    case Kind::kEndpointRemoved: return ar.U32(d.a);
    case Kind::kCreatePlayer: return ar.U32(d.a) && ar.Str(d.name);
    case Kind::kCreatePlayerReply: return ar.U32(d.a) && ar.U32(d.b);
    case Kind::kPlayerAdded: return ar.U32(d.a) && ar.U32(d.b) && ar.U32(d.c) && ar.Str(d.name);
    case Kind::kEndpointAdded: return ar.U32(d.a) && Address(ar, d.address) && ar.Id(d.key);
    case Kind::kUser: return ar.U32(d.a) && ar.U32(d.b) && ar.U32(d.c) && ar.Rest(d.fragment);
  }
  return false;
}

// The caller makes sure that eight bytes exist from at onwards; nothing is checked here.
uint64_t ReadU64(std::span<const uint8_t> bytes, size_t at) {
  uint64_t v = 0;
  for (size_t i = 8; i-- > 0;) v = v << 8 | bytes[at + i];
  return v;
}

void WriteU64(std::vector<uint8_t>* bytes, size_t at, uint64_t v) {
  for (size_t i = 0; i < 8; ++i) (*bytes)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// Encoding and decoding both ask here whether a trailer follows the body. A kind added to the enum
// gets one unless it is listed as an exception.
bool Tagged(Kind kind) {
  switch (kind) {
    case Kind::kQuery:
    case Kind::kQueryReply:
    case Kind::kJoin:
    case Kind::kJoinAccept:
    case Kind::kJoinRefuse:
    case Kind::kCookie: return false;
    default: return true;
  }
}

// On false, out may already be partly filled and must not be used. True means well formed only:
// the tag is copied out, not verified.
bool DecodeDatagram(std::span<const uint8_t> data, Datagram* out) {
  if (data.size() < kHeaderSize) return false;
  Reader header(data.first(kHeaderSize));
  uint32_t magic = 0, length = 0;
  uint8_t version = 0, kind = 0, reserved = 0;
  *out = Datagram{};
  // These fields take 20 bytes, which the size check has covered, so the results of the reads need
  // no test.
  header.U32(magic);
  header.U8(version);
  header.U8(kind);
  header.U8(out->flags);
  header.U8(reserved);
  header.U32(out->session);
  header.U32(out->sequence);
  header.U32(length);
  if (magic != kWireMagic || version != kWireVersion || reserved != 0 || kind < 1 || kind > kLastKind ||
      (out->flags & ~kKnownFlags) != 0) {
    return false;
  }
  out->kind = static_cast<Kind>(kind);
  const size_t trailer = Tagged(out->kind) ? kTrailerSize : 0;
  // The first test keeps the subtraction in the second from wrapping. An ack, for example, has a
  // 4-byte body between a 20-byte header and a 16-byte trailer: 40 bytes in all, and length must
  // say 4.
  if (data.size() < kHeaderSize + trailer || length != data.size() - kHeaderSize - trailer) return false;
  if (trailer) {
    out->number = ReadU64(data, data.size() - kTrailerSize);
    out->tag = ReadU64(data, data.size() - kTagSize);
    if (out->number == 0) return false;  // numbers start at 1
  }
  Reader body(data.subspan(kHeaderSize, length));
  // Bytes left over after the last field are refused as well as missing ones.
  if (!Body(body, *out) || !body.AtEnd()) return false;

  // Guaranteed datagrams are numbered from 1; others carry 0.
  const bool guaranteed = (out->flags & kFlagGuaranteed) != 0;
  if (guaranteed != (out->sequence != 0)) return false;
  const uint8_t fragmentFlags = out->flags & (kFlagFirstFragment | kFlagLastFragment);
  if (out->kind != Kind::kUser) return fragmentFlags == 0;
  // A user message: never from the system's sender (0), never longer than
  // the limit, each fragment inside the message it belongs to; a message not
  // guaranteed is always one whole fragment.
  if (out->a == 0 || out->c > kMaxMessageSize || out->fragment.size() > out->c) return false;
  // With both flags set the fragment is the whole message: 60 bytes of a stated 100 fail here, but
  // pass with the first flag alone if guaranteed.
  if ((fragmentFlags & kFlagFirstFragment) && (fragmentFlags & kFlagLastFragment) && out->fragment.size() != out->c) {
    return false;
  }
  if (!guaranteed && fragmentFlags != (kFlagFirstFragment | kFlagLastFragment)) return false;
  return true;
}

std::vector<uint8_t> EncodeDatagram(const Datagram& datagram) {
  // Body takes a mutable reference because the reader fills it, so the writer works on a copy.
  Datagram d = datagram;
  Writer w;
  w.U32(kWireMagic);
  w.U8(kWireVersion);
  w.U8(static_cast<uint8_t>(d.kind));
  w.U8(d.flags);
  w.U8(0);
  w.U32(d.session);
  w.U32(d.sequence);
  w.U32(0);  // the body length, filled in below
  Body(w, d);
  // Measured before the trailer is added, since length counts the body alone. It sits at offset
  // 16, after the magic, four single bytes, the session and the sequence.
  const uint32_t length = static_cast<uint32_t>(w.out.size() - kHeaderSize);
  for (int i = 0; i < 4; ++i) w.out[16 + i] = static_cast<uint8_t>(length >> (8 * i));
  if (Tagged(d.kind)) {
    w.U64(d.number);
    w.U64(d.tag);
  }
  // w.out is a member, not a local variable, so without the move it would be copied.
  return std::move(w.out);
}

// Tells a datagram with the right magic but a different version from unrelated bytes, both of
// which DecodeDatagram refuses alike. version is written even when the magic does not match, so it
// means something only on true.
bool OtherVersion(std::span<const uint8_t> data, uint8_t* version) {
  if (data.size() < 5) return false;
  Reader header(data.first(5));
  uint32_t magic = 0;
  header.U32(magic);
  header.U8(*version);
  return magic == kWireMagic && *version != kWireVersion;
}

uint64_t DatagramTag(const Key& key, uint32_t sender, std::span<const uint8_t> untagged) {
  // The sender's number and the bytes, in one piece for the hash.
  uint8_t input[4 + 2048];
  std::vector<uint8_t> large;
  uint8_t* at = input;
  // Up to 2048 bytes fit the stack buffer beside the 4-byte sender; from 2049 on the vector takes
  // over.
  if (untagged.size() > sizeof input - 4) {
    large.resize(4 + untagged.size());
    at = large.data();
  }
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(sender >> (8 * i));
  if (!untagged.empty()) memcpy(at + 4, untagged.data(), untagged.size());
  return SipHash24(key, std::span<const uint8_t>(at, 4 + untagged.size()));
}

// bytes must already end in a trailer, as encoding a tagged kind leaves it. The number goes in
// first because the tag covers everything before itself, the number included.
void SealDatagram(const Key& key, uint32_t sender, uint64_t number, std::vector<uint8_t>* bytes) {
  WriteU64(bytes, bytes->size() - kTrailerSize, number);
  const size_t at = bytes->size() - kTagSize;
  WriteU64(bytes, at, DatagramTag(key, sender, std::span<const uint8_t>(bytes->data(), at)));
}

// Bit k of seen stands for highest - k. From highest 10 and seen 1, number 12 shifts by 2 and
// gives binary 101; 11 then sets bit 1, giving 111, and a second 11 is refused. An unverified
// large number would push genuine ones out of the window.
bool TakeNumber(ReplayWindow* window, uint64_t number) {
  if (number == 0) return false;
  if (number > window->highest) {
    const uint64_t shift = number - window->highest;
    // Shifting a 64-bit value by 64 or more is undefined, so a long jump clears the history
    // instead.
    window->seen = shift >= kReplayWindow ? 0 : window->seen << shift;
    window->seen |= 1;
    window->highest = number;
    return true;
  }
  const uint64_t back = window->highest - number;
  // Too old to have a bit left, so a repeat could not be told from a late arrival.
  if (back >= kReplayWindow) return false;
  const uint64_t bit = uint64_t{1} << back;
  if (window->seen & bit) return false;
  window->seen |= bit;
  return true;
}

// bytes must be the whole datagram that was decoded, so that the hash covers the same range as
// when it was sealed.
bool TagMatches(const Key& key, uint32_t sender, std::span<const uint8_t> bytes, const Datagram& datagram) {
  return bytes.size() >= kTagSize && DatagramTag(key, sender, bytes.first(bytes.size() - kTagSize)) == datagram.tag;
}

}  // namespace platform::net
