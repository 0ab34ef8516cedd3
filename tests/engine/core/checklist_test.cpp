/*
 * Tests for the engine's growable checklist, a row array held in the shared core data. Capacity
 * starts at 256 rows and doubles on demand, while each row has its own text buffer that grows
 * separately. The fixture sets up the core data before a test and frees the list after it, so each
 * test starts from an empty list.
 */
#include "engine/core/checklist.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/startup.h"

namespace {

using namespace engine;

class ChecklistTest : public ::testing::Test {
 protected:
  void SetUp() override { InitialiseCoreData(); }
  void TearDown() override { FreeChecklist(); }
};

TEST_F(ChecklistTest, StartsAt256AndDoublesKeepingEveryRow) {
  // Row 254 still fits in 256 rows but row 255 already asks for 512, so growth comes one row
  // before the list is full.
  EnsureChecklistCapacity(254, 0);
  EXPECT_EQ(Core().checklistCapacity, 256);
  for (int32_t i = 0; i < 255; ++i) {
    EnsureChecklistCapacity(i, 8);
    ChecklistItem& row = Core().checklistItems[i];
    snprintf(row.text, 9, "row %d", i);
    row.valueA = i;
    row.valueH = static_cast<float>(i) / 2;
  }
  EnsureChecklistCapacity(255, 0);
  EXPECT_EQ(Core().checklistCapacity, 512);
  for (int32_t i = 0; i < 255; ++i) {
    const ChecklistItem& row = Core().checklistItems[i];
    char expected[16];
    snprintf(expected, sizeof expected, "row %d", i);
    ASSERT_STREQ(row.text, expected);
    ASSERT_EQ(row.valueA, i);
    ASSERT_EQ(row.valueH, static_cast<float>(i) / 2);
  }
  // No call asked for row 511: doubling alone must give new rows a text buffer of size 2 holding
  // an empty string.
  const ChecklistItem& fresh = Core().checklistItems[511];
  EXPECT_EQ(fresh.textSize, 2);
  EXPECT_STREQ(fresh.text, "");
}

TEST_F(ChecklistTest, TextBufferGrowsOnlyWhenNeededAndKeepsText) {
  EnsureChecklistCapacity(3, 2);
  ChecklistItem& row = Core().checklistItems[3];
  char* before = row.text;
  EXPECT_EQ(row.textSize, 2);
  // textSize leaves out the terminator, so a row of size 2 must hold both letters and the zero
  // byte.
  strcpy(row.text, "ab");
  EnsureChecklistCapacity(3, 2);
  EXPECT_EQ(row.text, before);
  EnsureChecklistCapacity(3, 3);
  EXPECT_EQ(row.textSize, 3);
  EXPECT_STREQ(row.text, "ab");
}

// A row past the largest list (2^25 rows) or a text an engine string cannot
// hold is refused before anything grows: the list stays as it was, however
// large the number.
TEST_F(ChecklistTest, RowsAndTextsPastTheBoundsAreRefusedBeforeAnythingGrows) {
  EnsureChecklistCapacity(0, 4);
  ASSERT_EQ(Core().checklistCapacity, 256);
  // The numbers are unsigned because 0xFFFFFFFF would wrap to 0 if one were added before the
  // bounds check.
  const struct {
    uint32_t index, textLength;
  } refused[] = {{(1u << 25) - 1, 0}, {0x7FFFFFFFu, 0}, {0xFFFFFFFFu, 0xFFFFFFFFu}, {0, 0xFFFFFFFFu}, {0, 0x7FFFFFFFu}};
  for (const auto& r : refused) {
    SCOPED_TRACE(r.index);
    EnsureChecklistCapacity(r.index, r.textLength);
    EXPECT_EQ(Core().checklistCapacity, 256);
    EXPECT_EQ(ChecklistRow(0)->textSize, 4);
  }
}

TEST_F(ChecklistTest, FreedChecklistIsNotReachable) {
  EnsureChecklistCapacity(0, 4);
  ASSERT_NE(ChecklistRow(0), nullptr);
  FreeChecklist();
  EXPECT_EQ(Core().checklistItems, nullptr);
  EXPECT_EQ(ChecklistRow(0), nullptr);
  FreeChecklist();  // twice is harmless
  // A freed list can be used again; the next request builds a new one.
  EnsureChecklistCapacity(1, 0);
  EXPECT_NE(ChecklistRow(1), nullptr);
}

}  // namespace
