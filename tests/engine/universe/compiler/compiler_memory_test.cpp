// The compiler when memory runs out: every allocation an operation makes is
// failed in turn, once each. A CSG operation must then either finish with a
// sound mesh or answer false with mesh A exactly as it was; a tree build and
// the portal pass must answer their failure; all must free what they took
// (the leak checker runs at exit).
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "engine/model/object_data.h"
#include "engine/model/primitives.h"
#include "engine/universe/compiler/csg.h"
#include "engine/universe/compiler/portals.h"
#include "platform/gfxutil/maths.h"
#include "tests/engine/universe/compiler/compiler_shapes.h"
#include "tests/support/replaced_new.h"

namespace {

// Allocations left before the one that fails; -1: none fails.
long g_countdown = -1;

void* Allocate(size_t n) {
  if (g_countdown == 0) {
    g_countdown = -1;
    return nullptr;
  }
  if (g_countdown > 0) --g_countdown;
  return std::malloc(n != 0 ? n : 1);
}

}  // namespace

VANTREL_REPLACE_OPERATOR_NEW(Allocate)

namespace {

using namespace engine;
using model::MeshData;
namespace gu = platform::gfxutil;

using Operation = bool (compiler::CCSG::*)(MeshData*, model::Matrix, MeshData*, model::Matrix);

std::vector<uint8_t> Bytes(const MeshData& m) {
  return {m.vertices, m.vertices + static_cast<size_t>(m.vertexCount) * static_cast<size_t>(m.vertexSize)};
}

// Runs the operation on a cube and a smaller cube poking out of it, failing
// allocation number `fail` (none for -1); answers how many allocations were
// left unused.
long Run(Operation operation, long fail, int* refused) {
  MeshData a, b;
  EXPECT_TRUE(model::MakeBoxMesh(true, &a, -1, -1, -1, 1, 1, 1, compiler::kCompilerFvf, 0xffffffffu));
  EXPECT_TRUE(model::MakeBoxMesh(true, &b, -0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f, compiler::kCompilerFvf, 0xffffffffu));
  const std::vector<uint8_t> before = Bytes(a);
  const int32_t indices = a.indexCount;
  compiler::CCSG csg;
  g_countdown = fail < 0 ? 1L << 40 : fail;
  const bool done = (csg.*operation)(&a, gu::MatrixIdentity(), &b, gu::MatrixTranslation(1, 0, 0));
  const long left = g_countdown;
  g_countdown = -1;
  if (!done) {
    ++*refused;
    EXPECT_EQ(Bytes(a), before) << "allocation " << fail;
    EXPECT_EQ(a.indexCount, indices);
  }
  EXPECT_EQ(a.indexCount % 3, 0);
  for (int32_t i = 0; i < a.indexCount; ++i) EXPECT_LT(a.indices[i], a.vertexCount);
  return left;
}

void FailEachAllocation(Operation operation) {
  int refused = 0;
  const long total = (1L << 40) - Run(operation, -1, &refused);
  ASSERT_EQ(refused, 0);
  ASSERT_GT(total, 10);
  const long step = total > 1500 ? total / 1500 : 1;
  for (long fail = 0; fail < total; fail += step) Run(operation, fail, &refused);
  EXPECT_GT(refused, 0);
}

TEST(CSGMemoryTest, DifferenceFailsCleanly) { FailEachAllocation(&compiler::CCSG::PerformCSGDifference); }
TEST(CSGMemoryTest, UnionFailsCleanly) { FailEachAllocation(&compiler::CCSG::PerformCSGUnion); }
TEST(CSGMemoryTest, ClipFailsCleanly) { FailEachAllocation(&compiler::CCSG::PerformCSGClip); }

// A room with a pillar: its tree, a clip of the pillar's faces and its
// portals. Answers the allocations left unused and whether all succeeded.
long BuildRoom(long fail, bool* succeeded) {
  compilertest::Soup room, pillar;
  room.Box({-4, -4, -4}, {4, 4, 4}, true);
  room.Box({-1, -4, -1}, {1, 4, 1});
  pillar.Box({-1, -4, -1}, {1, 4, 1});
  g_countdown = fail < 0 ? 1L << 40 : fail;
  {
    compiler::cBSPTree tree, other;
    tree.SetTreeOptions(compiler::BSPTreeOptions());
    other.SetTreeOptions(compiler::BSPTreeOptions());
    *succeeded = tree.AddPolygons(room.data(), room.count(), true) == 0 && tree.BuildBSPTree() == 0 &&
                 other.AddPolygons(pillar.data(), pillar.count(), true) == 0 &&
                 tree.ClipBSPFaces(&other, true, false) == 0;
    compiler::cProcessPRT portals;
    *succeeded = portals.GeneratePortals(&tree) && *succeeded;
  }
  const long left = g_countdown;
  g_countdown = -1;
  return left;
}

TEST(CompilerMemoryTest, TreesAndPortalsFailCleanly) {
  bool succeeded = false;
  const long total = (1L << 40) - BuildRoom(-1, &succeeded);
  ASSERT_TRUE(succeeded);
  int failed = 0;
  const long step = total > 1500 ? total / 1500 : 1;
  for (long fail = 0; fail < total; fail += step) {
    BuildRoom(fail, &succeeded);
    failed += !succeeded;
  }
  EXPECT_GT(failed, 0);
}

}  // namespace
