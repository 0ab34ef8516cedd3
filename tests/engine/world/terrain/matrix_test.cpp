// The terrain grid commands on the real device: making grids (errors, the
// index layout by size, what a failed build leaves), point edits, shifts,
// the random heights, texturing, what UpdateMatrix writes into the vertex
// buffer, the ground height, the drawing flags, the grids' position
// commands and a device reset.
#include "engine/world/terrain/matrix.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/core/errors.h"
#include "engine/core/maths.h"
#include "engine/display/display_setup.h"
#include "engine/display/display_setup_module.h"
#include "engine/graphics2d/image.h"
#include "engine/graphics2d/image_module.h"
#include "engine/scene/camera.h"
#include "engine/scene/camera_module.h"
#include "engine/scene/light.h"
#include "engine/scene/light_module.h"
#include "engine/data/vectors.h"
#include "engine/data/vectors_module.h"
#include "engine/world/terrain/matrix_internal.h"
#include "engine/world/terrain/matrix_module.h"
#include "platform/gfx/gfx.h"
#include "platform/gfxutil/maths.h"
#include "platform/os/os.h"
#include "platform/window/window.h"
#include "tests/support/display_fixture.h"
#include "tests/support/module_start.h"
#include "tests/support/vector_kinds.h"

namespace {

using namespace engine;
namespace gfx = platform::gfx;
namespace mx = engine::matrix;

constexpr int kWidth = 64, kHeight = 48;
constexpr int32_t kImage = 1;

void FillOnlyGridsAndLights(display::RefreshHookTable& table) {
  table = display::RefreshHookTable{};
  table.places[0] = camera::RefreshD3D;
  table.places[1] = mx::RefreshD3D;
  table.places[2] = light::RefreshD3D;
}

class MatrixTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    window_ = testsupport::StartDisplayOnOwnWindow(kWidth, kHeight);
    ASSERT_NE(window_, 0);
    testsupport::SetRefreshHooks(FillOnlyGridsAndLights);
    testsupport::StartModules({"vectors", "image", "camera", "light", "matrix"});
  }

  static void TearDownTestSuite() {
    testsupport::SetRefreshHooks(nullptr);
    mx::Destructor();
    light::Destructor();
    camera::Destructor();
    image::Destructor();
    display::Destructor();
    platform::window::DestroyWindow(window_);
  }

  void SetUp() override {
    ASSERT_NE(Device(), nullptr);
    mx::Destructor();
    mx::Constructor(nullptr, nullptr);
    camera::AutomaticCameraPlacementOff();
    SetRunTimeError(0);
  }

  static gfx::Device* Device() { return display::GetDirect3DDevice(); }
  static mx::MatrixData& Grid(int32_t id) { return *mx::State().grids.Find(id)->get(); }

  // The grid's vertices as the device holds them.
  static std::vector<mx::MatrixVertex> Vertices(int32_t id) {
    mx::MatrixData& grid = Grid(id);
    std::vector<mx::MatrixVertex> out(static_cast<size_t>(grid.TileCount() * 4));
    void* data = nullptr;
    EXPECT_TRUE(gfx::Succeeded(grid.vertices->Lock(0, 0, &data, gfx::D3DLOCK_READONLY)));
    if (data != nullptr) std::memcpy(out.data(), data, out.size() * sizeof(mx::MatrixVertex));
    grid.vertices->Unlock();
    return out;
  }

  static uint32_t IndexBytes(gfx::IndexBuffer* buffer) {
    gfx::IndexBufferDesc desc;
    return buffer != nullptr && gfx::Succeeded(buffer->GetDesc(&desc)) ? desc.size : 0;
  }

  static uint32_t DeviceState(uint32_t state) {
    uint32_t value = 0;
    Device()->GetRenderState(state, &value);
    return value;
  }

  static platform::window::Handle window_;
};
platform::window::Handle MatrixTest::window_ = 0;

