// Shrinking: dynamic LZW with codes of 9 to 13 bits. Code 256 is the escape:
// 256 then 1 widens the codes by one bit, 256 then 2 frees every entry that
// is no other entry's parent (the partial clear). Entries are added as the
// codes arrive: each code after the first adds the previous code's string
// followed by the first byte of its own, in the lowest free entry above the
// one added last (the search starts again at 257 after a partial clear). A
// code not yet defined stands for the previous string followed by its own
// first byte. The data has no end code: it ends with the input.

#include <array>
#include <bit>
#include <memory>
#include <new>
#include <vector>

#include "engine/world/level/decoders/bit_input.h"
#include "engine/world/level/decoders/zip_member.h"

namespace zipmember {

namespace {

constexpr int kFirstBits = 9;
constexpr int kMaxBits = 13;
constexpr uint32_t kCodes = 1u << kMaxBits;  // 8,192
constexpr uint32_t kEscape = 256;
constexpr uint32_t kFirstFree = 257;
constexpr uint16_t kFree = 0xFFFF;      // parent of an unused entry
constexpr uint16_t kNoParent = 0xFFFE;  // parent of a single byte

// The code table with what makes a partial clear and the search for a free
// entry cost little, whatever the data: each entry's count of entries naming
// it as their parent, the entries that no entry names (the leaves), and a
// bit per free entry.
struct ShrinkTable {
  std::array<uint16_t, kCodes> parent;
  std::array<uint8_t, kCodes> value;
  std::array<uint16_t, kCodes> children;
  std::array<uint16_t, kCodes> leafAt;  // place in leaves, or kNotLeaf
  std::vector<uint16_t> leaves;
  std::array<uint64_t, kCodes / 64> freeBits;
  std::array<uint8_t, kCodes + 1> stack;  // a string unwound from its last byte

  static constexpr uint16_t kNotLeaf = 0xFFFF;

  void Reset() {
    for (uint32_t code = 0; code < kCodes; ++code) {
      parent[code] = code < kEscape ? kNoParent : kFree;
      value[code] = static_cast<uint8_t>(code);
      children[code] = 0;
      leafAt[code] = kNotLeaf;
    }
    // 0..256 are never free.
    freeBits.fill(~uint64_t{0});
    for (uint32_t word = 0; word < kEscape / 64; ++word) freeBits[word] = 0;
    freeBits[kEscape / 64] = ~uint64_t{0} << (kFirstFree % 64);
    leaves.clear();
    leaves.reserve(kCodes);
  }
  void AddLeaf(uint16_t code) {
    leafAt[code] = static_cast<uint16_t>(leaves.size());
    leaves.push_back(code);
  }
  void DropLeaf(uint16_t code) {
    const uint16_t at = leafAt[code];
    if (at == kNotLeaf) return;
    leaves[at] = leaves.back();
    leafAt[leaves[at]] = at;
    leaves.pop_back();
    leafAt[code] = kNotLeaf;
  }
  // The lowest free entry above after, or kCodes.
  uint32_t FreeAbove(uint32_t after) const {
    uint32_t code = after + 1;
    while (code < kCodes) {
      const uint64_t word = freeBits[code / 64] >> (code % 64);
      if (word) return code + static_cast<uint32_t>(std::countr_zero(word));
      code = (code / 64 + 1) * 64;
    }
    return kCodes;
  }
  void Add(uint16_t code, uint16_t parentCode, uint8_t byte) {
    parent[code] = parentCode;
    value[code] = byte;
    freeBits[code / 64] &= ~(uint64_t{1} << (code % 64));
    if (children[code] == 0) AddLeaf(code);
    if (children[parentCode]++ == 0) DropLeaf(parentCode);
  }
  // Frees every entry above 256 that no entry names as its parent; entries
  // that lose their last child here stay until the next clear.
  void PartialClear() {
    const std::vector<uint16_t> cleared = std::move(leaves);
    leaves.clear();
    for (uint16_t code : cleared) leafAt[code] = kNotLeaf;
    for (uint16_t code : cleared) {
      const uint16_t parentCode = parent[code];
      parent[code] = kFree;
      freeBits[code / 64] |= uint64_t{1} << (code % 64);
      if (--children[parentCode] == 0 && parentCode >= kFirstFree && parent[parentCode] != kFree) AddLeaf(parentCode);
    }
  }
};

}  // namespace

DecodeStatus Unshrink(std::span<const uint8_t> input, size_t size, std::vector<uint8_t>& out) {
  MemberOutput output(out, size);
  std::unique_ptr<ShrinkTable> table(new (std::nothrow) ShrinkTable);
  if (!table) return output.Finish(DecodeStatus::kNoMemory);
  table->Reset();
  BitInput bits(input);
  int width = kFirstBits;
  uint32_t previous = 0;
  if (!bits.Read(width, previous)) return output.Finish(DecodeStatus::kOk);
  if (previous >= kEscape) return output.Finish(DecodeStatus::kCorrupt);
  uint8_t firstByte = static_cast<uint8_t>(previous);
  if (!output.Put(firstByte)) return output.Finish(DecodeStatus::kSizeMismatch);
  uint32_t lastAdded = kEscape;
  uint32_t code = 0;
  while (bits.Read(width, code)) {
    if (code == kEscape) {
      uint32_t control = 0;
      if (!bits.Read(width, control)) break;
      if (control == 1) {
        if (++width > kMaxBits) return output.Finish(DecodeStatus::kCorrupt);
      } else if (control == 2) {
        table->PartialClear();
        lastAdded = kEscape;
      } else {
        return output.Finish(DecodeStatus::kCorrupt);
      }
      continue;
    }
    // The entry the previous string and this string's first byte will take.
    const uint32_t next = table->FreeAbove(lastAdded);
    if (next >= kCodes) return output.Finish(DecodeStatus::kCorrupt);  // full table and no clear

    // Unwind the string from its last byte to its first onto the stack.
    size_t top = table->stack.size();
    uint32_t walk = code;
    if (table->parent[code] == kFree) {
      if (code != next) return output.Finish(DecodeStatus::kCorrupt);
      table->stack[--top] = firstByte;  // the KwKwK case: the previous string and its own first byte
      walk = previous;
    }
    for (;;) {
      const uint16_t parent = table->parent[walk];
      if (parent == kFree || top == 0) return output.Finish(DecodeStatus::kCorrupt);
      table->stack[--top] = table->value[walk];
      if (parent == kNoParent) break;
      walk = parent;
    }
    firstByte = table->stack[top];
    for (size_t i = top; i < table->stack.size(); ++i)
      if (!output.Put(table->stack[i])) return output.Finish(DecodeStatus::kSizeMismatch);

    table->Add(static_cast<uint16_t>(next), static_cast<uint16_t>(previous), firstByte);
    lastAdded = next;
    previous = code;
  }
  return output.Finish(output.Full() ? DecodeStatus::kOk : DecodeStatus::kTruncated);
}

}  // namespace zipmember
