// Fuzz target for deflated members: the decoder's own loop around the raw
// inflate stream (sizes, growth, truncation), and with the variant byte odd
// the whole member path from a local header, with its checks and the CRC.
#include <string_view>

#include "fuzz/zip_member_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzMemberDecoder(
      data, size, [](std::span<const uint8_t> in, uint8_t variant, uint32_t stated, std::vector<uint8_t>& out) {
        if (!(variant & 1)) return zipmember::Inflate(in, stated, out);
        const auto local = zipmember::ParseLocalHeader(in);
        if (!local) return zipmember::ExtractZipMember(in, {}, "", out);
        // The directory's facts are the local header's, with the stated size.
        zipmember::MemberFacts facts = local->facts;
        facts.size = stated;
        std::string_view name;
        if (in.size() - zipmember::kLocalHeaderSize >= local->nameLength)
          name = std::string_view(reinterpret_cast<const char*>(in.data()) + zipmember::kLocalHeaderSize,
                                  local->nameLength);
        return zipmember::ExtractZipMember(in, facts, name, out);
      });
}