TEST_F(MatrixTest, MakeMatrixChecksItsArgumentsAndLeavesNothingWhenItFails) {
  const struct {
    int32_t id;
    float width, depth;
    int32_t xs, zs;
    int32_t error;
  } cases[] = {
      {0, 10, 10, 2, 2, 7010},           {22000001, 10, 10, 2, 2, 7010}, {2, 0, 10, 2, 2, 7011},
      {2, 10, -1, 2, 2, 7011},           {2, 10, 10, 0, 2, 7012},        {2, 10, 10, 2, -3, 7012},
      {2, 0.5f, 10, 2, 2, 7015},          // a whole width of 0 fails the build, not the check
      {2, 10, 10, 100000, 100000, 7015},  // 40 billion vertices: more than a vertex buffer holds
      // Vertex bytes (tiles x 144) that wrap in 64 bits to 0 and to 149,492,848:
      // refused before the points are allocated.
      {2, 10, 10, 1 << 30, 1 << 30, 7015},
      {2, 10, 10, 400000005, 640511939, 7015},
  };
  for (const auto& c : cases) {
    SetRunTimeError(0);
    mx::MakeMatrix(c.id, c.width, c.depth, c.xs, c.zs);
    EXPECT_EQ(GetRunTimeError(), c.error) << c.id << " " << c.width << " " << c.xs;
    EXPECT_TRUE(mx::State().grids.Empty());
    EXPECT_EQ(mx::State().current, nullptr);
  }
  SetRunTimeError(0);
  EXPECT_EQ(mx::MatrixExist(2), 0);
  EXPECT_EQ(GetRunTimeError(), 0);
  EXPECT_EQ(mx::MatrixExist(0), 0);
  EXPECT_EQ(GetRunTimeError(), 7010);

  // A second make of the same number leaves the first grid as it was.
  SetRunTimeError(0);
  mx::MakeMatrix(1, 10.7f, 20.2f, 2, 4);
  ASSERT_EQ(GetRunTimeError(), 0);
  mx::SetMatrixHeight(1, 1, 1, 5);
  mx::MakeMatrix(1, 30, 30, 3, 3);
  EXPECT_EQ(GetRunTimeError(), 7009);
  const mx::MatrixData& grid = Grid(1);
  EXPECT_EQ(grid.width, 10);
  EXPECT_EQ(grid.depth, 20);
  EXPECT_EQ(grid.pointsAcross, 3);
  EXPECT_EQ(grid.pointsDown, 5);
  EXPECT_EQ(mx::GetMatrixHeight(1, 1, 1), 5.0f);
  EXPECT_EQ(mx::MatrixExist(1), 1);
}

TEST_F(MatrixTest, NewGridDefaultsAndLayout) {
  mx::MakeMatrix(3, 40, 20, 4, 2);
  ASSERT_EQ(GetRunTimeError(), 0);
  const mx::MatrixData& g = Grid(3);
  EXPECT_EQ(g.wireframe, 1);
  EXPECT_EQ(g.light, 1);
  EXPECT_EQ(g.cull, 1);
  EXPECT_EQ(g.transparency, 0);
  EXPECT_EQ(g.fog, 1);
  EXPECT_EQ(g.ambient, 1);
  EXPECT_EQ(g.ghost, 0);
  EXPECT_EQ(g.latePass, 0);
  EXPECT_EQ(g.filter, 2);
  EXPECT_EQ(g.addressMode, 1);
  EXPECT_EQ(g.mipFilter, 2);
  EXPECT_EQ(mx::GetMatrixTileCount(3), 1);
  EXPECT_EQ(mx::GetMatrixTextured(3), 0);
  EXPECT_EQ(mx::MatrixAngleX(3), 90.0f);
  EXPECT_EQ(mx::GetMatrixPositionY(3), 0.0f);

  // Tile (1, 1) spans 10 x 10 units; the world matrix lays the grid flat:
  // local (x, y, -height) lands on world (x, height, y).
  const std::vector<mx::MatrixVertex> v = Vertices(3);
  const mx::MatrixVertex* tile = &v[4 * (1 * 4 + 1)];
  EXPECT_EQ(tile[0].x, 10.0f);
  EXPECT_EQ(tile[0].y, 10.0f);
  EXPECT_EQ(tile[1].y, 20.0f);
  EXPECT_EQ(tile[2].x, 20.0f);
  EXPECT_EQ(tile[3].y, 10.0f);
  EXPECT_EQ(tile[0].colour, 0x80FFFFFFu);
  EXPECT_EQ(tile[1].u, 0.0f);
  EXPECT_EQ(tile[3].v, 1.0f);
  EXPECT_EQ(tile[0].nz, -1.0f);
  const gfx::Vector3 world = platform::gfxutil::Vec3TransformCoord({10, 20, -7}, position::WorldMatrix(g.position));
  EXPECT_NEAR(world.x, 10, 1e-5f);
  EXPECT_NEAR(world.y, 7, 1e-5f);
  EXPECT_NEAR(world.z, 20, 1e-5f);
}

