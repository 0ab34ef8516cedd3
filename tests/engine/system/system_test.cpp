/*
 * Exercises the engine's system module through the shared state it works on: checklist rows,
 * flags, key switches and prompt strings sit in Core(), and error codes arrive in
 * EngineErrorRecord(). The fixture prepares that state before each of its tests and releases it
 * afterwards. A checklist test fills rows, calls a reader, then takes and clears the recorded
 * error, so the next check starts from 0. The memory tests need no engine start; they cover
 * megabyte rounding, this machine's figures, the parsing of meminfo text and the limit on block
 * sizes.
 */
#include "engine/system/system.h"
#include "engine/system/system_module.h"

#include <gtest/gtest.h>
#include <sys/sysinfo.h>

#include <bit>
#include <cstring>
#include <optional>
#include <string>

#include "engine/core/checklist.h"
#include "engine/core/errors.h"
#include "engine/core/file_services.h"
#include "engine/core/startup.h"
#include "platform/os/memory.h"
#include "tests/support/module_start.h"

namespace {

using namespace engine;

class SystemModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitialiseCoreData();
    // The allocator is in place before the module starts, because Take and TearDown release the
    // module's strings through AllocateEngineString.
    Core().allocateString = AllocateEngineString;
    SetErrorHandler(&EngineErrorRecord());
    testsupport::StartModules({"system"});
    // Drops whatever start-up may have recorded, so the first TakeError of a test reports only
    // that test's calls.
    EngineErrorRecord().currentError = 0;
  }

  // FreeChecklist also runs after a test that has already freed the rows itself, so it has to
  // accept a second call. Size 0 is the releasing form of AllocateEngineString.
  void TearDown() override {
    system::Destructor();
    FreeChecklist();
    AllocateEngineString(&Core().exitPromptText, 0);
    AllocateEngineString(&Core().exitPromptCaption, 0);
  }

  // Rows 1..count with values (row, 10 row, ...) and texts "row N".
  static void FillChecklist(int32_t count, bool filled, bool values, bool texts) {
    // Array index i holds row i + 1, as the readers count rows from 1. Row 2 gets 2, 20, 200 and
    // -2 as its integers and 1.0 as its first float.
    for (int32_t i = 0; i < count; ++i) {
      const std::string text = "row " + std::to_string(i + 1);
      // Capacity is requested before the reference to the row is taken; a reference taken earlier
      // could dangle if the array moved.
      EnsureChecklistCapacity(static_cast<uint32_t>(i), static_cast<uint32_t>(text.size()));
      ChecklistItem& item = Core().checklistItems[i];
      memcpy(item.text, text.c_str(), text.size() + 1);
      item.valueA = i + 1;
      item.valueB = 10 * (i + 1);
      item.valueC = 100 * (i + 1);
      item.valueD = -(i + 1);
      item.valueE = 0.5f * static_cast<float>(i + 1);
      item.valueF = -1.25f;
      item.valueG = 3.0f;
      item.valueH = 1e-3f;
    }
    // The flags are set independently of the contents: the rows hold values and texts even when a
    // flag denies it, so a reader that ignored its flag would return data and fail the test.
    Core().checklistCount = count;
    Core().checklistFlags[system::kChecklistFilledFlag] = filled;
    Core().checklistFlags[system::kChecklistValuesFlag] = values;
    Core().checklistFlags[system::kChecklistTextsFlag] = texts;
  }

  static std::string Take(char* text) {
    std::string result = text ? text : "<none>";
    if (text) AllocateEngineString(&text, 0);
    return result;
  }

  // Reading also clears the record, so one expected error can't satisfy or spoil the next check.
  static int32_t TakeError() {
    int32_t error = EngineErrorRecord().currentError;
    EngineErrorRecord().currentError = 0;
    return error;
  }
};

