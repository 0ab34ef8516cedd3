// Fuzz target for the implode decoder; the variant byte gives the flags
// (dictionary size and literal tree).
#include "fuzz/zip_member_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzMemberDecoder(
      data, size, [](std::span<const uint8_t> in, uint8_t variant, uint32_t stated, std::vector<uint8_t>& out) {
        return zipmember::Explode(in, variant & 6, stated, out);
      });
}
