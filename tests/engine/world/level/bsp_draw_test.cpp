// Face groups drawn on the real device and read back: a plain face as its
// texture times its lightmap, a shader face with its stages' blending (in
// one pass where their blends combine), scrolled stages, and faces that are
// not visible or have no texture left out; each the same drawn face by face
// and in batches from the draw buffers.

#include "engine/world/level/bsp_draw.h"

#include <gtest/gtest.h>

#include <numbers>
#include <utility>

#include "platform/gfxutil/maths.h"
#include "tests/support/bsp_level_writer.h"
#include "tests/support/device_window.h"

namespace {

using namespace engine;
namespace gfx = platform::gfx;

constexpr int kSize = 16;

std::vector<uint8_t> Tga1x1(uint32_t argb) { return testsupport::Tga(1, 1, {argb}); }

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
  // The frame drawn face by face; drawn from the draw buffers, it is the same.
  std::vector<uint32_t> Frame(uint32_t* triangles = nullptr, std::vector<uint8_t> visible = {1}, uint32_t clockMs = 0) {
    auto frame = [&](BSPDrawBuffers* buffers) {
      device_->Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
      device_->BeginScene();
      const uint32_t drawn = DrawBSPFaceGroups(device_, level_, shaders_, textures_, visible, {clockMs, {}}, buffers);
      device_->EndScene();
      return std::pair(BackBufferPixels(kSize, kSize), drawn);
    };
    const auto byFace = frame(nullptr);
    BSPDrawBuffers buffers;
    EXPECT_TRUE(MakeBSPDrawBuffers(buffers, device_, level_));
    EXPECT_EQ(frame(&buffers), byFace) << "batched as face by face";
    ReleaseBSPDrawBuffers(buffers);
    if (triangles) *triangles = byFace.second;
    std::vector<uint32_t> pixels = byFace.first;
    for (uint32_t& pixel : pixels) pixel &= 0xFFFFFFu;
    return pixels;
  }
  uint32_t Centre(uint32_t* triangles = nullptr, std::vector<uint8_t> visible = {1}) {
    return Frame(triangles, std::move(visible))[kSize / 2 * kSize + kSize / 2];
  }
  // The script's one shader on the face, its stages' textures resolved by name.
  void UseShader(const char* script) {
    ClearBSPShaderTable(shaders_);
    ParseShaderScript(shaders_, script, "", "");
    for (auto& stage : shaders_.shaders[0].stages)
      for (size_t f = 0; f < stage.textureNames.size(); ++f) {
        const std::string& name = stage.textureNames[f];
        stage.textureNumbers[f] = name == "red.tga"    ? red_
                                  : name == "blue.tga" ? blue_
                                                       : FindBSPTexture(textures_, name);
      }
    level_.faces[0].shader = 0;
    level_.groups = {{-2, {0}}};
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

// Stages whose blends combine in texture stages draw in one pass, with the
// pixels of drawing them one over the other; the others draw as passes of
// their own, and a stage an opaque one covers whole is not drawn.
TEST_F(BspDrawTest, AShaderFaceDrawsItsStagesWithTheirBlending) {
  struct Case {
    const char* stages;  // the shader's stage blocks
    uint32_t triangles;  // two a pass
    int red, green, blue;
  };
  const Case cases[] = {
      // (red + blue) times the grey lightmap: one pass.
      {"{\n map red.tga\n}\n{\n map blue.tga\n blendfunc add\n}\n{\n map $lightmap\n blendfunc filter\n}\n", 2, 128, 0,
       128},
      // The lightmap first, the texture filtered over it, a detail texture doubled over that.
      {"{\n map $lightmap\n}\n{\n map red.tga\n blendfunc filter\n}\n{\n map grey.tga\n blendfunc gl_dst_color "
       "gl_src_color\n}\n",
       2, 128, 0, 0},
      // Filters over a filter keep the first's blend: the frame's black stays
      // black, in one pass, or in two where the first writes depth.
      {"{\n map red.tga\n blendfunc filter\n}\n{\n map $lightmap\n blendfunc filter\n}\n", 2, 0, 0, 0},
      {"{\n map red.tga\n blendfunc filter\n depthwrite\n}\n{\n map $lightmap\n blendfunc filter\n}\n", 4, 0, 0, 0},
      // An alpha blend cannot join: a pass of its own.
      {"{\n map red.tga\n}\n{\n map half_blue.tga\n blendfunc blend\n}\n", 4, 128, 0, 128},
      // A later stage with an alpha test cannot join either.
      {"{\n map red.tga\n}\n{\n map blue.tga\n blendfunc add\n alphafunc ge128\n}\n", 4, 255, 0, 255},
      // An opaque stage over an opaque one: only the second is drawn.
      {"{\n map red.tga\n}\n{\n map blue.tga\n blendfunc gl_one gl_zero\n}\n", 2, 0, 0, 255},
  };
  CreateBSPTextureFromFile(textures_, device_, Tga1x1(0xFF808080u), "grey.tga", 0, true);
  CreateBSPTextureFromFile(textures_, device_, Tga1x1(0x800000FFu), "half_blue.tga", 0, true);
  for (const Case& c : cases) {
    UseShader((std::string("s\n{\n") + c.stages + "}\n").c_str());
    uint32_t triangles = 0;
    const uint32_t pixel = Centre(&triangles);
    EXPECT_EQ(triangles, c.triangles) << c.stages;
    EXPECT_NEAR(Channel(pixel, 16), c.red, 3) << c.stages;
    EXPECT_NEAR(Channel(pixel, 8), c.green, 3) << c.stages;
    EXPECT_NEAR(Channel(pixel, 0), c.blue, 3) << c.stages;
  }
}

// A stage's scroll moves its texture, in the pass it joins and in a pass of
// its own.
TEST_F(BspDrawTest, ScrolledStagesMoveTheirTexture) {
  CreateBSPTextureFromFile(textures_, device_, testsupport::Tga(2, 1, {0xFFFF0000u, 0xFF0000FFu}), "halves.tga", 0,
                           true);
  for (const char* stages :
       {"{\n map $lightmap\n}\n{\n map halves.tga\n blendfunc filter\n tcmod scroll 0.5 0\n}\n",
        "{\n map halves.tga\n tcmod scroll 0.5 0\n}\n{\n map $lightmap\n blendfunc filter\n}\n",
        "{\n map halves.tga\n tcmod scroll 0.5 0\n}\n{\n map $lightmap\n blendfunc filter\n alphafunc ge128\n}\n"}) {
    UseShader((std::string("s\n{\n") + stages + "}\n").c_str());
    // A quarter in from either side; at 1 s the texture has moved half its width.
    const auto still = Frame(nullptr, {1}, 0), moved = Frame(nullptr, {1}, 1000);
    const int left = kSize / 2 * kSize + kSize / 4, right = left + kSize / 2;
    EXPECT_GT(Channel(still[left], 16), Channel(still[left], 0)) << stages;
    EXPECT_GT(Channel(still[right], 0), Channel(still[right], 16)) << stages;
    EXPECT_GT(Channel(moved[left], 0), Channel(moved[left], 16)) << stages;
    EXPECT_GT(Channel(moved[right], 16), Channel(moved[right], 0)) << stages;
  }
}

}  // namespace