TEST_F(MatrixTest, IndicesComeInOneBufferOrInChunksBySize) {
  const struct {
    int32_t xs, zs;
    bool single;
    int32_t chunkCount;
    std::vector<uint32_t> chunkTriangles;  // 0: no buffer in that entry
  } cases[] = {
      {70, 70, true, 0, {}},        // 58,800 bytes of indices
      {80, 80, false, 0, {12800}},  // 76,800 bytes
      {110, 100, false, 1, {21844, 156}},
      {86, 127, false, 1, {21844, 0}},  // exactly one chunk: the last entry stays empty
      {172, 127, false, 2, {21844, 21844, 0}},
  };
  int32_t id = 10;
  for (const auto& c : cases) {
    mx::MakeMatrix(++id, 100, 100, c.xs, c.zs);
    ASSERT_EQ(GetRunTimeError(), 0);
    const mx::MatrixData& g = Grid(id);
    EXPECT_EQ(g.indices != nullptr, c.single) << c.xs;
    if (c.single) {
      EXPECT_EQ(IndexBytes(g.indices), static_cast<uint32_t>(c.xs * c.zs * 6 * 2));
    }
    EXPECT_EQ(g.chunkCount, c.chunkCount) << c.xs;
    ASSERT_EQ(g.chunks.size(), c.chunkTriangles.size()) << c.xs;
    for (size_t i = 0; i < g.chunks.size(); ++i) EXPECT_EQ(IndexBytes(g.chunks[i]), c.chunkTriangles[i] * 3 * 2);
  }
  // Every chunk counts its indices from its own first vertex.
  const mx::MatrixData& g = Grid(13);  // 110 x 100
  void* data = nullptr;
  ASSERT_TRUE(gfx::Succeeded(g.chunks[1]->Lock(0, 0, &data, gfx::D3DLOCK_READONLY)));
  const auto* indices = static_cast<const uint16_t*>(data);
  EXPECT_EQ(indices[0], 0);
  EXPECT_EQ(indices[5], 3);
  EXPECT_EQ(indices[156 * 3 - 1], 4 * 77 + 3);
  g.chunks[1]->Unlock();
}

TEST_F(MatrixTest, PointAndTileEditsKeepToTheGrid) {
  mx::MakeMatrix(1, 40, 40, 4, 4);
  mx::SetMatrixHeight(1, 4, 4, 2);  // the far corner point
  EXPECT_EQ(GetRunTimeError(), 0);
  EXPECT_EQ(mx::GetMatrixHeight(1, 4, 4), 2.0f);
  mx::SetMatrixHeight(1, 5, 0, 2);
  EXPECT_EQ(GetRunTimeError(), 7017);
  SetRunTimeError(0);
  EXPECT_EQ(mx::GetMatrixHeight(1, 0, -1), 0.0f);
  EXPECT_EQ(GetRunTimeError(), 7017);
  SetRunTimeError(0);
  mx::SetMatrixTile(1, 4, 0, 1);  // x = x segments is a point, not a tile
  EXPECT_EQ(GetRunTimeError(), 7017);
  SetRunTimeError(0);
  mx::SetMatrixTile(1, 3, 3, 2);  // one cell only
  EXPECT_EQ(GetRunTimeError(), 7016);
  SetRunTimeError(0);
  mx::FillMatrix(1, 9, 0);
  EXPECT_EQ(GetRunTimeError(), 7016);
  EXPECT_EQ(mx::GetMatrixHeight(1, 4, 4), 2.0f);  // nothing changed
  SetRunTimeError(0);
  mx::FillMatrix(1, 9, 1);
  EXPECT_EQ(mx::GetMatrixHeight(1, 4, 4), 9.0f);
  EXPECT_EQ(Grid(1).Point(3, 3).tile, 1);
  EXPECT_EQ(Grid(1).Point(4, 3).tile, 0);  // not a tile
  mx::SetMatrixNormal(1, 2, 2, 0.1f, 0.2f, 0.3f);
  const float* n = Grid(1).Point(2, 2).normal;
  EXPECT_EQ(n[0], 0.1f);
  EXPECT_EQ(n[1], 0.3f);
  EXPECT_EQ(n[2], -0.2f);
  EXPECT_EQ(GetRunTimeError(), 0);
  mx::SetMatrixHeight(2, 0, 0, 1);
  EXPECT_EQ(GetRunTimeError(), 7013);
}

