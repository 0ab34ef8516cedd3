/*
 * Checks a ZIP member's local header against the directory's facts, decodes the data by its method
 * and verifies the result. ExtractZipMember parses the header, finds where the data starts and
 * hands that slice to DecodeMember, which picks a decoder and compares the CRC-32. The stored and
 * deflated decoders are here too; like the others, they report a DecodeStatus and fill the
 * caller's vector. The directory's facts, not the local header's, drive the decoding.
 */
#include "engine/world/level/decoders/zip_member.h"

#include <algorithm>
#include <cstring>

#include "engine/world/level/decoders/bit_input.h"
#include "platform/compress/compress.h"

namespace zipmember {

namespace {

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
  // Each byte is widened before its shift: as an int, a top byte of 0x80 or more shifted by 24
  // would reach the sign bit. The bytes 50 4B 03 04 give 0x04034b50.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNameNoCase(std::string_view a, std::string_view b) {
  // Equal sizes are what keep b[i] in range in the loop below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

}  // namespace

const char* DecodeStatusText(DecodeStatus status) {
  switch (status) {
    case DecodeStatus::kOk: return "decoded";
    case DecodeStatus::kEncrypted: return "encrypted";
    case DecodeStatus::kUnknownMethod: return "unknown compression method";
    case DecodeStatus::kTruncated: return "compressed data truncated";
    case DecodeStatus::kCorrupt: return "compressed data corrupt";
    case DecodeStatus::kSizeMismatch: return "decoded size differs from the stated size";
    case DecodeStatus::kCrcMismatch: return "CRC mismatch";
    case DecodeStatus::kHeaderMismatch: return "local header damaged or disagrees with the directory";
    case DecodeStatus::kNoMemory: return "out of memory";
  }
  // Reached only by a value outside the enumerators; with no default label, compilers can warn
  // when a new status lacks a text.
  return "unknown status";
}

std::optional<LocalHeader> ParseLocalHeader(std::span<const uint8_t> bytes) {
  // The size test must come first, since it guards the signature read and the fixed offsets below.
  // The name and extra lengths are not checked against the span here; ExtractZipMember does that.
  if (bytes.size() < kLocalHeaderSize || U32(bytes.data()) != kLocalHeaderSignature) return std::nullopt;
  const uint8_t* p = bytes.data();
  LocalHeader header;
  header.facts.flags = U16(p + 6);
  header.facts.method = U16(p + 8);
  header.facts.crc32 = U32(p + 14);
  header.facts.compressedSize = U32(p + 18);
  header.facts.size = U32(p + 22);
  header.nameLength = U16(p + 26);
  header.extraLength = U16(p + 28);
  return header;
}

DecodeStatus ExtractZipMember(std::span<const uint8_t> block, const MemberFacts& directory, std::string_view name,
                              std::vector<uint8_t>& out) {
  out.clear();
  const std::optional<LocalHeader> local = ParseLocalHeader(block);
  if (!local) return DecodeStatus::kHeaderMismatch;
  const MemberFacts& facts = local->facts;
  if (facts.method != directory.method || (facts.flags & kFlagEncrypted) != (directory.flags & kFlagEncrypted))
    return DecodeStatus::kHeaderMismatch;
  // The local header's own flag decides whether its CRC and sizes are compared. With a data
  // descriptor they are ignored and the directory's values stand alone.
  if (!(facts.flags & kFlagDataDescriptor) &&
      (facts.crc32 != directory.crc32 || facts.compressedSize != directory.compressedSize ||
       facts.size != directory.size))
    return DecodeStatus::kHeaderMismatch;
  // With a name of 8 bytes and an extra field of 4, the data starts at 30 + 8 + 4 = 42.
  const uint64_t dataStart = kLocalHeaderSize + uint64_t{local->nameLength} + local->extraLength;
  // The first test keeps the unsigned subtraction from wrapping. Passing both also proves that the
  // name and the data slice below lie inside the block.
  if (dataStart > block.size() || block.size() - dataStart < directory.compressedSize) return DecodeStatus::kTruncated;
  const std::string_view localName(reinterpret_cast<const char*>(block.data() + kLocalHeaderSize), local->nameLength);
  if (!SameNameNoCase(localName, name)) return DecodeStatus::kHeaderMismatch;
  return DecodeMember(directory, block.subspan(static_cast<size_t>(dataStart), directory.compressedSize), out);
}

DecodeStatus DecodeMember(const MemberFacts& facts, std::span<const uint8_t> compressed, std::vector<uint8_t>& out) {
  out.clear();
  if (facts.flags & kFlagEncrypted) return DecodeStatus::kEncrypted;
  if (compressed.size() != facts.compressedSize) return DecodeStatus::kTruncated;
  DecodeStatus status = DecodeStatus::kUnknownMethod;
  switch (facts.method) {
    case kMethodStored: status = Unstore(compressed, facts.size, out); break;
    case kMethodShrunk: status = Unshrink(compressed, facts.size, out); break;
    case kMethodImploded: status = Explode(compressed, facts.flags, facts.size, out); break;
    case kMethodDeflated: status = Inflate(compressed, facts.size, out); break;
    default:
      // Methods 2 to 5 become factors 1 to 4. Any other method leaves status at kUnknownMethod.
      if (facts.method >= kMethodReducedFirst && facts.method <= kMethodReducedLast)
        status = Unreduce(compressed, facts.method - kMethodReducedFirst + 1, facts.size, out);
      break;
  }
  if (status == DecodeStatus::kOk && platform::compress::Crc32(0, out) != facts.crc32)
    status = DecodeStatus::kCrcMismatch;
  // Needed for a CRC mismatch, where the decoder itself succeeded and left its bytes in out.
  if (status != DecodeStatus::kOk) out.clear();
  return status;
}

DecodeStatus Unstore(std::span<const uint8_t> input, size_t size, std::vector<uint8_t>& out) {
  out.clear();
  if (input.size() < size) return DecodeStatus::kTruncated;
  if (input.size() > size) return DecodeStatus::kSizeMismatch;
  out.assign(input.begin(), input.end());
  return DecodeStatus::kOk;
}

DecodeStatus Inflate(std::span<const uint8_t> input, size_t size, std::vector<uint8_t>& out) {
  out.clear();
  platform::compress::RawInflater inflater;
  if (!inflater.Ready()) return DecodeStatus::kNoMemory;
  using Status = platform::compress::RawInflater::Status;
  // One byte of room past the stated size tells a longer stream from one
  // that ends exactly there.
  const size_t room = size + 1;
  size_t written = 0;
  for (;;) {
    if (written == out.size()) {
      // Starts at 64 KB or the whole room if smaller, then doubles: a size of 200,000 gives
      // buffers of 65,536, 131,072 and 200,001 bytes. A buffer filled to the full room has already
      // ended the loop as a size mismatch.
      const size_t grown = std::max<size_t>(std::min<size_t>(room, 64 * 1024), out.size() * 2);
      out.resize(std::min(grown, room));
    }
    const auto step = inflater.Inflate(input, std::span<uint8_t>(out).subspan(written));
    input = input.subspan(step.consumed);
    written += step.produced;
    DecodeStatus status = DecodeStatus::kOk;
    if (written > size) {
      status = DecodeStatus::kSizeMismatch;
    } else if (step.status == Status::kEnd) {
      status = written == size ? DecodeStatus::kOk : DecodeStatus::kSizeMismatch;
    } else if (step.status == Status::kBadData) {
      status = DecodeStatus::kCorrupt;
    } else if (step.status == Status::kNoMemory) {
      status = DecodeStatus::kNoMemory;
    } else if (input.empty() && step.produced == 0 && written < out.size()) {
      status = DecodeStatus::kTruncated;
    } else {
      continue;
    }
    if (status == DecodeStatus::kOk) {
      // Cuts off the unused tail, at least the one extra byte.
      out.resize(written);
    } else {
      out.clear();
      out.shrink_to_fit();
    }
    return status;
  }
}

}  // namespace zipmember