TEST_F(SystemModuleTest, ChecklistReadersCheckInTheirOrder) {
  struct Case {
    bool filled, values, texts;
    int32_t row;
    // 0 stands for success. The two codes differ only where the values and texts flags decide,
    // since a value reader looks at one flag and the string reader at the other.
    int32_t valueError, stringError;
  };
  // Three rows filled, capacity 256.
  const Case cases[] = {
      {false, true, true, 1, 9005, 9005},  // not filled comes first
      {false, false, false, 0, 9005, 9005},
      {true, true, true, 0, 9001, 9001},  // then the row range
      {true, true, true, 257, 9001, 9001},
      {true, false, false, 0, 9001, 9001},  // the range before the kind of content
      {true, false, true, 1, 9004, 0},      // then values / texts present
      {true, true, false, 1, 0, 9003},
      {true, false, false, 4, 9004, 9003},  // the kind of content before the count
      {true, true, true, 4, 9002, 9002},    // last the filled count
      {true, true, true, 256, 9002, 9002},
      {true, true, true, 3, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("filled " + std::to_string(c.filled) + " values " + std::to_string(c.values) + " texts " +
                 std::to_string(c.texts) + " row " + std::to_string(c.row));
    FillChecklist(3, c.filled, c.values, c.texts);
    // The rows 256 and 257 above depend on this capacity: 256 is in range but not filled, 257 is
    // out of range.
    ASSERT_EQ(Core().checklistCapacity, 256);
    // A failed reader returns 0, which is also a possible value, so the error code has to be
    // checked alongside it.
    EXPECT_EQ(system::GetChecklistValueA(c.row), c.valueError ? 0 : c.row);
    EXPECT_EQ(TakeError(), c.valueError);
    // Float readers return the bits of the float in an int32, not a converted number: row 3 yields
    // the bit pattern of 1.5f.
    EXPECT_EQ(system::GetChecklistFValueA(c.row), c.valueError ? 0 : std::bit_cast<int32_t>(0.5f * c.row));
    EXPECT_EQ(TakeError(), c.valueError);
    EXPECT_EQ(Take(system::GetChecklistString(nullptr, c.row)),
              c.stringError ? "<none>" : "row " + std::to_string(c.row));
    EXPECT_EQ(TakeError(), c.stringError);
  }
}

TEST_F(SystemModuleTest, EveryValueOfARow) {
  FillChecklist(3, true, true, true);
  EXPECT_EQ(system::GetChecklistQuantity(), 3);
  EXPECT_EQ(system::GetChecklistValueA(2), 2);
  EXPECT_EQ(system::GetChecklistValueB(2), 20);
  EXPECT_EQ(system::GetChecklistValueC(2), 200);
  EXPECT_EQ(system::GetChecklistValueD(2), -2);
  EXPECT_EQ(std::bit_cast<float>(system::GetChecklistFValueA(2)), 1.0f);
  EXPECT_EQ(std::bit_cast<float>(system::GetChecklistFValueB(2)), -1.25f);
  EXPECT_EQ(std::bit_cast<float>(system::GetChecklistFValueC(2)), 3.0f);
  EXPECT_EQ(std::bit_cast<float>(system::GetChecklistFValueD(2)), 1e-3f);
  // The caller's previous string is freed.
  char* previous = system::GetChecklistString(nullptr, 1);
  EXPECT_EQ(Take(system::GetChecklistString(previous, 2)), "row 2");
  EXPECT_EQ(TakeError(), 0);
}

TEST_F(SystemModuleTest, TextOnlyListGivesNamesButNoValues) {
  // As the font list leaves it.
  FillChecklist(2, true, false, true);
  EXPECT_EQ(system::GetChecklistValueA(1), 0);
  EXPECT_EQ(TakeError(), 9004);
  EXPECT_EQ(Take(system::GetChecklistString(nullptr, 1)), "row 1");
  EXPECT_EQ(TakeError(), 0);
}

TEST_F(SystemModuleTest, EmptyChecklistResetsRowsAndFlags) {
  FillChecklist(3, true, true, true);
  // ChecklistRow counts from 0: this is the row the loop below meets at i == 10. It lies beyond
  // the three filled rows but within the capacity.
  ChecklistItem* bare = ChecklistRow(10);
  ASSERT_NE(bare, nullptr);
  AllocateEngineString(&bare->text, 0);
  // Leaves the row without a buffer, so emptying the list must check the pointer before writing an
  // empty text.
  bare->text = nullptr;
  system::EmptyChecklist();
  EXPECT_EQ(system::GetChecklistQuantity(), 0);
  for (int flag = 0; flag < 3; ++flag) EXPECT_EQ(Core().checklistFlags[flag], 0);
  // Runs to the capacity, not the count, because rows that were never filled must be reset too.
  for (int32_t i = 0; i < Core().checklistCapacity; ++i) {
    const ChecklistItem& item = Core().checklistItems[i];
    ASSERT_EQ(item.valueA, -1);
    ASSERT_EQ(item.valueD, -1);
    if (i == 10) {
      EXPECT_EQ(item.text, nullptr) << "a row without a text buffer keeps none";
    } else {
      ASSERT_STREQ(item.text, "");
    }
  }
  EXPECT_EQ(system::GetChecklistValueA(1), 0);
  // Emptying clears the filled flag, and that check comes before the row range.
  EXPECT_EQ(TakeError(), 9005);
}

TEST_F(SystemModuleTest, ReadersOfAFreedChecklistFindNoRow) {
  FillChecklist(3, true, true, true);
  // Shutdown frees the rows and leaves the capacity, count and flags.
  FreeChecklist();
  ASSERT_EQ(Core().checklistItems, nullptr);
  EXPECT_EQ(system::GetChecklistValueA(1), 0);
  // With the filled flag still set and row 1 within the kept capacity, only the lack of the row
  // itself can give 9001.
  EXPECT_EQ(TakeError(), 9001);
  EXPECT_EQ(system::GetChecklistFValueD(3), 0);
  EXPECT_EQ(TakeError(), 9001);
  EXPECT_EQ(Take(system::GetChecklistString(nullptr, 2)), "<none>");
  EXPECT_EQ(TakeError(), 9001);
  // Emptying must also cope with a null row array while the capacity is still non-zero.
  system::EmptyChecklist();
  EXPECT_EQ(system::GetChecklistQuantity(), 0);
}

TEST_F(SystemModuleTest, EscapeAndSystemKeySwitches) {
  system::DisableEscapeKey();
  EXPECT_EQ(Core().escapeKeyEnabled, 0);
  system::EnableEscapeKey();
  EXPECT_EQ(Core().escapeKeyEnabled, 1);
  // Without a window there is nothing to hold the system keys.
  EXPECT_EQ(system::DisableSystemKeys(), 0);
  EXPECT_EQ(Core().systemKeysEnabled, 0);
  system::EnableSystemKeys();
  EXPECT_EQ(Core().systemKeysEnabled, 1);
}

TEST_F(SystemModuleTest, ExitPromptStringsAreCopiesThatReplaceEachOther) {
  char text[] = "Really quit?";
  system::SetExitPrompt(text, "Vantrel");
  // Changing the source afterwards shows up a stored pointer: the prompt would then read "Xeally
  // quit?".
  text[0] = 'X';
  EXPECT_STREQ(Core().exitPromptText, "Really quit?");
  EXPECT_STREQ(Core().exitPromptCaption, "Vantrel");
  // A null caption leaves the earlier caption in place, while the text is still replaced.
  system::SetExitPrompt("Sure?", nullptr);
  EXPECT_STREQ(Core().exitPromptText, "Sure?");
  EXPECT_STREQ(Core().exitPromptCaption, "Vantrel");
}

TEST(SystemMemory, MegabytesRoundUp) {
  // One byte over a megabyte counts as a whole one: 1048577 gives 2. 2^60 bytes would be 2^40
  // megabytes, too many for an int32, so the result stops at INT32_MAX.
  const std::pair<uint64_t, int32_t> cases[] = {
      {0, 0},
      {1, 1},
      {1048576, 1},
      {1048577, 2},
      {1073741824, 1024},
      {1073741825, 1025},
      {uint64_t{1} << 60, INT32_MAX},
  };
  for (const auto& [bytes, megabytes] : cases) EXPECT_EQ(system::MegabytesRoundedUp(bytes), megabytes) << bytes;
}

TEST(SystemMemory, FiguresOfThisMachine) {
  // The struct keyword is needed because sysinfo also names the function called below.
  struct sysinfo info {};
  ASSERT_EQ(sysinfo(&info), 0);
  // totalram counts units of mem_unit bytes, so it must be multiplied before the division into
  // megabytes.
  const double sysinfoMegabytes = static_cast<double>(info.totalram) * info.mem_unit / (1024.0 * 1024.0);
  const int32_t total = system::GetTotalMemory();
  // One percent allows for a different source of the figure, and the extra 1 for rounding up.
  EXPECT_NEAR(total, sysinfoMegabytes, sysinfoMegabytes * 0.01 + 1);
  const int32_t available = system::GetAvailableMemory();
  EXPECT_GT(available, 0);
  EXPECT_LE(available, total);
  EXPECT_GE(system::GetDisplayMemory(), 0);
}

TEST(SystemMemory, MeminfoText) {
  auto modern = platform::os::ParseMeminfo(
      "MemTotal:       16318480 kB\nMemFree:         1000000 kB\nMemAvailable:   12000000 kB\n"
      "Buffers:          100 kB\n");
  ASSERT_TRUE(modern);
  EXPECT_EQ(modern->totalBytes, 16318480ull * 1024);
  // MemAvailable is taken as given when present; MemFree and Buffers don't enter into it.
  EXPECT_EQ(modern->availableBytes, 12000000ull * 1024);

  auto old = platform::os::ParseMeminfo(
      "MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 20 kB\nCached: 30 kB\n"
      "SwapCached: 999 kB\n");
  ASSERT_TRUE(old);
  // Without MemAvailable the figure is the sum 100 + 20 + 30 = 150 kB. SwapCached must not be
  // mistaken for Cached, or its 999 would show.
  EXPECT_EQ(old->availableBytes, 150ull * 1024);

  // No result comes from text that lacks MemTotal, or whose MemTotal isn't a number or has too
  // many digits for 64 bits.
  EXPECT_FALSE(platform::os::ParseMeminfo(""));
  EXPECT_FALSE(platform::os::ParseMeminfo("MemFree: 100 kB\n"));
  EXPECT_FALSE(platform::os::ParseMeminfo("MemTotal: lots kB\n"));
  EXPECT_FALSE(platform::os::ParseMeminfo("MemTotal: 99999999999999999999999 kB\n"));
  // The number itself fits: it is 2^54, but times 1024 it becomes 2^64, one more than 64 bits can
  // hold.
  EXPECT_FALSE(platform::os::ParseMeminfo("MemTotal: 18014398509481984 kB\n")) << "bytes beyond 64 bits";
  // MemTotalX must not match as MemTotal, and the last line counts without a newline. The 20 kB
  // available is cut to the total of 10 kB.
  auto odd = platform::os::ParseMeminfo("MemTotalX: 5 kB\nMemTotal: 10 kB\nMemAvailable: 20 kB");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->totalBytes, 10ull * 1024);
  EXPECT_EQ(odd->availableBytes, odd->totalBytes) << "never more available than there is";
}

