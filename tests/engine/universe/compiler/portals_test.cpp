// Portals of built trees: which leaves they join and from which side, the
// leaves' portal lists, one portal per pair of leaves, and the root-bounds
// option.
#include "engine/universe/compiler/portals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "tests/engine/universe/compiler/compiler_shapes.h"

namespace {

using namespace engine::compiler;
using compilertest::Soup;

// A room (a box facing in) with a pillar from floor to ceiling: the empty
// space around the pillar falls into several convex leaves.
struct Room {
  Soup soup;
  cBSPTree tree;
  // EXPECT is used because ASSERT returns from its function, which a constructor does not allow;
  // after a failed build the tests still run on this tree.
  Room() {
    soup.Box({-4, -4, -4}, {4, 4, 4}, true);
    soup.Box({-1, -4, -1}, {1, 4, 1});
    BSPTreeOptions options;
    tree.SetTreeOptions(options);
    EXPECT_EQ(tree.AddPolygons(soup.data(), soup.count(), true), 0);
    EXPECT_EQ(tree.BuildBSPTree(), 0);
  }
};

// Maps each pair of leaves to the diagonal of its portal's bounding box. minmax puts the smaller
// leaf index first, so (3, 1) and (1, 3) give the same key. A second portal for a pair would
// overwrite the first.
std::map<std::pair<int, int>, float> Diagonals(const cBSPTree& tree) {
  std::map<std::pair<int, int>, float> diagonals;
  for (int i = 0; i < tree.PortalCount(); ++i) {
    const cBSPPortal* p = tree.GetPortal(i);
    CompilerBox box;
    // The stride steps over whole vertices, so the position has to be the first thing in
    // CompilerVertex.
    box.AddPoints(p->vertices, p->vertexCount, sizeof(CompilerVertex), true);
    diagonals[std::minmax(p->leaves[0], p->leaves[1])] = box.Size().Length();
  }
  return diagonals;
}

TEST(PortalTest, PortalsJoinTwoLeavesOnEitherSideOfTheirPlane) {
  Room room;
  cProcessPRT process;
  PortalStats stats;
  // The stats must be attached before GeneratePortals, which fills them in.
  process.SetPortalStats(&stats);
  ASSERT_TRUE(process.GeneratePortals(&room.tree));
  const cBSPTree& tree = room.tree;
  ASSERT_GT(tree.PortalCount(), 0);
  EXPECT_EQ(stats.nodes, tree.NodeCount());
  EXPECT_EQ(stats.portals, tree.PortalCount());
  std::set<std::pair<int, int>> pairs;
  for (int i = 0; i < tree.PortalCount(); ++i) {
    const cBSPPortal* p = tree.GetPortal(i);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->leafCount, 2);
    EXPECT_NE(p->leaves[0], p->leaves[1]);
    EXPECT_TRUE(pairs.insert(std::minmax(p->leaves[0], p->leaves[1])).second) << "one portal per pair of leaves";
    const CompilerPlane& plane = *tree.GetPlane(tree.GetNode(p->ownerNode)->plane);
    CompilerVector3 centre;
    for (int k = 0; k < p->vertexCount; ++k) {
      EXPECT_EQ(plane.ClassifyPoint(p->P(k)), kOn);
      centre += p->P(k);
    }
    // The average of the corners of a convex portal lies inside it, away from its edges, so a
    // small step along the normal lands in one of the two leaves it joins.
    centre /= static_cast<float>(p->vertexCount);
    // Leaf 0 lies in front of the owner's plane, leaf 1 behind it.
    EXPECT_EQ(tree.FindLeaf(centre + plane.normal * 0.05f), p->leaves[0]);
    // The step of 0.05 has to be larger than the distance at which a point still counts as on the
    // plane, yet small enough not to pass through the neighbouring leaf.
    EXPECT_EQ(tree.FindLeaf(centre - plane.normal * 0.05f), p->leaves[1]);
    for (int side = 0; side < 2; ++side) {
      const std::vector<int>& listed = tree.GetLeaf(p->leaves[side])->portalIndices;
      EXPECT_NE(std::find(listed.begin(), listed.end(), i), listed.end());
    }
  }
  int listed = 0;
  for (int l = 0; l < tree.LeafCount(); ++l) listed += tree.GetLeaf(l)->PortalCount();
  // The loop above found each portal in the lists of two different leaves, which already makes 2
  // entries per portal. An equal total therefore rules out duplicates and stale indices.
  EXPECT_EQ(listed, 2 * tree.PortalCount());
}

TEST(PortalTest, RootBoundsSquaresReachAtLeastAsFar) {
  // Portals are stored in the tree itself, so each option gets its own copy of the room. Both are
  // built from the same polygons, which lets the leaf pairs be compared by number.
  Room own, root;
  cProcessPRT byNode, byRoot;
  byRoot.SetPortalOptions(0, 1);
  ASSERT_TRUE(byNode.GeneratePortals(&own.tree));
  ASSERT_TRUE(byRoot.GeneratePortals(&root.tree));
  const auto small = Diagonals(own.tree);
  const auto large = Diagonals(root.tree);
  for (const auto& [pair, diagonal] : small) {
    auto found = large.find(pair);
    // Only the pairs of the per-node run are looked up; extra pairs in the root-bounds run would
    // not fail the test.
    ASSERT_NE(found, large.end());
    EXPECT_GE(found->second, diagonal - 0.001f);
  }
}

TEST(PortalTest, NoPortalsWithoutTwoLeaves) {
  Soup soup;
  soup.Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  cBSPTree tree;
  tree.SetTreeOptions(BSPTreeOptions());
  tree.AddPolygons(soup.data(), soup.count(), true);
  ASSERT_EQ(tree.BuildBSPTree(), 0);
  cProcessPRT process;
  PortalStats stats;
  process.SetPortalStats(&stats);
  // Finding nothing to join is still a success: the result is true with 0 portals, while a null
  // tree gives false.
  EXPECT_TRUE(process.GeneratePortals(&tree));
  EXPECT_EQ(stats.nodes, 1);
  EXPECT_EQ(stats.portals, 0);
  EXPECT_FALSE(process.GeneratePortals(nullptr));
  // An empty room is one convex leaf: nothing to join.
  Soup box;
  box.Box({-1, -1, -1}, {1, 1, 1}, true);
  cBSPTree room;
  room.SetTreeOptions(BSPTreeOptions());
  room.AddPolygons(box.data(), box.count(), true);
  ASSERT_EQ(room.BuildBSPTree(), 0);
  EXPECT_EQ(room.LeafCount(), 1);
  // The same process object goes on to a second tree, so a run must not depend on what the
  // previous one left behind.
  EXPECT_TRUE(process.GeneratePortals(&room));
  EXPECT_EQ(room.PortalCount(), 0);
}

}  // namespace
