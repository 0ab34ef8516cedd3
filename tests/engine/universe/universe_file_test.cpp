// The universe file reader against hostile files: every cut, every field set
// out of range, half-sizes a save could not write back. A refused file
// changes nothing; an accepted one names only meshes, nodes and areas that
// exist. A file put together byte by byte from the layout reads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/universe/universe.h"

namespace {

namespace uni = engine::universe;
using engine::model::MeshData;
using uni::Vector3;

// Two nodes joined by a portal each way, mesh lists with an empty borrowed
// cell, and two areas that are each other's neighbours with a triangle each.
struct Sample {
  MeshData meshes[3];
  uni::CUniverse u;
  uni::MeshCell cells[3];

  Sample() {
    uni::CreateUniverseRootArea(&u, 300.7f, 200, 100);
    for (MeshData& m : meshes) u.loadedMeshes.push_back(&m);
    for (int i = 0; i < 3; ++i) cells[i].mesh = &meshes[i];
    for (int n = 0; n < 2; ++n) {
      auto node = std::make_unique<uni::UniverseNodeData>();
      node->low = {static_cast<float>(100 * n), 0, 0};
      node->high = {static_cast<float>(100 * n + 100), 100, 100};
      node->centre = {node->low.x + 50, 50, 50};
      node->own = {&cells[n]};
      node->shared = {&cells[2]};
      node->borrowed = {nullptr, &cells[1 - n]};
      auto portal = std::make_unique<uni::UniversePortalData>();
      portal->target = 1 - n;
      portal->direction = n == 0 ? 5 : 4;
      portal->low = {100, 0, 0};
      portal->high = {100, 100, 100};
      node->portals.push_back(std::move(portal));
      u.nodes.push_back(std::move(node));
    }
    u.areas.resize(2);
    for (int a = 0; a < 2; ++a) {
      u.areas[a].centre = {50.0f + 100 * a, 50, 50};
      u.areas[a].halfSize = {50, 50, 50};
      u.areas[a].neighbour[a == 0 ? 4 : 5] = &u.areas[1 - a];
      uni::UniverseTriangleData t;
      t.corner[1] = {1, 2, 3};
      t.id = 7 + a;
      u.areas[a].triangles.push_back(t);
    }
  }
  ~Sample() { u.loadedMeshes.clear(); }
};

// A universe with the sample's three meshes loaded and nothing read yet.
struct Target {
  MeshData meshes[3];
  uni::CUniverse u;
  Target() {
    for (MeshData& m : meshes) u.loadedMeshes.push_back(&m);
  }
  ~Target() { u.loadedMeshes.clear(); }
  bool Untouched() const { return !u.rootCreated && u.nodes.empty() && u.areas.empty() && u.nodeCount == 0; }
  // Every reference of an accepted file names something that exists.
  bool Consistent() const {
    for (const auto& n : u.nodes) {
      for (const auto* list : {&n->own, &n->shared, &n->borrowed})
        for (const uni::MeshCell* c : *list)
          if (c != nullptr && (c->mesh < meshes || c->mesh >= meshes + 3)) return false;
      for (const auto& p : n->portals)
        if (p->target < 0 || static_cast<size_t>(p->target) >= u.nodes.size() || p->direction < 0 ||
            p->direction > 5)
          return false;
    }
    for (const auto& a : u.areas)
      for (const uni::UniverseAreaData* n : a.neighbour)
        if (n != nullptr && (n < u.areas.data() || n >= u.areas.data() + u.areas.size())) return false;
    return true;
  }
};

std::vector<uint8_t> SampleBytes() {
  Sample s;
  return uni::WriteUniverseBytes(&s.u);
}

void SetInt(std::vector<uint8_t>* bytes, size_t at, int32_t value) { std::memcpy(bytes->data() + at, &value, 4); }

TEST(UniverseFileTest, ASampleReadsBackWhole) {
  const std::vector<uint8_t> bytes = SampleBytes();
  Target t;
  ASSERT_TRUE(uni::ReadUniverseBytes(&t.u, bytes.data(), bytes.size()));
  ASSERT_EQ(t.u.nodes.size(), 2u);
  ASSERT_EQ(t.u.areas.size(), 2u);
  EXPECT_EQ(t.u.nodeCount, 2);
  // Half-sizes come back as whole units.
  EXPECT_EQ(t.u.root->halfSize.x, 300.0f);
  EXPECT_EQ(t.u.nodes[0]->own[0]->mesh, &t.meshes[0]);
  // An empty borrowed cell is written as index 0: it reads as the first mesh.
  EXPECT_EQ(t.u.nodes[1]->borrowed[0]->mesh, &t.meshes[0]);
  EXPECT_EQ(t.u.nodes[1]->borrowed[1]->mesh, &t.meshes[0]);
  EXPECT_EQ(t.u.nodes[1]->portals[0]->target, 0);
  // So is a missing neighbour: it reads as the first area.
  EXPECT_EQ(t.u.areas[0].neighbour[4], &t.u.areas[1]);
  EXPECT_EQ(t.u.areas[0].neighbour[5], &t.u.areas[0]);
  EXPECT_EQ(t.u.areas[1].triangles[0].id, 8);
  EXPECT_EQ(uni::WriteUniverseBytes(&t.u), bytes);
  // A universe that holds a root already is not read into.
  EXPECT_FALSE(uni::ReadUniverseBytes(&t.u, bytes.data(), bytes.size()));
}

TEST(UniverseFileTest, EveryCutAndATrailingByteAreRefused) {
  std::vector<uint8_t> bytes = SampleBytes();
  for (size_t size = 0; size < bytes.size(); ++size) {
    Target t;
    EXPECT_FALSE(uni::ReadUniverseBytes(&t.u, bytes.data(), size)) << size;
    EXPECT_TRUE(t.Untouched()) << size;
  }
  bytes.push_back(0);
  Target t;
  EXPECT_FALSE(uni::ReadUniverseBytes(&t.u, bytes.data(), bytes.size()));
  EXPECT_TRUE(t.Untouched());
}

TEST(UniverseFileTest, EveryFieldOutOfRangeIsRefusedOrStaysInRange) {
  const std::vector<uint8_t> good = SampleBytes();
  const int32_t hostile[] = {-2, -1, 2, 3, 6, 1 << 20, 0x7fffffff, static_cast<int32_t>(0x80000000u)};
  int refused = 0;
  for (size_t at = 0; at + 4 <= good.size(); at += 4) {
    for (int32_t value : hostile) {
      std::vector<uint8_t> bytes = good;
      SetInt(&bytes, at, value);
      Target t;
      if (uni::ReadUniverseBytes(&t.u, bytes.data(), bytes.size())) {
        EXPECT_TRUE(t.Consistent()) << at << " " << value;
      } else {
        EXPECT_TRUE(t.Untouched()) << at << " " << value;
        ++refused;
      }
    }
  }
  EXPECT_GT(refused, 0);
}

TEST(UniverseFileTest, NamedFieldsOutOfRangeAreRefused) {
  const std::vector<uint8_t> good = SampleBytes();
  // Offsets: half-sizes 0..8, node count 12, node 0 at 16: corners 36
  // bytes, own count 52 and index 56, shared count 60 and index 64, borrowed
  // count 68 and indices 72, 76, portal count 80, target 84, direction 88.
  const struct {
    size_t at;
    int32_t value;
    const char* what;
  } cases[] = {{0, -1, "negative half-size"}, {12, -1, "negative node count"}, {12, 3, "node count past the file"},
               {56, 3, "own mesh past the list"}, {56, -1, "negative own index"},
               {64, 3, "shared mesh past the list"}, {76, 3, "borrowed mesh past the list"},
               {76, -1, "negative borrowed index"}, {80, -1, "negative portal count"},
               {84, 2, "portal target past the nodes"}, {84, -1, "negative portal target"},
               {88, 6, "direction past 5"}};
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = good;
    SetInt(&bytes, c.at, c.value);
    Target t;
    EXPECT_FALSE(uni::ReadUniverseBytes(&t.u, bytes.data(), bytes.size())) << c.what;
    EXPECT_TRUE(t.Untouched()) << c.what;
  }
  // The neighbour indices of the first area: past the list, and negative.
  const size_t areas = good.size() - 2 * (4 * 13 + 40);
  for (int32_t value : {2, -1}) {
    std::vector<uint8_t> bytes = good;
    SetInt(&bytes, areas + 24, value);
    Target n;
    EXPECT_FALSE(uni::ReadUniverseBytes(&n.u, bytes.data(), bytes.size())) << value;
  }
  // A triangle count past the file.
  std::vector<uint8_t> bytes = good;
  SetInt(&bytes, areas + 48, 2);
  Target c;
  EXPECT_FALSE(uni::ReadUniverseBytes(&c.u, bytes.data(), bytes.size()));
}

