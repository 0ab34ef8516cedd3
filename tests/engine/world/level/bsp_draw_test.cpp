// Face groups drawn on the real device and read back: a plain face as its
// texture times its lightmap, a shader face stage by stage with the stage's
// blending, and faces that are not visible or have no texture left out;
// each the same drawn face by face and in batches from the draw buffers.

#include "engine/world/level/bsp_draw.h"

#include <gtest/gtest.h>

#include <numbers>
#include <utility>

#include "platform/gfxutil/maths.h"
#include "tests/support/device_window.h"

namespace {

using namespace engine;
namespace gfx = platform::gfx;

constexpr int kSize = 16;

std::vector<uint8_t> Tga1x1(uint32_t argb) {
  std::vector<uint8_t> out(18, 0);
  out[2] = 2, out[12] = 1, out[14] = 1, out[16] = 32, out[17] = 0x28;
  for (int shift : {0, 8, 16, 24}) out.push_back(static_cast<uint8_t>(argb >> shift));
  return out;
}

class BspDrawTest : public testsupport::DeviceWindowTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Open(kSize, kSize));
    const gfx::Matrix identity = platform::gfxutil::MatrixIdentity();
    const gfx::Matrix projection =
        platform::gfxutil::MatrixPerspectiveFovLH(std::numbers::pi_v<float> / 2, 1, 0.1f, 100);
    device_->SetTransform(gfx::D3DTS_WORLD, &identity);
    device_->SetTransform(gfx::D3DTS_VIEW, &identity);
    device_->SetTransform(gfx::D3DTS_PROJECTION, &projection);
    device_->SetRenderState(gfx::D3DRS_ZENABLE, 1);
    // A quad filling the view at z = 5, in two mesh-vertex triangles.
    const float corners[4][2] = {{-10, -10}, {-10, 10}, {10, 10}, {10, -10}};
    for (const auto& c : corners) {
      BSPVertexData v;
      v.x = c[0], v.y = c[1], v.z = 5, v.nz = -1, v.diffuse = 0xFFFFFFFFu;
      v.u = v.lu = c[0] > 0 ? 1.0f : 0.0f;
      v.v = v.lv = c[1] > 0 ? 0.0f : 1.0f;
      level_.vertices.push_back(v);
    }
    level_.indices = {0, 1, 2, 0, 2, 3};
    BSPFaceData face;
    face.type = kBSPPolygon;
    face.vertexCount = 4;
    face.indexCount = 6;
    face.lightmap = 0;
    level_.faces.push_back(face);
    red_ = CreateBSPTextureFromFile(textures_, device_, Tga1x1(0xFFFF0000u), "red.tga", 0, true);
    blue_ = CreateBSPTextureFromFile(textures_, device_, Tga1x1(0xFF0000FFu), "blue.tga", 0, true);
    const std::vector<uint8_t> grey{128, 128, 128};
    ASSERT_EQ(AddBSPLightmap(textures_, device_, grey, 1, 1, 24), 0);
  }
  void TearDown() override {
    ReleaseBSPTextures(textures_);
    DeviceWindowTest::TearDown();
  }
  // The centre pixel drawn face by face; drawn from the draw buffers, the
  // frame is the same.
  uint32_t Centre(uint32_t* triangles = nullptr, std::vector<uint8_t> visible = {1}) {
    auto frame = [&](BSPDrawBuffers* buffers) {
      device_->Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
      device_->BeginScene();
      const uint32_t drawn = DrawBSPFaceGroups(device_, level_, shaders_, textures_, visible, {}, buffers);
      device_->EndScene();
      return std::pair(BackBufferPixels(kSize, kSize), drawn);
    };
    const auto byFace = frame(nullptr);
    BSPDrawBuffers buffers;
    EXPECT_TRUE(MakeBSPDrawBuffers(buffers, device_, level_));
    EXPECT_EQ(frame(&buffers), byFace) << "batched as face by face";
    ReleaseBSPDrawBuffers(buffers);
    if (triangles) *triangles = byFace.second;
    return byFace.first[kSize / 2 * kSize + kSize / 2] & 0xFFFFFFu;
  }
  static int Channel(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

  BSPLevelData level_;
  BSPShaderTable shaders_;
  BSPTextureTable textures_;
  int32_t red_ = -1, blue_ = -1;
};

TEST_F(BspDrawTest, APlainFaceIsItsTextureTimesItsLightmap) {
  level_.groups = {{red_, {0}}};
  uint32_t triangles = 0;
  const uint32_t c = Centre(&triangles);
  EXPECT_EQ(triangles, 2u);
  EXPECT_NEAR(Channel(c, 16), 128, 3);
  EXPECT_EQ(Channel(c, 8), 0);
  EXPECT_EQ(Channel(c, 0), 0);
  // Not visible, or no texture: nothing drawn.
  EXPECT_EQ(Centre(&triangles, {0}), 0u);
  EXPECT_EQ(triangles, 0u);
  level_.groups = {{-1, {0}}};
  EXPECT_EQ(Centre(&triangles), 0u);
}

TEST_F(BspDrawTest, AShaderFaceDrawsItsStagesWithTheirBlending) {
  ParseShaderScript(shaders_,
                    "s\n{\n {\n  map red.tga\n }\n {\n  map blue.tga\n  blendfunc add\n }\n {\n  map $lightmap\n"
                    "  blendfunc filter\n }\n}\n",
                    "", "");
  for (auto& stage : shaders_.shaders[0].stages)
    stage.textureNumbers[0] = stage.textureNames[0] == "red.tga"    ? red_
                              : stage.textureNames[0] == "blue.tga" ? blue_
                                                                    : -1;
  level_.faces[0].shader = 0;
  level_.groups = {{-2, {0}}};
  uint32_t triangles = 0;
  const uint32_t c = Centre(&triangles);
  EXPECT_EQ(triangles, 6u) << "three stages of two triangles";
  // (red + blue) times the grey lightmap.
  EXPECT_NEAR(Channel(c, 16), 128, 3);
  EXPECT_EQ(Channel(c, 8), 0);
  EXPECT_NEAR(Channel(c, 0), 128, 3);
}

}  // namespace
