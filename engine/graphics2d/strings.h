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

int32_t GetAsciiCode(const char* text);
int32_t StringLength(const char* text);
char* MakeCharString(char* previous, int32_t code);
char* MakeBinaryString(char* previous, int32_t value);
char* MakeHexString(char* previous, int32_t value);
char* IntegerToString(char* previous, int32_t value);
char* FloatToString(char* previous, float value);
char* DoubleToString(char* previous, double value);
float StringToFloat(const char* text);
float StringToFloatAlt(const char* text);
int64_t StringToInteger64(const char* text);
char* LeftString(char* previous, const char* text, int32_t n);
char* RightString(char* previous, const char* text, int32_t n);
char* MidString(char* previous, const char* text, int32_t n);
char* LowerString(char* previous, const char* text);
char* UpperString(char* previous, const char* text);
char* SpaceString(char* previous, int32_t n);
int32_t AppendString(char* destination, const char* source);
char* ReverseString(char* text);
int32_t FindFirstChar(const char* text, const char* characters);
int32_t FindLastChar(const char* text, const char* characters);
int32_t FindSubstring(const char* text, const char* part);
int32_t CompareStrings(const char* first, const char* second);
// Tokens as strtok finds them, over a copy of the text that the module keeps
// until the next FirstToken: the caller's text is not changed and may be
// freed or replaced between the calls. No token left: an empty string.
char* FirstToken(char* previous, const char* text, const char* delimiters);
char* NextToken(char* previous, const char* delimiters);

}  // namespace engine::strings
