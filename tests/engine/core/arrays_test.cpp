// The array run time: block layout, shapes, resizing, list operations,
// array files (with damaged ones) and the type descriptor.
#include "engine/core/arrays.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine_strings.h"
#include "engine/core/errors.h"
#include "engine/core/startup.h"
#include "platform/os/memory.h"
#include "platform/os/trace.h"

namespace {

using namespace engine;
namespace fs = std::filesystem;

constexpr int32_t kIntegerType = 1;
// A type code is the element size in bytes times 4096 plus the type number: 4 * 4096 + 1 is a
// 4-byte integer element. The string code has size 8 because a string element is a pointer.
constexpr int32_t kIntegerCode = 4 * 4096 + kIntegerType;
constexpr int32_t kStringCode = 8 * 4096 + kStringArrayType;

// Elements are reached through the pointer table, so index i means table position i, which after a
// swap or an insert need not be position i of the data area.
int32_t IntAt(ArrayPointer array, int32_t i) {
  int32_t value = 0;
  memcpy(&value, array[i], sizeof value);
  return value;
}

void SetIntAt(ArrayPointer array, int32_t i, int32_t value) { memcpy(array[i], &value, sizeof value); }

// GetArrayCount gives the last index, not the number of elements, hence the <=. An empty array
// answers -1 and gives an empty vector; a null array answers 0, so it must not be passed here.
std::vector<int32_t> Ints(ArrayPointer array) {
  std::vector<int32_t> values;
  for (int32_t i = 0; i <= GetArrayCount(array); ++i) values.push_back(IntAt(array, i));
  return values;
}

char* StringAt(ArrayPointer array, int32_t i) {
  char* text = nullptr;
  memcpy(&text, array[i], sizeof text);
  return text;
}

// The element owns its string: the old one is freed before the pointer is overwritten, or the leak
// check of the test build would report it. A null text stores a null pointer, which is not the
// same element value as an empty string.
void SetStringAt(ArrayPointer array, int32_t i, const char* text) {
  char* old = StringAt(array, i);
  FreeEngineString(old);
  char* copy = text ? NewEngineString(text) : nullptr;
  memcpy(array[i], &copy, sizeof copy);
}

// Null elements are shown as "<null>" so that a test can tell them from elements that hold an
// empty string.
std::vector<std::string> Strings(ArrayPointer array) {
  std::vector<std::string> values;
  for (int32_t i = 0; i <= GetArrayCount(array); ++i) {
    const char* text = StringAt(array, i);
    values.push_back(text ? text : "<null>");
  }
  return values;
}

// DimArray takes the highest index, so three values ask for 2. An empty list asks for -1, which
// makes an array of no elements.
ArrayPointer IntArray(std::vector<int32_t> values) {
  ArrayPointer array = DimArray(nullptr, kIntegerCode, static_cast<int32_t>(values.size()) - 1);
  for (size_t i = 0; i < values.size(); ++i) SetIntAt(array, static_cast<int32_t>(i), values[i]);
  return array;
}

class ArraysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitialiseCoreData();
    SetErrorHandler(&EngineErrorRecord());
    EngineErrorRecord().currentError = 0;
    // mkdtemp writes the folder's real name over the X's, so the pattern has to be a writable
    // string, and folder_ is taken from it only after the call.
    std::string pattern = (fs::temp_directory_path() / "vantrel-arrays-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }

  void TearDown() override {
    // Some tests set a descriptor from a local array. Clearing it here lets the next test start
    // without one, which FieldCodesByNameOrNumber checks first.
    SetTypeDescriptor(nullptr, 0);
    fs::remove_all(folder_);
  }

  // Reads the pending error and clears it, so that each check sees only what was raised since the
  // one before. A test that expects an error has to take it before it can check that a later call
  // raised none.
  static int32_t TakeError() {
    int32_t error = GetRunTimeError();
    EngineErrorRecord().currentError = 0;
    return error;
  }

  std::string Path(const char* name) const { return (folder_ / name).string(); }

  // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
  // before a following LoadArray opens it.
  void WriteFile(const char* name, const std::vector<uint8_t>& bytes) const {
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // A file that cannot be opened reads as no bytes.
  std::vector<uint8_t> ReadFile(const char* name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path folder_;
};

// Writes each value low byte first whatever the machine's own order is: -2 becomes FE FF FF FF.
// The cast to unsigned comes before the shift so that negative values shift as plain bits.
std::vector<uint8_t> Int32s(std::initializer_list<int32_t> values) {
  std::vector<uint8_t> bytes;
  for (int32_t v : values)
    for (int shift = 0; shift < 32; shift += 8)
      bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> shift));
  return bytes;
}

// ---- Blocks and shapes ----

TEST_F(ArraysTest, BlockHoldsHeaderPointerTableFlagsAndZeroedData) {
  ArrayPointer array = DimArray(nullptr, 12 * 4096 + 5, 9);
  ASSERT_NE(array, nullptr);
  const ArrayHeader& header = *ArrayHeaderOf(array);
  EXPECT_EQ(header.count, 10);
  EXPECT_EQ(GetArrayCount(array), 9);
  EXPECT_EQ(header.elementSize, 12);
  EXPECT_EQ(GetArrayType(array), 5);
  EXPECT_EQ(header.currentIndex, 0);
  EXPECT_EQ(header.strides[0], 10);
  EXPECT_EQ(header.strides[1], 0);
  EXPECT_EQ(header.reserved, 0);
  // The header takes the 56 bytes directly before the pointer table: an ArrayPointer points at the
  // table, inside the block, and not at the block's start.
  EXPECT_EQ(Core().arrayBlock, static_cast<void*>(reinterpret_cast<uint8_t*>(array) - 56));
  // The flags, one byte for each element, follow the ten pointers of the table.
  const auto* flags = reinterpret_cast<const uint8_t*>(array + 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(flags[i], 1) << i;
  // The data area starts after the flags, on an 8-byte boundary, dense.
  const uint8_t* data = array[0];
  EXPECT_GE(data, flags + 10);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 8, 0u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(array[i], data + i * 12) << i;
  // Ten elements of 12 bytes make 120 bytes of data.
  for (int i = 0; i < 120; ++i) EXPECT_EQ(data[i], 0) << i;
  EXPECT_EQ(FreeArray(array), nullptr);
  EXPECT_EQ(Core().arrayBlock, nullptr);
  // A null array answers 0, as an array of one element does, so the count alone does not tell the
  // two apart.
  EXPECT_EQ(GetArrayCount(nullptr), 0);
  EXPECT_EQ(GetArrayType(nullptr), 0);
}

TEST_F(ArraysTest, DimensionsAndStrides) {
  struct Case {
    int32_t n[3];
    int32_t count;
    int32_t strides[3];
  };
  // A dimension n holds the indexes 0 to n, so n + 1 of them, and each stride is the running
  // product: {4, 1, 1} gives 5, 5 * 2 = 10 and 10 * 2 = 20. The count still includes a dimension
  // whose stride is zeroed: {10, 0, 3} has 11 * 1 * 4 = 44 elements.
  const Case cases[] = {
      {{2, 3, 0}, 12, {3, 12, 0}},
      // An absent dimension zeroes every stride after it.
      {{10, 0, 3}, 44, {11, 0, 0}},
      {{0, 0, 0}, 1, {1, 0, 0}},
      {{-1, 0, 0}, 0, {0, 0, 0}},
      {{4, 1, 1}, 20, {5, 10, 20}},
  };
  for (const Case& c : cases) {
    ArrayPointer array = DimArray(nullptr, kIntegerCode, c.n[0], c.n[1], c.n[2]);
    ASSERT_NE(array, nullptr);
    const ArrayHeader& header = *ArrayHeaderOf(array);
    EXPECT_EQ(header.count, c.count) << c.n[0] << "," << c.n[1] << "," << c.n[2];
    for (int k = 0; k < 3; ++k) EXPECT_EQ(header.strides[k], c.strides[k]) << k;
    FreeArray(array);
  }
  EXPECT_EQ(TakeError(), 0);
}

TEST_F(ArraysTest, SizesThatCannotBeHeldAreRefused) {
  const struct {
    // Each bound is one below the number of elements. 65535 x 65535 is 65536 * 65536 = 2^32
    // elements, which 32-bit arithmetic would wrap to 0, and INT32_MAX + 1 does not fit an
    // int32_t, so the sizes have to be checked in a wider type.
    int32_t code, n1, n2;
  } refused[] = {
      {kIntegerCode, INT32_MAX, 0},           // 2^31 elements
      {kIntegerCode, 65535, 65535},           // 2^32 elements
      {kIntegerCode, -2, 0},                  // fewer than none
      {kIntegerCode, 5, -3},                  // fewer than none in the second dimension
      {524287 * 4096 + 1, INT32_MAX - 1, 0},  // 2^31 - 1 elements of half a megabyte
      {256 * 4096 + 1, INT32_MAX - 1, 0},     // 2^31 - 1 of 256 bytes: more than the machine holds
      {-4096, 3, 0},                          // a negative element size
  };
  for (const auto& c : refused) {
    EXPECT_EQ(DimArray(nullptr, c.code, c.n1, c.n2), nullptr) << c.n1 << " x " << c.n2;
    EXPECT_EQ(TakeError(), 52);
  }
  // A refused resize keeps the array as it was.
  ArrayPointer array = IntArray({1, 2, 3});
  // A refused resize answers with the pointer it was given, so a caller that assigns the result
  // back keeps its array.
  EXPECT_EQ(ReDimArray(array, kIntegerCode, INT32_MAX), array);
  EXPECT_EQ(TakeError(), 52);
  EXPECT_EQ(DimOrReDimArray(array, kIntegerCode, 65535, 65535), array);
  EXPECT_EQ(Ints(array), (std::vector<int32_t>{1, 2, 3}));
  FreeArray(array);
}

// The guard where it matters: a block of some 100 MB, which this machine
// gives (the first check), is refused by every command that makes one when
// the guard's figures say only 100 MiB are free (a limit of 50 MiB), with
// error 52 and the array the command was given left as it was.
TEST_F(ArraysTest, BlocksTheMachineCouldGiveAreRefusedPastTheGuardsLimit) {
  // 8,000,000 * 13 is 104,000,000 bytes: just under the 100 MiB (104,857,600 bytes) reported free
  // below, and well over half of it. The refusals therefore come from the limit of half the free
  // memory, not from the free memory itself.
  constexpr int32_t kElements = 8000000;  // 13 bytes each with its pointer and flag
  // Making the block first, with the real figures, shows that the refusals below are the guard's
  // doing and not a failed allocation.
  ArrayPointer granted = DimArray(nullptr, kIntegerCode, kElements - 1);
  ASSERT_NE(granted, nullptr) << "the machine gives a block of this size";
  FreeArray(granted);
  EXPECT_EQ(TakeError(), 0);

  const platform::os::PhysicalMemory figures{uint64_t{1} << 30, uint64_t{100} << 20};
  // The figures stay in force until the call with null at the end. The loop between uses only
  // EXPECT checks, because a failing ASSERT would leave the test without lifting them.
  platform::os::HoldBlocksToMemoryFigures(&figures);
  const struct {
    const char* command;
    ArrayPointer (*call)(ArrayPointer);
    bool given = true;  // the command is given the array (and answers with it)
  } cases[] = {
      {"DimArray", [](ArrayPointer) { return DimArray(nullptr, kIntegerCode, kElements - 1); }, false},
      {"DimOrReDimArray without an array",
       [](ArrayPointer) { return DimOrReDimArray(nullptr, kIntegerCode, kElements - 1); }, false},
      {"ReDimArray", [](ArrayPointer a) { return ReDimArray(a, kIntegerCode, kElements - 1); }},
      {"DimOrReDimArray", [](ArrayPointer a) { return DimOrReDimArray(a, kIntegerCode, kElements - 1); }},
      {"GrowArray", [](ArrayPointer a) { return GrowArray(a, kElements); }},
      {"ArrayInsertAtBottom", [](ArrayPointer a) { return ArrayInsertAtBottom(a, kElements); }},
      {"ArrayInsertAtTop", [](ArrayPointer a) { return ArrayInsertAtTop(a, kElements); }},
  };
  for (const auto& c : cases) {
    ArrayPointer array = IntArray({1, 2, 3});
    ArrayPointer answer = c.call(array);
    EXPECT_EQ(answer, c.given ? array : nullptr) << c.command;
    EXPECT_EQ(TakeError(), 52) << c.command;
    // Cleans up even when a command wrongly succeeds. A command that was given the array and
    // answers with another block has released the old one, so the array is read and freed only if
    // it came back or was never handed over.
    if (answer != array) FreeArray(answer);  // a new block: the given one is gone when it was given
    if (answer == array || !c.given) {
      EXPECT_EQ(Ints(array), (std::vector<int32_t>{1, 2, 3})) << c.command;
      FreeArray(array);
    }
  }
  platform::os::HoldBlocksToMemoryFigures(nullptr);
}

TEST_F(ArraysTest, ReDimKeepsWhatBothShapesHold) {
  ArrayPointer array = IntArray({10, 11, 12, 13, 14});
  array = ReDimArray(array, kIntegerCode, 2);
  EXPECT_EQ(Ints(array), (std::vector<int32_t>{10, 11, 12}));
  array = ReDimArray(array, kIntegerCode, 4);
  // Growing again does not bring 13 and 14 back: the elements past the old end are zeroed.
  EXPECT_EQ(Ints(array), (std::vector<int32_t>{10, 11, 12, 0, 0}));
  // Another element size or type: unchanged.
  EXPECT_EQ(ReDimArray(array, 8 * 4096 + kIntegerType, 9), array);
  // Either half of the code is enough to refuse the resize: the line before changes the element
  // size, this one the type number.
  EXPECT_EQ(ReDimArray(array, 4 * 4096 + 3, 9), array);
  FreeArray(array);

  // 3 x 2 to 2 x 3: element (i, j) is at i + 3j before and i + 2j after.
  ArrayPointer grid = DimArray(nullptr, kIntegerCode, 2, 1);
  for (int32_t i = 0; i < 6; ++i) SetIntAt(grid, i, 100 + i);
  // Old element (i, j) holds 100 + i + 3j. The new shape keeps i up to 1 and j up to 1, so 100,
  // 101, 103 and 104 move to their new places, 102 and 105 (i = 2) are dropped, and the column j =
  // 2 is new and zero.
  grid = ReDimArray(grid, kIntegerCode, 1, 2);
  EXPECT_EQ(Ints(grid), (std::vector<int32_t>{100, 101, 103, 104, 0, 0}));
  FreeArray(grid);

  // Elements too large to resize (larger than a type code can name): a new
  // array in place of the old one.
  ArrayPointer large = MakeArrayBlock(2, 1024001, kIntegerType);
  // The null answer does not mean the old block is gone: it is still the caller's, and the next
  // call takes it over.
  EXPECT_EQ(ReDimArray(large, kIntegerCode, 2), nullptr);
  ArrayPointer fresh = DimOrReDimArray(large, kIntegerCode, 2);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(GetArrayCount(fresh), 2);
  FreeArray(fresh);
  ArrayPointer made = DimOrReDimArray(nullptr, kIntegerCode, 3);
  EXPECT_EQ(GetArrayCount(made), 3);
  FreeArray(made);
}

TEST_F(ArraysTest, ReDimOfAStringArrayFreesTheDroppedStrings) {
  ArrayPointer array = DimArray(nullptr, kStringCode, 4);
  const char* texts[] = {"zero", "one", "two", "three", "four"};
  for (int32_t i = 0; i < 5; ++i) SetStringAt(array, i, texts[i]);
  // The leak check of the test build finds any string left behind.
  array = ReDimArray(array, kStringCode, 1);
  EXPECT_EQ(Strings(array), (std::vector<std::string>{"zero", "one"}));
  array = ReDimArray(array, kStringCode, 2);
  EXPECT_EQ(Strings(array), (std::vector<std::string>{"zero", "one", "<null>"}));
  EXPECT_EQ(FreeArray(array), nullptr);
}

// ---- Growing, clearing, emptying ----

TEST_F(ArraysTest, GrowKeepsTheTableOrderAndClearCountsInTheDataArea) {
  ArrayPointer array = IntArray({1, 2, 3});
  // Only two pointers of the table change places; the data area still holds 1, 2, 3. That makes
  // table order and data order differ for the checks below.
  std::swap(array[0], array[2]);
  array = GrowArray(array, 2);
  EXPECT_EQ(Ints(array), (std::vector<int32_t>{3, 2, 1, 0, 0}));
  // The strides describe the shape the array was made with, so after growing to five elements the
  // first one still says 3. The number of elements has to come from the count.
  EXPECT_EQ(ArrayHeaderOf(array)->strides[0], 3) << "the header words are kept";
  // Elements 0 and 1 of the data area are 1 and 2, whatever the table says.
  ClearArrayElements(array, 0, 2);
  EXPECT_EQ(Ints(array), (std::vector<int32_t>{3, 0, 0, 0, 0}));
  // The count reaches far past the end and is cut to the three elements left from index 2.
  ClearArrayElements(array, 2, 1000);
  EXPECT_EQ(Ints(array), (std::vector<int32_t>{0, 0, 0, 0, 0}));
  EXPECT_EQ(GrowArray(array, 0), array);
  // Emptying keeps the block: the same pointer stays valid and can take new elements.
  EmptyArray(array);
  EXPECT_EQ(GetArrayCount(array), -1);
  EXPECT_EQ(ArrayIndexValid(array), 0);
  array = AddToArray(array);
  SetIntAt(array, 0, 7);
  EXPECT_EQ(Ints(array), (std::vector<int32_t>{7}));
  FreeArray(array);
}

// ---- List operations ----

TEST_F(ArraysTest, CurrentIndexMovesWithinBounds) {
  // The current index runs from -1 to the number of elements. Both ends are invalid positions just
  // outside the array, where further steps stay put, so a loop that steps while ArrayIndexValid
  // holds ends in either direction.
  ArrayPointer array = IntArray({1, 2, 3});
  ArrayIndexToBottom(array);
  EXPECT_EQ(ArrayHeaderOf(array)->currentIndex, 2);
  EXPECT_EQ(ArrayIndexValid(array), 1);
  NextArrayIndex(array);
  EXPECT_EQ(ArrayHeaderOf(array)->currentIndex, 3);
  EXPECT_EQ(ArrayIndexValid(array), 0);
  NextArrayIndex(array);
  EXPECT_EQ(ArrayHeaderOf(array)->currentIndex, 3);
  ArrayIndexToTop(array);
  PreviousArrayIndex(array);
  EXPECT_EQ(ArrayHeaderOf(array)->currentIndex, -1);
  EXPECT_EQ(ArrayIndexValid(array), 0);
  PreviousArrayIndex(array);
  EXPECT_EQ(ArrayHeaderOf(array)->currentIndex, -1);
  FreeArray(array);
}

TEST_F(ArraysTest, InsertsPlaceNewElementsThroughTheTable) {
  ArrayPointer array = DimArray(nullptr, kIntegerCode, -1);
  array = ArrayInsertAtTop(array);
  SetIntAt(array, 0, 1);
  array = ArrayInsertAtTop(array);
  SetIntAt(array, 0, 2);
  EXPECT_EQ(Ints(array), (std::vector<int32_t>{2, 1}));

  // A count of 0 inserts one element, as leaving the count out does: the array grows from two
  // elements to three.
  array = ArrayInsertAtBottom(array, 0);
  EXPECT_EQ(ArrayHeaderOf(array)->currentIndex, 2);
  SetIntAt(array, 2, 3);
  array = ArrayInsertAtBottom(array, 2);
  // After inserting several elements the current index names the first of the new ones, 3 here,
  // and not the last.
  EXPECT_EQ(ArrayHeaderOf(array)->currentIndex, 3);
  EXPECT_EQ(GetArrayCount(array), 4);
  array = ArrayInsertAtTop(array, 2);
  EXPECT_EQ(Ints(array), (std::vector<int32_t>{0, 0, 2, 1, 3, 0, 0}));
  EXPECT_EQ(ArrayHeaderOf(array)->currentIndex, 0);

  array = ArrayInsertAtElement(array, 3);
  SetIntAt(array, 3, 9);
  EXPECT_EQ(Ints(array), (std::vector<int32_t>{0, 0, 2, 9, 1, 3, 0, 0}));
  EXPECT_EQ(ArrayHeaderOf(array)->currentIndex, 3);
  // Index 8 is the number of elements at this point. An insert goes in front of an existing
  // element, so it cannot append; AddToArray does that.
  EXPECT_EQ(ArrayInsertAtElement(array, 8), array);
  EXPECT_EQ(TakeError(), 52);
  EXPECT_EQ(ArrayInsertAtElement(array, -1), array);
  EXPECT_EQ(TakeError(), 52);
  array = AddToArray(array);
  EXPECT_EQ(ArrayHeaderOf(array)->currentIndex, 8);
  FreeArray(array);

  // Only one-dimensional arrays take list operations (10, 0, 3 counts as one).
  ArrayPointer grid = DimArray(nullptr, kIntegerCode, 2, 2);
  // A grid has a second stride other than zero, and that is what makes it refuse list operations.
  // The array of 10, 0, 3 below has 44 elements but a zero second stride, so it passes and its
  // last index goes from 43 to 44.
  EXPECT_EQ(AddToArray(grid), grid);
  EXPECT_EQ(TakeError(), 55);
  ArrayDeleteElement(grid, 0);
  EXPECT_EQ(TakeError(), 55);
  EXPECT_EQ(GetArrayCount(grid), 8);
  FreeArray(grid);
  ArrayPointer flat = DimArray(nullptr, kIntegerCode, 10, 0, 3);
  flat = AddToArray(flat);
  EXPECT_EQ(TakeError(), 0);
  EXPECT_EQ(GetArrayCount(flat), 44);
  FreeArray(flat);
}

TEST_F(ArraysTest, DeleteKeepsTheOthersInTableOrderWithDenseData) {
  ArrayPointer array = IntArray({1, 2, 3, 4, 5});
  std::swap(array[0], array[4]);  // table order 5 2 3 4 1
  array = ArrayInsertAtTop(array);
  SetIntAt(array, 0, 6);  // 6 5 2 3 4 1
  ArrayDeleteElement(array, 2);
  EXPECT_EQ(Ints(array), (std::vector<int32_t>{6, 5, 3, 4, 1}));
  // The reference stays good for the rest of the test because deleting works inside the block and
  // never moves it. Growing may move it, which is why those calls return the array.
  const ArrayHeader& header = *ArrayHeaderOf(array);
  // Every pointer names a distinct slot of the dense data area.
  std::vector<const uint8_t*> slots(array, array + header.count);
  std::sort(slots.begin(), slots.end());
  for (int i = 1; i < header.count; ++i) EXPECT_EQ(slots[i] - slots[i - 1], 4) << i;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(slots[0]) % 8, 0u);
  // The data area must not start before the end of the table and the flags, counted for the five
  // elements that are left.
  EXPECT_GE(slots[0], reinterpret_cast<const uint8_t*>(array + header.count) + header.count);

  ArrayDeleteElement(array, 5);
  EXPECT_EQ(TakeError(), 52);
  ArrayIndexToBottom(array);
  ArrayDeleteCurrent(array);
  EXPECT_EQ(Ints(array), (std::vector<int32_t>{6, 5, 3, 4}));
  // The current index was 4, the element just deleted, and is pulled back to the new last one.
  EXPECT_EQ(header.currentIndex, 3) << "at most count - 1";
  ArrayDeleteTop(array);
  EXPECT_EQ(Ints(array), (std::vector<int32_t>{5, 3, 4}));
  EXPECT_EQ(header.currentIndex, 0);
  ArrayDeleteBottom(array);
  EXPECT_EQ(Ints(array), (std::vector<int32_t>{5, 3}));
  EXPECT_EQ(header.currentIndex, 1);
  ArrayDeleteBottom(array);
  ArrayDeleteBottom(array);
  EXPECT_EQ(GetArrayCount(array), -1);
  // On an empty array these two do nothing and raise no error, whereas ArrayDeleteElement with an
  // index past the end raises 52.
  ArrayDeleteCurrent(array);
  ArrayDeleteBottom(array);
  EXPECT_EQ(TakeError(), 0) << "deleting from an empty array does nothing";
  FreeArray(array);
}

TEST_F(ArraysTest, DeleteFreesTheStringsOfTheElement) {
  ArrayPointer names = DimArray(nullptr, kStringCode, 2);
  SetStringAt(names, 0, "a");
  SetStringAt(names, 1, "b");
  SetStringAt(names, 2, "c");
  ArrayDeleteElement(names, 1);
  EXPECT_EQ(Strings(names), (std::vector<std::string>{"a", "c"}));
  FreeArray(names);

  // A user-defined type: an integer, a string, a double, a string.
  const char descriptor[] = "Other:10:S:Thing:9:LSRS:";
  SetTypeDescriptor(descriptor, sizeof descriptor - 1);
  ArrayPointer things = DimArray(nullptr, 28 * 4096 + 9, 1);
  for (int32_t i = 0; i < 2; ++i) {
    char* first = NewEngineString("first");
    char* second = NewEngineString("second");
    // Offset 4 is not aligned for a pointer, so the pointer is copied in as bytes.
    memcpy(things[i] + 4, &first, 8);
    memcpy(things[i] + 20, &second, 8);
  }
  ArrayDeleteElement(things, 0);
  // Index 0 again, because the second element moved up when the first was deleted.
  ArrayDeleteElement(things, 0);
  EXPECT_EQ(GetArrayCount(things), -1);
  DeleteArrayBlock(things);  // the leak check finds strings left behind
}

// ---- Array files ----

TEST_F(ArraysTest, IntegerArrayFileIsTypeCountIndexedElementsAndEndMarker) {
  ArrayPointer array = IntArray({7, -2, 0x01020304});
  SaveArray(Path("ints.dat").c_str(), array);
  EXPECT_EQ(TakeError(), 0);
  const std::vector<uint8_t> bytes = ReadFile("ints.dat");
  // Nine 32-bit values: the type, the count, three pairs of index and value, and -1 as the end
  // marker.
  EXPECT_EQ(bytes.size(), 36u);
  EXPECT_EQ(bytes, Int32s({kIntegerType, 3, 0, 7, 1, -2, 2, 0x01020304, -1}));

  ArrayPointer loaded = IntArray({9, 9, 9});
  LoadArray(Path("ints.dat").c_str(), loaded);
  EXPECT_EQ(TakeError(), 0);
  EXPECT_EQ(Ints(loaded), (std::vector<int32_t>{7, -2, 0x01020304}));

  // Elements the file leaves out are cleared; the end of the file may stand
  // for the end marker.
  WriteFile("some.dat", Int32s({kIntegerType, 3, 2, 42}));
  LoadArray(Path("some.dat").c_str(), loaded);
  EXPECT_EQ(TakeError(), 0);
  EXPECT_EQ(Ints(loaded), (std::vector<int32_t>{0, 0, 42}));

  // A file of another count or type loads nothing and says nothing.
  ArrayPointer other = IntArray({5, 6});
  LoadArray(Path("ints.dat").c_str(), other);
  EXPECT_EQ(TakeError(), 0);
  EXPECT_EQ(Ints(other), (std::vector<int32_t>{5, 6}));
  // The count of 2 matches and only the type differs. A mismatch leaves the array alone without an
  // error, unlike a damaged file, which raises 105.
  WriteFile("float.dat", Int32s({3, 2, 0, 1, -1}));
  LoadArray(Path("float.dat").c_str(), other);
  EXPECT_EQ(Ints(other), (std::vector<int32_t>{5, 6}));
  EXPECT_EQ(TakeError(), 0);
  FreeArray(array);
  FreeArray(loaded);
  FreeArray(other);
}

TEST_F(ArraysTest, DamagedArrayFilesLoadNothing) {
  // Several of these files begin with a good element 0. The array still has to come out as 4, 5,
  // 6, so a load may change nothing until the whole file has proved sound.
  std::vector<uint8_t> cut = Int32s({kIntegerType, 3, 0, 1, 1});
  cut.push_back(0x22);  // two bytes of an element
  cut.push_back(0x33);
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } damaged[] = {
      {"empty", {}},
      {"half a header", {1, 0, 0, 0, 3, 0}},
      {"an element cut short", cut},
      {"an index with no element", Int32s({kIntegerType, 3, 0, 1, 2})},
      {"an index past the array", Int32s({kIntegerType, 3, 0, 1, 3, 5, -1})},
      {"a negative index", Int32s({kIntegerType, 3, -7, 5, -1})},
      {"half an index", {1, 0, 0, 0, 3, 0, 0, 0, 0, 0}},
  };
  ArrayPointer array = IntArray({4, 5, 6});
  for (const auto& d : damaged) {
    WriteFile("bad.dat", d.bytes);
    LoadArray(Path("bad.dat").c_str(), array);
    EXPECT_EQ(TakeError(), 105) << d.what;
    EXPECT_EQ(Ints(array), (std::vector<int32_t>{4, 5, 6})) << d.what;
  }
  // A FIFO under the name is no file: refused at once, never waited on (the
  // alarm ends the test program should the load hang).
  ASSERT_EQ(mkfifo(Path("fifo.dat").c_str(), 0600), 0);
  // SIGALRM has no handler here and so ends the process; alarm(0) cancels it once the load has
  // returned.
  alarm(120);
  LoadArray(Path("fifo.dat").c_str(), array);
  alarm(0);
  EXPECT_EQ(TakeError(), 105);
  EXPECT_EQ(Ints(array), (std::vector<int32_t>{4, 5, 6}));
  // Bytes after the end marker are not read.
  std::vector<uint8_t> trailing = Int32s({kIntegerType, 3, 1, 8, -1});
  trailing.push_back(0xEE);
  WriteFile("trailing.dat", trailing);
  LoadArray(Path("trailing.dat").c_str(), array);
  EXPECT_EQ(TakeError(), 0);
  EXPECT_EQ(Ints(array), (std::vector<int32_t>{0, 8, 0}));

