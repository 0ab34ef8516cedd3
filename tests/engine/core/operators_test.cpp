// The compiled programs' operators and casts (their fixed answers at zero
// divisors, range edges and NaN), the DATA reader and the smaller run-time
// entries.
#include "engine/core/operators.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/data_statements.h"
#include "engine/core/engine_strings.h"
#include "engine/core/run_time.h"
#include "engine/core/sync.h"
#include "platform/dialog/dialog.h"

namespace {

using namespace engine;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- Casts ----

TEST(Casts, FloatingToIntegerAtTheEdges) {
  // One row holds a source value and its expected result in each of the five integer types. The
  // double and the float casts share it.
  struct Case {
    double value;
    int32_t integer;
    uint32_t dword;
    uint8_t byte;
    uint16_t word;
    int64_t doubleInteger;
  };
  // Values are cut toward zero and NaN gives 0. The 32-bit and 64-bit integers clamp at their
  // ends. Byte and word match the low bits of the clamped 64-bit value: 300.7 becomes 300 and 300
  // - 256 = 44, while 1e20 clamps to INT64_MAX, whose low byte is 255. The dword clamps only above
  // its range, and a negative value such as -1.5 keeps the low 32 bits of -1.
  const Case cases[] = {
      {0.5, 0, 0, 0, 0, 0},
      {-0.5, 0, 0, 0, 0, 0},
      {1.5, 1, 1, 1, 1, 1},
      {-1.5, -1, 0xFFFFFFFFu, 255, 65535, -1},
      {-1.0, -1, 0xFFFFFFFFu, 255, 65535, -1},
      {300.7, 300, 300, 44, 300, 300},
      {70000.0, 70000, 70000, 112, 4464, 70000},
      {2147483648.0, INT32_MAX, 0x80000000u, 0, 0, 2147483648LL},
      {-2147483648.0, INT32_MIN, 0x80000000u, 0, 0, -2147483648LL},
      {4294967296.0, INT32_MAX, 0xFFFFFFFFu, 0, 0, 4294967296LL},
      {-4294967296.0, INT32_MIN, 0, 0, 0, -4294967296LL},
      {1e20, INT32_MAX, 0xFFFFFFFFu, 255, 65535, INT64_MAX},
      {kNaN, 0, 0, 0, 0, 0},
      {kInf, INT32_MAX, 0xFFFFFFFFu, 255, 65535, INT64_MAX},
      {-kInf, INT32_MIN, 0, 0, 0, INT64_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DoubleToInteger(c.value), c.integer) << c.value;
    EXPECT_EQ(DoubleToDword(c.value), c.dword) << c.value;
    EXPECT_EQ(DoubleToByte(c.value), c.byte) << c.value;
    EXPECT_EQ(DoubleToWord(c.value), c.word) << c.value;
    EXPECT_EQ(DoubleToDoubleInteger(c.value), c.doubleInteger) << c.value;
    // Every one of these values is a float too.
    const auto f = static_cast<float>(c.value);
    EXPECT_EQ(FloatToInteger(f), c.integer) << c.value;
    EXPECT_EQ(FloatToDword(f), c.dword) << c.value;
    EXPECT_EQ(FloatToByte(f), c.byte) << c.value;
    EXPECT_EQ(FloatToWord(f), c.word) << c.value;
    EXPECT_EQ(FloatToDoubleInteger(f), c.doubleInteger) << c.value;
  }
}

// Narrowing between integers keeps the low bits, so 70000 as a word is 70000 - 65536 = 4464.
// Widening a byte, word or dword never extends a sign.
TEST(Casts, IntegerWidthsAndRounding) {
  EXPECT_EQ(IntegerToDword(-1), 0xFFFFFFFFu);
  EXPECT_EQ(IntegerToByte(-1), 255);
  EXPECT_EQ(IntegerToWord(70000), 4464);
  // 16777217 is 2^24 + 1, one bit more than a float's 24-bit significand holds. It lies halfway
  // between two floats and rounds to the even one.
  EXPECT_EQ(IntegerToFloat(16777217), 16777216.0f);
  EXPECT_EQ(IntegerToDouble(-7), -7.0);
  EXPECT_EQ(IntegerToDoubleInteger(-5), -5);
  EXPECT_EQ(DwordToInteger(0xFFFFFFFFu), -1);
  EXPECT_EQ(DwordToByte(0x1234u), 0x34);
  EXPECT_EQ(DwordToWord(0x12345678u), 0x5678);
  // The largest dword has no exact float and rounds up to 2^32. A double holds it exactly, as the
  // next line shows.
  EXPECT_EQ(DwordToFloat(0xFFFFFFFFu), 4294967296.0f);
  EXPECT_EQ(DwordToDouble(0xFFFFFFFFu), 4294967295.0);
  EXPECT_EQ(DwordToDoubleInteger(0xFFFFFFFFu), 4294967295LL);
  EXPECT_EQ(ByteToInteger(200), 200);
  EXPECT_EQ(ByteToDword(255), 255u);
  EXPECT_EQ(ByteToWord(255), 255);
  EXPECT_EQ(ByteToFloat(255), 255.0f);
  EXPECT_EQ(ByteToDouble(7), 7.0);
  EXPECT_EQ(ByteToDoubleInteger(255), 255);
  EXPECT_EQ(WordToInteger(65535), 65535);
  EXPECT_EQ(WordToDword(65535), 65535u);
  EXPECT_EQ(WordToByte(0x1234), 0x34);
  EXPECT_EQ(WordToFloat(65535), 65535.0f);
  EXPECT_EQ(WordToDouble(3), 3.0);
  EXPECT_EQ(WordToDoubleInteger(65535), 65535);
  EXPECT_EQ(DoubleIntegerToInteger(0x100000005LL), 5);
  EXPECT_EQ(DoubleIntegerToDword(-1), 0xFFFFFFFFu);
  EXPECT_EQ(DoubleIntegerToByte(0x1FF), 255);
  EXPECT_EQ(DoubleIntegerToWord(-2), 65534);
  EXPECT_EQ(DoubleIntegerToFloat((1LL << 24) + 1), 16777216.0f);
  // The same tie one size up: 2^53 + 1 needs 54 bits, a double has 53, and the result is 2^53.
  EXPECT_EQ(DoubleIntegerToDouble((1LL << 53) + 1), 9007199254740992.0);
  EXPECT_EQ(FloatToFloat(1.25f), 1.25f);
  EXPECT_EQ(FloatToDouble(0.1f), static_cast<double>(0.1f));
  EXPECT_EQ(DoubleToFloat(0.1), 0.1f);
  // A double beyond the float range becomes infinity of the same sign, where the casts to integers
  // clamp. FLT_MAX itself still fits and stays finite.
  EXPECT_EQ(DoubleToFloat(1e300), std::numeric_limits<float>::infinity());
  EXPECT_EQ(DoubleToFloat(-1e300), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(DoubleToFloat(static_cast<double>(FLT_MAX)), FLT_MAX);
  // NaN compares unequal even to itself, so EXPECT_EQ could not check this result.
  EXPECT_TRUE(std::isnan(DoubleToFloat(kNaN)));
}

// ---- Operators ----

TEST(Operators, ZeroDivisorsGiveZero) {
  EXPECT_EQ(FloatDivide(5.0f, 0.0f), 0.0f);
  // Negative zero compares equal to zero and so counts as a zero divisor as well, where plain IEEE
  // division would give minus infinity.
  EXPECT_EQ(FloatDivide(5.0f, -0.0f), 0.0f);
  EXPECT_EQ(FloatModulo(5.0f, 0.0f), 0.0f);
  EXPECT_EQ(DoubleDivide(1.0, 0.0), 0.0);
  EXPECT_EQ(DoubleIntegerDivide(7, 0), 0);
  EXPECT_EQ(FloatDivide(1.0f, 4.0f), 0.25f);
  EXPECT_EQ(FloatModulo(7.5f, 2.0f), 1.5f);
  // The remainder takes the sign of the dividend: -7.5 is -3 times 2 with -1.5 left over.
  EXPECT_EQ(FloatModulo(-7.5f, 2.0f), -1.5f);
  // The quotient is cut toward zero, so -3.5 gives -3 and not -4.
  EXPECT_EQ(DoubleIntegerDivide(-7, 2), -3);
}

TEST(Operators, ArithmeticRoundsAndWraps) {
  // Above 2^24 neighbouring floats are 2 apart, so adding 1 lands on a tie and rounds back to the
  // old value.
  EXPECT_EQ(FloatAdd(16777216.0f, 1.0f), 16777216.0f);
  EXPECT_EQ(FloatSubtract(1.0f, 0.25f), 0.75f);
  EXPECT_EQ(FloatMultiply(FLT_MAX, 2.0f), std::numeric_limits<float>::infinity());
  EXPECT_EQ(FloatMultiply(3.0f, 0.1f), 3.0f * 0.1f);
  EXPECT_EQ(DoubleMultiply(1.5, 4.0), 6.0);
  EXPECT_EQ(DoubleAdd(0.5, 0.25), 0.75);
  EXPECT_EQ(DoubleSubtract(0.5, 0.25), 0.25);
  // Twice INT64_MAX is 2^64 - 2, which wraps to -2 in 64 bits. Signed overflow is undefined in
  // C++, so the operators cannot simply use the plain signed expression for this.
  EXPECT_EQ(DoubleIntegerMultiply(INT64_MAX, 2), -2);
  EXPECT_EQ(DoubleIntegerAdd(INT64_MAX, 1), INT64_MIN);
  EXPECT_EQ(DoubleIntegerSubtract(INT64_MIN, 1), INT64_MAX);
  // The true quotient is 2^63, one above INT64_MAX. A plain division would be undefined here and
  // traps on some processors, so a divisor of -1 needs care; the next line checks that ordinary
  // values still divide by it correctly.
  EXPECT_EQ(DoubleIntegerDivide(INT64_MIN, -1), INT64_MIN) << "the one quotient that does not fit";
  EXPECT_EQ(DoubleIntegerDivide(9, -1), -9);
}

TEST(Operators, Comparisons) {
  using Compare = int32_t (*)(uint32_t, uint32_t);
  // Each table of functions below keeps the same order of operators, so an index means the same
  // comparison everywhere and the expected rows can be shared.
  const Compare dword[] = {DwordEqual, DwordGreater, DwordLess, DwordNotEqual, DwordGreaterOrEqual, DwordLessOrEqual};
  // 0xFFFFFFFF against 1, unsigned: =, >, <, <>, >=, <=.
  const int32_t dwordExpected[] = {0, 1, 0, 1, 1, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(dword[i](0xFFFFFFFFu, 1), dwordExpected[i]) << i;
  // Equal operands satisfy =, >= and <=, which stand at indices 0, 4 and 5.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(dword[i](5, 5), i == 0 || i >= 4 ? 1 : 0) << i;

  using CompareFloat = int32_t (*)(float, float);
  const CompareFloat floats[] = {FloatEqual,    FloatGreater,        FloatLess,
                                 FloatNotEqual, FloatGreaterOrEqual, FloatLessOrEqual};
  // The answers for a left operand below the right one. The float, double and 64-bit comparisons
  // all use this row.
  const int32_t lessExpected[] = {0, 0, 1, 1, 0, 1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(floats[i](-1.0f, 2.0f), lessExpected[i]) << i;
  // With NaN on both sides only <> is true. This is why >= may not be written as the negation of
  // <: that would give 1 here.
  const int32_t nanExpected[] = {0, 0, 0, 1, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(floats[i](NAN, NAN), nanExpected[i]) << i;

  using CompareDouble = int32_t (*)(double, double);
  const CompareDouble doubles[] = {DoubleEqual,    DoubleGreater,        DoubleLess,
                                   DoubleNotEqual, DoubleGreaterOrEqual, DoubleLessOrEqual};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(doubles[i](-1.0, 2.0), lessExpected[i]) << i;

  using CompareLong = int32_t (*)(int64_t, int64_t);
  const CompareLong longs[] = {DoubleIntegerEqual,    DoubleIntegerGreater,        DoubleIntegerLess,
                               DoubleIntegerNotEqual, DoubleIntegerGreaterOrEqual, DoubleIntegerLessOrEqual};
  // Signed: -1 is below 2^32 although its low word is larger.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(longs[i](-1, 1LL << 32), lessExpected[i]) << i;
}

TEST(Operators, PowersConvertLikeTheCasts) {
  EXPECT_EQ(BytePower(2, 9), 0) << "512 keeps its low 8 bits";
  EXPECT_EQ(BytePower(2, 7), 128);
  EXPECT_EQ(BytePower(3, 5), 243);
  // 2^16 is 65536, whose low 16 bits are all zero. The power wraps like the cast to a word and
  // does not clamp at 65535.
  EXPECT_EQ(WordPower(2, 16), 0);
  EXPECT_EQ(WordPower(3, 10), 59049);
  EXPECT_EQ(IntegerPower(-2, 3), -8);
  // 2^-1 is 0.5, which the conversion to an integer cuts to 0.
  EXPECT_EQ(IntegerPower(2, -1), 0);
  // 2^31 is one more than an int32 holds, so it clamps. The dword version two lines on can still
  // represent it and clamps only from 2^32.
  EXPECT_EQ(IntegerPower(2, 31), INT32_MAX);
  EXPECT_EQ(IntegerPower(0, -1), INT32_MAX) << "infinity";
  EXPECT_EQ(DwordPower(2, 31), 0x80000000u);
  EXPECT_EQ(DwordPower(2, 32), 0xFFFFFFFFu);
  EXPECT_EQ(DwordPower(0xFFFFFFFFu, 1), 0xFFFFFFFFu) << "operands unsigned";
  EXPECT_EQ(FloatPower(2.0f, 0.5f), std::pow(2.0f, 0.5f));
  // The result carries only float precision although its type is double, so the expected value is
  // narrowed to float and widened again. A full-precision square root of 2 would not compare
  // equal.
  EXPECT_EQ(DoublePower(2.0, 0.5), static_cast<double>(static_cast<float>(std::sqrt(2.0))));
  EXPECT_EQ(DoublePower(10.0, 400.0), kInf);
  EXPECT_EQ(DoubleIntegerPower(2, 62), 1LL << 62);
  // 2^63 is one above INT64_MAX and clamps, while (-2)^63 in the next line is exactly INT64_MIN
  // and needs no clamping.
  EXPECT_EQ(DoubleIntegerPower(2, 63), INT64_MAX);
  EXPECT_EQ(DoubleIntegerPower(-2, 63), INT64_MIN);
}

// Takes ownership of an engine string: the text is copied out before the release. A null pointer
// comes back as a visible marker, so a test can tell it from an empty string.
std::string Take(char* text) {
  std::string value = text ? text : "<null>";
  FreeEngineString(text);
  return value;
}

TEST(Operators, Strings) {
  EXPECT_EQ(StringEqual(nullptr, ""), 1);
  EXPECT_EQ(StringNotEqual(nullptr, ""), 0);
  EXPECT_EQ(StringEqual("abc", "abc"), 1);
  EXPECT_EQ(StringNotEqual("abc", "abd"), 1);
  EXPECT_EQ(StringGreater("b", "a"), 1);
  EXPECT_EQ(StringLess("b", "a"), 0);
  EXPECT_EQ(StringGreaterOrEqual("a", "a"), 1);
  // A string that is a prefix of another orders before it.
  EXPECT_EQ(StringLessOrEqual("a", "ab"), 1);
  // A null string orders as the empty string.
  EXPECT_EQ(StringLess(nullptr, "a"), 1);
  EXPECT_EQ(StringGreater(nullptr, nullptr), 0);
  EXPECT_EQ(StringLess(nullptr, nullptr), 0);
  EXPECT_EQ(StringGreaterOrEqual(nullptr, nullptr), 1);
  EXPECT_EQ(StringLessOrEqual("", nullptr), 1);
  EXPECT_EQ(StringGreater("a", nullptr), 1);

  // AssignString releases the old target and returns the new string, so its result must replace
  // the old pointer each time.
  char* target = AssignString(nullptr, "first");
  const char* source = "second";
  target = AssignString(target, source);
  // The target gets a copy of its own. Sharing the source pointer would later release memory the
  // target does not own, here a string literal.
  EXPECT_NE(target, source);
  EXPECT_STREQ(target, "second");
  EXPECT_EQ(AssignString(target, nullptr), nullptr) << "the old string is freed, no new one made";

  // The target may be an operand: it is freed only after the join.
  char* text = AssignString(nullptr, "left");
  // Here the target is also the left operand, and in the next join it is the right one. Releasing
  // it first would make the join read freed memory.
  text = ConcatenateStrings(text, text, "+right");
  EXPECT_STREQ(text, "left+right");
  text = ConcatenateStrings(text, nullptr, text);
  EXPECT_STREQ(text, "left+right");
  // Joining two null strings gives an empty string, not null. The old text is the target, so only
  // the new string is left for Take to release.
  EXPECT_EQ(Take(ConcatenateStrings(text, nullptr, nullptr)), "");
  EXPECT_EQ(FreeRunTimeString(AssignString(nullptr, "gone")), 0);
  EXPECT_EQ(FreeRunTimeString(nullptr), 0);
}

// ---- DATA statements ----

struct DataTable {
  // Items are packed one after another: a kind byte, a zero byte, then eight bytes of value. Their
  // size must agree with kDataItemSize, which Item uses as its stride.
  std::vector<uint8_t> bytes;
  void Number(double value) {
    bytes.push_back(kDataNumber);
    bytes.push_back(0);
    const size_t at = bytes.size();
    bytes.resize(at + 8);
    // The value starts two bytes into the item and may be unaligned, so it is copied as bytes and
    // not stored through a double pointer.
    memcpy(&bytes[at], &value, 8);
  }
  void String(const char* text) {
    bytes.push_back(kDataString);
    bytes.push_back(0);
    const size_t at = bytes.size();
    bytes.resize(at + 8);
    // The item stores the pointer itself, not the characters, so the text must outlive the table.
    // A null pointer is stored like any other and stands for an item without text.
    memcpy(&bytes[at], &text, sizeof text);
  }
  // Adding an item can reallocate the bytes and leave earlier addresses dangling, so the table
  // must be complete before the first call to this.
  const uint8_t* Item(size_t i) const { return bytes.data() + i * kDataItemSize; }
};

TEST(DataStatements, EveryReadTakesOneItem) {
  // The range and the cursor are shared by all readers and outlast a test, so it starts from a
  // known state without a table.
  SetDataRange(nullptr, nullptr);
  EXPECT_EQ(ReadDataInteger(), 0);
  EXPECT_EQ(Take(ReadDataString(nullptr)), "");
  EXPECT_EQ(DataCursor(), nullptr) << "without a table the cursor stays null";

  DataTable table;
  table.Number(3.9);
  table.String("hello");
  table.Number(-2.5);
  table.Number(1e30);
  table.String(nullptr);
  table.Number(kNaN);
  // The end is exclusive: the six items are 0 to 5, and Item(6) is the address just behind them.
  SetDataRange(table.Item(0), table.Item(6));

  EXPECT_EQ(ReadDataInteger(), 3);
  // A read of the wrong kind gives 0 but still uses up its item, so the next reader gets -2.5 and
  // not the string again.
  EXPECT_EQ(ReadDataInteger(), 0) << "a string item for the integer reader";
  EXPECT_EQ(ReadDataFloat(), -2.5f);
  // 1e30 clamps to the largest 64-bit value, as in the casts.
  EXPECT_EQ(ReadDataInteger(), INT64_MAX);
  EXPECT_EQ(Take(ReadDataString(AssignString(nullptr, "previous"))), "") << "a string item without text";
  EXPECT_EQ(ReadDataInteger(), 0) << "NaN";
  EXPECT_EQ(DataCursor(), table.Item(6));
  EXPECT_EQ(ReadDataDouble(), 0.0) << "past the end";
  EXPECT_EQ(Take(ReadDataString(nullptr)), "");
  // Two reads past the end each moved the cursor by one item, from 6 to 8, without reading
  // anything.
  EXPECT_EQ(DataCursor(), table.Item(8)) << "moved on all the same";

  RestoreData();
  EXPECT_EQ(Take(ReadDataString(nullptr)), "") << "a number item for the string reader";
  EXPECT_EQ(Take(ReadDataString(nullptr)), "hello");
  EXPECT_EQ(ReadDataDouble(), -2.5);
  // Item 3 is the fourth entry, 1e30. Reading it as a float gives the nearest float.
  RestoreDataTo(table.Item(3));
  EXPECT_EQ(ReadDataFloat(), 1e30f);
  // A null position means the start of the table, so the next read gives the first item, 3.9.
  RestoreDataTo(nullptr);
  EXPECT_EQ(ReadDataDouble(), 3.9);
  // A cursor inside the last item's bytes reads nothing.
  RestoreDataTo(table.Item(5) + 1);
  EXPECT_EQ(ReadDataDouble(), 0.0);
  // The bytes belong to a local table, so the shared range must let go of them before the test
  // ends.
  SetDataRange(nullptr, nullptr);
}

// ---- Smaller entries ----

TEST(RunTime, EarlyExitPumpSleepMemoryAndCoreText) {
  // While recording is on, the message is kept in a list where the test can inspect it.
  platform::dialog::RecordMessageBoxes(true);
  ShowEarlyExitError();
  const auto& boxes = platform::dialog::RecordedMessageBoxes();
  // Stops the test here if the count is wrong, because the lines below index the first entry.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "You have hit a FUNCTION declaration mid-program!");
  EXPECT_EQ(boxes[0].caption, "Early Exit Error");
  EXPECT_EQ(boxes[0].style, platform::dialog::kMessageBoxOk);
  EXPECT_EQ(boxes[0].owner, 0);
  platform::dialog::RecordMessageBoxes(false);

  EXPECT_EQ(SetPumpSleep(1), 1);
  EXPECT_EQ(SyncStateRecord().pumpSleep, 1);
  // 2 does not switch the sleep on: the stored state and the returned value are both 0. This also
  // leaves the shared state at 0.
  EXPECT_EQ(SetPumpSleep(2), 0);
  EXPECT_EQ(SyncStateRecord().pumpSleep, 0);

  auto* block = static_cast<uint8_t*>(AllocateMemory(16));
  ASSERT_NE(block, nullptr);
  // Checking the last byte shows that a new block is zeroed to its end.
  EXPECT_EQ(block[15], 0);
  FillMemory(block, 0xAB, 8);
  // The fill covers bytes 0 to 7 and the copy puts four of them at 8 to 11. Byte 12 must still
  // hold the zero it was allocated with, which shows that the copy stopped in time.
  CopyMemory(block + 8, block, 4);
  EXPECT_EQ(block[7], 0xAB);
  EXPECT_EQ(block[11], 0xAB);
  EXPECT_EQ(block[12], 0);
  FreeMemory(block);
  FreeMemory(nullptr);
  EXPECT_EQ(AllocateMemory(0), nullptr);

  void* a = AllocateGlobalBlockA(32);
  void* b = AllocateGlobalBlockB(8);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, a);
  FreeGlobalBlockA();
  // The second call finds the block already released and must do nothing.
  FreeGlobalBlockA();
  FreeGlobalBlockB();

  char* text = GetCoreText(AssignString(nullptr, "previous"));
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
  // The text is empty, but its buffer must reach at least to index 254, so this read checks the
  // room behind the terminator.
  EXPECT_EQ(text[254], '\0');
  FreeEngineString(text);
}

}  // namespace
