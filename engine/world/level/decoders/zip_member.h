// Decoders of ZIP archive members: bytes in, bytes out. Stored (0), shrunk
// (1), reduced (2 to 5), imploded (6) and deflated (8) members are decoded;
// every other method is refused. This library knows nothing of the engine:
// it takes a member's bytes and the facts the archive states about it, and
// gives the member's content or says why there is none.
//
// Every decoder:
// - writes at most the stated size and refuses a member that decodes to more
//   or fewer bytes (a short member is never padded with zeros);
// - refuses input that runs out before the stated size is reached;
// - grows its output as bytes arrive, so a stated size of 4 GB in a member of
//   100 bytes allocates no more than those bytes decode to;
// - refuses tables the data describes beyond the format's limits (implode
//   trees of more than 256, 64 or 64 codes, follower sets of more than 32
//   bytes, shrink codes wider than 13 bits).
// The CRC-32 of the decoded bytes must equal the stated one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace zipmember {

enum class DecodeStatus : uint8_t {
  kOk,
  kEncrypted,       // general purpose flag bit 0: no key to decode it
  kUnknownMethod,   // a method this library does not decode (7, 9, 12, 14, ...)
  kTruncated,       // the compressed data ends before the member does
  kCorrupt,         // the compressed data breaks its method's rules
  kSizeMismatch,    // the data decodes to more or fewer bytes than stated
  kCrcMismatch,     // the decoded bytes do not have the stated CRC-32
  kHeaderMismatch,  // the local header is damaged or disagrees with the directory
  kNoMemory,
};

// A short English text for traces ("CRC mismatch").
const char* DecodeStatusText(DecodeStatus status);

inline constexpr uint16_t kMethodStored = 0;
inline constexpr uint16_t kMethodShrunk = 1;
inline constexpr uint16_t kMethodReducedFirst = 2;  // reduced with factor 1
inline constexpr uint16_t kMethodReducedLast = 5;   // reduced with factor 4
inline constexpr uint16_t kMethodImploded = 6;
inline constexpr uint16_t kMethodDeflated = 8;

inline constexpr uint16_t kFlagEncrypted = 0x0001;
inline constexpr uint16_t kFlagImplode8K = 0x0002;           // 8 KB dictionary, 7 low distance bits
inline constexpr uint16_t kFlagImplodeLiteralTree = 0x0004;  // literal tree, minimum match 3
inline constexpr uint16_t kFlagDataDescriptor = 0x0008;      // sizes and CRC follow the data

// What the archive's central directory states about a member.
struct MemberFacts {
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc32 = 0;
  uint32_t compressedSize = 0;
  uint32_t size = 0;
};

// The 30-byte local file header that starts every member's data.
inline constexpr size_t kLocalHeaderSize = 30;
inline constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
struct LocalHeader {
  MemberFacts facts;
  uint16_t nameLength = 0;
  uint16_t extraLength = 0;
};
// Nothing when there are fewer than 30 bytes or the signature is wrong.
std::optional<LocalHeader> ParseLocalHeader(std::span<const uint8_t> bytes);

// block starts at the member's local header and holds at least the header,
// its name and extra field and the compressed data. The local header must
// agree with the directory's facts and name (compared ignoring ASCII case):
// the same method and encryption bit, and, unless the sizes follow the data
// (flag bit 3), the same sizes and CRC. Decodes by the directory's facts.
DecodeStatus ExtractZipMember(std::span<const uint8_t> block, const MemberFacts& directory, std::string_view name,
                              std::vector<uint8_t>& out);

// Decodes exactly facts.compressedSize bytes of compressed data by the
// member's method and checks the result's size and CRC-32. out holds the
// member's bytes on kOk and is emptied otherwise.
DecodeStatus DecodeMember(const MemberFacts& facts, std::span<const uint8_t> compressed, std::vector<uint8_t>& out);

// The decoders one by one. Each decodes all of input into exactly size bytes
// (no CRC check); out is emptied when the status is not kOk.
DecodeStatus Unstore(std::span<const uint8_t> input, size_t size, std::vector<uint8_t>& out);
DecodeStatus Unshrink(std::span<const uint8_t> input, size_t size, std::vector<uint8_t>& out);
// factor 1 to 4 (methods 2 to 5).
DecodeStatus Unreduce(std::span<const uint8_t> input, int factor, size_t size, std::vector<uint8_t>& out);
// flags: the general purpose flags (bits 1 and 2 choose the dictionary and the trees).
DecodeStatus Explode(std::span<const uint8_t> input, uint16_t flags, size_t size, std::vector<uint8_t>& out);
DecodeStatus Inflate(std::span<const uint8_t> input, size_t size, std::vector<uint8_t>& out);

}  // namespace zipmember