  LoadArray(Path("missing.dat").c_str(), array);
  EXPECT_EQ(TakeError(), 105);
  // A name too long to hold is not cut to the name of another file.
  const std::string kept = (folder_ / std::string(259 - (folder_.string().size() + 1), 'a')).string();
  ASSERT_EQ(kept.size(), 259u);
  // WriteFile puts the folder in front again, so only the part after the slash is passed.
  WriteFile(kept.substr(folder_.string().size() + 1).c_str(), Int32s({kIntegerType, 3, 0, 5, -1}));
  LoadArray((kept + "bbbb").c_str(), array);
  EXPECT_EQ(TakeError(), 105);
  EXPECT_EQ(Ints(array), (std::vector<int32_t>{0, 8, 0}));
  SaveArray((folder_ / "no-such-folder" / "x.dat").string().c_str(), array);
  EXPECT_EQ(TakeError(), 104);
  FreeArray(array);
}

// A load that fails says on the engine's trace which file and why.
std::vector<std::string> g_traced;

TEST_F(ArraysTest, FailedLoadsTraceTheFileAndWhy) {
  ArrayPointer array = IntArray({4, 5, 6});
  WriteFile("bad.dat", {1, 0, 0, 0, 3, 0});
  ASSERT_EQ(mkfifo(Path("pipe.dat").c_str(), 0600), 0);
  platform::os::SetTraceSink([](platform::os::TraceArea area, std::string_view text) {
    // Other areas are ignored, and the text is copied into a string, since a string_view does not
    // keep its characters alive after the call.
    if (area == platform::os::TraceArea::kEngine) g_traced.emplace_back(text);
  });
  platform::os::SetTraceAreas("engine");
  const struct {
    const char* file;
    const char* why;
  } cases[] = {{"missing.dat", "not found"},
               {"pipe.dat", "unreadable"},
               {"bad.dat", "damaged: not an array file of this type"}};
  for (const auto& c : cases) {
    g_traced.clear();
    LoadArray(Path(c.file).c_str(), array);
    EXPECT_EQ(TakeError(), 105) << c.file;
    const std::string line = "LoadArray could not load \"" + Path(c.file) + "\": " + c.why;
    // The line has to appear exactly once; other engine lines may stand beside it.
    EXPECT_EQ(std::count(g_traced.begin(), g_traced.end(), line), 1) << line;
  }
  platform::os::SetTraceAreas("");
  platform::os::SetTraceSink(nullptr);
  FreeArray(array);
}

