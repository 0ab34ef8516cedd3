// The string functions: conversions, cuts, searches and tokens, and the
// protocol of their results (the previous string freed, a new one allocated
// through the core's allocator).
#include "engine/graphics2d/strings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "engine/core/core_data.h"
#include "engine/core/errors.h"

namespace {

using namespace engine;
namespace st = engine::strings;

// An allocator that tracks what it handed out and what came back.
struct AllocationLog {
  // Strings handed out and not yet returned. A pointer leaves the set when it is freed, so an
  // empty set means nothing leaked.
  std::set<char*> live;
  // failAfter is the number of allocations still allowed: 2 lets two succeed and refuses the
  // third, 0 refuses at once, and a negative value sets no limit.
  int allocations = 0, frees = 0, failAfter = -1;
};
AllocationLog g_log;

// One entry point does both jobs, chosen by size: above zero allocates zeroed bytes into the slot,
// zero frees what the slot holds. After a free the slot keeps its old value, so the pointer in it
// must not be used again.
void TrackingAllocate(char** slot, uint32_t size) {
  if (size > 0) {
    if (g_log.failAfter == 0) {
      *slot = nullptr;
      // The counter stays at 0 here, so further allocations are refused too until the log is reset
      // or failAfter is set again.
      return;
    }
    if (g_log.failAfter > 0) --g_log.failAfter;
    *slot = static_cast<char*>(calloc(size, 1));
    g_log.live.insert(*slot);
    ++g_log.allocations;
  } else if (*slot != nullptr) {
    // A failed ASSERT returns from this function, so an unknown or already freed pointer is
    // reported and does not reach free(). This form of ASSERT needs a function returning void.
    ASSERT_EQ(g_log.live.erase(*slot), 1u) << "freed a string the allocator did not hand out";
    free(*slot);
    ++g_log.frees;
  }
}

// Gives the string functions a core whose allocator is the tracking one, plus a work buffer and an
// error record. Tests pass results through Take, or inspect g_log for what is still held and how
// often memory was freed.
class StringsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log is a global that outlives the fixture, so counts, live strings and a failAfter left
    // by the previous test are dropped here.
    g_log = AllocationLog{};
    core_ = CoreData{};
    core_.allocateString = TrackingAllocate;
    st::SetStringCore(&core_);
    st::CreateWorkBuffer();
    SetSharedErrorRecord(&errors_);
    errors_.currentError = 0;
  }
  void TearDown() override {
    // Leftovers go straight to free(): the tracking allocator would erase from the set while this
    // loop walks it. A leftover does not fail the test by itself; tests that care check live
    // themselves.
    for (char* s : g_log.live) free(s);
    g_log.live.clear();
    st::FreeWorkBuffer();
    // core_ and errors_ are members of the fixture and die with it, so the engine must not keep
    // their addresses.
    st::SetStringCore(nullptr);
    SetSharedErrorRecord(nullptr);
  }
  // Takes a result: checks it came from the allocator, returns its text, frees it.
  std::string Take(char* result) {
    EXPECT_NE(result, nullptr);
    // EXPECT does not stop the function, so null needs its own exit before the text is read. The
    // marker keeps a null result distinct from an empty string.
    if (result == nullptr) return "<null>";
    EXPECT_EQ(g_log.live.count(result), 1u);
    std::string text = result;
    // This clears nothing in the caller: its own copy of the pointer dangles after Take.
    TrackingAllocate(&result, 0);
    return text;
  }
  CoreData core_{};
  ErrorHandlerData errors_{};
};

