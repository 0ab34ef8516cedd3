// The member decoders on streams of the test encoders, of zlib and built by
// hand: every method decodes what its encoder wrote, Info-ZIP's unzip agrees
// on the bytes, and damaged, short, long or over-sized streams are refused.

#include "engine/world/level/decoders/zip_member.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_folder.h"
#include "tests/support/x_session.h"
#include "tests/support/zip_writer.h"

namespace {

using zipmember::DecodeMember;
using zipmember::DecodeStatus;
using zipmember::MemberFacts;

struct MethodCase {
  const char* label;
  uint16_t method;
  uint16_t flags;
};

const MethodCase kMethods[] = {
    {"stored", 0, 0},    {"shrunk", 1, 0},    {"reduced1", 2, 0},  {"reduced2", 3, 0},
    {"reduced3", 4, 0},  {"reduced4", 5, 0},  {"imploded0", 6, 0}, {"imploded2", 6, 2},
    {"imploded4", 6, 4}, {"imploded6", 6, 6}, {"deflated", 8, 0},
};

MemberFacts FactsOf(const testsupport::ZipWriterMember& m) {
  MemberFacts facts;
  facts.flags = m.flags;
  facts.method = m.method;
  facts.crc32 = m.crc32;
  facts.compressedSize = static_cast<uint32_t>(m.data.size());
  facts.size = m.size;
  return facts;
}

std::vector<std::pair<const char*, std::vector<uint8_t>>> Contents() {
  std::vector<uint8_t> dles(3000, 144);
  std::vector<uint8_t> runs(70000, 'a');
  for (size_t i = 0; i < runs.size(); i += 1000) runs[i] = static_cast<uint8_t>(i >> 4);
  return {{"text", testsupport::RepetitiveText(120000)},
          {"noise", testsupport::NoiseBytes(20000)},
          {"dle", dles},
          {"runs", runs},
          {"one byte", {'x'}}};
}

bool HaveTool(const char* tool) {
  return testsupport::RunCommand({"/bin/sh", "-c", std::string("command -v ") + tool + " >/dev/null"}) == 0;
}

TEST(ZipMemberTest, EveryMethodDecodesWhatItsEncoderWrote) {
  for (const auto& [label, content] : Contents()) {
    for (const MethodCase& method : kMethods) {
      SCOPED_TRACE(std::string(method.label) + " of " + label);
      const auto member = testsupport::MakeZipMember("m", method.method, content, method.flags);
      std::vector<uint8_t> out;
      ASSERT_EQ(DecodeMember(FactsOf(member), member.data, out), DecodeStatus::kOk);
      EXPECT_TRUE(out == content);
    }
  }
}

TEST(ZipMemberTest, PartialClearsOfShrinkDecode) {
  // Large varied text fills the 8,192 codes (a clear when full); forced clears
  // every few codes also free entries the next codes then reuse.
  for (auto [every, size] : {std::pair{0, 300000}, std::pair{5, 8000}, std::pair{200, 60000}}) {
    SCOPED_TRACE(every);
    const auto text = testsupport::RepetitiveText(static_cast<size_t>(size), 7);
    const auto stream = testsupport::ShrinkForTest(text, every);
    std::vector<uint8_t> out;
    ASSERT_EQ(zipmember::Unshrink(stream, text.size(), out), DecodeStatus::kOk);
    EXPECT_TRUE(out == text);
  }
}

TEST(ZipMemberTest, InfoZipUnzipReadsTheSameBytes) {
  if (!HaveTool("unzip")) GTEST_SKIP() << "unzip is not installed";
  testsupport::TempFolder folder("zip-member");
  const auto content = testsupport::RepetitiveText(60000, 3);
  std::vector<testsupport::ZipWriterMember> members;
  // Debian's unzip is built without reduce (nor does any other tool here
  // read it): reduced members are checked on hand-built streams below.
  for (const MethodCase& method : kMethods)
    if (method.method < 2 || method.method > 5)
      members.push_back(testsupport::MakeZipMember(method.label, method.method, content, method.flags));
  // Shrink with clears, which the plain member above does not send.
  const auto clearedContent = testsupport::RepetitiveText(12000, 8);
  auto cleared = testsupport::MakeZipMember("shrunk-cleared", 1, clearedContent);
  cleared.data = testsupport::ShrinkForTest(clearedContent, 7);
  members.push_back(cleared);
  const auto zip = testsupport::BuildZip(members);
  const std::string path = folder.File("methods.zip");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(zip.data()), std::streamsize(zip.size()));
  for (const auto& member : members) {
    SCOPED_TRACE(member.name);
    const auto& expected = member.name == "shrunk-cleared" ? clearedContent : content;
    std::string unzipped;
    ASSERT_EQ(testsupport::RunCommand({"unzip", "-p", path, member.name}, {}, 20000, &unzipped), 0);
    EXPECT_TRUE(unzipped == std::string(expected.begin(), expected.end()));
    std::vector<uint8_t> out;
    ASSERT_EQ(DecodeMember(FactsOf(member), member.data, out), DecodeStatus::kOk);
    EXPECT_TRUE(out == expected);
  }
}

