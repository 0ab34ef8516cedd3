// The operators and conversions that programs compiled against the engine
// call instead of inlining them, with their fixed answers for zero
// divisors, null strings and values out of a type's range.
//
// Value types: integer (int32), dword (uint32), byte (uint8), word (uint16),
// float, double float (double), double integer (int64), string (a string of
// the engine's allocator, null allowed).
//
// A float or double converted to an integer type is truncated toward zero.
// To integer and double integer, values beyond the type's range give its
// nearest end and NaN gives 0. To dword, byte and word the value is first
// truncated to a double integer that way; a dword is then 0xFFFFFFFF when
// that is 2^32 or more, else its low 32 bits (so -1.0 gives 0xFFFFFFFF);
// byte and word take its low 8 or 16 bits.
#pragma once

#include <cstdint>

namespace engine {

/// \addtogroup core_runtime
/// Operators and casts: integer is int32, dword uint32, byte uint8, word
/// uint16, double integer int64; comparisons give 1 (true) or 0, and a
/// division by 0 gives 0.
/// @{

// ---- Dword comparisons (unsigned; 1 or 0) ----
/// Dword (unsigned 32-bit) comparisons: 1 when a = b, a > b, a < b, a <> b,
/// a >= b, a <= b, else 0.
/// @{
int32_t DwordEqual(uint32_t a, uint32_t b);
int32_t DwordGreater(uint32_t a, uint32_t b);
int32_t DwordLess(uint32_t a, uint32_t b);
int32_t DwordNotEqual(uint32_t a, uint32_t b);
int32_t DwordGreaterOrEqual(uint32_t a, uint32_t b);
int32_t DwordLessOrEqual(uint32_t a, uint32_t b);
/// @}

// ---- Float arithmetic (extended precision, rounded to float; / and mod by
// 0 give 0; mod is fmod) ----
/// Float a * b, a / b, a + b, a - b and a mod b (fmod: the sign of a),
/// computed in extended precision and rounded to float; / and mod by 0 give 0.
/// @{
float FloatMultiply(float a, float b);
float FloatDivide(float a, float b);
float FloatAdd(float a, float b);
float FloatSubtract(float a, float b);
float FloatModulo(float a, float b);
/// @}
/// Float comparisons: 1 when a = b, a > b, a < b, a <> b, a >= b, a <= b,
/// else 0.
/// @{
int32_t FloatEqual(float a, float b);
int32_t FloatGreater(float a, float b);
int32_t FloatLess(float a, float b);
int32_t FloatNotEqual(float a, float b);
int32_t FloatGreaterOrEqual(float a, float b);
int32_t FloatLessOrEqual(float a, float b);
/// @}

// ---- Double arithmetic (/ by 0 gives 0) ----
/// Double float a * b, a / b, a + b and a - b; / by 0 gives 0.
/// @{
double DoubleMultiply(double a, double b);
double DoubleDivide(double a, double b);
double DoubleAdd(double a, double b);
double DoubleSubtract(double a, double b);
/// @}
/// Double float comparisons: 1 when a = b, a > b, a < b, a <> b, a >= b,
/// a <= b, else 0.
/// @{
int32_t DoubleEqual(double a, double b);
int32_t DoubleGreater(double a, double b);
int32_t DoubleLess(double a, double b);
int32_t DoubleNotEqual(double a, double b);
int32_t DoubleGreaterOrEqual(double a, double b);
int32_t DoubleLessOrEqual(double a, double b);
/// @}

// ---- Double-integer arithmetic (64-bit two's complement, wrapping; / by 0
// gives 0) ----
/// Double integer (int64) a * b, a / b (toward zero), a + b and a - b,
/// wrapping on overflow; / by 0 gives 0.
/// @{
int64_t DoubleIntegerMultiply(int64_t a, int64_t b);
int64_t DoubleIntegerDivide(int64_t a, int64_t b);
int64_t DoubleIntegerAdd(int64_t a, int64_t b);
int64_t DoubleIntegerSubtract(int64_t a, int64_t b);
/// @}
/// Double integer comparisons: 1 when a = b, a > b, a < b, a <> b, a >= b,
/// a <= b, else 0.
/// @{
int32_t DoubleIntegerEqual(int64_t a, int64_t b);
int32_t DoubleIntegerGreater(int64_t a, int64_t b);
int32_t DoubleIntegerLess(int64_t a, int64_t b);
int32_t DoubleIntegerNotEqual(int64_t a, int64_t b);
int32_t DoubleIntegerGreaterOrEqual(int64_t a, int64_t b);
int32_t DoubleIntegerLessOrEqual(int64_t a, int64_t b);
/// @}

// ---- Powers: pow on the operands as doubles, converted back to the type
// as the casts below convert a double (the float power through the float
// pow; the double power rounded to float precision) ----
/// a to the power b of each type: pow on the operands as doubles, converted
/// back to the type as the casts convert a double (so 2 ^ -1 is 0 for the
/// integer types).
/// @{
int32_t IntegerPower(int32_t a, int32_t b);
uint8_t BytePower(uint8_t a, uint8_t b);
uint16_t WordPower(uint16_t a, uint16_t b);
uint32_t DwordPower(uint32_t a, uint32_t b);
float FloatPower(float a, float b);
double DoublePower(double a, double b);
int64_t DoubleIntegerPower(int64_t a, int64_t b);
/// @}

// ---- Strings ----
/// String a = b and a <> b (letter case counts): 1 or 0; a null string
/// counts as the empty string.
/// @{
int32_t StringEqual(const char* a, const char* b);
int32_t StringNotEqual(const char* a, const char* b);
/// @}
/// String a > b, a < b, a >= b, a <= b by byte values (strcmp): 1 or 0; a
/// null string orders as the empty string.
/// @{
int32_t StringGreater(const char* a, const char* b);
int32_t StringLess(const char* a, const char* b);
int32_t StringGreaterOrEqual(const char* a, const char* b);
int32_t StringLessOrEqual(const char* a, const char* b);
/// @}
/// A new copy of source (null for a null source); target's old string is
/// freed. Returns the new string.
char* AssignString(char* target, const char* source);
/// A new string a followed by b (null counts as empty); target's old string
/// is freed afterwards, so it may be a or b.
char* ConcatenateStrings(char* target, const char* a, const char* b);
/// Frees the string (null is ignored); returns 0.
int32_t FreeRunTimeString(char* text);

// ---- Conversions ----
/// Casts of an integer (int32): to dword, byte and word its low 32, 8 or 16
/// bits (-1 gives 0xFFFFFFFF, 255, 65535); to float rounded; to double and
/// double integer exact.
/// @{
uint32_t IntegerToDword(int32_t value);
uint8_t IntegerToByte(int32_t value);
uint16_t IntegerToWord(int32_t value);
float IntegerToFloat(int32_t value);
double IntegerToDouble(int32_t value);
int64_t IntegerToDoubleInteger(int32_t value);
/// @}

/// Casts of a dword (uint32): to integer its bits (0xFFFFFFFF gives -1); to
/// byte and word its low 8 or 16 bits; to float rounded; to double and double
/// integer exact.
/// @{
int32_t DwordToInteger(uint32_t value);
uint8_t DwordToByte(uint32_t value);
uint16_t DwordToWord(uint32_t value);
float DwordToFloat(uint32_t value);
double DwordToDouble(uint32_t value);
int64_t DwordToDoubleInteger(uint32_t value);
/// @}

/// Casts of a byte (0..255) to the other types: the same value.
/// @{
int32_t ByteToInteger(uint8_t value);
uint32_t ByteToDword(uint8_t value);
uint16_t ByteToWord(uint8_t value);
float ByteToFloat(uint8_t value);
double ByteToDouble(uint8_t value);
int64_t ByteToDoubleInteger(uint8_t value);
/// @}

/// Casts of a word (0..65535): to byte its low 8 bits, to the other types the
/// same value.
/// @{
int32_t WordToInteger(uint16_t value);
uint32_t WordToDword(uint16_t value);
uint8_t WordToByte(uint16_t value);
float WordToFloat(uint16_t value);
double WordToDouble(uint16_t value);
int64_t WordToDoubleInteger(uint16_t value);
/// @}

/// Casts of a float, truncated toward zero to the integer types: to integer
/// and double integer, beyond the range the nearest end and NaN 0; to
/// dword, byte and word first to a double integer that way, then a dword is
/// 0xFFFFFFFF from 2^32 up, else its low 32 bits (-1.0 gives 0xFFFFFFFF),
/// byte and word its low 8 or 16 bits. To float and double the same value.
/// @{
int32_t FloatToInteger(float value);
uint32_t FloatToDword(float value);
uint8_t FloatToByte(float value);
uint16_t FloatToWord(float value);
float FloatToFloat(float value);
double FloatToDouble(float value);
int64_t FloatToDoubleInteger(float value);
/// @}

/// Casts of a double float to integer, dword, byte and word: truncated toward
/// zero as a float's are (see FloatToInteger).
/// @{
int32_t DoubleToInteger(double value);
uint32_t DoubleToDword(double value);
uint8_t DoubleToByte(double value);
uint16_t DoubleToWord(double value);
/// @}
/// A double float rounded to the nearest float; beyond the float range,
/// infinity of the sign.
float DoubleToFloat(double value);
/// A double float truncated toward zero to a double integer; beyond the
/// range the nearest end, NaN 0.
int64_t DoubleToDoubleInteger(double value);

/// Casts of a double integer (int64): to integer and dword its low 32 bits,
/// to byte its low 8, to word its low 16; to float and double rounded to
/// nearest.
/// @{
int32_t DoubleIntegerToInteger(int64_t value);
uint32_t DoubleIntegerToDword(int64_t value);
uint8_t DoubleIntegerToByte(int64_t value);
uint16_t DoubleIntegerToWord(int64_t value);
float DoubleIntegerToFloat(int64_t value);
double DoubleIntegerToDouble(int64_t value);
/// @}

/// @}

}  // namespace engine
