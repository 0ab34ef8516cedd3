/*
 * Supplies arithmetic, comparison, power, string and cast operations as plain functions, with
 * fixed answers for zero divisors and 64-bit overflow. Float arithmetic is done in long double and
 * brought back through Rounded. Powers are computed in floating point and, FloatPower aside,
 * handed to the cast functions further down, so a power and a cast treat out-of-range values
 * alike; casts from float to the integer types likewise go through those from double. The
 * functions keep no state of their own, and the string builders finish the new string before they
 * free the old one.
 */
#include "engine/core/operators.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/core/engine_strings.h"
#include "platform/os/os.h"

namespace engine {

namespace {

int32_t Truth(bool value) { return value ? 1 : 0; }

// The double-integer truncation every narrower integer conversion starts
// from.
int64_t Truncated(double value) { return platform::os::TruncateToInt64(value); }

// Rounded to nearest float; beyond the float range (from halfway between the
// largest float and the next power of two on), infinity of the sign.
float Rounded(long double value) {
  // The largest float is 0x1.fffffep127 and the next step up would be 2^128; this is the midpoint.
  // A tie rounds to the even neighbour, here 2^128, hence >= in the test below.
  constexpr long double kOverflow = 0x1.ffffffp127L;
  if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
  if (std::fabs(value) >= kOverflow)
    return std::signbit(value) ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  // A value above the largest float but under the midpoint still reaches this cast and comes out
  // as the largest float.
  return static_cast<float>(value);
}

// The result is either the caller's own pointer or a literal, so it must not be freed.
const char* OrEmpty(const char* text) { return text ? text : ""; }

}  // namespace

// ---- Dword comparisons ----

int32_t DwordEqual(uint32_t a, uint32_t b) { return Truth(a == b); }
int32_t DwordGreater(uint32_t a, uint32_t b) { return Truth(a > b); }
int32_t DwordLess(uint32_t a, uint32_t b) { return Truth(a < b); }
int32_t DwordNotEqual(uint32_t a, uint32_t b) { return Truth(a != b); }
int32_t DwordGreaterOrEqual(uint32_t a, uint32_t b) { return Truth(a >= b); }
int32_t DwordLessOrEqual(uint32_t a, uint32_t b) { return Truth(a <= b); }

// ---- Float ----

float FloatMultiply(float a, float b) { return Rounded(static_cast<long double>(a) * b); }
// The divisor is tested first, so 0 / 0 gives 0 and not NaN; -0.0 compares equal to 0.0 and takes
// the same branch.
float FloatDivide(float a, float b) { return b == 0.0f ? 0.0f : Rounded(static_cast<long double>(a) / b); }
float FloatAdd(float a, float b) { return Rounded(static_cast<long double>(a) + b); }
float FloatSubtract(float a, float b) { return Rounded(static_cast<long double>(a) - b); }
// -5.5 mod 2 gives -1.5, and 5.5 mod -2 gives 1.5.
float FloatModulo(float a, float b) { return b == 0.0f ? 0.0f : Rounded(std::fmod(static_cast<long double>(a), b)); }
int32_t FloatEqual(float a, float b) { return Truth(a == b); }
int32_t FloatGreater(float a, float b) { return Truth(a > b); }
int32_t FloatLess(float a, float b) { return Truth(a < b); }
// With a NaN on either side this gives 1, while the other five float comparisons give 0.
int32_t FloatNotEqual(float a, float b) { return Truth(a != b); }
int32_t FloatGreaterOrEqual(float a, float b) { return Truth(a >= b); }
int32_t FloatLessOrEqual(float a, float b) { return Truth(a <= b); }

// ---- Double ----

double DoubleMultiply(double a, double b) { return a * b; }
// Only a zero divisor is special: 1e308 / 0.1 still overflows to infinity.
double DoubleDivide(double a, double b) { return b == 0.0 ? 0.0 : a / b; }
double DoubleAdd(double a, double b) { return a + b; }
double DoubleSubtract(double a, double b) { return a - b; }
int32_t DoubleEqual(double a, double b) { return Truth(a == b); }
int32_t DoubleGreater(double a, double b) { return Truth(a > b); }
int32_t DoubleLess(double a, double b) { return Truth(a < b); }
int32_t DoubleNotEqual(double a, double b) { return Truth(a != b); }
int32_t DoubleGreaterOrEqual(double a, double b) { return Truth(a >= b); }
int32_t DoubleLessOrEqual(double a, double b) { return Truth(a <= b); }

// ---- Double integer: unsigned arithmetic wraps where signed would overflow ----

int64_t DoubleIntegerMultiply(int64_t a, int64_t b) {
  // The unsigned product is taken modulo 2^64: 9223372036854775807 * 2 is 2^64 - 2, which reads
  // back as -2.
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

int64_t DoubleIntegerDivide(int64_t a, int64_t b) {
  if (b == 0) return 0;
  // The one quotient that does not fit wraps to itself.
  if (b == -1) return static_cast<int64_t>(0 - static_cast<uint64_t>(a));
  // The two divisions C++ leaves undefined, by 0 and the smallest int64 by -1, have been answered
  // above; -7 / 2 gives -3 here.
  return a / b;
}

int64_t DoubleIntegerAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

int64_t DoubleIntegerSubtract(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

int32_t DoubleIntegerEqual(int64_t a, int64_t b) { return Truth(a == b); }
int32_t DoubleIntegerGreater(int64_t a, int64_t b) { return Truth(a > b); }
int32_t DoubleIntegerLess(int64_t a, int64_t b) { return Truth(a < b); }
int32_t DoubleIntegerNotEqual(int64_t a, int64_t b) { return Truth(a != b); }
int32_t DoubleIntegerGreaterOrEqual(int64_t a, int64_t b) { return Truth(a >= b); }
int32_t DoubleIntegerLessOrEqual(int64_t a, int64_t b) { return Truth(a <= b); }

// ---- Powers ----

int32_t IntegerPower(int32_t a, int32_t b) {
  // Clamps and does not wrap: 2 ^ 31 is one past the range and gives 2147483647.
  return DoubleToInteger(std::pow(static_cast<double>(a), static_cast<double>(b)));
}
uint8_t BytePower(uint8_t a, uint8_t b) {
  // Keeps the low 8 bits of the truncated power: 3 ^ 6 = 729 gives 729 - 512 = 217. From 2^63 up
  // the double integer in between is clamped to its largest value, so 2 ^ 62 gives 0 but 2 ^ 63
  // gives 255.
  return DoubleToByte(std::pow(static_cast<double>(a), static_cast<double>(b)));
}
uint16_t WordPower(uint16_t a, uint16_t b) {
  // Wraps at 65536 in the same way: 300 ^ 2 = 90000 gives 24464.
  return DoubleToWord(std::pow(static_cast<double>(a), static_cast<double>(b)));
}
uint32_t DwordPower(uint32_t a, uint32_t b) {
  // Unlike the byte and word powers this one stops at the top: 2 ^ 32 gives 0xFFFFFFFF, not 0.
  return DoubleToDword(std::pow(static_cast<double>(a), static_cast<double>(b)));
}
float FloatPower(float a, float b) { return std::pow(a, b); }
// The trip through float costs range as well as digits: 10 ^ 39 gives infinity although a double
// could hold it.
double DoublePower(double a, double b) { return DoubleToFloat(std::pow(a, b)); }
int64_t DoubleIntegerPower(int64_t a, int64_t b) {
  // Operands beyond 2^53 may lose low bits on the way to double: 9007199254740993 ^ 1 gives
  // 9007199254740992.
  return DoubleToDoubleInteger(std::pow(static_cast<double>(a), static_cast<double>(b)));
}

// ---- Strings ----

int32_t StringEqual(const char* a, const char* b) { return Truth(strcmp(OrEmpty(a), OrEmpty(b)) == 0); }
int32_t StringNotEqual(const char* a, const char* b) { return Truth(strcmp(OrEmpty(a), OrEmpty(b)) != 0); }
int32_t StringGreater(const char* a, const char* b) { return Truth(strcmp(OrEmpty(a), OrEmpty(b)) > 0); }
int32_t StringLess(const char* a, const char* b) { return Truth(strcmp(OrEmpty(a), OrEmpty(b)) < 0); }
int32_t StringGreaterOrEqual(const char* a, const char* b) { return Truth(strcmp(OrEmpty(a), OrEmpty(b)) >= 0); }
int32_t StringLessOrEqual(const char* a, const char* b) { return Truth(strcmp(OrEmpty(a), OrEmpty(b)) <= 0); }

char* AssignString(char* target, const char* source) {
  // The copy is made before target is freed, so source may be target itself or point into it.
  char* copy = source ? NewEngineString(source) : nullptr;
  FreeEngineString(target);
  return copy;
}

char* ConcatenateStrings(char* target, const char* a, const char* b) {
  std::string joined = OrEmpty(a);
  joined += OrEmpty(b);
  char* result = NewEngineString(joined);
  FreeEngineString(target);
  return result;
}

int32_t FreeRunTimeString(char* text) {
  FreeEngineString(text);
  return 0;
}

// ---- Conversions ----

uint32_t IntegerToDword(int32_t value) { return static_cast<uint32_t>(value); }
uint8_t IntegerToByte(int32_t value) { return static_cast<uint8_t>(value); }
uint16_t IntegerToWord(int32_t value) { return static_cast<uint16_t>(value); }
// A float holds 24 significant bits, so 16777217 becomes 16777216.
float IntegerToFloat(int32_t value) { return static_cast<float>(value); }
double IntegerToDouble(int32_t value) { return value; }
int64_t IntegerToDoubleInteger(int32_t value) { return value; }

int32_t DwordToInteger(uint32_t value) { return static_cast<int32_t>(value); }
uint8_t DwordToByte(uint32_t value) { return static_cast<uint8_t>(value); }
uint16_t DwordToWord(uint32_t value) { return static_cast<uint16_t>(value); }
// Rounding may go up past the dword range: 4294967295 becomes 4294967296.0.
float DwordToFloat(uint32_t value) { return static_cast<float>(value); }
double DwordToDouble(uint32_t value) { return value; }
int64_t DwordToDoubleInteger(uint32_t value) { return value; }

int32_t ByteToInteger(uint8_t value) { return value; }
uint32_t ByteToDword(uint8_t value) { return value; }
uint16_t ByteToWord(uint8_t value) { return value; }
float ByteToFloat(uint8_t value) { return value; }
double ByteToDouble(uint8_t value) { return value; }
int64_t ByteToDoubleInteger(uint8_t value) { return value; }

int32_t WordToInteger(uint16_t value) { return value; }
uint32_t WordToDword(uint16_t value) { return value; }
uint8_t WordToByte(uint16_t value) { return static_cast<uint8_t>(value); }
float WordToFloat(uint16_t value) { return value; }
double WordToDouble(uint16_t value) { return value; }
int64_t WordToDoubleInteger(uint16_t value) { return value; }

// Every float is exact as a double, so passing it on to the double casts changes no result.
int32_t FloatToInteger(float value) { return DoubleToInteger(value); }
uint32_t FloatToDword(float value) { return DoubleToDword(value); }
uint8_t FloatToByte(float value) { return DoubleToByte(value); }
uint16_t FloatToWord(float value) { return DoubleToWord(value); }
float FloatToFloat(float value) { return value; }
double FloatToDouble(float value) { return value; }
int64_t FloatToDoubleInteger(float value) { return DoubleToDoubleInteger(value); }

int32_t DoubleToInteger(double value) { return platform::os::TruncateToInt32(value); }

uint32_t DoubleToDword(double value) {
  const int64_t truncated = Truncated(value);
  // The test is on the truncated value, so 4294967295.9 keeps its own value 4294967295. Negative
  // values pass on to the cast, which takes them modulo 2^32.
  if (truncated >= (int64_t{1} << 32)) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(truncated);
}

// 300.7 is cut to 300 and gives 44. Far out of range the clamped double integer decides: 1e30
// gives 255 and -1e30 gives 0.
uint8_t DoubleToByte(double value) { return static_cast<uint8_t>(Truncated(value)); }
uint16_t DoubleToWord(double value) { return static_cast<uint16_t>(Truncated(value)); }

float DoubleToFloat(double value) { return Rounded(value); }

int64_t DoubleToDoubleInteger(double value) { return Truncated(value); }

// Cuts bits where DoubleToInteger clamps: 4294967296 gives 0 here, but 4294967296.0 gives
// 2147483647 there.
int32_t DoubleIntegerToInteger(int64_t value) { return static_cast<int32_t>(value); }
uint32_t DoubleIntegerToDword(int64_t value) { return static_cast<uint32_t>(value); }
uint8_t DoubleIntegerToByte(int64_t value) { return static_cast<uint8_t>(value); }
uint16_t DoubleIntegerToWord(int64_t value) { return static_cast<uint16_t>(value); }
// Rounded is not needed, since the whole int64 range lies well inside the float range.
float DoubleIntegerToFloat(int64_t value) { return static_cast<float>(value); }
double DoubleIntegerToDouble(int64_t value) { return static_cast<double>(value); }

}  // namespace engine
