// Reducing: every byte is coded through the follower set of the byte before
// it (up to 32 bytes that often follow it), then the bytes run through a
// small state machine that turns DLE (144) sequences into matches. The
// follower sets come first, from set 255 down to set 0, each a 6-bit count
// and that many bytes. A byte whose previous byte has an empty set is 8 raw
// bits; otherwise a 0 bit and an index into the set, or a 1 bit and 8 raw bits.
// DLE 0 is a literal DLE; DLE V [L] D is a match: the length is V's low bits
// (an extra byte L follows when they are all set) plus 3, the distance is
// V's high bits times 256 plus D plus 1.

#include <array>

#include "engine/world/level/decoders/bit_input.h"
#include "engine/world/level/decoders/zip_member.h"

namespace zipmember {

namespace {

constexpr uint8_t kDle = 144;
constexpr uint32_t kMaxFollowers = 32;

// Bits that index a follower set of n entries (a set of one still takes a bit).
constexpr std::array<uint8_t, kMaxFollowers + 1> kIndexBits = {0, 1, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4,
                                                               5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};

struct FollowerSet {
  uint8_t count = 0;
  std::array<uint8_t, kMaxFollowers> bytes{};
};

}  // namespace

DecodeStatus Unreduce(std::span<const uint8_t> input, int factor, size_t size, std::vector<uint8_t>& out) {
  MemberOutput output(out, size);
  if (factor < 1 || factor > 4) return output.Finish(DecodeStatus::kUnknownMethod);
  const uint32_t lengthMask = 0xFFu >> factor;  // 0x7F, 0x3F, 0x1F, 0x0F
  const int distanceShift = 8 - factor;         // 7, 6, 5, 4

  BitInput bits(input);
  std::array<FollowerSet, 256> sets;
  for (int set = 255; set >= 0; --set) {
    uint32_t count = 0;
    if (!bits.Read(6, count)) return output.Finish(DecodeStatus::kTruncated);
    if (count > kMaxFollowers) return output.Finish(DecodeStatus::kCorrupt);
    sets[set].count = static_cast<uint8_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t byte = 0;
      if (!bits.Read(8, byte)) return output.Finish(DecodeStatus::kTruncated);
      sets[set].bytes[i] = static_cast<uint8_t>(byte);
    }
  }

  uint8_t last = 0;
  int state = 0;
  uint32_t v = 0, length = 0;
  while (!output.Full()) {
    const FollowerSet& followers = sets[last];
    uint32_t c = 0;
    if (followers.count == 0) {
      if (!bits.Read(8, c)) return output.Finish(DecodeStatus::kTruncated);
    } else {
      uint32_t raw = 0;
      if (!bits.Read(1, raw)) return output.Finish(DecodeStatus::kTruncated);
      if (raw) {
        if (!bits.Read(8, c)) return output.Finish(DecodeStatus::kTruncated);
      } else {
        uint32_t index = 0;
        if (!bits.Read(kIndexBits[followers.count], index)) return output.Finish(DecodeStatus::kTruncated);
        if (index >= followers.count) return output.Finish(DecodeStatus::kCorrupt);
        c = followers.bytes[index];
      }
    }
    last = static_cast<uint8_t>(c);

    bool fits = true;
    switch (state) {
      case 0:
        if (c == kDle)
          state = 1;
        else
          fits = output.Put(static_cast<uint8_t>(c));
        break;
      case 1:
        if (c == 0) {
          fits = output.Put(kDle);
          state = 0;
        } else {
          v = c;
          length = v & lengthMask;
          state = length == lengthMask ? 2 : 3;
        }
        break;
      case 2:
        length += c;
        state = 3;
        break;
      default:
        fits = output.Copy(((v >> distanceShift) << 8) + c + 1, length + 3);
        state = 0;
        break;
    }
    if (!fits) return output.Finish(DecodeStatus::kSizeMismatch);
  }
  return output.Finish(DecodeStatus::kOk);
}

}  // namespace zipmember
