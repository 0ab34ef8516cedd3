// Solid-leaf BSP trees: the shapes of built trees, splitter choice, shared
// planes, solid space and the queries, clipping another tree's faces with
// its options, and trees as deep as their face count on a small stack.
#include "engine/universe/compiler/bsp_tree.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>

#include "engine/universe/compiler/portals.h"
#include "tests/engine/universe/compiler/compiler_shapes.h"

namespace {

using namespace engine::compiler;
using compilertest::Soup;

BSPTreeOptions Options(int keep = 0, int limit = 60, bool discard = true) {
  BSPTreeOptions o;
  o.keepFragments = keep;
  o.candidateLimit = limit;
  o.discardBackFaces = discard;
  return o;
}

struct Built {
  cBSPTree tree;
  BSPTreeStats stats;
  int result = -99;
  Built(const Soup& soup, BSPTreeOptions options = Options()) {
    tree.SetTreeOptions(options);
    tree.SetTreeStats(&stats);
    EXPECT_EQ(tree.AddPolygons(soup.data(), soup.count(), true), 0);
    result = tree.BuildBSPTree();
  }
};

TEST(BSPTreeTest, OneTriangle) {
  Soup soup;
  soup.Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  Built b(soup);
  ASSERT_EQ(b.result, 0);
  ASSERT_EQ(b.tree.NodeCount(), 1);
  EXPECT_EQ(b.tree.GetNode(0)->front, -1);  // leaf 0
  EXPECT_EQ(b.tree.GetNode(0)->back, kSolid);
  ASSERT_EQ(b.tree.LeafCount(), 1);
  EXPECT_EQ(b.tree.GetLeaf(0)->faceIds, std::vector<int>{0});
  const BSPTreeStats& s = b.stats;
  EXPECT_EQ(s.polygonsAdded + s.faces + s.nodes + s.planes + s.leaves, 5);
  EXPECT_EQ(s.faces, 1);
  EXPECT_EQ(b.tree.AddPolygons(nullptr, 3, true), 1);
  cBSPTree empty;
  empty.SetTreeOptions(Options());
  EXPECT_EQ(empty.BuildBSPTree(), 1);
}

TEST(BSPTreeTest, ClosedBoxIsAChainOfSides) {
  Soup soup;
  soup.Box({-1, -1, -1}, {1, 1, 1});
  Built b(soup);
  ASSERT_EQ(b.result, 0);
  EXPECT_EQ(b.tree.PlaneCount(), 6);
  ASSERT_EQ(b.tree.NodeCount(), 6);
  ASSERT_EQ(b.tree.LeafCount(), 6);
  for (int n = 0; n < 6; ++n) {
    const cBSPNode* node = b.tree.GetNode(n);
    ASSERT_TRUE(IsLeafChild(node->front));
    const cBSPLeaf* leaf = b.tree.GetLeaf(LeafOfChild(node->front));
    ASSERT_EQ(leaf->FaceCount(), 2);
    // The two triangles of one side: ids 2k and 2k + 1.
    EXPECT_EQ(leaf->faceIds[0] / 2, leaf->faceIds[1] / 2);
    EXPECT_EQ(node->back, n < 5 ? n + 1 : kSolid);
  }
  EXPECT_EQ(b.tree.FindLeaf({0, 0, 0}), -1);
  EXPECT_GE(b.tree.FindLeaf({0, 5, 0}), 0);
  EXPECT_EQ(b.tree.FaceCount(), 12);
  EXPECT_EQ(b.tree.GetTreeBounds().min, CompilerVector3(-1, -1, -1));
  // Spheres: inside, outside, and outside but reaching in.
  EXPECT_TRUE(b.tree.IsSphereInSolid({0, 0, 0}, 0.1f, 0));
  EXPECT_FALSE(b.tree.IsSphereInSolid({0, 3, 0}, 1.0f, 0));
  EXPECT_TRUE(b.tree.IsSphereInSolid({0, 1.5f, 0}, 1.0f, 0));
}

TEST(BSPTreeTest, SplitterScoringAndTheCandidateLimit) {
  // The working list runs in reverse: the wall is the first free face. It
  // cuts the floor (score 0 + 3) where the floor has the wall in front
  // (score 1): only a limit of 1 takes the wall.
  Soup soup;
  soup.Add({{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}}, {0, 1, 0});
  soup.Add({{0, 1, -1}, {0, 2, -1}, {0, 2, 1}, {0, 1, 1}}, {1, 0, 0});
  Built all(soup, Options(1, 0));
  Built first(soup, Options(1, 1));
  ASSERT_EQ(all.result, 0);
  ASSERT_EQ(first.result, 0);
  const int floorPlane = 0;  // planes are assigned in list order: wall first
  EXPECT_EQ(all.tree.GetNode(0)->plane, 1 - floorPlane);
  EXPECT_EQ(first.tree.GetNode(0)->plane, floorPlane);
  // The wall's plane split the floor into two fragments.
  EXPECT_EQ(first.tree.FaceCount(), 3);
  EXPECT_EQ(all.tree.FaceCount(), 2);
}

TEST(BSPTreeTest, CoplanarFacesShareAPlaneWithinTheTolerance) {
  Soup soup;
  soup.Triangle({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0});
  soup.Triangle({5, 0.000004f, 5}, {6, 0.000004f, 5}, {5, 0.000004f, 6}, {0, 1, 0});
  soup.Triangle({9, 0.0001f, 9}, {10, 0.0001f, 9}, {9, 0.0001f, 10}, {0, 1, 0});
  Built b(soup, Options(1));
  ASSERT_EQ(b.result, 0);
  EXPECT_EQ(b.tree.PlaneCount(), 2);
  int shared = 0;
  for (int i = 0; i < b.tree.FaceCount(); ++i) shared += b.tree.GetFace(i)->plane == b.tree.GetFace(0)->plane;
  EXPECT_EQ(shared, 2);
}

TEST(BSPTreeTest, OnlyUsedFacesBehindFailTheBuildWithoutDiscarding) {
  // A double-sided quad: the back face lies in the splitter's plane facing
  // the other way, so it is used and ends alone behind.
  Soup soup;
  soup.Add({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {0, 1, 0});
  soup.Add({{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}}, {0, -1, 0});
  Built discard(soup, Options(0, 60, true));
  EXPECT_EQ(discard.result, 0);
  EXPECT_EQ(discard.tree.DiscardedCount(), 1);
  EXPECT_EQ(discard.tree.GetNode(0)->back, kSolid);
  Built keep(soup, Options(0, 60, false));
  EXPECT_EQ(keep.result, 1);
  EXPECT_EQ(keep.tree.NodeCount(), 0);  // no node is left with an unset plane
  EXPECT_EQ(keep.tree.FaceCount(), 0);
}

// The quad crossing the box's +x side in the plane z = 0, and one wholly
// outside.
struct ClipCase {
  Soup box, quads;
  Built tree{Box()};
  cBSPTree other;
  const Soup& Box() {
    box.Box({-1, -1, -1}, {1, 1, 1});
    return box;
  }
  ClipCase() {
    quads.Add({{0, -0.5f, 0}, {0, 0.5f, 0}, {2, 0.5f, 0}, {2, -0.5f, 0}}, {0, 0, -1});
    quads.Add({{2, -0.5f, 0}, {2, 0.5f, 0}, {3, 0.5f, 0}, {3, -0.5f, 0}}, {0, 0, -1});
    other.SetTreeOptions(Options());
    other.AddPolygons(quads.data(), quads.count(), true);
  }
};

TEST(BSPTreeTest, ClippingKeepsThePiecesOutsideTheSolid) {
  ClipCase c;
  ASSERT_EQ(c.tree.tree.ClipBSPFaces(&c.other, true, false), 0);
  ASSERT_EQ(c.other.FaceCount(), 4);
  const cBSPFace* crossing = c.other.GetFace(0);
  EXPECT_TRUE(crossing->removed);
  ASSERT_EQ(crossing->splitFront, 2);
  ASSERT_EQ(crossing->splitBack, 3);
  EXPECT_FALSE(c.other.GetFace(2)->removed);  // outside piece
  EXPECT_TRUE(c.other.GetFace(3)->removed);   // inside piece
  for (int k = 0; k < c.other.GetFace(2)->vertexCount; ++k) EXPECT_GE(c.other.GetFace(2)->P(k).x, 1.0f);
  EXPECT_FALSE(c.other.GetFace(1)->removed);
  EXPECT_EQ(c.other.GetFace(1)->splitFront, -1);
  c.other.RestoreUnsplitFaces();  // one piece is gone: the split stays
  EXPECT_TRUE(c.other.GetFace(0)->removed);
  EXPECT_FALSE(c.other.GetFace(2)->removed);
  EXPECT_TRUE(c.tree.tree.AnyFaceInSolid(&c.other));
  EXPECT_TRUE(c.tree.tree.IsPolygonInSolid(c.other.GetFace(3), 0));
  EXPECT_FALSE(c.tree.tree.IsPolygonInSolid(c.other.GetFace(1), 0));
}

TEST(BSPTreeTest, ClippingTheOtherWayAndRestoringWholeFaces) {
  ClipCase c;
  // Keep-outside clear: what ends in empty leaves goes.
  ASSERT_EQ(c.tree.tree.ClipBSPFaces(&c.other, false, false), 0);
  EXPECT_TRUE(c.other.GetFace(1)->removed);
  EXPECT_TRUE(c.other.GetFace(2)->removed);
  EXPECT_FALSE(c.other.GetFace(3)->removed);

  // A face lying on the box's top facing its way: in front unless the
  // coplanar-behind option is set.
  for (bool behind : {false, true}) {
    Soup box, top;
    box.Box({-1, -1, -1}, {1, 1, 1});
    Built tree(box);
    top.Add({{-0.5f, 1, -0.5f}, {-0.5f, 1, 0.5f}, {0.5f, 1, 0.5f}, {0.5f, 1, -0.5f}}, {0, 1, 0});
    cBSPTree other;
    other.SetTreeOptions(Options());
    other.AddPolygons(top.data(), top.count(), true);
    tree.tree.ClipBSPFaces(&other, true, behind);
    EXPECT_EQ(other.GetFace(0)->removed, behind);
  }

  // A quad split by a node plane with both pieces surviving is put back
  // whole.
  Soup wall, big;
  wall.Add({{0, -1, -1}, {0, 1, -1}, {0, 1, 1}, {0, -1, 1}}, {1, 0, 0});
  Built single(wall);
  big.Add({{-2, 5, 0}, {-2, 6, 0}, {2, 6, 0}, {2, 5, 0}}, {0, 0, -1});
  cBSPTree other;
  other.SetTreeOptions(Options());
  other.AddPolygons(big.data(), big.count(), true);
  single.tree.ClipBSPFaces(&other, false, false);
  ASSERT_EQ(other.FaceCount(), 3);
  other.RestoreUnsplitFaces();
  // The front piece lies in the empty leaf and is removed; the back piece
  // survives in solid space (keep-outside clear), so the split stays.
  EXPECT_TRUE(other.GetFace(0)->removed);
  EXPECT_TRUE(other.GetFace(1)->removed);
  EXPECT_FALSE(other.GetFace(2)->removed);
}

TEST(BSPTreeTest, AnyFaceInSolidCountsRemovedFaces) {
  Soup box, inner;
  box.Box({-1, -1, -1}, {1, 1, 1});
  Built tree(box);
  inner.Triangle({0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}, {0, 0, 1});
  cBSPTree other;
  other.SetTreeOptions(Options());
  other.AddPolygons(inner.data(), inner.count(), true);
  other.GetFace(0)->removed = true;
  EXPECT_TRUE(tree.tree.AnyFaceInSolid(&other));
  Soup far;
  far.Triangle({5, 0, 0}, {6, 0, 0}, {5, 1, 0}, {0, 0, 1});
  cBSPTree away;
  away.SetTreeOptions(Options());
  away.AddPolygons(far.data(), far.count(), true);
  EXPECT_FALSE(tree.tree.AnyFaceInSolid(&away));
}

TEST(BSPTreeTest, BoxFacesCloseTheWorkingListInward) {
  Soup soup;
  soup.Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  cBSPTree tree;
  tree.SetTreeOptions(Options());
  ASSERT_EQ(tree.AddPolygons(soup.data(), soup.count(), true), 0);
  ASSERT_EQ(tree.MakeBoxFaces(true), 0);
  EXPECT_EQ(tree.FaceCount(), 7);
  EXPECT_EQ(tree.FaceCounter(), 7);
  const cBSPFace* top = tree.GetFace(1);
  EXPECT_EQ(top->faceNormal, CompilerVector3(0, -1, 0));
  EXPECT_FLOAT_EQ(top->P(0).y, 11.0f);
  EXPECT_FLOAT_EQ(top->P(0).x, -10.0f);
  ASSERT_EQ(tree.BuildBSPTree(), 0);
  // The triangle's surroundings are empty, its back solid, the outside
  // of the box solid.
  EXPECT_GE(tree.FindLeaf({0.2f, 0.2f, 5}), 0);
  EXPECT_EQ(tree.FindLeaf({0, 0, 50}), -1);
}

// Runs the work on a thread with a stack far smaller than a recursive walk
// of the tree would need.
void OnSmallStack(const std::function<void()>& work) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 64 * 1024);
  pthread_t thread;
  auto body = [](void* w) -> void* {
    (*static_cast<const std::function<void()>*>(w))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, body, const_cast<std::function<void()>*>(&work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

TEST(BSPTreeTest, DeepTreesNeedNoDeepStack) {
  Soup prism, shifted;
  prism.Prism(1000, 600.0f);  // a chain of some 1000 nodes
  bool built = false, clipped = false, portals = false;
  int leafCount = 0, nodeCount = 0;
  OnSmallStack([&] {
    cBSPTree tree;
    tree.SetTreeOptions(Options(0, 1));
    tree.AddPolygons(prism.data(), prism.count(), true);
    built = tree.BuildBSPTree() == 0;
    nodeCount = tree.NodeCount();
    leafCount = tree.LeafCount();
    cBSPTree other;
    other.SetTreeOptions(Options());
    other.AddPolygons(prism.data(), prism.count(), true);
    clipped = tree.ClipBSPFaces(&other, true, true) == 0 && !tree.AnyFaceInSolid(nullptr) &&
              tree.FindLeaf({0, 0, 0}) == -1 && tree.IsSphereInSolid({0, 0, 0}, 0.1f, 0);
    cProcessPRT process;
    portals = process.GeneratePortals(&tree);
  });
  EXPECT_TRUE(built);
  EXPECT_GE(nodeCount, 1000);
  EXPECT_EQ(leafCount, nodeCount);
  EXPECT_TRUE(clipped);
  EXPECT_TRUE(portals);
}

}  // namespace