TEST(ZipMemberTest, SizesCrcAndTruncationAreChecked) {
  const auto content = testsupport::RepetitiveText(50000, 9);
  for (const MethodCase& method : kMethods) {
    SCOPED_TRACE(method.label);
    const auto member = testsupport::MakeZipMember("m", method.method, content, method.flags);
    const MemberFacts facts = FactsOf(member);
    std::vector<uint8_t> out;

    MemberFacts shorter = facts;
    shorter.size -= 1;
    EXPECT_NE(DecodeMember(shorter, member.data, out), DecodeStatus::kOk);
    EXPECT_TRUE(out.empty());

    // The same data claimed to hold 4 GB: refused without allocating for it.
    MemberFacts huge = facts;
    huge.size = 0xFFFFFFF0u;
    EXPECT_NE(DecodeMember(huge, member.data, out), DecodeStatus::kOk);
    EXPECT_TRUE(out.empty());

    MemberFacts wrongCrc = facts;
    wrongCrc.crc32 ^= 1;
    EXPECT_EQ(DecodeMember(wrongCrc, member.data, out), DecodeStatus::kCrcMismatch);
    EXPECT_TRUE(out.empty());

    // Cut short anywhere: never accepted, never a padded prefix.
    for (size_t keep : {size_t{0}, size_t{1}, member.data.size() / 3, member.data.size() - 1}) {
      MemberFacts cut = facts;
      cut.compressedSize = static_cast<uint32_t>(keep);
      const DecodeStatus status = DecodeMember(cut, std::span(member.data).first(keep), out);
      EXPECT_NE(status, DecodeStatus::kOk) << keep;
      EXPECT_TRUE(out.empty());
    }
  }
}

TEST(ZipMemberTest, HundredBytesClaimingFourGigabytesAreRefusedQuickly) {
  const auto noise = testsupport::NoiseBytes(100, 5);
  for (const MethodCase& method : kMethods) {
    SCOPED_TRACE(method.label);
    MemberFacts facts;
    facts.method = method.method;
    facts.flags = method.flags;
    facts.compressedSize = 100;
    facts.size = 0xFFFFFFFFu;
    std::vector<uint8_t> out;
    EXPECT_NE(DecodeMember(facts, noise, out), DecodeStatus::kOk);
    EXPECT_LT(out.capacity(), size_t{1} << 20);
  }
}

TEST(ZipMemberTest, MethodsOutsideTheDecodersAndEncryptionAreRefused) {
  const std::vector<uint8_t> hundred(100, 'z');
  for (uint16_t method : {7, 9, 10, 12, 14, 19, 95, 96, 97, 98, 99}) {
    MemberFacts facts;
    facts.method = method;
    facts.compressedSize = facts.size = 100;
    facts.crc32 = testsupport::Crc32ForTest(hundred);
    std::vector<uint8_t> out;
    EXPECT_EQ(DecodeMember(facts, hundred, out), DecodeStatus::kUnknownMethod) << method;
    EXPECT_TRUE(out.empty());
  }
  const auto stored = testsupport::MakeZipMember("m", 0, hundred, zipmember::kFlagEncrypted);
  std::vector<uint8_t> out;
  EXPECT_EQ(DecodeMember(FactsOf(stored), stored.data, out), DecodeStatus::kEncrypted);
}

