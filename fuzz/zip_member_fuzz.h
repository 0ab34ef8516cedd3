// What every member decoder's fuzz target checks: the first four bytes are
// the stated size (kept below 1 MB so runs stay fast), the fifth chooses the
// decoder's variant, the rest is the compressed data. A decoder must give
// exactly the stated size or nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "engine/world/level/decoders/zip_member.h"

template <typename Decode>
int FuzzMemberDecoder(const uint8_t* data, size_t size, Decode decode) {
  if (size < 5) return 0;
  uint32_t stated = 0;
  memcpy(&stated, data, 4);
  stated &= 0xFFFFF;
  std::vector<uint8_t> out;
  const zipmember::DecodeStatus status = decode(std::span<const uint8_t>(data + 5, size - 5), data[4], stated, out);
  if (status == zipmember::DecodeStatus::kOk ? out.size() != stated : !out.empty()) std::abort();
  if (out.capacity() > stated + size_t{1}) std::abort();
  return 0;
}
