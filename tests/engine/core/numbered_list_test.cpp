/*
 * Tests for a doubly linked list that maps ids to data pointers. Nodes stay in the order they were
 * added, not sorted by id, and adding an existing id either replaces its data or appends a second
 * node, depending on the last argument. Two helpers read the ids from head and from tail, so that
 * a broken link in one direction shows up.
 */
#include "engine/core/numbered_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace engine;

std::vector<int32_t> Ids(const NumberedList& list) {
  std::vector<int32_t> ids;
  for (auto* n = list.head; n; n = n->next) ids.push_back(n->id);
  return ids;
}

// Walks back from the tail, so that the previous links are checked too.
std::vector<int32_t> IdsBackwards(const NumberedList& list) {
  std::vector<int32_t> ids;
  for (auto* n = list.tail; n; n = n->previous) ids.insert(ids.begin(), n->id);
  return ids;
}

struct ListFixture : ::testing::Test {
  NumberedList list;
  // These serve only as distinct addresses to compare; the list gets pointers to them and the
  // tests never read their values.
  int a = 1, b = 2, c = 3, d = 4;
  void TearDown() override { ClearAllNumberedList(list); }
};

TEST_F(ListFixture, AddWithoutDuplicatesUpdatesTheExistingNode) {
  AddToNumberedList(list, 5, &a, 0);
  AddToNumberedList(list, 3, &b, 0);
  // When the id exists, its node keeps its place and takes the new pointer, and the call returns
  // that data.
  EXPECT_EQ(AddToNumberedList(list, 5, &c, 0), &c);
  EXPECT_EQ(Ids(list), (std::vector<int32_t>{5, 3}));
  EXPECT_EQ(FindInNumberedList(list, 5), &c);
  EXPECT_EQ(GetNumberedListCount(list), 2);
}

TEST_F(ListFixture, ExistingIdIsFoundWhereverItStands) {
  // Ids out of order: an early stop of the search would append a second 3
  // that finding never reaches.
  AddToNumberedList(list, 1, &a, 0);
  AddToNumberedList(list, 4, &b, 0);
  AddToNumberedList(list, 3, &c, 0);
  AddToNumberedList(list, 3, &d, 0);
  EXPECT_EQ(Ids(list), (std::vector<int32_t>{1, 4, 3}));
  EXPECT_EQ(FindInNumberedList(list, 3), &d);
}

TEST_F(ListFixture, DuplicatesAllowedAppendAndFindTheFirst) {
  AddToNumberedList(list, 7, &a, 1);
  void* node = AddToNumberedList(list, 7, &b, 1);
  EXPECT_NE(node, &b);  // a new node comes back, not the data
  int32_t position = -1;
  EXPECT_EQ(FindInNumberedList(list, 7, &position), &a);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(FindInNumberedList(list, 8, &position), nullptr);
  // After a miss the position equals the number of nodes passed, here both of them.
  EXPECT_EQ(position, 2);
}

TEST_F(ListFixture, RemoveKeepsBothDirectionsLinked) {
  struct Case {
    int32_t remove;
    std::vector<int32_t> left;
  };
  // The cases cover head, middle, tail and an id that is not in the list, as each needs different
  // links mended.
  for (const Case& test : {Case{1, {2, 3}}, Case{2, {1, 3}}, Case{3, {1, 2}}, Case{9, {1, 2, 3}}}) {
    ClearAllNumberedList(list);
    for (int32_t id : {1, 2, 3}) AddToNumberedList(list, id, &a, 0);
    RemoveFromNumberedList(list, test.remove);
    EXPECT_EQ(Ids(list), test.left) << "removing " << test.remove;
    EXPECT_EQ(IdsBackwards(list), test.left) << "removing " << test.remove;
    EXPECT_EQ(GetNumberedListCount(list), static_cast<int32_t>(test.left.size()));
  }
  // The last case removed nothing, so 1, 2 and 3 are still there to be taken out one by one.
  RemoveFromNumberedList(list, 1);
  RemoveFromNumberedList(list, 2);
  RemoveFromNumberedList(list, 3);
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.tail, nullptr);
  // Adding to the emptied list would go wrong if head or tail still pointed at a removed node.
  AddToNumberedList(list, 6, &b, 0);
  EXPECT_EQ(Ids(list), std::vector<int32_t>{6});
}

}  // namespace