TEST(ZipMemberTest, TablesBeyondTheFormatsLimitsAreRefused) {
  std::vector<uint8_t> out;
  // Implode trees: 17 bytes of 16 codes each describe 272 literals; 5 of 16
  // describe 80 lengths; 3 of 16 only 48 lengths.
  auto tree = [](int bytes, int perByte, int bits) {
    std::vector<uint8_t> t{static_cast<uint8_t>(bytes - 1)};
    for (int i = 0; i < bytes; ++i) t.push_back(static_cast<uint8_t>((perByte - 1) << 4 | (bits - 1)));
    return t;
  };
  auto concat = [](std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    all.resize(all.size() + 64, 0);
    return all;
  };
  EXPECT_EQ(zipmember::Explode(concat({tree(17, 16, 8), tree(4, 16, 6), tree(4, 16, 6)}), 4, 100, out),
            DecodeStatus::kCorrupt);
  EXPECT_EQ(zipmember::Explode(concat({tree(5, 16, 6), tree(4, 16, 6)}), 0, 100, out), DecodeStatus::kCorrupt);
  EXPECT_EQ(zipmember::Explode(concat({tree(3, 16, 6), tree(4, 16, 6)}), 0, 100, out), DecodeStatus::kCorrupt);
  // 64 codes of 5 bits over-fill the code space.
  EXPECT_EQ(zipmember::Explode(concat({tree(4, 16, 5), tree(4, 16, 6)}), 0, 100, out), DecodeStatus::kCorrupt);
  EXPECT_TRUE(out.empty());

  // A follower set of 33 bytes (the 6-bit count allows 63).
  {
    std::vector<uint8_t> stream(64, 0);
    stream[0] = 33;  // set 255's count, in the low 6 bits of the first byte
    EXPECT_EQ(zipmember::Unreduce(stream, 1, 10, out), DecodeStatus::kCorrupt);
  }

  // Shrink codes widened to 14 bits: 'a', then 256,1 five times.
  {
    std::vector<uint8_t> stream;
    uint64_t bits = 0;
    int count = 0, width = 9;
    auto put = [&](uint32_t v) {
      bits |= uint64_t{v} << count;
      count += width;
      while (count >= 8) {
        stream.push_back(static_cast<uint8_t>(bits));
        bits >>= 8;
        count -= 8;
      }
    };
    put('a');
    for (int i = 0; i < 5; ++i) {
      put(256);
      put(1);
      ++width;
    }
    put('b');
    stream.push_back(static_cast<uint8_t>(bits));
    EXPECT_EQ(zipmember::Unshrink(stream, 2, out), DecodeStatus::kCorrupt);
  }
}

TEST(ZipMemberTest, DeflateEdges) {
  std::vector<uint8_t> out;
  // Exactly one window of output.
  const auto window = testsupport::NoiseBytes(32768, 11);
  const auto deflated = testsupport::DeflateForTest(window);
  ASSERT_EQ(zipmember::Inflate(deflated, window.size(), out), DecodeStatus::kOk);
  EXPECT_TRUE(out == window);
  // More output than stated, and less.
  EXPECT_EQ(zipmember::Inflate(deflated, window.size() - 1, out), DecodeStatus::kSizeMismatch);
  EXPECT_EQ(zipmember::Inflate(deflated, window.size() + 1, out), DecodeStatus::kSizeMismatch);
  // Block type 3 does not exist.
  const std::vector<uint8_t> badBlock{0x07, 0x00};
  EXPECT_EQ(zipmember::Inflate(badBlock, 10, out), DecodeStatus::kCorrupt);
  // A stream cut in the middle.
  EXPECT_EQ(zipmember::Inflate(std::span(deflated).first(deflated.size() / 2), window.size(), out),
            DecodeStatus::kTruncated);
  EXPECT_TRUE(out.empty());
  // Stored: the data must be exactly the stated size.
  EXPECT_EQ(zipmember::Unstore(window, window.size() + 1, out), DecodeStatus::kTruncated);
  EXPECT_EQ(zipmember::Unstore(window, window.size() - 1, out), DecodeStatus::kSizeMismatch);
}