TEST(UniverseFileTest, HalfSizesAndCellCountsPastTheFileIntegersAreRefused) {
  // A half-size is read as a whole number and kept as a float; what a save
  // could not write back as a 32-bit integer, or a root of more cells than
  // 32 bits count, is refused.
  const struct {
    uint32_t half[3];
    bool read;
  // 2147483520 is the largest float below 2^31; 2147483584 rounds to 2^31.
  } cases[] = {{{2147483520u, 100, 100}, true},   {{2147483584u, 100, 100}, false},
               {{100, 4294967295u, 100}, false},  {{100, 100, 2147483648u}, false},
               {{100000, 100000, 100000}, false}, {{100000, 100000, 50}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.half[0]);
    std::vector<uint8_t> bytes = SampleBytes();
    std::memcpy(bytes.data(), c.half, sizeof c.half);
    Target t;
    ASSERT_EQ(uni::ReadUniverseBytes(&t.u, bytes.data(), bytes.size()), c.read);
    if (c.read) {
      EXPECT_EQ(uni::WriteUniverseBytes(&t.u), bytes);
    }
  }
}

// A file may hold any root the build takes: one of 3e7 cells along x builds
// its cells, one with no cell along an axis builds none, at once.
TEST(UniverseFileTest, RootsAtTheCellLimitsReadAndBuild) {
  const struct {
    uint32_t half[3];
    size_t areas;
  } cases[] = {{{1500000000u, 60, 60}, 2}, {{2000000000u, 2000000000u, 10}, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.half[0]);
    std::vector<uint8_t> bytes = SampleBytes();
    std::memcpy(bytes.data(), c.half, sizeof c.half);
    Target t;
    ASSERT_TRUE(uni::ReadUniverseBytes(&t.u, bytes.data(), bytes.size()));
    ASSERT_TRUE(uni::BuildUniverse(&t.u));
    EXPECT_EQ(t.u.areas.size(), c.areas);
    EXPECT_EQ(t.u.nodes.size(), c.areas == 0 ? 0u : 1u);
  }
}

