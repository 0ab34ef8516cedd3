// A real level drawn on the device from its spawn point (the fixtures of
// scripts/fetch-level-fixtures.sh; skipped without them): its textures and
// lightmaps made from the archives, the visible faces drawn by group; the
// frame shows the level and comes out the same pixel for pixel when drawn
// again, when drawn in batches from the device buffers, and after a device
// reset with the buffers made again.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <sstream>
#include <utility>

#include "engine/world/level/bsp_draw.h"
#include "engine/world/level/bsp_visibility.h"
#include "platform/gfxutil/maths.h"
#include "tests/support/device_window.h"

namespace {

using namespace engine;
namespace fs = std::filesystem;
namespace gfx = platform::gfx;

constexpr int kSize = 64;

class RealLevelFrameTest : public testsupport::DeviceWindowTest {
 protected:
  void TearDown() override {
    ReleaseBSPDrawBuffers(buffers_);
    ReleaseBSPTextures(textures_);
    DeviceWindowTest::TearDown();
  }
  BSPTextureTable textures_;
  BSPDrawBuffers buffers_;
};

TEST_F(RealLevelFrameTest, TheSpawnPointViewIsDrawnAndStable) {
  const char* source = std::getenv("VANTREL_SOURCE_DIR");
  const fs::path folder = fs::path(source ? source : ".") / "build-fixtures" / "levels";
  if (!fs::exists(folder / "pak1-maps.pk3")) GTEST_SKIP() << "no level fixtures (scripts/fetch-level-fixtures.sh)";
  ASSERT_NO_FATAL_FAILURE(Open(kSize, kSize));

  BSPArchiveTable archives;
  BSPPathList mounted, files;
  BSPShaderTable shaders;
  for (const char* pak : {"pak0.pk3", "pak1-maps.pk3", "pak4-textures.pk3"}) {
    ASSERT_TRUE(AddBSPArchive(mounted, (folder / pak).string()));
    ParseBSPArchiveShaders(shaders, archives, (folder / pak).string());
  }
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadZipDirectory(archives, (folder / "pak1-maps.pk3").string(), "maps/oa_dm1.bsp", &bytes, nullptr));
  BSPLevelServices services;
  services.loadTexture = [&](std::string_view name) {
    return LoadBSPTexture(textures_, device_, archives, mounted, files, name);
  };
  services.uploadLightmap = [&](std::span<const uint8_t> rgb) {
    return AddBSPLightmap(textures_, device_, rgb, 128, 128, 24);
  };
  BSPLevelData level;
  ASSERT_EQ(LoadIBSPLevel(bytes, shaders, services, level), BSPLoadResult::kLoaded);
  EXPECT_GT(textures_.textures.size(), 5u);
  EXPECT_EQ(textures_.lightmaps.size(), level.lightmaps.size() / kBSPLightmapBytes);

  // The first deathmatch spawn point, looking along +z with a quarter turn of view.
  const size_t at = level.entities.find("\"info_player_deathmatch\"");
  ASSERT_NE(at, std::string::npos);
  const size_t start = level.entities.rfind('{', at);
  const std::string block = level.entities.substr(start, level.entities.find('}', at) - start);
  std::istringstream values(block.substr(block.find('"', block.find("\"origin\"") + 8) + 1));
  float p[3];
  values >> p[0] >> p[1] >> p[2];
  const gfx::Vector3 eye{p[0] * kBSPUnitScale, (p[2] + 40) * kBSPUnitScale, p[1] * kBSPUnitScale};
  const gfx::Matrix identity = platform::gfxutil::MatrixIdentity();
  const gfx::Matrix view = platform::gfxutil::MatrixTranslation(-eye.x, -eye.y, -eye.z);
  const gfx::Matrix projection =
      platform::gfxutil::MatrixPerspectiveFovLH(std::numbers::pi_v<float> / 2, 1, 0.05f, 200);
  device_->SetTransform(gfx::D3DTS_WORLD, &identity);
  device_->SetTransform(gfx::D3DTS_VIEW, &view);
  device_->SetTransform(gfx::D3DTS_PROJECTION, &projection);
  device_->SetRenderState(gfx::D3DRS_ZENABLE, 1);

  std::vector<uint8_t> visible;
  MarkVisibleBSPFaces(level, shaders, BSPCullPlaneFromView(view), eye, visible);
  // At a clock time where the animated stages have moved their coordinates.
  const BSPDrawContext context{1234, eye};
  auto frame = [&](BSPDrawBuffers* buffers) {
    device_->Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    device_->BeginScene();
    const uint32_t triangles = DrawBSPFaceGroups(device_, level, shaders, textures_, visible, context, buffers);
    device_->EndScene();
    EXPECT_GT(triangles, 100u);
    return std::pair(BackBufferPixels(kSize, kSize), triangles);
  };
  const auto [first, triangles] = frame(nullptr);
  EXPECT_EQ(frame(nullptr).first, first);
  ASSERT_TRUE(MakeBSPDrawBuffers(buffers_, device_, level));
  EXPECT_EQ(frame(&buffers_), std::pair(first, triangles)) << "batched as face by face";
  EXPECT_EQ(frame(&buffers_).first, first) << "the index ring reused";

  ReleaseBSPDrawBuffers(buffers_);
  ASSERT_EQ(device_->Reset(&params_), gfx::D3D_OK);
  device_->SetTransform(gfx::D3DTS_WORLD, &identity);
  device_->SetTransform(gfx::D3DTS_VIEW, &view);
  device_->SetTransform(gfx::D3DTS_PROJECTION, &projection);
  device_->SetRenderState(gfx::D3DRS_ZENABLE, 1);
  ASSERT_TRUE(MakeBSPDrawBuffers(buffers_, device_, level));
  EXPECT_EQ(frame(&buffers_).first, first) << "after a device reset";
  const auto lit = std::count_if(first.begin(), first.end(), [](uint32_t c) { return (c & 0xFFFFFF) != 0; });
  EXPECT_GT(lit, kSize * kSize / 2) << "the level fills most of the view";
}

}  // namespace