TEST(ZipMemberTest, HandBuiltReducedStream) {
  // Factor 2 (length mask 0x3F, distance shift 6). Only set 'a' has
  // followers: {'b', 'c', 'd'}, indexed with 2 bits. The symbols spell
  // "abazac", a literal DLE (DLE 0), and the match DLE 0x3F 2 2: length
  // 0x3F + 2 + 3 = 68 from distance 2 + 1 = 3, which repeats the last three
  // bytes ("a", "c", DLE) as the copy overlaps itself.
  struct Bits {
    std::vector<uint8_t> bytes;
    int count = 0;
    void Put(uint32_t v, int n) {
      for (int i = 0; i < n; ++i) {
        if (count == 0) bytes.push_back(0);
        bytes.back() |= static_cast<uint8_t>(((v >> i) & 1) << count);
        count = (count + 1) & 7;
      }
    }
  };
  const std::vector<uint8_t> followers{'b', 'c', 'd'};
  auto stream = [&](std::initializer_list<uint32_t> symbols, int badIndex) {
    Bits bits;
    for (int set = 255; set >= 0; --set) {
      bits.Put(set == 'a' ? 3 : 0, 6);
      if (set == 'a')
        for (uint8_t f : followers) bits.Put(f, 8);
    }
    uint32_t last = 0;
    for (uint32_t s : symbols) {
      if (last != 'a') {
        bits.Put(s, 8);
      } else if (badIndex >= 0) {
        bits.Put(0, 1), bits.Put(static_cast<uint32_t>(badIndex), 2);
      } else {
        const auto at = std::find(followers.begin(), followers.end(), s);
        if (at == followers.end())
          bits.Put(1, 1), bits.Put(s, 8);
        else
          bits.Put(0, 1), bits.Put(static_cast<uint32_t>(at - followers.begin()), 2);
      }
      last = s;
    }
    return bits.bytes;
  };
  std::vector<uint8_t> expected{'a', 'b', 'a', 'z', 'a', 'c', 144};
  for (size_t i = 0; i < 68; ++i) expected.push_back(expected[expected.size() - 3]);
  std::vector<uint8_t> out;
  ASSERT_EQ(
      zipmember::Unreduce(stream({'a', 'b', 'a', 'z', 'a', 'c', 144, 0, 144, 0x3F, 2, 2}, -1), 2, expected.size(), out),
      DecodeStatus::kOk);
  EXPECT_TRUE(out == expected);
  // Index 3 of a set of three.
  EXPECT_EQ(zipmember::Unreduce(stream({'a', 'b'}, 3), 2, 10, out), DecodeStatus::kCorrupt);
}

TEST(ZipMemberTest, MatchesBeforeTheStartReadZeros) {
  // Reduce factor 1: set counts all 0, then bytes 'a', DLE, V=1 (length 4,
  // distance high 0), D=9 (distance 10): four bytes from before the start.
  std::vector<uint8_t> stream(192, 0);  // 256 counts of 6 bits
  for (uint8_t b : {uint8_t{'a'}, uint8_t{144}, uint8_t{1}, uint8_t{9}}) stream.push_back(b);
  std::vector<uint8_t> out;
  ASSERT_EQ(zipmember::Unreduce(stream, 1, 5, out), DecodeStatus::kOk);
  EXPECT_TRUE(out == std::vector<uint8_t>({'a', 0, 0, 0, 0}));
}

TEST(ZipMemberTest, ExtractChecksTheLocalHeaderAgainstTheDirectory) {
  const auto content = testsupport::RepetitiveText(1000);
  const auto member = testsupport::MakeZipMember("Maps/Level.bsp", 8, content);
  const auto zip = testsupport::BuildZip({member});
  const MemberFacts facts = FactsOf(member);
  std::vector<uint8_t> out;
  ASSERT_EQ(zipmember::ExtractZipMember(zip, facts, "maps/level.bsp", out), DecodeStatus::kOk);
  EXPECT_TRUE(out == content);
  EXPECT_EQ(zipmember::ExtractZipMember(zip, facts, "maps/other.bsp", out), DecodeStatus::kHeaderMismatch);
  MemberFacts otherMethod = facts;
  otherMethod.method = 0;
  EXPECT_EQ(zipmember::ExtractZipMember(zip, otherMethod, "maps/level.bsp", out), DecodeStatus::kHeaderMismatch);
  MemberFacts otherSize = facts;
  otherSize.size += 1;
  EXPECT_EQ(zipmember::ExtractZipMember(zip, otherSize, "maps/level.bsp", out), DecodeStatus::kHeaderMismatch);
  EXPECT_EQ(zipmember::ExtractZipMember(std::span(zip).first(40), facts, "maps/level.bsp", out),
            DecodeStatus::kTruncated);
  EXPECT_EQ(zipmember::ExtractZipMember(std::span(zip).first(20), facts, "maps/level.bsp", out),
            DecodeStatus::kHeaderMismatch);
}

}  // namespace