TEST_F(MatrixTest, ShiftsWrapRound) {
  image::MakeImage(kImage, 4, 4);
  mx::MakeMatrix(1, 40, 40, 4, 4);
  mx::PrepareMatrixTexture(1, kImage, 4, 1);
  ASSERT_EQ(GetRunTimeError(), 0);
  const auto setColumns = [] {
    for (int32_t z = 0; z <= 4; ++z)
      for (int32_t x = 0; x <= 4; ++x) {
        mx::SetMatrixHeight(1, x, z, static_cast<float>(x));
        mx::SetMatrixNormal(1, x, z, static_cast<float>(x), 1, 0);
        if (x < 4 && z < 4) mx::SetMatrixTile(1, x, z, x + 1);
      }
  };
  const auto columns = [](std::vector<float> heights, std::vector<int32_t> tiles) {
    for (int32_t z = 0; z <= 4; ++z)
      for (int32_t x = 0; x <= 4; ++x) {
        EXPECT_EQ(mx::GetMatrixHeight(1, x, z), heights[x]) << x << "," << z;
        EXPECT_EQ(Grid(1).Point(x, z).normal[0], heights[x]) << x << "," << z;
        if (x < 4 && z < 4) {
          EXPECT_EQ(Grid(1).Point(x, z).tile, tiles[x]) << x << "," << z;
        }
      }
  };
  setColumns();
  mx::ShiftMatrixRight(1);
  columns({3, 0, 1, 2, 4}, {4, 1, 2, 3});
  setColumns();
  mx::ShiftMatrixLeft(1);
  columns({1, 2, 3, 4, 1}, {2, 3, 4, 1});

  // Rows the same way.
  for (int32_t z = 0; z <= 4; ++z)
    for (int32_t x = 0; x <= 4; ++x) mx::SetMatrixHeight(1, x, z, static_cast<float>(z));
  mx::ShiftMatrixUp(1);
  for (int32_t z = 0; z <= 4; ++z) EXPECT_EQ(mx::GetMatrixHeight(1, 2, z), (std::vector<float>{3, 0, 1, 2, 4})[z]);
  mx::ShiftMatrixDown(1);
  mx::ShiftMatrixDown(1);
  for (int32_t z = 0; z <= 4; ++z) EXPECT_EQ(mx::GetMatrixHeight(1, 2, z), (std::vector<float>{1, 2, 4, 0, 1})[z]);
  EXPECT_EQ(GetRunTimeError(), 0);
  image::DeleteImage(kImage);
}

TEST_F(MatrixTest, RandomHeightsDrawFromTheEngineGeneratorWithoutReseedingIt) {
  mx::MakeMatrix(1, 30, 20, 3, 2);
  Randomize(1234);
  mx::RandomizeMatrix(1, 50);
  const int32_t next = GetRandom(10);
  platform::os::SeedRandom(1234);
  for (int32_t z = 0; z <= 2; ++z)
    for (int32_t x = 0; x <= 3; ++x)
      EXPECT_EQ(mx::GetMatrixHeight(1, x, z), static_cast<float>(platform::os::Random() % 50)) << x << "," << z;
  // The sequence simply went on: the next draw is the thirteenth.
  EXPECT_EQ(next, platform::os::Random() % 11);

  for (int32_t maximum : {1, 0, -5}) {
    mx::RandomizeMatrix(1, maximum);
    for (int32_t z = 0; z <= 2; ++z)
      for (int32_t x = 0; x <= 3; ++x) EXPECT_EQ(mx::GetMatrixHeight(1, x, z), 0.0f);
  }
}

