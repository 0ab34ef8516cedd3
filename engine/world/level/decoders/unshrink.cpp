// Shrinking: dynamic LZW with codes of 9 to 13 bits. Code 256 is the escape:
// 256 then 1 widens the codes by one bit, 256 then 2 frees every entry that
// is no other entry's parent (the partial clear). Entries are added as the
// codes arrive: each code after the first adds the previous code's string
// followed by the first byte of its own, in the lowest free entry above the
// one added last (the search starts again at 257 after a partial clear). A
// code not yet defined stands for the previous string followed by its own
// first byte. The data has no end code: it ends with the input.

#include <array>
#include <memory>
#include <new>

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

struct ShrinkTable {
  std::array<uint16_t, kCodes> parent;
  std::array<uint8_t, kCodes> value;
  std::array<uint8_t, kCodes + 1> stack;  // a string unwound from its last byte
};

// Frees every entry above 256 that no entry names as its parent.
void PartialClear(ShrinkTable& table) {
  std::array<bool, kCodes> isParent{};
  for (uint32_t code = kFirstFree; code < kCodes; ++code) {
    const uint16_t parent = table.parent[code];
    if (parent != kFree && parent != kNoParent) isParent[parent] = true;
  }
  for (uint32_t code = kFirstFree; code < kCodes; ++code)
    if (!isParent[code]) table.parent[code] = kFree;
}

}  // namespace

DecodeStatus Unshrink(std::span<const uint8_t> input, size_t size, std::vector<uint8_t>& out) {
  MemberOutput output(out, size);
  std::unique_ptr<ShrinkTable> table(new (std::nothrow) ShrinkTable);
  if (!table) return output.Finish(DecodeStatus::kNoMemory);
  for (uint32_t code = 0; code < kCodes; ++code) {
    table->parent[code] = code < kEscape ? kNoParent : kFree;
    table->value[code] = static_cast<uint8_t>(code);
  }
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
        PartialClear(*table);
        lastAdded = kEscape;
      } else {
        return output.Finish(DecodeStatus::kCorrupt);
      }
      continue;
    }
    // The entry the previous string and this string's first byte will take.
    uint32_t next = lastAdded + 1;
    while (next < kCodes && table->parent[next] != kFree) ++next;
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

    table->parent[next] = static_cast<uint16_t>(previous);
    table->value[next] = firstByte;
    lastAdded = next;
    previous = code;
  }
  return output.Finish(output.Full() ? DecodeStatus::kOk : DecodeStatus::kTruncated);
}

}  // namespace zipmember
