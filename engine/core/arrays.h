// Run-time support for the arrays of programs compiled against the engine:
// arrays of up to nine dimensions, resizing that keeps the contents, list
// operations on one-dimensional arrays, array files and the field layout of
// user-defined element types.
//
// An array is one heap block. The program holds the array pointer, which
// points past a header of fourteen 32-bit words at the element pointer
// table: one 8-byte pointer per element, to that element's data. After the
// table come one flag byte per element (1 = in use), then, from the next
// 8-byte boundary, the data area of count x element size bytes. List
// operations reorder the table rather than the data, so a program always
// reaches an element through the table. An element of a string array is an
// 8-byte slot holding a pointer to a string of the engine's allocator, or
// null.
//
// Element (i1, ..., i9) is table entry i1 + i2 x stride 1 + ... + i9 x
// stride 8. The type code of the creating routines packs the element size
// and the type: code = element size x 4096 + type number.
//
// Every routine that may replace the block returns the array pointer to use
// from then on; the old one must not be used again.
#pragma once

#include <cstdint>

namespace engine {

struct ArrayHeader {
  int32_t strides[9];  // stride k = product of the sizes of dimensions 1..k; 0 from the first absent one
  int32_t reserved;
  int32_t count;         // elements
  int32_t elementSize;   // bytes
  int32_t type;          // 2 = string; 0..8 built in; above 8 a user-defined type
  int32_t currentIndex;  // of the list operations; -1 = before the first element
};
static_assert(sizeof(ArrayHeader) == 56, "the array header is fourteen 32-bit words");

/// An array as the program holds it: the pointer past its 56-byte header to
/// the element pointer table.
using ArrayPointer = uint8_t**;

inline constexpr int32_t kStringArrayType = 2;
inline constexpr int32_t kLastBuiltInArrayType = 8;
// Elements larger than this cannot be resized or used as lists.
inline constexpr int32_t kMaxListElementSize = 1024000;

/// \addtogroup core_runtime
/// Arrays: indices count from 0, and DimArray's n gives n + 1 elements (0..n)
/// in each dimension. Errors: ArrayIndexOutOfRange (52), ArrayEmpty (53),
/// ArrayTypeCannotBeSaved (54), ArrayNotOneDimensional (55),
/// ArrayFileCannotBeCreated (104), ArrayFileCannotBeOpened (105).
/// @{

/// The header of an array (null for none).
ArrayHeader* ArrayHeaderOf(ArrayPointer array);
/// The start of its data area: count x element size bytes, in the order the
/// elements were made (null for none).
uint8_t* ArrayDataArea(ArrayPointer array);

/// A new block of count zeroed elements; null (with run-time error 52) when
/// it cannot be made.
ArrayPointer MakeArrayBlock(int32_t count, int32_t elementSize, int32_t type);
/// typeCode packs the element: its size in bytes x 4096 + its type number. Type
/// 2 is a string array (8-byte slots: 8 x 4096 + 2 = 32770); the other built-in
/// numbers 0..8 are handled alike, by their size (4 x 4096 + 1 = 16385 for a
/// 32-bit value); above 8 a user-defined type, which SaveArray and LoadArray
/// refuse. Dimension 1 has n1 + 1 elements; dimension k has nk + 1 when nk is
/// not 0 and is absent otherwise. Null (with error 52) when the array would
/// hold more than 2^31 - 1 elements, a dimension would have fewer than none, or
/// the block cannot be had. The old array is not used.
ArrayPointer DimArray(ArrayPointer old, int32_t typeCode, int32_t n1, int32_t n2 = 0, int32_t n3 = 0, int32_t n4 = 0,
                      int32_t n5 = 0, int32_t n6 = 0, int32_t n7 = 0, int32_t n8 = 0, int32_t n9 = 0);
/// Resizes keeping every element inside both shapes; the strings of the
/// elements a string array drops are freed. The array unchanged when the code
/// names another element size or type, or when the new array cannot be made;
/// null when the old elements are too large to resize.
ArrayPointer ReDimArray(ArrayPointer array, int32_t typeCode, int32_t n1, int32_t n2 = 0, int32_t n3 = 0,
                        int32_t n4 = 0, int32_t n5 = 0, int32_t n6 = 0, int32_t n7 = 0, int32_t n8 = 0, int32_t n9 = 0);
/// ReDimArray, or DimArray without an array or where the array cannot be
/// resized (the old array is then freed).
ArrayPointer DimOrReDimArray(ArrayPointer array, int32_t typeCode, int32_t n1, int32_t n2 = 0, int32_t n3 = 0,
                             int32_t n4 = 0, int32_t n5 = 0, int32_t n6 = 0, int32_t n7 = 0, int32_t n8 = 0,
                             int32_t n9 = 0);
/// n more elements at the end of the table; the array unchanged (with error
/// 52) when it cannot grow.
ArrayPointer GrowArray(ArrayPointer array, int32_t n);
/// Zeroes the data of n elements from first, counted in the data area.
void ClearArrayElements(ArrayPointer array, int32_t first, int32_t n);
/// Frees the strings of a string array's elements, each slot left null;
/// nothing for other types.
void FreeArrayStrings(ArrayPointer array);
/// Frees the strings and the block; returns null.
ArrayPointer FreeArray(ArrayPointer array);
/// Frees the block only.
void DeleteArrayBlock(ArrayPointer array);
/// No elements any more; the block keeps its size.
void EmptyArray(ArrayPointer array);
/// The highest index (count - 1, so -1 when empty); 0 without an array.
int32_t GetArrayCount(ArrayPointer array);
/// The array's type number (2 string, 0..8 built in, above 8 user-defined);
/// 0 without an array.
int32_t GetArrayType(ArrayPointer array);
/// Whether the array's elements hold texts it owns (a string array, or a
/// user-defined type with string fields): their bytes are the texts'
/// addresses, which nothing but the array may write. False without an array.
bool ArrayOwnsTexts(ArrayPointer array);

// ---- List operations ----
// The inserts and deletes take one-dimensional arrays only (else error 55).
/// The current index to the first element (0).
void ArrayIndexToTop(ArrayPointer array);
/// The current index to the last element (count - 1).
void ArrayIndexToBottom(ArrayPointer array);
/// Current index + 1, at most count.
void NextArrayIndex(ArrayPointer array);
/// Current index - 1, at least -1.
void PreviousArrayIndex(ArrayPointer array);
/// 1 when the current index names an element.
int32_t ArrayIndexValid(ArrayPointer array);
/// Grows by n (n <= 0 counts as 1); the current index names the first new
/// element.
ArrayPointer ArrayInsertAtBottom(ArrayPointer array, int32_t n = 1);
/// Grows by n (n <= 0 as 1) and puts the new elements first; current index 0.
ArrayPointer ArrayInsertAtTop(ArrayPointer array, int32_t n = 1);
/// A new element at index 0..count - 1 (else error 52); it becomes current.
ArrayPointer ArrayInsertAtElement(ArrayPointer array, int32_t index);
/// ArrayInsertAtBottom of one element.
ArrayPointer AddToArray(ArrayPointer array);
/// Removes the element at index 0..count - 1 (else error 52), freeing its
/// strings; the data area stays dense. One-dimensional arrays only (else
/// ArrayNotOneDimensional (55)), as for every insert and delete.
void ArrayDeleteElement(ArrayPointer array, int32_t index);
/// ArrayDeleteElement of the current element; nothing when empty.
void ArrayDeleteCurrent(ArrayPointer array);
/// Deletes the last element; the current index names the new last one.
void ArrayDeleteBottom(ArrayPointer array);
/// Deletes the first element; the current index goes to 0.
void ArrayDeleteTop(ArrayPointer array);

// ---- Array files ----
/// Error 54 for a user-defined type, 104 when the file cannot be written.
void SaveArray(const char* fileName, ArrayPointer array);
/// Error 54 for a user-defined type, 105 when the file cannot be read or is
/// damaged (the array is then left as it was). A binary file of another type
/// or count loads nothing and reports nothing. The name goes through the
/// media path and the temporary-file cipher first.
void LoadArray(const char* fileName, ArrayPointer array);

// ---- User-defined types ----
/// The compiled program's list of its types: entries "name:number:codes:",
/// one code letter per field (S a string, O and R 8-byte fields, any other 4
/// bytes). The text must stay valid while it is set.
void SetTypeDescriptor(const char* text, int32_t length);
/// The field codes of a type, by name (case-insensitive; number 0) or by
/// number (empty name), as a new string; empty when there is no such type or
/// both are given. Frees the previous string.
char* GetTypeFieldCodes(char* previous, const char* typeName, int32_t typeNumber);

/// @}

}  // namespace engine