TEST_F(MatrixTest, TexturingAndWhatUpdateMatrixWrites) {
  mx::MakeMatrix(1, 40, 40, 4, 4);
  mx::PrepareMatrixTexture(1, 0, 2, 2);
  EXPECT_EQ(GetRunTimeError(), 501);
  SetRunTimeError(0);
  mx::PrepareMatrixTexture(1, kImage, 2, 2);
  EXPECT_EQ(GetRunTimeError(), 502);
  SetRunTimeError(0);

  image::MakeImage(kImage, 30, 20);
  mx::PrepareMatrixTexture(1, kImage, 0, 2);  // nothing
  EXPECT_EQ(GetRunTimeError(), 0);
  EXPECT_EQ(mx::GetMatrixTextured(1), 0);
  EXPECT_EQ(mx::GetMatrixWireframe(1), 1);

  mx::PrepareMatrixTexture(1, kImage, 2, 2);
  EXPECT_EQ(GetRunTimeError(), 0);
  EXPECT_EQ(mx::GetMatrixTextured(1), 1);
  EXPECT_EQ(mx::GetMatrixWireframe(1), 0);
  EXPECT_EQ(mx::GetMatrixTileCount(1), 4);
  gfx::SurfaceDesc desc;
  ASSERT_TRUE(gfx::Succeeded(Grid(1).textures[0]->GetLevelDesc(0, &desc)));
  EXPECT_EQ(desc.width, 32u);  // resized to powers of two
  EXPECT_EQ(desc.height, 32u);
  EXPECT_EQ(Grid(1).Point(3, 3).tile, 1);

  mx::SetMatrixHeight(1, 1, 1, 5);
  mx::SetMatrixNormal(1, 1, 1, 0, 0, 1);  // stored as (0, 1, 0)
  mx::SetMatrixTile(1, 1, 1, 3);          // column 0, row 1 of 2 x 2
  mx::SetMatrixTileInset(1, 0.125f, 0.0625f);
  std::vector<mx::MatrixVertex> before = Vertices(1);
  EXPECT_EQ(before[4 * 5].z, 0.0f);  // not before UpdateMatrix
  mx::UpdateMatrix(1);
  const std::vector<mx::MatrixVertex> v = Vertices(1);
  const auto tile = [&](int x, int z) { return &v[static_cast<size_t>(4 * (z * 4 + x))]; };
  // The point's height and normal in the four tiles around it.
  for (const mx::MatrixVertex* vertex : {&tile(1, 1)[0], &tile(0, 1)[3], &tile(1, 0)[1], &tile(0, 0)[2]}) {
    EXPECT_EQ(vertex->z, -5.0f);
    EXPECT_EQ(vertex->ny, 1.0f);
  }
  EXPECT_EQ(tile(0, 0)[0].z, 0.0f);
  const mx::MatrixVertex* t = tile(1, 1);
  EXPECT_EQ(t[0].u, 0.125f);
  EXPECT_EQ(t[0].v, 1.0f - 0.0625f);
  EXPECT_EQ(t[1].v, 0.5f + 0.0625f);
  EXPECT_EQ(t[2].u, 0.5f - 0.125f);
  EXPECT_EQ(t[3].v, 1.0f - 0.0625f);
  EXPECT_EQ(tile(2, 2)[2].u, 0.5f - 0.125f);  // tile 1: the top left cell

  // The grid holds the texture while the image shows it, and lets it go
  // with the image: from then on it is untextured.
  image::DeleteImage(kImage);
  EXPECT_EQ(mx::GetMatrixTextured(1), 0);
  EXPECT_EQ(Grid(1).textures[0], nullptr);
  mx::DestroyMatrix(1);
  EXPECT_EQ(mx::MatrixExist(1), 0);
  EXPECT_EQ(GetRunTimeError(), 0);
}