TEST_F(StringsTest, ConversionsGiveTheirFormats) {
  // 32 digits follow the percent sign: 5 is 101, so 29 zeros pad it. The hex form below has no
  // padding.
  EXPECT_EQ(Take(st::MakeBinaryString(nullptr, 5)), "%" + std::string(29, '0') + "101");
  EXPECT_EQ(Take(st::MakeBinaryString(nullptr, -1)), "%" + std::string(32, '1'));
  EXPECT_EQ(Take(st::MakeBinaryString(nullptr, INT32_MIN)), "%1" + std::string(31, '0'));
  EXPECT_EQ(Take(st::MakeHexString(nullptr, -1)), "FFFFFFFF");
  EXPECT_EQ(Take(st::MakeHexString(nullptr, 255)), "FF");
  EXPECT_EQ(Take(st::MakeHexString(nullptr, 0)), "0");
  EXPECT_EQ(Take(st::IntegerToString(nullptr, -42)), "-42");
  EXPECT_EQ(Take(st::IntegerToString(nullptr, INT32_MIN)), "-2147483648");
  // The float nearest 0.1 is about 0.100000001490116, and eleven significant digits of it give
  // this text. Doubles show up to sixteen, as 1.0 / 3.0 does below.
  EXPECT_EQ(Take(st::FloatToString(nullptr, 0.1f)), "0.10000000149");
  EXPECT_EQ(Take(st::FloatToString(nullptr, 2.5f)), "2.5");
  EXPECT_EQ(Take(st::DoubleToString(nullptr, 0.1)), "0.1");
  EXPECT_EQ(Take(st::DoubleToString(nullptr, 1e20)), "1e+20");
  EXPECT_EQ(Take(st::DoubleToString(nullptr, -0.000125)), "-0.000125");
  EXPECT_EQ(Take(st::DoubleToString(nullptr, 1.0 / 3.0)), "0.3333333333333333");
  // Floats of this size lie 8 apart, and 123456792 is the multiple of 8 nearest to 123456789.
  EXPECT_EQ(Take(st::FloatToString(nullptr, 123456789.0f)), "123456792");
  EXPECT_EQ(Take(st::MakeCharString(nullptr, 65)), "A");
  EXPECT_EQ(Take(st::MakeCharString(nullptr, 0x141)), "A");  // the low byte
  EXPECT_EQ(Take(st::MakeCharString(nullptr, 0)), "");
}

TEST_F(StringsTest, NumbersFromText) {
  EXPECT_FLOAT_EQ(st::StringToFloat("3.25xyz"), 3.25f);
  EXPECT_FLOAT_EQ(st::StringToFloatAlt("-1e2"), -100.0f);
  EXPECT_EQ(st::StringToFloat(nullptr), 0.0f);
  EXPECT_EQ(st::StringToInteger64("12345678901"), 12345678901LL);
  EXPECT_EQ(st::StringToInteger64("  -7 apples"), -7);
  EXPECT_EQ(st::StringToInteger64(nullptr), 0);
  // The byte must come back unsigned: 0xE9 is 233, where a signed char would give -23.
  EXPECT_EQ(st::GetAsciiCode("\xE9t\xE9"), 0xE9);
  EXPECT_EQ(st::GetAsciiCode(nullptr), 0);
  EXPECT_EQ(st::StringLength("hello"), 5);
  EXPECT_EQ(st::StringLength(nullptr), 0);
}

