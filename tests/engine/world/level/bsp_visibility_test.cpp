// The visible-surface pass on a level of two leaves split by the plane
// x = 0: clusters through the visibility rows, sky faces, back faces by the
// shader's cull, leaves behind the viewer, a viewer outside the level.

#include "engine/world/level/bsp_visibility.h"

#include <gtest/gtest.h>

namespace {

using namespace engine;
using platform::gfx::Vector3;

struct TwoLeaves {
  BSPLevelData level;
  BSPShaderTable shaders;

  TwoLeaves() {
    ParseShaderScript(shaders, "sky\n{\n surfaceparm sky\n}\ntwosided\n{\n cull none\n}\n", "", "");
    level.planes.push_back({{1, 0, 0}, 0});
    BSPNodeData node;
    node.children[0] = -1;  // x >= 0: leaf 0
    node.children[1] = -2;  // x < 0: leaf 1
    level.nodes.push_back(node);
    for (int32_t cluster : {0, 1, -1}) {
      BSPLeafData leaf;
      leaf.cluster = cluster;
      for (int k = 0; k < 3; ++k) leaf.mins[k] = -1000, leaf.maxs[k] = 1000;
      level.leafs.push_back(leaf);
    }
    // Faces: 0 facing +x at x = 100 (leaf 0); 1 in leaf 1; 2 sky (leaf 0); 3 in the
    // leaf of negative cluster; 4 facing +x at x = 100 but two-sided (leaf 1).
    AddFace(0, -1);
    AddFace(1, -1);
    AddFace(0, FindBSPShader(shaders, "sky"));
    AddFace(2, -1);
    AddFace(1, FindBSPShader(shaders, "twosided"));
    // Cluster 0 sees itself; cluster 1 sees both.
    level.hasVisibility = true;
    level.clusterCount = 2;
    level.clusterRowBytes = 1;
    level.visibility = {0x1, 0x3};
  }
  void AddFace(size_t leaf, int32_t shader) {
    BSPFaceData face;
    face.type = kBSPPolygon;
    face.firstVertex = static_cast<int32_t>(level.vertices.size());
    face.vertexCount = 1;
    face.shader = shader;
    face.normal[0] = 1;
    BSPVertexData v;
    v.x = 100 * kBSPUnitScale;
    level.vertices.push_back(v);
    level.faces.push_back(face);
    // Leaves list their faces in runs: rebuild the leaf-face list.
    std::vector<std::vector<int32_t>> byLeaf(level.leafs.size());
    owner.push_back(leaf);
    for (size_t f = 0; f < owner.size(); ++f) byLeaf[owner[f]].push_back(static_cast<int32_t>(f));
    level.leafFaces.clear();
    for (size_t l = 0; l < byLeaf.size(); ++l) {
      level.leafs[l].firstLeafFace = static_cast<int32_t>(level.leafFaces.size());
      level.leafs[l].leafFaceCount = static_cast<int32_t>(byLeaf[l].size());
      level.leafFaces.insert(level.leafFaces.end(), byLeaf[l].begin(), byLeaf[l].end());
    }
  }
  std::vector<uint8_t> From(float levelX, const BSPCullPlane& plane = {0, 0, 0, 1}) const {
    std::vector<uint8_t> visible;
    MarkVisibleBSPFaces(level, shaders, plane, {levelX * kBSPUnitScale, 0, 0}, visible);
    return visible;
  }
  std::vector<size_t> owner;
};

TEST(BspVisibilityTest, ClustersSkyAndBackFaces) {
  TwoLeaves t;
  EXPECT_EQ(t.From(150), (std::vector<uint8_t>{1, 0, 0, 0, 0})) << "cluster 0 sees only itself; sky dropped";
  EXPECT_EQ(t.From(-50), (std::vector<uint8_t>{0, 0, 0, 0, 1})) << "faces 0 and 1 are seen from behind; 4 is two-sided";
  // No visibility data: every leaf with a cluster.
  t.level.hasVisibility = false;
  EXPECT_EQ(t.From(150), (std::vector<uint8_t>{1, 1, 0, 0, 1}));
}

TEST(BspVisibilityTest, AViewerOutsideSeesEverything) {
  TwoLeaves t;
  t.level.leafs[1].cluster = -1;
  EXPECT_EQ(t.From(-50), (std::vector<uint8_t>{1, 1, 1, 1, 1}));
}

TEST(BspVisibilityTest, LeavesBehindTheViewerAreDropped) {
  TwoLeaves t;
  // Leaf 1 lies wholly at level y < -100 (engine z < -2.9): behind the plane z + 1 = 0.
  t.level.leafs[1].maxs[1] = -100;
  EXPECT_EQ(t.From(-50, {0, 0, 0, 1}), (std::vector<uint8_t>{0, 0, 0, 0, 1}));
  EXPECT_EQ(t.From(-50, {0, 0, 1, 1}), (std::vector<uint8_t>{0, 0, 0, 0, 0}));
  // The identity view: the plane is one unit behind a viewer looking along +z.
  platform::gfx::Matrix view;
  for (int i = 0; i < 4; ++i) view.m[i][i] = 1;
  const BSPCullPlane plane = BSPCullPlaneFromView(view);
  EXPECT_FLOAT_EQ(plane.c, 1);
  EXPECT_FLOAT_EQ(plane.d, 1);
  const float inFront[3] = {0, -10, 0}, ahead[3] = {10, 0, 10}, behindMin[3] = {0, -100, 0},
              behindMax[3] = {10, -50, 10};
  EXPECT_FALSE(BSPBoxCulled(plane, inFront, ahead));
  EXPECT_TRUE(BSPBoxCulled(plane, behindMin, behindMax));
  const float point[3] = {-1, 0, 0};
  EXPECT_EQ(FindBSPViewerLeaf(t.level, point), 1);
}

}  // namespace