TEST_F(ArraysTest, StringArrayFilesAreLinesOfText) {
  ArrayPointer array = DimArray(nullptr, kStringCode, 2);
  // Element 1 is left null. It is saved as an empty line and so comes back as an empty string, not
  // as null.
  SetStringAt(array, 0, "first line");
  SetStringAt(array, 2, "third");
  SaveArray(Path("lines.txt").c_str(), array);
  EXPECT_EQ(TakeError(), 0);
  const std::string text = "first line\r\n\r\nthird\r\n";
  EXPECT_EQ(ReadFile("lines.txt"), std::vector<uint8_t>(text.begin(), text.end()));

  // The file's final CR LF gives one more, empty, line for the next element.
  ArrayPointer four = DimArray(nullptr, kStringCode, 3);
  // This text must not survive: the empty line after the final CR LF replaces it.
  SetStringAt(four, 3, "kept?");
  LoadArray(Path("lines.txt").c_str(), four);
  EXPECT_EQ(TakeError(), 0);
  EXPECT_EQ(Strings(four), (std::vector<std::string>{"first line", "", "third", ""}));

  // Lines past the last element are not read; a zero byte ends the text; a
  // lone CR or LF stays in its line.
  const std::string odd("a\nb\r\nc\0d\r\ne", 12);
  WriteFile("odd.txt", std::vector<uint8_t>(odd.begin(), odd.end()));
  ArrayPointer one = DimArray(nullptr, kStringCode, 0);
  LoadArray(Path("odd.txt").c_str(), one);
  EXPECT_EQ(Strings(one), (std::vector<std::string>{"a\nb"}));
  LoadArray(Path("odd.txt").c_str(), four);
  // The text ends at the zero byte after "c", so it has two lines. Elements 2 and 3 keep what they
  // had, whereas loading an integer file clears the elements it leaves out.
  EXPECT_EQ(Strings(four), (std::vector<std::string>{"a\nb", "c", "third", ""}));
  FreeArray(array);
  FreeArray(four);
  FreeArray(one);

  ArrayPointer things = DimArray(nullptr, 8 * 4096 + 9, 1);
  SaveArray(Path("things.dat").c_str(), things);
  EXPECT_EQ(TakeError(), 54);
  LoadArray(Path("lines.txt").c_str(), things);
  EXPECT_EQ(TakeError(), 54);
  FreeArray(things);
  // Saving a null array is no error and creates no file.
  SaveArray(Path("none.dat").c_str(), nullptr);
  EXPECT_EQ(TakeError(), 0);
  EXPECT_FALSE(fs::exists(Path("none.dat")));
}

