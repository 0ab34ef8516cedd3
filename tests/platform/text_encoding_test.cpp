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

}  // namespace