// A negative cell count is refused with the tile error: the grid keeps
// the texture, cells and tiles it had (or stays an untextured wireframe).
TEST_F(MatrixTest, NegativeCellCountsAreRefused) {
  image::MakeImage(kImage, 30, 20);
  mx::MakeMatrix(1, 40, 40, 4, 4);
  mx::MakeMatrix(2, 40, 40, 4, 4);
  mx::PrepareMatrixTexture(2, kImage, 2, 2);
  mx::SetMatrixTile(2, 1, 1, 3);
  ASSERT_EQ(GetRunTimeError(), 0);
  gfx::Texture* texture = Grid(2).textures[0];
  const struct { int32_t across, down; } cases[] = {{-1, 2}, {2, -1}, {-1, -1}, {-3, -4}, {INT32_MIN, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.across << " x " << c.down);
    mx::PrepareMatrixTexture(1, kImage, c.across, c.down);
    EXPECT_EQ(GetRunTimeError(), 7016);
    SetRunTimeError(0);
    EXPECT_EQ(mx::GetMatrixTextured(1), 0);
    EXPECT_EQ(mx::GetMatrixWireframe(1), 1);
    EXPECT_EQ(mx::GetMatrixTileCount(1), 1);
    mx::PrepareMatrixTexture(2, kImage, c.across, c.down);
    EXPECT_EQ(GetRunTimeError(), 7016);
    SetRunTimeError(0);
    EXPECT_EQ(Grid(2).textures[0], texture);
    EXPECT_EQ(mx::GetMatrixTileCount(2), 4);
    EXPECT_EQ(Grid(2).Point(1, 1).tile, 3);
  }
  mx::DestroyMatrix(1);
  mx::DestroyMatrix(2);
  image::DeleteImage(kImage);
  EXPECT_EQ(GetRunTimeError(), 0);
}

TEST_F(MatrixTest, GroundHeightFollowsBothTrianglesAndTheEdges) {
  mx::MakeMatrix(1, 100, 100, 10, 10);
  mx::SetMatrixHeight(1, 1, 1, 10);
  const struct {
    float x, z, height;
  } table[] = {{10, 10, 10}, {5, 5, 5}, {5, 2, 2}, {2, 5, 2}, {0, 0, 0}, {15, 15, 5}};
  for (const auto& c : table) EXPECT_NEAR(mx::GetGroundHeight(1, c.x, c.z), c.height, 1e-5f) << c.x << "," << c.z;

  // Exact on the plane of the drawn triangle of tile (2, 2): (0, 1, 2) on the
  // side of the diagonal toward the tile's left edge, (0, 2, 3) on the other,
  // on square tiles and on tiles ten times as wide as deep or as deep as wide.
  const struct {
    float width, depth;
    int32_t id;
  } shapes[] = {{100, 100, 3}, {100, 10, 4}, {10, 100, 5}};
  std::mt19937 random(7);
  std::uniform_real_distribution<float> height(-20, 20), unit(0, 1);
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.id);
    mx::MakeMatrix(shape.id, shape.width, shape.depth, 10, 10);
    const float w = shape.width / 10, d = shape.depth / 10;
    for (int32_t z = 2; z <= 3; ++z)
      for (int32_t x = 2; x <= 3; ++x) mx::SetMatrixHeight(shape.id, x, z, height(random));
    const float h00 = mx::GetMatrixHeight(shape.id, 2, 2), h10 = mx::GetMatrixHeight(shape.id, 3, 2);
    const float h01 = mx::GetMatrixHeight(shape.id, 2, 3), h11 = mx::GetMatrixHeight(shape.id, 3, 3);
    for (int i = 0; i < 200; ++i) {
      const float a = unit(random), b = unit(random);
      const float expected = a <= b ? h00 + a * (h11 - h01) + b * (h01 - h00) : h00 + a * (h10 - h00) + b * (h11 - h10);
      EXPECT_NEAR(mx::GetGroundHeight(shape.id, 2 * w + w * a, 2 * d + d * b), expected, 1e-3f) << a << "," << b;
    }
  }
  // Tiles 10 x 1 with only the corner (1, 0) raised: the triangle of the
  // tile's left edge is flat at 0, and so is the ground over it.
  mx::MakeMatrix(6, 100, 10, 10, 10);
  mx::SetMatrixHeight(6, 1, 0, 10);
  EXPECT_NEAR(mx::GetGroundHeight(6, 2, 0.5f), 0.0f, 1e-5f);

  // Beyond the far edge the last column serves for both corners.
  mx::SetMatrixHeight(1, 10, 5, 4);
  mx::SetMatrixHeight(1, 10, 6, 8);
  EXPECT_NEAR(mx::GetGroundHeight(1, 100, 55), 6.0f, 1e-5f);
  EXPECT_NEAR(mx::GetGroundHeight(1, 130, 52.5f), 5.0f, 1e-5f);
  EXPECT_EQ(GetRunTimeError(), 0);
  EXPECT_EQ(mx::GetGroundHeight(2, 1, 1), 0.0f);
  EXPECT_EQ(GetRunTimeError(), 7013);
}

