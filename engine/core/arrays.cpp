/*
 * Keeps an array in one zeroed block: header, table of element pointers, one flag byte per
 * element, then the data. An ArrayPointer names the table, and the header is found just in front
 * of it. Inserting builds a larger block, frees the old one and reorders table pointers rather
 * than data, so callers must go on with the returned pointer and reach elements through the table.
 * Deleting works inside the existing block. String slots hold pointers to engine strings, which
 * move with the slot's bytes and must be freed once.
 */
#include "engine/core/arrays.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/array_file.h"
#include "engine/core/ascii.h"
#include "engine/core/core_data.h"
#include "engine/core/engine_strings.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/file_services.h"
#include "platform/os/memory.h"

namespace engine {

namespace {

constexpr size_t kHeaderBytes = sizeof(ArrayHeader);
constexpr size_t kSlotBytes = sizeof(uint8_t*);

// Where the data area starts in a block of count elements: after the header,
// the table and the flags, at the next 8-byte boundary.
size_t DataOffset(int32_t count) {
  // Each element costs one pointer and one flag byte. With 8-byte pointers, 3 elements take 27
  // bytes after the header. The rounding turns an end of 27 into 32 and leaves 32 as it is.
  const size_t end = kHeaderBytes + static_cast<size_t>(count) * (kSlotBytes + 1);
  return (end + 7) & ~size_t{7};
}

uint8_t* BlockOf(ArrayPointer array) { return reinterpret_cast<uint8_t*>(array) - kHeaderBytes; }
// The flags and the data are located from the header's count, so their addresses change as soon as
// count does. Code that changes count must fetch the old addresses first.
uint8_t* FlagsOf(ArrayPointer array) { return reinterpret_cast<uint8_t*>(array + ArrayHeaderOf(array)->count); }
uint8_t* DataOf(ArrayPointer array) { return BlockOf(array) + DataOffset(ArrayHeaderOf(array)->count); }

void FreeBlock(ArrayPointer array) {
  uint8_t* block = BlockOf(array);
  // Core() may still name this block as the latest one made; clearing that here keeps it from
  // pointing at freed memory. Strings named by the slots are not freed.
  if (Core().arrayBlock == block) Core().arrayBlock = nullptr;
  free(block);
}

// ---- String slots ----

bool HoldsStrings(const ArrayHeader& header) {
  // The size test makes sure a slot is wide enough for a pointer before StringAt or SetStringAt
  // touches it.
  return header.type == kStringArrayType && header.elementSize >= static_cast<int32_t>(kSlotBytes);
}

char* StringAt(const uint8_t* slot) {
  char* text = nullptr;
  // The bytes are copied because a slot need not be aligned for a pointer: with 12-byte elements
  // the second slot starts at offset 12.
  memcpy(&text, slot, sizeof text);
  return text;
}

void SetStringAt(uint8_t* slot, char* text) { memcpy(slot, &text, sizeof text); }

void FreeStringAt(uint8_t* slot) {
  FreeEngineString(StringAt(slot));
  // Clearing the slot keeps a later pass over the array from freeing the same string again.
  SetStringAt(slot, nullptr);
}

// ---- Type descriptor ----

struct TypeDescriptor {
  const char* text = nullptr;
  int32_t length = 0;
};
TypeDescriptor g_types;

struct TypeEntry {
  // These are views into the descriptor's text, valid only as long as that text is.
  std::string_view name, number, codes;
};

// The descriptor's complete entries, in order.
std::vector<TypeEntry> TypeEntries() {
  std::vector<TypeEntry> entries;
  if (!g_types.text || g_types.length <= 0) return entries;
  // A zero byte inside the given length ends the text early.
  std::string_view text(g_types.text, strnlen(g_types.text, static_cast<size_t>(g_types.length)));
  std::string_view fields[3];
  int filled = 0;
  for (size_t colon; (colon = text.find(':')) != std::string_view::npos; text.remove_prefix(colon + 1)) {
    fields[filled++] = text.substr(0, colon);
    // Three colon-ended fields make one entry. "A:70:S:B:71" gives a single entry, A with number
    // 70 and codes S, because the second has no complete number or codes field.
    if (filled == 3) {
      entries.push_back({fields[0], fields[1], fields[2]});
      filled = 0;
    }
  }
  return entries;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return EqualNoCaseAscii(a, b);
}

std::string_view FieldCodes(std::string_view name, int32_t number) {
  const std::string numberText = std::to_string(number);
  for (const TypeEntry& entry : TypeEntries()) {
    // A number other than 0 decides alone and the name is ignored. It is compared as decimal text,
    // so an entry written "070" does not match 70. The first matching entry wins.
    if (number != 0 ? entry.number == numberText : SameNameIgnoringCase(entry.name, name)) return entry.codes;
  }
  return {};
}

// The offsets of the string fields of a user-defined type's element, each
// given to visit until it returns false; fields that would reach past the
// element are not given.
template <typename Visit>
void EachStringField(const ArrayHeader& header, Visit visit) {
  const size_t size = static_cast<size_t>(std::max(header.elementSize, 0));
  size_t offset = 0;
  for (char code : FieldCodes({}, header.type)) {
    const size_t width = (code == 'S' || code == 'O' || code == 'R') ? 8 : 4;
    if (size - offset < width) break;
    if (code == 'S' && !visit(offset)) return;
    offset += width;
  }
}

// Frees the string fields of one element of a user-defined type.
void FreeTypeStrings(const ArrayHeader& header, uint8_t* element) {
  EachStringField(header, [element](size_t offset) {
    FreeStringAt(element + offset);
    return true;
  });
}

// ---- Shapes ----

struct Shape {
  int32_t sizes[9];
};

// Each dimension's size from the strides (1 where that gives 0).
Shape ShapeOf(const ArrayHeader& header) {
  Shape shape;
  int64_t below = 1;
  for (int k = 0; k < 9; ++k) {
    const int64_t stride = header.strides[k];
    // The strides are running products, so dividing neighbours recovers a size. Strides 3, 12, 0
    // give 3/1 = 3, 12/3 = 4 and 0/12 = 0, which becomes 1. After a stride of 0 the division is
    // skipped and the size is 1 too.
    const int64_t size = below != 0 ? stride / below : 0;
    shape.sizes[k] = size > 0 ? static_cast<int32_t>(size) : 1;
    below = stride;
  }
  return shape;
}

// The table position of an index tuple.
int64_t PositionOf(const ArrayHeader& header, const int32_t (&index)[9]) {
  // With strides 3 and 12, index (2, 1) lands at 2 + 1 * 3 = 5. The 64-bit sum lets the caller
  // test the range before narrowing.
  int64_t position = index[0];
  for (int k = 1; k < 9; ++k) position += int64_t{index[k]} * header.strides[k - 1];
  return position;
}

bool OneDimensional(const ArrayHeader& header) {
  // DimArray leaves strides[1] at 0 when the second dimension is absent.
  return header.elementSize <= kMaxListElementSize && header.strides[1] == 0;
}

// The array when it can take a list operation; error 55 otherwise.
ArrayHeader* ListHeader(ArrayPointer array, const char* where = __builtin_FUNCTION()) {
  // A null array gives null without an error. The default argument is evaluated at the call, so
  // the error carries the name of the list function that called, not of this helper.
  ArrayHeader* header = ArrayHeaderOf(array);
  if (!header) return nullptr;
  if (!OneDimensional(*header)) {
    SetRunTimeError(errors::kArrayNotOneDimensional, where);
    return nullptr;
  }
  return header;
}

// A type code packs both values as size * 4096 + type: 32771 is 8 * 4096 + 3, so element size 8
// and type 3.
int32_t ElementSizeOf(int32_t typeCode) { return typeCode / 4096; }
int32_t TypeOf(int32_t typeCode) { return typeCode % 4096; }

// Moves the last n pointers of the table to position at, shifting the
// pointers from there on up.
void MoveLastPointersTo(ArrayPointer array, int32_t at, int32_t n) {
  const int32_t count = ArrayHeaderOf(array)->count;
  // Only pointers move; the data stays where it is. With a b c d e, at = 1 and n = 2 the table
  // becomes a d e b c.
  std::rotate(array + at, array + (count - n), array + count);
}

}  // namespace

ArrayHeader* ArrayHeaderOf(ArrayPointer array) {
  return array ? reinterpret_cast<ArrayHeader*>(BlockOf(array)) : nullptr;
}

uint8_t* ArrayDataArea(ArrayPointer array) { return array ? DataOf(array) : nullptr; }

ArrayPointer MakeArrayBlock(int32_t count, int32_t elementSize, int32_t type) {
  if (count < 0 || elementSize < 0) {
    SetRunTimeError(errors::kArrayIndexOutOfRange);
    return nullptr;
  }
  // Both factors are below 2^31, so the 64-bit product and sum cannot overflow.
  const uint64_t bytes = DataOffset(count) + uint64_t(count) * uint64_t(elementSize);
  // A block the machine cannot give is refused before it is asked for.
  void* block = platform::os::MemoryCanHold(bytes) ? calloc(1, static_cast<size_t>(bytes)) : nullptr;
  if (!block) {
    SetRunTimeError(errors::kArrayIndexOutOfRange);
    return nullptr;
  }
  Core().arrayBlock = block;
  auto* header = static_cast<ArrayHeader*>(block);
  // count must be stored before DataOf and FlagsOf are called below, since both read it. The
  // strides stay 0 from calloc; the caller fills them in.
  header->count = count;
  header->elementSize = elementSize;
  header->type = type;
  header->currentIndex = 0;
  auto array = reinterpret_cast<ArrayPointer>(static_cast<uint8_t*>(block) + kHeaderBytes);
  uint8_t* data = DataOf(array);
  memset(FlagsOf(array), 1, static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) array[i] = data + static_cast<size_t>(i) * static_cast<size_t>(elementSize);
  return array;
}

// The numbers are highest indexes, so n1 = 2 makes three elements, 0 to 2. The array passed first
// is ignored: it is neither reused nor freed here.
ArrayPointer DimArray(ArrayPointer, int32_t typeCode, int32_t n1, int32_t n2, int32_t n3, int32_t n4, int32_t n5,
                      int32_t n6, int32_t n7, int32_t n8, int32_t n9) {
  const int32_t n[9] = {n1, n2, n3, n4, n5, n6, n7, n8, n9};
  int64_t sizes[9];
  int64_t count = 1;
  for (int k = 0; k < 9; ++k) {
    const bool present = k == 0 || n[k] != 0;
    // Widening before adding 1 keeps the largest int32 from overflowing. A later dimension given
    // as 0 counts as absent, while the first is present even at 0 and then has one element.
    sizes[k] = present ? int64_t{n[k]} + 1 : 0;
    // An index of -1 gives size 0 and is accepted as an empty array; anything lower is refused.
    // Testing after every multiplication keeps the running count small enough for the next one to
    // fit in 64 bits.
    if (sizes[k] < 0 || (present && (count *= sizes[k]) > INT32_MAX)) {
      SetRunTimeError(errors::kArrayIndexOutOfRange);
      return nullptr;
    }
  }
  ArrayPointer array = MakeArrayBlock(static_cast<int32_t>(count), ElementSizeOf(typeCode), TypeOf(typeCode));
  if (!array) return nullptr;
  // From the first absent dimension on, the strides are 0.
  int64_t stride = 1;
  for (int k = 0; k < 9; ++k) {
    // Sizes 3 and 4 with no third dimension give strides 3, 12, 0. The partial products were
    // checked above, so the cast loses nothing.
    stride *= sizes[k];
    ArrayHeaderOf(array)->strides[k] = static_cast<int32_t>(stride);
  }
  return array;
}

// The result says what happened: null for elements too large to resize, the same array when the
// type code differs or the new block cannot be made, otherwise a new block with the old one freed.
ArrayPointer ReDimArray(ArrayPointer array, int32_t typeCode, int32_t n1, int32_t n2, int32_t n3, int32_t n4,
                        int32_t n5, int32_t n6, int32_t n7, int32_t n8, int32_t n9) {
  if (!array) return DimArray(nullptr, typeCode, n1, n2, n3, n4, n5, n6, n7, n8, n9);
  const ArrayHeader& old = *ArrayHeaderOf(array);
  if (old.elementSize > kMaxListElementSize) return nullptr;
  if (ElementSizeOf(typeCode) != old.elementSize || TypeOf(typeCode) != old.type) return array;
  ArrayPointer fresh = DimArray(nullptr, typeCode, n1, n2, n3, n4, n5, n6, n7, n8, n9);
  if (!fresh) return array;
  const ArrayHeader& made = *ArrayHeaderOf(fresh);
  // Marks the old elements whose bytes went over to the new array. It stops an element from being
  // copied twice, which would give one string two owners, and later picks the strings to free.
  std::vector<bool> kept(static_cast<size_t>(old.count), false);
  if (old.count > 0 && made.count > 0) {
    const Shape from = ShapeOf(old), to = ShapeOf(made);
    int32_t limit[9];
    // ShapeOf gives sizes of at least 1, so each limit is too, and the first tuple of zeros is a
    // real one.
    for (int k = 0; k < 9; ++k) limit[k] = std::min(from.sizes[k], to.sizes[k]);
    const auto size = static_cast<size_t>(old.elementSize);
    // Every index tuple inside both shapes, dimension 1 fastest.
    int32_t index[9] = {};
    for (;;) {
      const int64_t source = PositionOf(old, index), target = PositionOf(made, index);
      if (source >= 0 && source < old.count && target >= 0 && target < made.count && !kept[source]) {
        memcpy(fresh[target], array[source], size);
        kept[source] = true;
      }
      // Counts up like an odometer: with limits 2 and 3 the order is (0,0), (1,0), (0,1), (1,1)
      // and so on. When the last dimension wraps, k reaches 9 and the walk is over.
      int k = 0;
      while (k < 9 && ++index[k] >= limit[k]) index[k++] = 0;
      if (k == 9) break;
    }
  }
  // The strings now belong to the new array; those of the dropped elements
  // would be lost.
  if (HoldsStrings(old))
    for (int32_t i = 0; i < old.count; ++i)
      if (!kept[i]) FreeStringAt(array[i]);
  // FreeArray would also free strings that the new array now holds.
  FreeBlock(array);
  return fresh;
}

ArrayPointer DimOrReDimArray(ArrayPointer array, int32_t typeCode, int32_t n1, int32_t n2, int32_t n3, int32_t n4,
                             int32_t n5, int32_t n6, int32_t n7, int32_t n8, int32_t n9) {
  if (array) {
    // Null comes back only when the elements are too large for ReDimArray. The old contents are
    // then given up for a fresh array below.
    if (ArrayPointer resized = ReDimArray(array, typeCode, n1, n2, n3, n4, n5, n6, n7, n8, n9)) return resized;
  }
  ArrayPointer fresh = DimArray(nullptr, typeCode, n1, n2, n3, n4, n5, n6, n7, n8, n9);
  // The old array is freed only once the new one exists, so a failure leaves the caller with what
  // it had.
  if (!fresh) return array;
  FreeArray(array);
  return fresh;
}

// Returning the same pointer means nothing grew, and the insert functions test for that. On
// success the old pointer is dead.
ArrayPointer GrowArray(ArrayPointer array, int32_t n) {
  const ArrayHeader* old = ArrayHeaderOf(array);
  if (!old || n <= 0) return array;
  if (n > INT32_MAX - old->count) {
    SetRunTimeError(errors::kArrayIndexOutOfRange);
    return array;
  }
  ArrayPointer grown = MakeArrayBlock(old->count + n, old->elementSize, old->type);
  if (!grown) return array;
  ArrayHeader* header = ArrayHeaderOf(grown);
  // With the strides copied, a one-dimensional array still passes OneDimensional after growing.
  memcpy(header->strides, old->strides, sizeof header->strides);
  header->reserved = old->reserved;
  const size_t size = static_cast<size_t>(old->elementSize);
  uint8_t* oldData = DataOf(array);
  uint8_t* newData = DataOf(grown);
  // String pointers are copied as plain bytes, so the new block takes them over and the old one is
  // released without freeing strings.
  memcpy(newData, oldData, static_cast<size_t>(old->count) * size);
  // The old order of the table stays; the new pointers, at its end, name the
  // new slots at the end of the data area.
  for (int32_t i = 0; i < old->count; ++i) grown[i] = newData + (array[i] - oldData);
  FreeBlock(array);
  return grown;
}

void ClearArrayElements(ArrayPointer array, int32_t first, int32_t n) {
  const ArrayHeader* header = ArrayHeaderOf(array);
  if (!header || n <= 0 || first < 0 || first >= header->count) return;
  // first + n is formed in 64 bits and cut at count, so a very large n clears to the end.
  // Positions here are slots of the data area, which after an insert can differ from the table
  // order.
  const int64_t last = std::min<int64_t>(int64_t{first} + n, header->count);
  const auto size = static_cast<size_t>(header->elementSize);
  memset(DataOf(array) + static_cast<size_t>(first) * size, 0, static_cast<size_t>(last - first) * size);
}

void FreeArrayStrings(ArrayPointer array) {
  const ArrayHeader* header = ArrayHeaderOf(array);
  if (!header || !HoldsStrings(*header)) return;
  for (int32_t i = 0; i < header->count; ++i) FreeStringAt(array[i]);
}

ArrayPointer FreeArray(ArrayPointer array) {
  if (!array) return nullptr;
  FreeArrayStrings(array);
  FreeBlock(array);
  return nullptr;
}

void DeleteArrayBlock(ArrayPointer array) {
  // Strings named by the slots are left alone; they need another owner or must be freed
  // beforehand.
  if (array) FreeBlock(array);
}

void EmptyArray(ArrayPointer array) {
  ArrayHeader* header = ArrayHeaderOf(array);
  if (!header || header->count <= 0) return;
  const size_t size = static_cast<size_t>(header->elementSize);
  // The table, the flags and the data: everything from the table to the end
  // of the data area.
  uint8_t* end = DataOf(array) + static_cast<size_t>(header->count) * size;
  memset(array, 0, static_cast<size_t>(end - reinterpret_cast<uint8_t*>(array)));
  // count drops last because the end of the data area was worked out from the old value.
  header->count = 0;
  header->currentIndex = 0;
}

int32_t GetArrayCount(ArrayPointer array) {
  const ArrayHeader* header = ArrayHeaderOf(array);
  // This is the highest index, not the number of elements: three elements give 2 and an empty
  // array gives -1. A null array gives 0, the same as one element.
  return header ? header->count - 1 : 0;
}

int32_t GetArrayType(ArrayPointer array) {
  const ArrayHeader* header = ArrayHeaderOf(array);
  return header ? header->type : 0;
}

bool ArrayOwnsTexts(ArrayPointer array) {
  const ArrayHeader* header = ArrayHeaderOf(array);
  if (header == nullptr) return false;
  if (HoldsStrings(*header)) return true;
  if (header->type <= kLastBuiltInArrayType) return false;
  bool owns = false;
  EachStringField(*header, [&owns](size_t) {
    // One string field settles the answer, so returning false ends the walk.
    owns = true;
    return false;
  });
  return owns;
}

// ---- List operations ----

void ArrayIndexToTop(ArrayPointer array) {
  if (ArrayHeader* header = ArrayHeaderOf(array)) header->currentIndex = 0;
}

void ArrayIndexToBottom(ArrayPointer array) {
  // An empty array gets -1, which ArrayIndexValid rejects.
  if (ArrayHeader* header = ArrayHeaderOf(array)) header->currentIndex = header->count - 1;
}

void NextArrayIndex(ArrayPointer array) {
  // The index stops one past the end: with three elements 1 goes to 2, 2 to 3, and 3 stays 3. From
  // there PreviousArrayIndex returns to the last element.
  if (ArrayHeader* header = ArrayHeaderOf(array))
    header->currentIndex = std::min(header->currentIndex, header->count - 1) + 1;
}

void PreviousArrayIndex(ArrayPointer array) {
  // The index stops at -1, from where NextArrayIndex goes to 0.
  if (ArrayHeader* header = ArrayHeaderOf(array)) header->currentIndex = std::max(header->currentIndex, 0) - 1;
}

int32_t ArrayIndexValid(ArrayPointer array) {
  const ArrayHeader* header = ArrayHeaderOf(array);
  // As unsigned, -1 becomes a huge number, so one comparison rejects both ends.
  return header && static_cast<uint32_t>(header->currentIndex) < static_cast<uint32_t>(header->count) ? 1 : 0;
}

ArrayPointer ArrayInsertAtBottom(ArrayPointer array, int32_t n) {
  const ArrayHeader* header = ListHeader(array);
  if (!header) return array;
  // Must be read before GrowArray, which frees the block header points into.
  const int32_t first = header->count;
  ArrayPointer grown = GrowArray(array, std::max(n, 1));
  if (grown != array) ArrayHeaderOf(grown)->currentIndex = first;
  return grown;
}

ArrayPointer ArrayInsertAtTop(ArrayPointer array, int32_t n) {
  if (!ListHeader(array)) return array;
  // Raised here rather than in the call, because the rotation below must move exactly as many
  // pointers as were added.
  n = std::max(n, 1);
  ArrayPointer grown = GrowArray(array, n);
  if (grown == array) return array;
  MoveLastPointersTo(grown, 0, n);
  ArrayHeaderOf(grown)->currentIndex = 0;
  return grown;
}

ArrayPointer ArrayInsertAtElement(ArrayPointer array, int32_t index) {
  const ArrayHeader* header = ListHeader(array);
  if (!header) return array;
  // An index equal to count is refused, so this cannot append or fill an empty array. Otherwise
  // the element at index moves to index + 1.
  if (index < 0 || index >= header->count) {
    SetRunTimeError(errors::kArrayIndexOutOfRange);
    return array;
  }
  ArrayPointer grown = GrowArray(array, 1);
  if (grown == array) return array;
  MoveLastPointersTo(grown, index, 1);
  ArrayHeaderOf(grown)->currentIndex = index;
  return grown;
}

ArrayPointer AddToArray(ArrayPointer array) { return ArrayInsertAtBottom(array, 1); }

void ArrayDeleteElement(ArrayPointer array, int32_t index) {
  ArrayHeader* header = ListHeader(array);
  if (!header || header->count == 0) return;
  if (index < 0 || index >= header->count) {
    SetRunTimeError(errors::kArrayIndexOutOfRange);
    return;
  }
  const auto size = static_cast<size_t>(header->elementSize);
  // Taken before the table closes up over this entry.
  uint8_t* element = array[index];
  if (header->type > kLastBuiltInArrayType) FreeTypeStrings(*header, element);
  // A removed string would be lost for good.
  if (HoldsStrings(*header)) FreeStringAt(element);

  const int32_t count = header->count;
  uint8_t* oldData = DataOf(array);
  // Measured from the pointer, since after inserts an element's place in the data need not be
  // index times size.
  const size_t removed = static_cast<size_t>(element - oldData);
  const size_t dataBytes = static_cast<size_t>(count) * size;
  // The data behind the removed element moves down by one element ...
  memmove(oldData + removed, oldData + removed + size, dataBytes - removed - size);
  // ... the table closes up ...
  std::copy(array + index + 1, array + count, array + index);
  // DataOf below must see the smaller count to give the new start of the data. That start lies
  // behind the shortened table, so moving the data there cannot overwrite the remaining pointers.
  header->count = count - 1;
  // ... and the data area follows the shorter table and flags.
  uint8_t* newData = DataOf(array);
  memmove(newData, oldData, dataBytes - size);
  for (int32_t i = 0; i < count - 1; ++i) {
    size_t offset = static_cast<size_t>(array[i] - oldData);
    // Data behind the removed element has already moved down. With 4-byte elements and removed =
    // 4, offset 8 becomes 4 and offset 0 stays.
    if (offset > removed) offset -= size;
    array[i] = newData + offset;
  }
  // The flags start right after the table, so they have shifted too and are written again once the
  // data is in place.
  memset(FlagsOf(array), 1, static_cast<size_t>(count - 1));
  // Removing the last element of all leaves the current index at -1.
  if (header->currentIndex >= header->count) header->currentIndex = header->count - 1;
}

void ArrayDeleteCurrent(ArrayPointer array) {
  const ArrayHeader* header = ListHeader(array);
  // A current index off either end goes through to ArrayDeleteElement, which reports it as out of
  // range.
  if (header && header->count > 0) ArrayDeleteElement(array, header->currentIndex);
}

void ArrayDeleteBottom(ArrayPointer array) {
  ArrayHeader* header = ListHeader(array);
  if (!header) return;
  ArrayDeleteElement(array, header->count - 1);
  // On an empty array the deletion does nothing and this sets -1.
  header->currentIndex = header->count - 1;
}

void ArrayDeleteTop(ArrayPointer array) {
  ArrayHeader* header = ListHeader(array);
  if (!header) return;
  ArrayDeleteElement(array, 0);
  header->currentIndex = 0;
}

// ---- Array files ----

namespace {

bool SavableType(const ArrayHeader& header) {
  if (header.type < 0 || header.type > kLastBuiltInArrayType) return false;
  // Rejects string arrays whose slots are too narrow to hold a pointer, since saving and loading
  // read one from each slot.
  return header.type != kStringArrayType || HoldsStrings(header);
}

}  // namespace

void SaveArray(const char* fileName, ArrayPointer array) {
  const ArrayHeader* header = ArrayHeaderOf(array);
  if (!header) return;
  if (!SavableType(*header)) {
    SetRunTimeError(errors::kArrayTypeCannotBeSaved);
    return;
  }
  std::vector<uint8_t> bytes;
  if (header->type == kStringArrayType) {
    for (int32_t i = 0; i < header->count; ++i) {
      // A null string writes just CR LF, so later elements keep their line numbers.
      if (const char* text = StringAt(array[i])) bytes.insert(bytes.end(), text, text + strlen(text));
      bytes.push_back('\r');
      bytes.push_back('\n');
    }
  } else {
    const auto size = static_cast<size_t>(header->elementSize);
    AppendInt32(bytes, header->type);
    AppendInt32(bytes, header->count);
    for (int32_t i = 0; i < header->count; ++i) {
      // i is the table position, so the file follows the list order even where inserts have left
      // the data in another.
      AppendInt32(bytes, i);
      bytes.insert(bytes.end(), array[i], array[i] + size);
    }
    AppendInt32(bytes, kArrayFileEndMarker);
  }
  // The size is passed as 32 bits, so a larger result is refused instead of being cut; both
  // failures give the same error.
  if (bytes.size() > UINT32_MAX || !WriteWholeFile(fileName, bytes.data(), static_cast<uint32_t>(bytes.size())))
    SetRunTimeError(errors::kArrayFileCannotBeCreated);
}

void LoadArray(const char* fileName, ArrayPointer array) {
  ArrayHeader* header = ArrayHeaderOf(array);
  if (!header) return;
  if (!SavableType(*header)) {
    SetRunTimeError(errors::kArrayTypeCannotBeSaved);
    return;
  }
  // A longer name would be cut to the name of another file.
  char path[260] = {};
  if (!fileName || strlen(fileName) >= sizeof path) {
    SetRunTimeError(errors::kArrayFileCannotBeOpened);
    return;
  }
  // Working on a copy leaves fileName unchanged for the trace messages. The length test above
  // guarantees room for the ending zero.
  memcpy(path, fileName, strlen(fileName) + 1);
  ResolveMediaPath(path, sizeof path);
  DecipherTempFile(path, sizeof path);
  uint32_t size = 0;
  uint8_t* file = ReadWholeFile(path, &size);
  // The reason is collected before EncipherTempFile handles the path again. That call is made
  // whether or not the read succeeded.
  const std::string why = file ? "" : FileReadProblem(path, "too large to read");
  EncipherTempFile(path, sizeof path);
  if (!file) {
    TraceLoadFailure(fileName, why);
    SetRunTimeError(errors::kArrayFileCannotBeOpened);
    return;
  }
  if (header->type == kStringArrayType) {
    const std::string_view text(reinterpret_cast<const char*>(file), size);
    // Limiting the lines to count keeps every array[i] below in range. Elements beyond the last
    // line keep their strings.
    const std::vector<std::string_view> lines = ArrayFileLines(text, static_cast<size_t>(header->count));
    for (size_t i = 0; i < lines.size(); ++i) {
      // The copy is made before the old string is freed, so if it fails this element and those
      // after it stay as they were.
      char* copy = NewEngineString(lines[i]);
      if (!copy) break;
      FreeStringAt(array[i]);
      SetStringAt(array[i], copy);
    }
  } else {
    std::vector<ArrayFileRecord> records;
    switch (ParseBinaryArrayFile({file, size}, header->type, header->count, header->elementSize, records)) {
      case ArrayFileVerdict::Loaded: {
        const auto elementSize = static_cast<size_t>(header->elementSize);
        // Reached only after the whole file has been parsed, so a damaged one leaves the array
        // unchanged. Elements the file does not mention end up zero.
        ClearArrayElements(array, 0, header->count);
        for (const ArrayFileRecord& record : records) memcpy(array[record.index], file + record.offset, elementSize);
        break;
      }
      case ArrayFileVerdict::OtherArray: break;
      case ArrayFileVerdict::Damaged:
        TraceLoadFailure(fileName, "damaged: not an array file of this type");
        SetRunTimeError(errors::kArrayFileCannotBeOpened);
        break;
    }
  }
  // Freed last, because the lines are views into these bytes and the records hold offsets into
  // them.
  FreeWholeFile(file);
}

// ---- User-defined types ----

void SetTypeDescriptor(const char* text, int32_t length) {
  // The text is not copied, so the caller must keep it alive and unchanged until another
  // descriptor is set.
  g_types.text = text;
  g_types.length = text ? length : 0;
}

char* GetTypeFieldCodes(char* previous, const char* typeName, int32_t typeNumber) {
  // previous is freed before typeName is read, so typeName must not point into it.
  FreeEngineString(previous);
  const std::string_view name = typeName ? typeName : "";
  const bool byName = !name.empty() && typeNumber == 0;
  const bool byNumber = name.empty() && typeNumber != 0;
  // Exactly one of name and number must be given. Both, neither or an unknown type lead to an
  // empty view. The caller can pass the result back as previous next time to have it freed.
  return NewEngineString(byName || byNumber ? FieldCodes(name, typeNumber) : std::string_view{});
}

}  // namespace engine
