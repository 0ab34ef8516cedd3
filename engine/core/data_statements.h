// The reader of a compiled program's DATA statements. The program provides
// a table of 10-byte items (type byte: 1 number, 2 string; a reserved byte;
// then either the number as an IEEE double or a pointer to the string's
// zero-terminated text) and hands its start and end to SetDataRange; the
// reader keeps a cursor into it.
//
// Every read moves the cursor on by one item, also when it gives 0 or the
// empty string because the cursor is at or past the end or the item is of
// the other type. A null cursor (no table) stays null.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

inline constexpr size_t kDataItemSize = 10;
inline constexpr uint8_t kDataNumber = 1, kDataString = 2;

/// \addtogroup core_runtime
/// @{

/// The table, from start up to end; the cursor goes to start.
void SetDataRange(const uint8_t* start, const uint8_t* end);
/// The cursor as it is, for a host that keeps it.
const uint8_t* DataCursor();

/// The cursor to the start of the table.
void RestoreData();
/// The cursor to that item (the start for null).
void RestoreDataTo(const uint8_t* item);

/// Reads a number item truncated toward zero to a 64-bit integer (beyond
/// its range the nearest end, NaN 0); the caller keeps the width of the
/// integer, dword, byte, word or double integer it reads. 0 for a string
/// item or past the end.
int64_t ReadDataInteger();
/// Reads a number item rounded to float; 0 for a string item or past the
/// end.
float ReadDataFloat();
/// Reads a number item; 0 for a string item or past the end.
double ReadDataDouble();
/// Reads a string item as a new copy of its text, or a new empty string
/// for a number item or past the end; frees previous.
char* ReadDataString(char* previous);

/// @}

}  // namespace engine
