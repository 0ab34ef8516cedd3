#include "platform/os/text_encoding.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::os;

TEST(TextEncoding, EveryWindows1252ByteRoundTripsThroughUtf8) {
  EXPECT_EQ(Windows1252ToUtf8("\x80\x9F\xFF"), "\xE2\x82\xAC\xC5\xB8\xC3\xBF");
  EXPECT_EQ(Utf8ToWindows1252("\xE2\x82\xAC\xC5\xB8\xC3\xBF", '?'), "\x80\x9F\xFF");
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    ASSERT_EQ(Utf8ToWindows1252(Windows1252ToUtf8(one), '?'), one) << b;
  }
}

TEST(TextEncoding, UnmappableAndMalformedTextIsReplacedOrLeftOut) {
  struct Case {
    const char* utf8;
    const char* replaced;
    const char* dropped;
  };
  const Case cases[] = {
      {"ok\xC3", "ok?", "ok"},  // truncated sequence
      {"\xBF"
       "x",
       "?x", "x"},                    // stray continuation byte
      {"\xE4\xB8\xAD!", "?!", "!"},   // a character the code page lacks
      {"\xC0\xAF", "??", ""},         // overlong form
      {"\xED\xA0\x80", "???", ""},    // surrogate
      {"\xF0\x9F\x98\x80", "?", ""},  // beyond the basic plane
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToWindows1252(c.utf8, '?'), c.replaced) << c.utf8;
    EXPECT_EQ(Utf8ToWindows1252(c.utf8, '\0'), c.dropped) << c.utf8;
  }
  std::string emoji;
  AppendUtf8(emoji, 0x1F600);
  EXPECT_EQ(emoji, "\xF0\x9F\x98\x80");
}

TEST(TextEncoding, NationalCharacterSetsDecodeThroughKeptConverters) {
  struct Case {
    const char* encoding;
    std::string text;
    std::u32string expected;
  };
  const Case cases[] = {
      {"CP932", "\x82\xA0x", U"\u3042x"},                        // Shift-JIS hiragana a
      {"CP932", "a\x82", U"a\uFFFD"},                            // cut off at the end
      {"CP949", "\xB0\xA1\xFF\xB0\xA1", U"\uAC00\uFFFD\uAC00"},  // a bad byte in between
      {"BIG5", "\xA4\x40", U"\u4E00"},
      {"CP936", "", U""},
      // A shifted encoding left in its shifted state: the next text starts
      // from the initial state all the same.
      {"ISO-2022-JP", "\x1B$B\x30\x21", U"\u4E9C"},
      {"ISO-2022-JP", "A", U"A"},
  };
  for (int round = 0; round < 2; ++round)
    for (const Case& c : cases) {
      std::u32string out = U"<";
      ASSERT_TRUE(DecodeCharset(c.encoding, c.text, &out)) << c.encoding;
      EXPECT_EQ(out, U"<" + c.expected) << c.encoding << " " << c.text;
    }
  // More than one output buffer's worth.
  std::string many;
  for (int i = 0; i < 1000; ++i) many += "\x82\xA0";
  std::u32string out;
  ASSERT_TRUE(DecodeCharset("CP932", many, &out));
  EXPECT_EQ(out, std::u32string(1000, U'\u3042'));
  // No such converter: nothing appended.
  out = U"kept";
  EXPECT_FALSE(DecodeCharset("NO-SUCH-CHARSET", "abc", &out));
  EXPECT_FALSE(DecodeCharset(nullptr, "abc", &out));
  EXPECT_EQ(out, U"kept");
}

}  // namespace