TEST_F(StringsTest, CutsAndCase) {
  struct Case {
    const char* name;
    // Held as a callable so that the string is made inside the loop, where Take frees it before
    // the next case runs.
    std::function<char*()> call;
    const char* expected;
  };
  const Case cases[] = {
      {"left 5 of abc", [] { return st::LeftString(nullptr, "abc", 5); }, "abc"},
      {"left 2 of abc", [] { return st::LeftString(nullptr, "abc", 2); }, "ab"},
      {"left 0", [] { return st::LeftString(nullptr, "abc", 0); }, ""},
      {"left -4", [] { return st::LeftString(nullptr, "abc", -4); }, ""},
      {"right 0", [] { return st::RightString(nullptr, "abc", 0); }, ""},
      {"right 2", [] { return st::RightString(nullptr, "abc", 2); }, "bc"},
      {"right 9", [] { return st::RightString(nullptr, "abc", 9); }, "abc"},
      {"mid 1", [] { return st::MidString(nullptr, "abc", 1); }, "a"},
      {"mid 3", [] { return st::MidString(nullptr, "abc", 3); }, "c"},
      {"mid 4", [] { return st::MidString(nullptr, "abc", 4); }, ""},
      {"mid 0", [] { return st::MidString(nullptr, "abc", 0); }, ""},
      {"mid -1", [] { return st::MidString(nullptr, "abc", -1); }, ""},
      {"lower", [] { return st::LowerString(nullptr, "MiXeD 12 \xC9"); }, "mixed 12 \xC9"},
      {"upper", [] { return st::UpperString(nullptr, "MiXeD 12 \xE9"); }, "MIXED 12 \xE9"},
      {"null source", [] { return st::UpperString(nullptr, nullptr); }, ""},
      {"space 3", [] { return st::SpaceString(nullptr, 3); }, "   "},
      {"space 0", [] { return st::SpaceString(nullptr, 0); }, ""},
      {"space -3", [] { return st::SpaceString(nullptr, -3); }, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Take(c.call()), c.expected) << c.name;
}

TEST_F(StringsTest, LongSourceGrowsTheWorkBuffer) {
  const std::string longText(1000, 'x');
  EXPECT_EQ(Take(st::LeftString(nullptr, longText.c_str(), 999)), std::string(999, 'x'));
  // The whole source counts, not just the 999 characters kept: 1000 characters and two more bytes.
  EXPECT_GE(st::WorkBufferCapacity(), 1002u);
  const uint32_t grown = st::WorkBufferCapacity();
  EXPECT_EQ(Take(st::UpperString(nullptr, "short")), "SHORT");
  EXPECT_EQ(st::WorkBufferCapacity(), grown);  // never shrinks
}

TEST_F(StringsTest, SearchesAndComparison) {
  // Positions count from 1, which leaves 0 for "not found": "ca" starts at offset 2 and gives 3.
  EXPECT_EQ(st::FindSubstring("abcabc", "ca"), 3);
  EXPECT_EQ(st::FindSubstring("abcabc", "zz"), 0);
  EXPECT_EQ(st::FindSubstring("abc", ""), 1);
  EXPECT_EQ(st::FindLastChar("abcabc", "b"), 5);
  EXPECT_EQ(st::FindFirstChar("abcabc", "bz"), 2);  // only the first byte counts
  EXPECT_EQ(st::FindFirstChar("abcabc", "x"), 0);
  EXPECT_EQ(st::FindFirstChar("abc", ""), 4);  // the terminator
  EXPECT_EQ(st::FindLastChar("abc", ""), 4);
  // The result is a truth value, the reverse of strcmp: 1 for equal, 0 for different. Null
  // compares equal to the empty string.
  EXPECT_EQ(st::CompareStrings("A", "a"), 0);
  EXPECT_EQ(st::CompareStrings("same", "same"), 1);
  EXPECT_EQ(st::CompareStrings(nullptr, ""), 1);
}

TEST_F(StringsTest, AppendAndReverseWorkInPlace) {
  char buffer[16] = "ab";
  // The result is the zero-based index of the last character, 2 + 3 - 1 = 4, not the new length 5.
  // The caller's array must have room for the joined text.
  EXPECT_EQ(st::AppendString(buffer, "cde"), 4);
  EXPECT_STREQ(buffer, "abcde");
  EXPECT_EQ(st::ReverseString(buffer), buffer);
  EXPECT_STREQ(buffer, "edcba");
  char even[] = "abcd";
  st::ReverseString(even);
  EXPECT_STREQ(even, "dcba");
  EXPECT_EQ(g_log.allocations, 0);
}

TEST_F(StringsTest, TokensWalkTheTextLikeStrtok) {
  char text[] = "a,b";
  EXPECT_EQ(Take(st::FirstToken(nullptr, text, ",")), "a");
  EXPECT_EQ(Take(st::NextToken(nullptr, ",")), "b");
  // Running out of tokens gives an allocated empty string, not null, and asking again gives the
  // same.
  EXPECT_EQ(Take(st::NextToken(nullptr, ",")), "");
  EXPECT_EQ(Take(st::NextToken(nullptr, ",")), "");
  char spaced[] = ",,one;;two,";
  EXPECT_EQ(Take(st::FirstToken(nullptr, spaced, ",;")), "one");
  EXPECT_STREQ(spaced, ",,one;;two,");  // the tokens come from a copy: the text is left alone
  EXPECT_EQ(Take(st::NextToken(nullptr, ",;")), "two");
  EXPECT_EQ(Take(st::NextToken(nullptr, ",;")), "");
  char none[] = ",,,";
  EXPECT_EQ(Take(st::FirstToken(nullptr, none, ",")), "");
}

TEST_F(StringsTest, TokensOutliveTheTokenisedText) {
  // The text is freed before the next tokens are asked for.
  char* text = st::SpaceString(nullptr, 0);
  text = st::UpperString(text, "one two three");
  EXPECT_EQ(Take(st::FirstToken(nullptr, text, " ")), "ONE");
  // Frees the source text, so the following token has to come from storage the tokeniser holds
  // itself.
  Take(text);
  EXPECT_EQ(Take(st::NextToken(nullptr, " ")), "TWO");
  // A new first token starts over on the new text only.
  std::string other = "x-y";
  EXPECT_EQ(Take(st::FirstToken(nullptr, other.c_str(), "-")), "x");
  other.assign("overwritten");
  EXPECT_EQ(Take(st::NextToken(nullptr, "-")), "y");
  EXPECT_EQ(Take(st::NextToken(nullptr, "-")), "");
}

// The held string is both the one to free and the one to read, so its contents must be taken
// before it is freed.
TEST_F(StringsTest, HeldStringMayAlsoBeTheArgument) {
  struct Case {
    const char* name;
    std::function<char*(char*)> call;  // given the held string, as both arguments
    const char* expected;
  };
  const Case cases[] = {
      {"left", [](char* x) { return st::LeftString(x, x, 3); }, "abc"},
      {"right", [](char* x) { return st::RightString(x, x, 2); }, "fg"},
      {"mid", [](char* x) { return st::MidString(x, x, 2); }, "b"},
      {"lower", [](char* x) { return st::LowerString(x, x); }, "abc,defg"},
      {"upper", [](char* x) { return st::UpperString(x, x); }, "ABC,DEFG"},
      {"first token", [](char* x) { return st::FirstToken(x, x, ","); }, "abc"},
      {"next token, held delimiters",
       [this](char* x) {
         char text[] = "a,bc,d";
         // Takes "a" and leaves "bc,d" for the next call, whose characters are all among the held
         // delimiters, hence the empty result.
         Take(st::FirstToken(nullptr, text, ","));
         return st::NextToken(x, x);  // the delimiters are "abc,defg": nothing but them before d
       },
       ""},
  };
  for (const Case& c : cases) {
    // Made afresh for each case, since the call under test frees it.
    char* held = st::LowerString(nullptr, "abc,defg");
    EXPECT_EQ(Take(c.call(held)), c.expected) << c.name;
    EXPECT_TRUE(g_log.live.empty()) << c.name;
  }
}

TEST_F(StringsTest, NumberBuildersFitAfterTheBufferWasRemadeSmall) {
  // The device loss frees the work buffer; a short copy makes it again.
  st::FreeWorkBuffer();
  EXPECT_EQ(Take(st::UpperString(nullptr, "a")), "A");
  // The longest of these texts: 33 characters and a terminator, far more than the copy of "a"
  // needed.
  EXPECT_EQ(Take(st::MakeBinaryString(nullptr, -1)), "%" + std::string(32, '1'));
  EXPECT_EQ(Take(st::IntegerToString(nullptr, INT32_MIN)), "-2147483648");
  EXPECT_EQ(Take(st::MakeHexString(nullptr, -1)), "FFFFFFFF");
  EXPECT_EQ(Take(st::DoubleToString(nullptr, -2.2250738585072014e-308)), "-2.225073858507201e-308");
}

TEST_F(StringsTest, TokenCopyThatCannotAllocateRecords101) {
  char text[] = "word";
  // Set after SetUp, so the work buffer already exists and the refusal falls on the token call.
  g_log.failAfter = 0;
  EXPECT_EQ(st::FirstToken(nullptr, text, " "), nullptr);
  EXPECT_EQ(errors_.currentError, 101);
}

TEST_F(StringsTest, PreviousStringIsFreedBeforeTheNewOne) {
  char* held = st::IntegerToString(nullptr, 1);
  ASSERT_NE(held, nullptr);
  for (int i = 2; i <= 5; ++i) held = st::IntegerToString(held, i);
  EXPECT_EQ(g_log.live.size(), 1u);
  // Strings 1 to 4 were each freed by the call that made their successor; "5" is still held.
  EXPECT_EQ(g_log.frees, 4);
  EXPECT_STREQ(held, "5");
  held = st::SpaceString(held, 2);
  held = st::FirstToken(held, nullptr, ",");
  held = st::LeftString(held, "xyz", 1);
  EXPECT_EQ(g_log.live.size(), 1u);
  EXPECT_EQ(Take(held), "x");
  EXPECT_TRUE(g_log.live.empty());
}

TEST_F(StringsTest, WithoutWorkBufferBuildersGiveNull) {
  st::FreeWorkBuffer();
  EXPECT_FALSE(st::WorkBufferExists());
  EXPECT_EQ(st::IntegerToString(nullptr, 3), nullptr);
  EXPECT_EQ(st::MakeBinaryString(nullptr, 3), nullptr);
  // The space string is allocated directly.
  EXPECT_EQ(Take(st::SpaceString(nullptr, 1)), " ");
  // The previous string is freed all the same.
  char* held = st::SpaceString(nullptr, 1);
  // Null here does not mean the held string survived: it is gone, and the caller must take the
  // null in its place.
  EXPECT_EQ(st::MakeHexString(held, 10), nullptr);
  EXPECT_TRUE(g_log.live.empty());
  // A function that copies a source makes the buffer again as it grows it.
  EXPECT_EQ(Take(st::UpperString(nullptr, "a")), "A");
  EXPECT_TRUE(st::WorkBufferExists());
}

}  // namespace
