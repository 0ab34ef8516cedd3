// Fuzz target for the reduce decoder; the variant byte picks the factor.
#include "fuzz/zip_member_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzMemberDecoder(
      data, size, [](std::span<const uint8_t> in, uint8_t variant, uint32_t stated, std::vector<uint8_t>& out) {
        return zipmember::Unreduce(in, variant % 4 + 1, stated, out);
      });
}
