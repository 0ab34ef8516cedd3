// The typed table of numbered resources and its one number check.
#include "engine/core/numbered_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/errors.h"

namespace {

using engine::NumberedTable;

// Iteration follows the table's own order, so one comparison of this list checks both which
// numbers are present and where each stands.
std::vector<int32_t> Ids(const NumberedTable<std::string>& table) {
  std::vector<int32_t> ids;
  for (const auto& entry : table) ids.push_back(entry.id);
  return ids;
}

TEST(NumberedTableTest, KeepsInsertionOrderThroughReplaceAndRemoval) {
  NumberedTable<std::string> table;
  table.Add(5, "five");
  table.Add(1, "one");
  table.Add(9, "nine");
  table.Add(1, "uno");  // replaced where it stands
  EXPECT_EQ(Ids(table), (std::vector<int32_t>{5, 1, 9}));
  EXPECT_EQ(*table.Find(1), "uno");
  // Positions count from zero in insertion order: 5, 1, 9 puts 9 at 2. The absent 7 gives 3, the
  // count of items, so a caller must compare the result with the count before using it as an
  // index.
  EXPECT_EQ(table.Position(9), 2);
  EXPECT_EQ(table.Position(7), 3);

  EXPECT_TRUE(table.Remove(5));
  EXPECT_FALSE(table.Remove(5));
  table.Add(5, "five again");  // a removed number comes back at the end
  EXPECT_EQ(Ids(table), (std::vector<int32_t>{1, 9, 5}));
  EXPECT_EQ(table.Count(), 3);

  std::string taken;
  // Take hands the item to the caller and removes it from the table in one step, so the lookup
  // below finds nothing.
  EXPECT_TRUE(table.Take(9, taken));
  EXPECT_EQ(taken, "nine");
  EXPECT_EQ(table.Find(9), nullptr);
  table.Clear();
  EXPECT_TRUE(table.Empty());
  EXPECT_EQ(table.Find(1), nullptr);
}

TEST(NumberedTableTest, ItemsNeverMoveWhileOthersComeAndGo) {
  NumberedTable<std::string> table;
  std::string* first = &table.Add(1, "first");
  for (int32_t n = 2; n < 2000; ++n) table.Add(n, std::to_string(n));  // the index rehashes many times
  // Removing the even numbers opens gaps all around item 1, after the growth above has already had
  // its chance to move it.
  for (int32_t n = 2; n < 2000; n += 2) table.Remove(n);
  std::string* again = &table.Add(1, "replaced");
  EXPECT_EQ(first, table.Find(1));
  EXPECT_EQ(first, again);
  EXPECT_EQ(*first, "replaced");
}

TEST(NumberedTableTest, TheNumberCheckRecordsTheCommandsErrors) {
  engine::ErrorHandlerData record;
  // The shared record points at a local of this test, so it must be unset again before the test
  // returns.
  engine::SetSharedErrorRecord(&record);
  NumberedTable<int> table;
  table.Add(3, 30);
  struct Case {
    int32_t n;
    bool found;
    int32_t error;
  };
  // The upper limit is inclusive: kMaxResourceNumber is a legal number that is merely absent, and
  // one more is illegal. Zero is illegal too.
  const Case cases[] = {
      {3, true, 0},
      {4, false, engine::errors::kSpriteNotExist},
      {0, false, engine::errors::kSpriteNumberIllegal},
      {engine::kMaxResourceNumber + 1, false, engine::errors::kSpriteNumberIllegal},
      {engine::kMaxResourceNumber, false, engine::errors::kSpriteNotExist},
  };
  for (const Case& c : cases) {
    // Cleared for each row, because a successful lookup is expected to leave 0 and an earlier
    // row's error would otherwise still be there.
    record.currentError = 0;
    int* item = engine::GetNumbered(table, c.n, engine::errors::kSpriteNumberIllegal, engine::errors::kSpriteNotExist);
    EXPECT_EQ(item != nullptr, c.found) << c.n;
    EXPECT_EQ(record.currentError, c.error) << c.n;
  }
  record.currentError = 0;
  EXPECT_FALSE(engine::CheckResourceNumber(-1, engine::errors::kImageNumberIllegal));
  EXPECT_EQ(record.currentError, engine::errors::kImageNumberIllegal);
  EXPECT_TRUE(engine::CheckResourceNumber(1, engine::errors::kImageNumberIllegal));
  engine::SetSharedErrorRecord(nullptr);
}

}  // namespace