TEST_F(MatrixTest, DrawingFlagCommands) {
  mx::MakeMatrix(1, 10, 10, 1, 1);
  mx::SetMatrix(1, 1, 2, 0, 1, -1, 1, 0);
  const mx::MatrixData& g = Grid(1);
  EXPECT_EQ(g.wireframe, 1);
  EXPECT_EQ(g.transparency, 0);  // only exactly 1 sets a flag
  EXPECT_EQ(g.cull, 0);
  EXPECT_EQ(g.filter, 1);
  EXPECT_EQ(g.light, 0);
  EXPECT_EQ(g.fog, 1);
  EXPECT_EQ(g.ambient, 0);
  mx::SetMatrixWireframeOff(1);
  EXPECT_EQ(mx::GetMatrixWireframe(1), 0);
  mx::GhostMatrixOn(1, 3);
  EXPECT_EQ(g.ghost, 1);
  EXPECT_EQ(g.ghostMode, 3);
  EXPECT_EQ(g.latePass, 1);
  mx::GhostMatrixOff(1);
  EXPECT_EQ(g.latePass, 0);
  mx::GhostMatrixOn(1);
  EXPECT_EQ(g.ghostMode, 0);
  mx::SetMatrixPriority(1, 2);
  EXPECT_EQ(g.latePass, 0);
  mx::SetMatrixPriority(1, 1);
  EXPECT_EQ(g.latePass, 1);
  mx::SetMatrixTextureMode(1, 3, 1);  // no such mode: nothing changes
  EXPECT_EQ(g.addressMode, 1);
  EXPECT_EQ(g.mipFilter, 2);
  mx::SetMatrixTextureMode(1, -1, 1);
  EXPECT_EQ(g.addressMode, 1);
  mx::SetMatrixTextureMode(1, 2, 1);
  EXPECT_EQ(g.addressMode, 3);  // clamp
  EXPECT_EQ(g.mipFilter, 1);
  EXPECT_EQ(GetRunTimeError(), 0);
  mx::GhostMatrixOn(0);
  EXPECT_EQ(GetRunTimeError(), 7010);
}

TEST_F(MatrixTest, PositionCommandsOfTheGrids) {
  mx::MakeMatrix(1, 10, 10, 2, 2);
  EXPECT_EQ(mx::MatrixPositionZ(2), 0.0f);  // missing: no error
  EXPECT_EQ(GetRunTimeError(), 0);
  EXPECT_EQ(mx::MatrixPositionX(2), 0.0f);
  EXPECT_EQ(GetRunTimeError(), 7008);
  SetRunTimeError(0);
  mx::PositionMatrix(2, 1, 2, 3);
  EXPECT_EQ(GetRunTimeError(), 7013);
  SetRunTimeError(0);
  mx::TurnMatrixLeft(0, 5);
  EXPECT_EQ(GetRunTimeError(), 7006);
  SetRunTimeError(0);

  mx::PositionMatrix(1, 1, 2, 3);
  EXPECT_EQ(mx::GetMatrixPositionZ(1), 3.0f);
  EXPECT_EQ(mx::MatrixPositionVector().y, 2.0f);
  mx::PointMatrix(1, 1, 2, 10);  // straight ahead
  EXPECT_NEAR(mx::MatrixAngleX(1), 0.0f, 1e-4f);
  EXPECT_NEAR(mx::MatrixAngleY(1), 0.0f, 1e-4f);
  mx::PointMatrix(1, 9, 2, 3);
  EXPECT_NEAR(mx::MatrixAngleY(1), 90.0f, 1e-4f);
  mx::PointMatrix(1, 1, 9, 3);
  EXPECT_NEAR(mx::MatrixAngleX(1), 270.0f, 1e-4f);
  EXPECT_NEAR(mx::MatrixAngleVector().x, 270.0f, 1e-4f);

  mx::TurnMatrixLeft(1, 90);
  mx::TurnMatrixLeft(1, 90);
  mx::MoveMatrix(1, 2);
  mx::MoveMatrix(1, 2);
  EXPECT_NEAR(mx::MatrixPositionZ(1), -1.0f, 1e-5f);
  mx::SetMatrixScale(1, 200, 100, 100);
  EXPECT_NEAR(Grid(1).position.world[0], -2.0f, 1e-5f);  // yaw -180 turns x around

  vectors::CreateVector3(5);
  vectors::SetVector3(5, 7, 8, 9);
  mx::PositionMatrixAtVector(1, 5);
  EXPECT_EQ(mx::GetMatrixPositionX(1), 7.0f);
  mx::PositionMatrix(1, 4, 5, 6);
  mx::SetVectorToMatrixPosition(5, 1);
  EXPECT_EQ(vectors::GetVector3(5).z, 6.0f);
  EXPECT_EQ(GetRunTimeError(), 0);
  mx::PositionMatrixAtVector(1, 6);
  EXPECT_EQ(GetRunTimeError(), 7801);
  SetRunTimeError(0);
  mx::SetVectorToMatrixPosition(6, 1);
  EXPECT_EQ(GetRunTimeError(), 7801);
  vectors::DeleteVector3(5);
  // No vector, or one of another kind, is refused and the grid stays where
  // it was.
  for (const testsupport::OtherVectorKind& c : testsupport::kNotA3DVector) {
    SetRunTimeError(0);
    c.make(5);
    mx::PositionMatrixAtVector(1, 5);
    EXPECT_EQ(GetRunTimeError(), 7801) << c.what;
    EXPECT_EQ(mx::GetMatrixPositionX(1), 4.0f) << c.what;
    vectors::DeleteVector2(5);
  }
  SetRunTimeError(0);
}

