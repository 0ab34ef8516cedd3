// The engine's string functions: number conversions, cuts, case changes,
// searches, comparison and tokens over zero-terminated 8-bit strings.
//
// Every function that returns a new string takes first the string the caller
// held where the result goes; a non-null one is freed through the engine's
// string allocator (size 0), and the result is a new string from the same
// allocator, which the caller owns; the held string is freed only after the
// arguments are read, so it may also be one of them (x = LeftString (x, x,
// 3)). The results are built in the text
// module's work buffer; while that buffer does not exist (between a device
// loss and the reset) those functions return null.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine::strings {

// The work buffer: made for 256 characters by the text module's constructor,
// freed by its destructor.
void CreateWorkBuffer();
void FreeWorkBuffer();
// Makes the work buffer hold at least request bytes, and never fewer than
// 256 (a new zeroed buffer of request + 1 bytes when it is smaller).
void EnsureWorkBuffer(uint32_t request);
uint32_t WorkBufferCapacity();
bool WorkBufferExists();

// The allocator the results come from: the core record's when it is set,
// else the engine's own.
void SetStringCore(CoreData* core);

/// \addtogroup strings
/// Strings are zero-terminated 8-bit text (Windows-1252). A command that
/// gives a new string takes first the string the caller held where the
/// result goes (or null), frees it after reading its arguments (so it may
/// be one of them) and returns a new string the caller owns (null while the
/// text module's work buffer is missing, between a device loss and reset). Positions in strings count from 1; 0 means
/// not found. A null text counts as "". Numbers are written and read in the
/// C locale (a decimal point).
/// @{

/// The code (0..255) of text's first character; 0 for "" or null.
int32_t GetAsciiCode(const char* text);
/// The number of characters (bytes) of text.
int32_t StringLength(const char* text);
/// A new one-character string of code (its low 8 bits; 0 gives "").
char* MakeCharString(char* previous, int32_t code);
/// A new string of value's 32 bits: "%" and 32 digits 0 or 1, the highest
/// bit first.
char* MakeBinaryString(char* previous, int32_t value);
/// A new string of value in hexadecimal, capital letters, no leading zeros
/// (negative numbers as their 32 bits: -1 gives "FFFFFFFF").
char* MakeHexString(char* previous, int32_t value);
/// A new string of value in decimal.
char* IntegerToString(char* previous, int32_t value);
/// A new string of value as "%.12g" prints it: 0.5, 1e+20, and a float's
/// own digits, 0.1 giving 0.10000000149.
char* FloatToString(char* previous, float value);
/// A new string of value as "%.16g" prints it.
char* DoubleToString(char* previous, double value);
/// The number text starts with (blanks skipped, decimal point, exponent
/// allowed); 0 when it starts with none.
float StringToFloat(const char* text);
/// StringToFloat.
float StringToFloatAlt(const char* text);
/// The decimal integer text starts with (blanks and a sign allowed); 0 when
/// it starts with none.
int64_t StringToInteger64(const char* text);
/// A new string of text's first n characters (all of it when shorter; "" for
/// n 0 or less).
char* LeftString(char* previous, const char* text, int32_t n);
/// A new string of text's last n characters (all of it when shorter; "" for
/// n 0 or less).
char* RightString(char* previous, const char* text, int32_t n);
/// A new string of the one character at position n of text (1 the first);
/// "" when n is outside 1..its length.
char* MidString(char* previous, const char* text, int32_t n);
/// A new string of text with A..Z made lower case (other characters as they
/// are).
char* LowerString(char* previous, const char* text);
/// A new string of text with a..z made upper case (other characters as they
/// are).
char* UpperString(char* previous, const char* text);
/// A new string of n spaces ("" for n 0 or less).
char* SpaceString(char* previous, int32_t n);
/// Appends source to the end of destination in place (destination must have
/// room; nothing for null); returns source's length plus 1.
int32_t AppendString(char* destination, const char* source);
/// Reverses text in place and returns it (null for null).
char* ReverseString(char* text);
/// The position (from 1) of the first occurrence in text of the first
/// character of characters; 0 when it does not occur. An empty characters
/// finds the terminator: text's length plus 1.
int32_t FindFirstChar(const char* text, const char* characters);
/// The position (from 1) of the last occurrence in text of the first
/// character of characters; 0 when it does not occur. An empty characters
/// finds the terminator: text's length plus 1.
int32_t FindLastChar(const char* text, const char* characters);
/// The position (from 1) where part first occurs in text; 0 when it does not
/// (1 for an empty part).
int32_t FindSubstring(const char* text, const char* part);
/// 1 when the two strings are equal (letter case counts), else 0.
int32_t CompareStrings(const char* first, const char* second);
/// A new string of text's first token: delimiters (any of the characters
/// given) before it are skipped, and it runs to the next delimiter. The
/// module keeps a copy of text for NextToken, so the caller's text may
/// change between the calls. "" when no token is left; records
/// StringNotAllocated (101) when the result cannot be made.
char* FirstToken(char* previous, const char* text, const char* delimiters);
/// A new string of the next token of the text FirstToken was given (the
/// delimiters may differ from call to call); "" when none is left.
char* NextToken(char* previous, const char* delimiters);

/// @}

}  // namespace engine::strings
