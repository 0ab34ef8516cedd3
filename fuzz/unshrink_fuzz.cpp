// Fuzz target for the shrink (dynamic LZW) decoder.
#include "fuzz/zip_member_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzMemberDecoder(data, size,
                           [](std::span<const uint8_t> in, uint8_t, uint32_t stated, std::vector<uint8_t>& out) {
                             return zipmember::Unshrink(in, stated, out);
                           });
}