// A device reset through the display module (the refresh broadcast around a
// real reset, which fails while default-pool buffers exist): the grids are
// gone, and light 0 and the fog states are the set-up's again.
TEST_F(MatrixTest, DeviceResetDropsTheGridsAndSetsLightAndFogUpAgain) {
  mx::MakeMatrix(1, 100, 100, 110, 100);
  mx::MakeMatrix(2, 10, 10, 2, 2);
  gfx::Light other;
  other.type = gfx::D3DLIGHT_POINT;
  Device()->SetLight(0, &other);
  Device()->LightEnable(0, false);
  Device()->SetRenderState(gfx::D3DRS_FOGEND, std::bit_cast<uint32_t>(12.0f));
  Device()->SetRenderState(gfx::D3DRS_FOGCOLOR, 0xFF123456u);
  Device()->SetRenderState(gfx::D3DRS_FOGENABLE, 1);

  display::ResetDisplayMode(kWidth, kHeight, 32);
  ASSERT_EQ(GetRunTimeError(), 0);
  EXPECT_EQ(mx::MatrixExist(1), 0);
  EXPECT_EQ(mx::MatrixExist(2), 0);
  EXPECT_EQ(GetRunTimeError(), 0);
  gfx::Light sun;
  ASSERT_TRUE(gfx::Succeeded(Device()->GetLight(0, &sun)));
  EXPECT_EQ(sun.type, gfx::D3DLIGHT_DIRECTIONAL);
  EXPECT_FLOAT_EQ(sun.direction.y, -0.7f);
  EXPECT_FLOAT_EQ(sun.range, 5000.0f);
  bool on = false;
  Device()->GetLightEnable(0, &on);
  EXPECT_TRUE(on);
  EXPECT_EQ(DeviceState(gfx::D3DRS_FOGENABLE), 0u);
  EXPECT_EQ(DeviceState(gfx::D3DRS_FOGCOLOR), 0u);
  EXPECT_EQ(DeviceState(gfx::D3DRS_FOGVERTEXMODE), gfx::D3DFOG_LINEAR);
  EXPECT_EQ(std::bit_cast<float>(DeviceState(gfx::D3DRS_FOGEND)), 50000.0f);
  EXPECT_EQ(std::bit_cast<float>(DeviceState(gfx::D3DRS_FOGSTART)), 0.0f);

  // The module works on after the reset.
  mx::MakeMatrix(1, 10, 10, 2, 2);
  EXPECT_EQ(GetRunTimeError(), 0);
  EXPECT_EQ(mx::MatrixExist(1), 1);
}

}  // namespace
