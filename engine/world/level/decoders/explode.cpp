// Imploding: a sliding dictionary of 4 or 8 KB with matches and literals
// coded by Shannon-Fano trees. The trees come first (literals when flag bit
// 2 is set, then lengths, then distances), each as a byte holding the number
// of bytes that follow minus one, and bytes of (repeat count - 1) << 4 |
// (bit length - 1). A tree's codes follow from the bit lengths alone: sorted
// by length and then value, the longest gets the code of all zero bits and
// the codes count upwards from there; their bits are read first bit first.
// That is a canonical code with every bit inverted, which is how it is
// decoded here. Then: a 1 bit and a literal (coded, or 8 raw bits without a
// literal tree), or a 0 bit and a match: the distance's low 6 (4 KB) or 7
// (8 KB) raw bits, its high 6 bits coded, the length coded (63 takes 8 more
// raw bits) plus the minimum match (3 with a literal tree, else 2).

#include <array>

#include "engine/world/level/decoders/bit_input.h"
#include "engine/world/level/decoders/zip_member.h"

namespace zipmember {

namespace {

constexpr int kMaxCodeBits = 16;

struct ShannonFanoTree {
  std::array<uint16_t, kMaxCodeBits + 1> count{};  // codes of each bit length
  std::array<uint16_t, 256> symbols{};             // by bit length, then value
};

// Reads a tree of exactly n codes: kTruncated when the description is cut
// short, kCorrupt when it describes more or fewer than n codes or its lengths
// over-fill the code space.
DecodeStatus ReadTree(BitInput& bits, size_t n, ShannonFanoTree& tree) {
  std::array<uint8_t, 256> lengths{};
  uint32_t bytes = 0;
  if (!bits.Read(8, bytes)) return DecodeStatus::kTruncated;
  size_t filled = 0;
  for (uint32_t i = 0; i <= bytes; ++i) {
    uint32_t byte = 0;
    if (!bits.Read(8, byte)) return DecodeStatus::kTruncated;
    const size_t repeat = (byte >> 4) + 1;
    const uint8_t length = static_cast<uint8_t>((byte & 15) + 1);
    if (repeat > n - filled) return DecodeStatus::kCorrupt;
    for (size_t k = 0; k < repeat; ++k) lengths[filled++] = length;
  }
  if (filled != n) return DecodeStatus::kCorrupt;

  for (size_t symbol = 0; symbol < n; ++symbol) ++tree.count[lengths[symbol]];
  int left = 1;
  for (int length = 1; length <= kMaxCodeBits; ++length) {
    left = left * 2 - tree.count[length];
    if (left < 0) return DecodeStatus::kCorrupt;
  }
  std::array<uint16_t, kMaxCodeBits + 2> offset{};
  for (int length = 1; length <= kMaxCodeBits; ++length) offset[length + 1] = offset[length] + tree.count[length];
  for (size_t symbol = 0; symbol < n; ++symbol) tree.symbols[offset[lengths[symbol]]++] = static_cast<uint16_t>(symbol);
  return DecodeStatus::kOk;
}

// One symbol, read a bit at a time; -1 when the input ends, -2 for a code
// the tree does not hold.
int DecodeSymbol(BitInput& bits, const ShannonFanoTree& tree) {
  int code = 0, first = 0, index = 0;
  for (int length = 1; length <= kMaxCodeBits; ++length) {
    uint32_t bit = 0;
    if (!bits.Read(1, bit)) return -1;
    code |= static_cast<int>(bit ^ 1u);
    const int count = tree.count[length];
    if (code - first < count) return tree.symbols[index + code - first];
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return -2;
}

}  // namespace

DecodeStatus Explode(std::span<const uint8_t> input, uint16_t flags, size_t size, std::vector<uint8_t>& out) {
  MemberOutput output(out, size);
  const bool literalTree = (flags & kFlagImplodeLiteralTree) != 0;
  const int lowDistanceBits = (flags & kFlagImplode8K) ? 7 : 6;
  const uint32_t minimumMatch = literalTree ? 3 : 2;

  BitInput bits(input);
  ShannonFanoTree literals, lengths, distances;
  DecodeStatus status = DecodeStatus::kOk;
  if (literalTree) status = ReadTree(bits, 256, literals);
  if (status == DecodeStatus::kOk) status = ReadTree(bits, 64, lengths);
  if (status == DecodeStatus::kOk) status = ReadTree(bits, 64, distances);
  if (status != DecodeStatus::kOk) return output.Finish(status);

  auto failed = [&](int symbol) {
    return output.Finish(symbol == -1 ? DecodeStatus::kTruncated : DecodeStatus::kCorrupt);
  };
  while (!output.Full()) {
    uint32_t isLiteral = 0;
    if (!bits.Read(1, isLiteral)) return output.Finish(DecodeStatus::kTruncated);
    if (isLiteral) {
      uint32_t byte = 0;
      if (literalTree) {
        const int symbol = DecodeSymbol(bits, literals);
        if (symbol < 0) return failed(symbol);
        byte = static_cast<uint32_t>(symbol);
      } else if (!bits.Read(8, byte)) {
        return output.Finish(DecodeStatus::kTruncated);
      }
      output.Put(static_cast<uint8_t>(byte));
      continue;
    }
    uint32_t low = 0;
    if (!bits.Read(lowDistanceBits, low)) return output.Finish(DecodeStatus::kTruncated);
    const int high = DecodeSymbol(bits, distances);
    if (high < 0) return failed(high);
    const int code = DecodeSymbol(bits, lengths);
    if (code < 0) return failed(code);
    uint32_t length = static_cast<uint32_t>(code);
    if (code == 63) {
      uint32_t extra = 0;
      if (!bits.Read(8, extra)) return output.Finish(DecodeStatus::kTruncated);
      length += extra;
    }
    const size_t distance = ((static_cast<size_t>(high) << lowDistanceBits) | low) + 1;
    if (!output.Copy(distance, length + minimumMatch)) return output.Finish(DecodeStatus::kSizeMismatch);
  }
  return output.Finish(DecodeStatus::kOk);
}

}  // namespace zipmember