// ---- Type descriptor ----

TEST_F(ArraysTest, FieldCodesByNameOrNumber) {
  // The string returned belongs to the caller, so it is copied and then freed here.
  const auto codes = [](const char* name, int32_t number) {
    char* text = GetTypeFieldCodes(nullptr, name, number);
    std::string result = text ? text : "<null>";
    FreeEngineString(text);
    return result;
  };
  EXPECT_EQ(codes("Point", 0), "") << "no descriptor";
  const char descriptor[] = "MyPoint:9:LL:point:10:FFS:Line:11:OR:";
  SetTypeDescriptor(descriptor, sizeof descriptor - 1);
  // "MyPoint" comes first and ends in the same letters, so a search for part of a name would
  // answer "LL".
  EXPECT_EQ(codes("POINT", 0), "FFS") << "a whole name, in any case";
  EXPECT_EQ(codes("mypoint", 0), "LL");
  EXPECT_EQ(codes("", 11), "OR");
  EXPECT_EQ(codes(nullptr, 9), "LL");
  // When both are given, both must match the same entry: Line is number 11, not 9.
  EXPECT_EQ(codes("Line", 9), "") << "a name and a number together";
  EXPECT_EQ(codes("Circle", 0), "");
  EXPECT_EQ(codes("", 12), "");
  EXPECT_EQ(codes("", 0), "");
  // The length given bounds the descriptor.
  SetTypeDescriptor(descriptor, 13);
  EXPECT_EQ(codes("MyPoint", 0), "LL");
  EXPECT_EQ(codes("point", 0), "");
  char* previous = NewEngineString("old");
  // The call takes over the string passed first and returns one in its place, so only the result
  // is freed afterwards.
  char* text = GetTypeFieldCodes(previous, "MyPoint", 0);
  EXPECT_STREQ(text, "LL");
  FreeEngineString(text);
}

}  // namespace