// A block sized by a program is held to half the memory free, small blocks
// always pass, and unknown figures bound it at 4 GiB.
TEST(SystemMemory, BlocksSizedByAProgramFitWhatTheMachineHasFree) {
  using platform::os::MemoryCanHold;
  using platform::os::PhysicalMemory;
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  // Total first, then available: half of the 8 GiB free gives the 4 GiB limit tested below.
  const PhysicalMemory eightFree{16 * kGiB, 8 * kGiB};
  const PhysicalMemory nothingFree{16 * kGiB, 0};
  // Each limit is tried at its edge and one byte above. 64 MiB passes even with nothing free, and
  // UINT64_MAX would expose a comparison that overflows.
  const struct {
    uint64_t bytes;
    std::optional<PhysicalMemory> memory;
    bool held;
  } cases[] = {
      {4 * kGiB, eightFree, true},           {4 * kGiB + 1, eightFree, false}, {64u << 20, nothingFree, true},
      {(64u << 20) + 1, nothingFree, false}, {4 * kGiB, std::nullopt, true},   {4 * kGiB + 1, std::nullopt, false},
      {UINT64_MAX, eightFree, false},
  };
  for (const auto& c : cases) EXPECT_EQ(MemoryCanHold(c.bytes, c.memory), c.held) << c.bytes;
  // 1 MiB is below the 64 MiB that passes regardless of free memory, so this result doesn't depend
  // on the machine.
  EXPECT_TRUE(MemoryCanHold(1 << 20));
  EXPECT_FALSE(MemoryCanHold(uint64_t{1} << 50)) << "a petabyte";
}

}  // namespace