TEST(UniverseFileTest, AFileBuiltByteByByteFromTheLayoutReads) {
  std::vector<uint8_t> file;
  const auto i32 = [&](int32_t v) {
    const auto* b = reinterpret_cast<const uint8_t*>(&v);
    file.insert(file.end(), b, b + 4);
  };
  const auto f32 = [&](float v) {
    const auto* b = reinterpret_cast<const uint8_t*>(&v);
    file.insert(file.end(), b, b + 4);
  };
  const auto vec = [&](float x, float y, float z) { f32(x), f32(y), f32(z); };
  i32(300), i32(200), i32(100);  // root half-sizes
  i32(2);                        // nodes
  for (int n = 0; n < 2; ++n) {
    vec(100.0f * n, 0, 0), vec(100.0f * n + 100, 100, 100), vec(100.0f * n + 50, 50, 50);
    i32(1), i32(n);      // own: mesh n
    i32(1), i32(2);      // shared: mesh 2
    i32(1), i32(1 - n);  // borrowed: the other node's mesh
    i32(1);              // one portal
    i32(1 - n), i32(n == 0 ? 5 : 4), i32(1);
    vec(100, 0, 0), vec(100, 100, 100), vec(100, 50, 50), vec(0, 50, 50);
    vec(100, 100, 0), vec(100, 100, 100), vec(100, 0, 100), vec(100, 0, 0);
  }
  i32(2);  // areas
  for (int a = 0; a < 2; ++a) {
    vec(50.0f + 100 * a, 50, 50), vec(50, 50, 50);
    for (int face = 0; face < 6; ++face) i32(face == (a == 0 ? 4 : 5) ? 1 - a : 0);
    i32(1);  // one triangle, in the slide's space
    vec(1, 2, 3), vec(4, 5, 6), vec(7, 8, 9.5f), i32(70 + a);
  }
  Target t;
  ASSERT_TRUE(uni::ReadUniverseBytes(&t.u, file.data(), file.size()));
  EXPECT_TRUE(t.Consistent());
  EXPECT_EQ(t.u.root->halfSize.y, 200.0f);
  ASSERT_EQ(t.u.nodes.size(), 2u);
  EXPECT_EQ(t.u.nodeCount, 2);
  const uni::UniverseNodeData& second = *t.u.nodes[1];
  EXPECT_EQ(second.low.x, 100.0f);
  EXPECT_EQ(second.own[0]->mesh, &t.meshes[1]);
  EXPECT_EQ(second.shared[0]->mesh, &t.meshes[2]);
  EXPECT_EQ(second.borrowed[0]->mesh, &t.meshes[0]);
  ASSERT_EQ(second.portals.size(), 1u);
  EXPECT_EQ(second.portals[0]->target, 0);
  EXPECT_EQ(second.portals[0]->direction, 4);
  EXPECT_EQ(second.portals[0]->kind, 1);
  EXPECT_EQ(second.portals[0]->halfSize.x, 0.0f);
  EXPECT_EQ(second.portals[0]->corner[2].z, 100.0f);
  ASSERT_EQ(t.u.areas.size(), 2u);
  EXPECT_EQ(t.u.areas[1].centre.x, 150.0f);
  EXPECT_EQ(t.u.areas[1].neighbour[5], &t.u.areas[0]);
  EXPECT_EQ(t.u.areas[0].neighbour[4], &t.u.areas[1]);
  ASSERT_EQ(t.u.areas[1].triangles.size(), 1u);
  EXPECT_EQ(t.u.areas[1].triangles[0].corner[2].z, 9.5f);
  EXPECT_EQ(t.u.areas[1].triangles[0].id, 71);
  // And it writes back byte for byte.
  EXPECT_EQ(uni::WriteUniverseBytes(&t.u), file);
}

TEST(UniverseFileTest, TheFileNameReplacesTheLastFourCharacters) {
  char name[256];
  ASSERT_TRUE(uni::UniverseFileName("level.zmx", name, sizeof name));
  EXPECT_STREQ(name, "level.zwl");
  EXPECT_TRUE(uni::UniverseFileName("abcd", name, sizeof name));
  EXPECT_STREQ(name, ".zwl");
  EXPECT_FALSE(uni::UniverseFileName("abc", name, sizeof name));
  EXPECT_FALSE(uni::UniverseFileName(std::string(256, 'a').c_str(), name, sizeof name));
  EXPECT_TRUE(uni::UniverseFileName(std::string(255, 'a').c_str(), name, sizeof name));
}

}  // namespace
