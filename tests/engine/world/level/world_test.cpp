// The world module through its commands and the core's frame: a box room
// level written by the test (floor, four walls, ceiling, a nonsolid curtain
// drawn by its shader, a raised patch) loaded from a .pk3 of its own, drawn
// textured and lightmapped from camera 0, kept drawn across a device reset;
// cameras and objects kept out of its walls through the collision slots; the
// load refused with 7151 for what is no level (the level before released
// when the new one is damaged); reloading leaving nothing behind. And a real
// level (scripts/fetch-level-fixtures.sh; skipped without it) loaded through
// LoadBSP and drawn from its spawn point.
#include "engine/world/level/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/startup.h"
#include "engine/core/sync.h"
#include "engine/display/display_setup.h"
#include "engine/display/display_setup_module.h"
#include "engine/graphics2d/image_module.h"
#include "engine/scene/camera.h"
#include "engine/scene/camera_module.h"
#include "engine/scene/light_module.h"
#include "engine/scene/object_loading.h"
#include "engine/scene/object_transform.h"
#include "engine/scene/objects.h"
#include "engine/scene/objects_module.h"
#include "engine/world/level/world_internal.h"
#include "engine/world/level/world_module.h"
#include "platform/os/trace.h"
#include "platform/window/window.h"
#include "tests/support/bsp_level_writer.h"
#include "tests/support/display_fixture.h"
#include "tests/support/module_start.h"
#include "tests/support/object_frame.h"
#include "tests/support/room_level.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_writer.h"

namespace {

using namespace engine;
namespace fs = std::filesystem;
namespace cam = engine::camera;
namespace gfx = platform::gfx;
using testsupport::LevelWriter;
using namespace testsupport::room;

constexpr int kWidth = 640, kHeight = 480;  // the first display mode
constexpr uint32_t kBackdrop = 0x0000FFu;
constexpr float kNear = 2e-4f;

// The engine area's trace lines while a test runs.
std::vector<std::string> g_engineTrace;
struct EngineTraceCapture {
  EngineTraceCapture() {
    g_engineTrace.clear();
    platform::os::SetTraceSink([](platform::os::TraceArea area, std::string_view text) {
      if (area == platform::os::TraceArea::kEngine) g_engineTrace.emplace_back(text);
    });
    platform::os::SetTraceAreas("engine");
  }
  ~EngineTraceCapture() {
    platform::os::SetTraceAreas("");
    platform::os::SetTraceSink(nullptr);
  }
};
size_t CountLines(std::string_view part) {
  return static_cast<size_t>(std::count_if(g_engineTrace.begin(), g_engineTrace.end(),
                                           [part](const std::string& line) { return line.find(part) != std::string::npos; }));
}

void FillOnlySceneAndWorld(display::RefreshHookTable& table) {
  table = display::RefreshHookTable{};
  table.places[0] = objects::RefreshD3D;
  table.places[1] = camera::RefreshD3D;
  table.places[2] = light::RefreshD3D;
  table.places[3] = world::RefreshD3D;
}

class WorldTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    window_ = testsupport::StartDisplayOnOwnWindow(kWidth, kHeight);
    ASSERT_NE(window_, 0);
    testsupport::SetRefreshHooks(FillOnlySceneAndWorld);
    testsupport::StartModules({"vectors", "image", "camera", "light", "basic3d", "world"});
    // The frame runs the display's scene steps, the collision passes and the
    // camera loop with the level drawn in the core's order.
    ModuleFunctionTable& t = Modules();
    ModuleFunctionTable only{};
    only.setup = t.setup;
    only.camera = t.camera;
    only.basic3d = t.basic3d;
    only.world = t.world;
    t = only;
    SetEngineStarted(true);
    folder_ = new testsupport::TempFolder("world");
    room_ = folder_->File("room.pk3");
    WriteRoomArchive(room_, RoomLevel().Build());
  }

  static void TearDownTestSuite() {
    SetEngineStarted(false);
    testsupport::SetRefreshHooks(nullptr);
    world::Destructor();
    objects::Destructor();
    light::Destructor();
    cam::Destructor();
    image::Destructor();
    display::Destructor();
    platform::window::DestroyWindow(window_);
    delete folder_;
  }

  // The room loaded, camera 0 in its middle at eye height 5 looking along
  // +x (at the east wall), no slot bound, no error.
  void SetUp() override {
    ASSERT_NE(display::GetDirect3DDevice(), nullptr);
    SetRunTimeError(0);
    for (int32_t slot = 1; slot <= 24; ++slot) world::State().active[static_cast<size_t>(slot)] = 0;
    Place(0, 5, 0, 90);
    LoadRoom();
  }

  static void LoadRoom() {
    SetRunTimeError(0);
    world::LoadBSP(room_.c_str(), "maps/room.bsp");
    ASSERT_EQ(GetRunTimeError(), 0);
  }
  static void Place(float x, float y, float z, float yaw) {
    cam::AutomaticCameraPlacementOff();
    cam::CameraBackdropOn(0);
    cam::SetMainCameraBackdropColour(0xFF000000u | kBackdrop);
    cam::PositionCamera(0, x, y, z);
    cam::RotateCamera(0, 0, yaw, 0);
  }
  static testsupport::SurfaceImage Frame() {
    FastSync();
    return testsupport::ReadSurface(Core().backBufferSurface);
  }
  static gfx::Vector3 Camera() { return {cam::CameraPositionX(0), cam::CameraPositionY(0), cam::CameraPositionZ(0)}; }
  static void ExpectColour(uint32_t actual, uint32_t expected, const char* what) {
    for (int shift = 0; shift < 24; shift += 8) {
      const int a = static_cast<int>((actual >> shift) & 0xFF), e = static_cast<int>((expected >> shift) & 0xFF);
      EXPECT_LE(std::abs(a - e), 2) << what << ": 0x" << std::hex << actual << " against 0x" << (expected & 0xFFFFFF);
    }
  }

  static platform::window::Handle window_;
  static testsupport::TempFolder* folder_;
  static std::string room_;
};
platform::window::Handle WorldTest::window_ = 0;
testsupport::TempFolder* WorldTest::folder_ = nullptr;
std::string WorldTest::room_;

TEST_F(WorldTest, TheRoomIsDrawnTexturedAndLightmapped) {
  const world::WorldState& s = world::State();
  EXPECT_EQ(s.levelKind, world::kLevelPk3);
  EXPECT_EQ(s.level.faces.size(), 8u);
  EXPECT_EQ(s.textures.lightmaps.size(), 1u);
  EXPECT_EQ(s.shaders.shaders.size(), 1u);

  const testsupport::SurfaceImage east = Frame();
  ExpectColour(testsupport::PixelOfPoint(east, {kWall, 5, 0}), Lit(kWallColour), "the east wall");
  ExpectColour(testsupport::PixelOfPoint(east, {5.8f, kStep, 0}), Lit(kStepColour), "the patch");
  EXPECT_EQ(Frame().pixels, east.pixels) << "the same frame again";
  EXPECT_GT(Core().frameStatistics[0], 0);

  // Below the patch's height: the floor, and the patch seen from below.
  Place(0, 2, 0, 90);
  const testsupport::SurfaceImage low = Frame();
  ExpectColour(testsupport::PixelOfPoint(low, {6, 0, 0}), Lit(kFloor), "the floor");
  ExpectColour(testsupport::PixelOfPoint(low, {5.8f, kStep, 0}), Lit(kStepColour), "the patch from below");

  // Behind the camera the curtain's shader draws its one stage unlit.
  Place(0, 5, 0, -90);
  ExpectColour(testsupport::PixelOfPoint(Frame(), {kCurtain, 5, 0}), kWater & 0xFFFFFF, "the curtain");
  EXPECT_EQ(GetRunTimeError(), 0);
}

TEST_F(WorldTest, TheLevelSurvivesADeviceReset) {
  const auto before = Frame().pixels;
  const testsupport::DisplayModeRecord mode = testsupport::CurrentDisplayMode();
  display::ResetDisplayMode(mode.backBufferWidth, mode.backBufferHeight, mode.depth);
  ASSERT_EQ(GetRunTimeError(), 0);
  ASSERT_EQ(world::State().textures.lightmaps.size(), 1u);
  EXPECT_NE(world::State().textures.lightmaps[0].texture, nullptr) << "the lightmap made again";
  for (const BSPTextureEntry& entry : world::State().textures.textures) EXPECT_NE(entry.texture, nullptr) << entry.name;
  Place(0, 5, 0, 90);  // the camera module made camera 0 again
  EXPECT_EQ(Frame().pixels, before);
}

// A sphere of radius 0.5 walking into the east wall stops 0.001 short of
// touching it and slides along it; with response 1 it goes back.
TEST_F(WorldTest, ASphereStopsShortOfAWallAndSlides) {
  world::SetBSPCameraCollision(1, 0, 0.5f, 0);
  cam::PositionCamera(0, 12, 5, 2);
  world::ProcessBSPCollision(1);
  // The slot's sweep tested the level's triangles through its tree, each at
  // most once a slide (of at most five).
  EXPECT_GT(world::State().sweep.trianglesTested, 0u);
  EXPECT_LE(world::State().sweep.trianglesTested, 5 * world::State().level.collision.triangles.size());
  EXPECT_GT(world::State().sweep.boxesVisited, 0u);
  gfx::Vector3 p = Camera();
  EXPECT_NEAR(p.x, kWall - 0.5f - 0.001f, kNear);
  EXPECT_NEAR(p.y, 5, kNear);
  EXPECT_GT(p.z, 1.95f) << "slid on along the wall";
  EXPECT_LE(p.z, 2);
  EXPECT_NEAR(world::BSPCollisionX(1), p.x - 12, kNear);
  EXPECT_NEAR(world::BSPCollisionZ(1), p.z - 2, kNear);
  EXPECT_EQ(world::BSPCollisionHit(1), 1);
  EXPECT_EQ(world::BSPCollisionHit(1), 0) << "reading clears the hit";

  // The frame's passes: the start is where the camera stood after the last
  // frame; a step along the wall meets nothing.
  Frame();
  cam::PositionCamera(0, p.x, 5, p.z - 1);
  Frame();
  EXPECT_EQ(world::BSPCollisionHit(1), 0);
  EXPECT_FLOAT_EQ(cam::CameraPositionZ(0), p.z - 1);

  world::SetBSPCameraCollision(1, 0, 0.5f, 1);
  const gfx::Vector3 start = Camera();
  cam::PositionCamera(0, 14, 5, 0);
  Frame();
  p = Camera();
  EXPECT_FLOAT_EQ(p.x, start.x);
  EXPECT_FLOAT_EQ(p.z, start.z);
  EXPECT_EQ(world::BSPCollisionHit(1), 1);

  world::SetBSPCollisionOff(1);
  cam::PositionCamera(0, 14, 5, 0);
  Frame();
  EXPECT_FLOAT_EQ(cam::CameraPositionX(0), 14) << "an inactive slot moves nothing";
  EXPECT_EQ(GetRunTimeError(), 0);
}

// Dropped onto the raised patch a sphere comes to rest on it, moved on
// along it; an ellipsoid twice as tall as wide rests on the floor at its
// own height; the height offset lifts the slot's centre off the camera.
TEST_F(WorldTest, SpheresAndEllipsoidsComeToRestOnThePatchAndTheFloor) {
  world::SetBSPCameraCollision(1, 0, 0.5f, 0);
  cam::PositionCamera(0, 5, 4, 0);
  world::StoreBSPCollisionStart();
  cam::PositionCamera(0, 6, 2, 0.5f);
  world::ProcessBSPCollision(1);
  const gfx::Vector3 p = Camera();
  EXPECT_NEAR(p.y, kStep + 0.5f + 0.001f, 1e-3f) << "on the patch";
  EXPECT_GT(p.x, 5.9f);
  EXPECT_NEAR(p.z, 0.5f, 0.02f);
  EXPECT_EQ(world::BSPCollisionHit(1), 1);

  objects::MakeObjectBox(7, 0.1f, 0.1f, 0.1f);
  objects::PositionObject(7, -2, 4, -2);
  world::SetBSPObjectCollision(2, 7, 1.0f, 0);
  world::SetBSPObjectCollisionRadius(2, 7, 0.5f, 1.0f, 0.5f);
  objects::PositionObject(7, -2, -1, -2);
  world::ProcessBSPCollision(2);
  EXPECT_NEAR(objects::ObjectPositionY(7), 1.0f + 0.001f, 1e-3f);
  EXPECT_FLOAT_EQ(objects::ObjectPositionX(7), -2);
  world::SetBSPCollisionOff(2);
  objects::DeleteObject(7);

  world::SetBSPCameraCollision(3, 0, 0.5f, 0);
  world::SetBSPCollisionHeight(3, 1.5f);
  world::SetBSPCollisionOff(1);
  cam::PositionCamera(0, -2, 8, -2);
  world::StoreBSPCollisionStart();
  cam::PositionCamera(0, -2, 0, -2);
  world::ProcessBSPCollision(3);
  EXPECT_NEAR(cam::CameraPositionY(0), 0.5f + 0.001f + 1.5f, 1e-3f);
  EXPECT_EQ(GetRunTimeError(), 0);
}

// No speed carries the camera through the east wall: crept on 0.002 a
// frame for 1,500 frames (the frame's two passes run by hand), a sphere and
// an ellipsoid stop at it; a leap of 1e20 in one frame ends at it; a move to
// no point leaves the camera where it stood.
TEST_F(WorldTest, NoMoveCarriesTheCameraThroughAWall) {
  const struct {
    const char* label;
    gfx::Vector3 radii;
  } shapes[] = {{"sphere", {0.5f, 0.5f, 0.5f}}, {"ellipsoid", {2, 2, 1}}};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.label);
    cam::PositionCamera(0, 9, 5, 0);
    world::SetBSPCameraCollision(1, 0, 0.5f, 0);
    if (shape.radii.x != shape.radii.z) world::SetBSPCameraCollisionRadius(1, 0, 2, 2, 1);
    for (int frame = 0; frame < 1500; ++frame) {
      cam::PositionCamera(0, cam::CameraPositionX(0) + 0.002f, 5, 0);
      world::ResolveBSPCollision();
      world::StoreBSPCollisionStart();
    }
    EXPECT_LE(cam::CameraPositionX(0), kWall - shape.radii.x);
    EXPECT_GT(cam::CameraPositionX(0), kWall - shape.radii.x - 0.01f);
  }

  world::SetBSPCameraCollision(1, 0, 0.5f, 0);
  cam::PositionCamera(0, 1e20f, 5, 0);
  world::ProcessBSPCollision(1);
  EXPECT_NEAR(cam::CameraPositionX(0), kWall - 0.5f - 0.001f, kNear);
  EXPECT_NEAR(cam::CameraPositionY(0), 5, kNear);
  EXPECT_NEAR(cam::CameraPositionZ(0), 0, kNear);
  EXPECT_EQ(world::BSPCollisionHit(1), 1);

  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(bad);
    world::SetBSPCameraCollision(1, 0, 0.5f, 0);
    const gfx::Vector3 start = Camera();
    cam::PositionCamera(0, bad, 5, -bad);
    world::ProcessBSPCollision(1);
    EXPECT_EQ(cam::CameraPositionX(0), start.x);
    EXPECT_EQ(cam::CameraPositionY(0), start.y);
    EXPECT_EQ(cam::CameraPositionZ(0), start.z);
    EXPECT_EQ(world::BSPCollisionHit(1), 0);
  }
  world::SetBSPCollisionOff(1);
  EXPECT_EQ(GetRunTimeError(), 0);
}

TEST_F(WorldTest, TheNonsolidCurtainIsPassedThrough) {
  world::SetBSPCameraCollision(1, 0, 0.5f, 0);
  cam::PositionCamera(0, -8, 5, 0);
  world::ProcessBSPCollision(1);
  EXPECT_EQ(world::BSPCollisionHit(1), 0);
  EXPECT_FLOAT_EQ(cam::CameraPositionX(0), -8);
}

TEST_F(WorldTest, SlotNumbersAndCommandsWithoutALevel) {
  for (int32_t slot : {0, 25, -1}) {
    SetRunTimeError(0);
    world::SetBSPCameraCollision(slot, 0, 1, 0);
    EXPECT_EQ(GetRunTimeError(), errors::kBSPCollisionSlotIllegal) << slot;
    SetRunTimeError(0);
    EXPECT_EQ(world::BSPCollisionHit(slot), 0);
    EXPECT_EQ(GetRunTimeError(), errors::kBSPCollisionSlotIllegal) << slot;
  }
  EXPECT_FALSE(world::State().active[0]);

  // A level that is no .pk3, with no level loaded before: refused, the kind
  // none, and the slot commands (bar the sphere bindings) do nothing.
  world::ReleaseBSP();
  SetRunTimeError(0);
  world::LoadBSP(folder_->File("room.zip").c_str(), "maps/room.bsp");
  EXPECT_EQ(GetRunTimeError(), errors::kBSPLevelNotLoaded);
  EXPECT_EQ(world::State().levelKind, world::kLevelNone);
  SetRunTimeError(0);
  world::LoadBSP("x", "maps/room.bsp");
  EXPECT_EQ(GetRunTimeError(), errors::kBSPLevelNotLoaded);
  SetRunTimeError(0);
  world::SetBSPCameraCollision(4, 0, 0.5f, 0);
  EXPECT_TRUE(world::State().active[4]);
  world::SetBSPCollisionOff(4);
  EXPECT_TRUE(world::State().active[4]) << "not dispatched without a level kind";
  world::SetBSPCameraCollisionRadius(5, 0, 1, 2, 1);
  EXPECT_FALSE(world::State().active[5]);
  EXPECT_EQ(world::BSPCollisionX(4), 0.0f);
  EXPECT_EQ(GetRunTimeError(), 0);
  world::SetBSPCollisionOff(4);

  // The second try puts the archive's folder in front of the level.
  std::string archive = "levels/pak9.pk3", level = "maps/a.bsp";
  world::SecondTryNames(archive, level);
  EXPECT_EQ(archive, "");
  EXPECT_EQ(level, "levels/maps/a.bsp");
  archive = "pak9.pk3";
  world::SecondTryNames(archive, level = "maps/a.bsp");
  EXPECT_EQ(archive, "pak9.pk3");
  EXPECT_EQ(level, "maps/a.bsp");
}

// A level loaded by LoadBSPArchive (the archive's first member) is a .pk3
// level as LoadBSP's: the slot commands act on it.
TEST_F(WorldTest, ALevelOfLoadBSPArchiveTakesTheSlotCommands) {
  world::ReleaseBSP();
  world::LoadBSP(folder_->File("room.zip").c_str(), "maps/room.bsp");
  ASSERT_EQ(world::State().levelKind, world::kLevelNone);
  SetRunTimeError(0);
  world::LoadBSPArchive(room_.c_str());
  EXPECT_EQ(world::State().levelKind, world::kLevelPk3);
  world::SetBSPCameraCollision(1, 0, 0.5f, 0);
  cam::PositionCamera(0, 12, 5, 0);
  world::ProcessBSPCollision(1);
  EXPECT_EQ(world::BSPCollisionHit(1), 1);
  EXPECT_NEAR(world::BSPCollisionX(1), kWall - 0.5f - 0.001f - 12, kNear);
  world::SetBSPCollisionOff(1);
  EXPECT_FALSE(world::State().active[1]);
  EXPECT_EQ(GetRunTimeError(), 0);
}

// An archive LoadBSPArchive cannot take a level from says so, and the level
// loaded before stays drawn.
TEST_F(WorldTest, AnArchiveWithoutALevelIsRefusedAndLeavesTheLevelDrawn) {
  const std::string textures = folder_->File("textures.pk3"), notPk3 = folder_->File("level.zip");
  const std::vector<uint8_t> picture = {1, 2, 3, 4};
  WriteFile(textures, testsupport::BuildZip({testsupport::MakeZipMember("textures/a.tga", 0, picture),
                                             testsupport::MakeZipMember("textures/b.tga", 0, picture)}));
  WriteRoomArchive(notPk3, RoomLevel().Build());
  const size_t centre = static_cast<size_t>(kHeight / 2 * kWidth + kWidth / 2);
  const uint32_t level = Frame().pixels[centre] & 0xFFFFFF;
  ASSERT_NE(level, kBackdrop);
  const std::string archives[] = {folder_->File("none.pk3"), notPk3, textures};
  for (const std::string& archive : archives) {
    SCOPED_TRACE(archive);
    SetRunTimeError(0);
    world::LoadBSPArchive(archive.c_str());
    EXPECT_EQ(GetRunTimeError(), errors::kBSPLevelNotLoaded);
    EXPECT_EQ(Frame().pixels[centre] & 0xFFFFFF, level) << "the level loaded before";
    EXPECT_EQ(world::State().levelKind, world::kLevelPk3);
  }
  SetRunTimeError(0);
}

// Both loads keep one rule: a load that fails but leaves the level before
// drawn and collided leaves the slot commands acting on it; a damaged level
// releases the one before, and the slot commands do nothing.
TEST_F(WorldTest, SlotCommandsActWhileAFailedLoadLeavesTheLevel) {
  const std::string textures = folder_->File("only-textures.pk3"), damaged = folder_->File("cut.pk3");
  const std::vector<uint8_t> picture = {1, 2, 3, 4};
  WriteFile(textures, testsupport::BuildZip({testsupport::MakeZipMember("textures/a.tga", 0, picture)}));
  std::vector<uint8_t> cut = RoomLevel().Build();
  cut.resize(cut.size() - 1);
  WriteRoomArchive(damaged, cut);
  // The room with its patch's middle row and column raised 200,000 units:
  // it would tessellate to 8,192 triangles of its 9 control points.
  const std::string vast = folder_->File("vast.pk3");
  testsupport::LevelWriter raised = RoomLevel();
  const size_t patchAt = raised.lumps[10].b.size() / 44 - 9;
  for (const size_t i : {1, 3, 4, 5, 7}) {
    float z;
    memcpy(&z, raised.lumps[10].b.data() + (patchAt + i) * 44 + 8, 4);
    z += 2e5f;
    memcpy(raised.lumps[10].b.data() + (patchAt + i) * 44 + 8, &z, 4);
  }
  WriteRoomArchive(vast, raised.Build());
  const struct {
    const char* load;
    std::function<void()> run;
    bool leavesLevel;
  } cases[] = {
      {"LoadBSP of no .pk3", [] { world::LoadBSP("room.zip", "maps/room.bsp"); }, true},
      {"LoadBSP of a missing member", [] { world::LoadBSP(room_.c_str(), "maps/none.bsp"); }, true},
      {"LoadBSPArchive of a missing archive", [] { world::LoadBSPArchive("none.pk3"); }, true},
      {"LoadBSPArchive of textures only", [&] { world::LoadBSPArchive(textures.c_str()); }, true},
      {"LoadBSP of a damaged level", [&] { world::LoadBSP(damaged.c_str(), "maps/room.bsp"); }, false},
      {"LoadBSPArchive of a damaged level", [&] { world::LoadBSPArchive(damaged.c_str()); }, false},
      {"LoadBSP of a patch past the bound", [&] { world::LoadBSP(vast.c_str(), "maps/room.bsp"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.load);
    LoadRoom();
    world::State().viewerCamera = 0;
    world::SetBSPCameraCollision(1, 0, 0.5f, 0);
    c.run();
    EXPECT_EQ(GetRunTimeError(), errors::kBSPLevelNotLoaded);
    SetRunTimeError(0);
    EXPECT_EQ(world::State().levelKind, c.leavesLevel ? world::kLevelPk3 : world::kLevelNone);
    world::SetBSPCamera(3);
    EXPECT_EQ(world::State().viewerCamera, c.leavesLevel ? 3 : 0);
    world::State().viewerCamera = 0;   // as at start
    cam::PositionCamera(0, 12, 5, 0);  // into the east wall
    world::ProcessBSPCollision(1);
    EXPECT_EQ(world::BSPCollisionHit(1), c.leavesLevel ? 1 : 0);
    world::SetBSPCollisionOff(1);
    EXPECT_EQ(world::State().active[1], c.leavesLevel ? 0 : 1);
    world::State().active[1] = 0;
    cam::PositionCamera(0, 0, 5, 0);
    EXPECT_EQ(GetRunTimeError(), 0);
  }
}

// Two archives of one file name in two folders are two archives: loading
// the second's level mounts it too, and draws its floor from it (a texture
// of a name and colour of its own, which only the second holds).
TEST_F(WorldTest, ArchivesOfOneNameInTwoFoldersAreBothMounted) {
  fs::create_directories(folder_->File("a"));
  fs::create_directories(folder_->File("b"));
  const std::string first = folder_->File("a/level.pk3"), second = folder_->File("b/level.pk3");
  constexpr uint32_t kSecondFloor = 0xFFC040A0u;
  WriteRoomArchive(first, RoomLevel().Build());
  WriteRoomArchive(second, RoomLevel("textures/room/second").Build(), "textures/room/second.tga", kSecondFloor);
  const struct {
    const std::string& archive;
    uint32_t floor;
  } loads[] = {{first, kFloor}, {second, kSecondFloor}};
  for (const auto& load : loads) {
    SCOPED_TRACE(load.archive);
    SetRunTimeError(0);
    world::LoadBSP(load.archive.c_str(), "maps/room.bsp");
    ASSERT_EQ(GetRunTimeError(), 0);
    bool mounted = false;
    for (const BSPPathEntry& entry : world::State().mounted.entries) mounted |= entry.path == load.archive;
    EXPECT_TRUE(mounted);
    Place(0, 2, 0, 90);
    ExpectColour(testsupport::PixelOfPoint(Frame(), {6, 0, 0}), Lit(load.floor), "the floor");
  }
}

// A level that does not load says which file or member and why, beside its
// error line, which names the command.
TEST_F(WorldTest, AFailedLoadNamesTheArchiveTheMemberAndWhy) {
  const std::string missing = folder_->File("none.pk3"), notZip = folder_->File("text.pk3");
  WriteFile(notZip, std::vector<uint8_t>(64, 'x'));
  const struct {
    std::string archive, level, reason;
  } cases[] = {
      {missing, "maps/room.bsp", "not found"},
      {room_, "maps/other.bsp", "no such member"},
      {notZip, "maps/room.bsp", "not a ZIP archive it reads"},
      {folder_->File("room.zip"), "maps/room.bsp", "not a .pk3 archive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive + " " + c.level);
    const EngineTraceCapture capture;
    world::LoadBSP(c.archive.c_str(), c.level.c_str());
    EXPECT_EQ(GetRunTimeError(), errors::kBSPLevelNotLoaded);
    EXPECT_EQ(CountLines("LoadBSP could not load \"" + c.level + "\" in \"" + c.archive + "\": " + c.reason), 1u);
    EXPECT_EQ(CountLines(" in LoadBSP"), 1u);
  }
}

// Stage textures that no mounted archive holds: the faces go undrawn, and
// each name is traced once with the level that asked for it.
TEST_F(WorldTest, EachMissingLevelTextureIsTracedOnceWithItsLevel) {
  // The room's faces named after textures that no archive holds (the ones
  // mounted before included).
  testsupport::LevelWriter level = RoomLevel();
  level.lumps[1].b.clear();
  for (const char* name : {"textures/gone/floor", "textures/gone/wall", "textures/gone/water", "textures/gone/step"})
    level.lumps[1].Name(name, 64).I(0).I(1);
  const std::string bare = folder_->File("bare/room.pk3");
  fs::create_directories(folder_->File("bare"));
  WriteFile(bare, testsupport::BuildZip({testsupport::MakeZipMember("maps/room.bsp", 8, level.Build())}));
  const EngineTraceCapture capture;
  world::LoadBSP(bare.c_str(), "maps/room.bsp");
  EXPECT_EQ(GetRunTimeError(), 0);
  for (const char* name : {"textures/gone/floor", "textures/gone/wall", "textures/gone/water", "textures/gone/step"}) {
    EXPECT_EQ(CountLines(std::string("texture \"") + name + "\" not found in any mounted archive, asked for by level "
                                                            "\"maps/room.bsp\" in \"" + bare + "\""),
              1u)
        << name;
  }
  EXPECT_EQ(CountLines("not found in any mounted archive"), 4u);
}

// A member that is missing leaves the level drawn; one that is no level,
// fails the loader's checks or names shared runs past its bounds is
// refused, and the level before is released first: nothing drawn, nothing
// to collide with.
TEST_F(WorldTest, HostileLevelsAreRefusedAndReleaseTheLevelBefore) {
  SetRunTimeError(0);
  world::LoadBSP(room_.c_str(), "maps/none.bsp");
  EXPECT_EQ(GetRunTimeError(), errors::kBSPLevelNotLoaded);
  EXPECT_FALSE(world::State().level.faces.empty());
  EXPECT_NE(Frame().pixels[static_cast<size_t>(kHeight / 2 * kWidth + kWidth / 2)] & 0xFFFFFF, kBackdrop);

  // Records naming one shared run more often than the level's size allows.
  struct Case {
    const char* label;
    void (*damage)(std::vector<uint8_t>& level);
    void (*write)(LevelWriter& w) = nullptr;
  };
  auto none = [](std::vector<uint8_t>&) {};
  const Case cases[] = {
      {"faces naming one run of mesh vertices past the index bound", none,
       [](LevelWriter& w) {
         const int32_t run = static_cast<int32_t>(w.lumps[11].b.size() / 4);
         for (int i = 0; i < 10; ++i) w.lumps[11].I(0).I(1).I(2);
         for (int f = 0; f < 12; ++f) w.Face(0, kBSPPolygon, 0, 3, run, 30, 0);
       }},
      {"leaves naming one run of leaf faces past the bound", none,
       [](LevelWriter& w) {
         for (int i = 0; i < 40; ++i)
           w.lumps[4].I(0).I(0).I(-500).I(-500).I(-10).I(500).I(500).I(500).I(0).I(8).I(0).I(0);
       }},
      {"faces naming one run of vertices past the bound", none,
       [](LevelWriter& w) {
         const int32_t vertices = VertexCount(w);
         for (int f = 0; f < 40; ++f) w.Face(0, kBSPBillboard, 0, vertices, 0, 0, 0);
       }},
      {"not a level", [](std::vector<uint8_t>& d) { d[0] = 'X'; }},
      {"a lump cut short", [](std::vector<uint8_t>& d) { d.resize(d.size() - 1); }},
      {"a lump past the end",
       [](std::vector<uint8_t>& d) {
         const uint32_t far = 0x7FFFFFF0u;
         memcpy(d.data() + 8 + 8 * 13, &far, 4);
       }},
      {"a face's vertices past the vertices",
       [](std::vector<uint8_t>& d) {
         uint32_t faces;
         memcpy(&faces, d.data() + 8 + 8 * 13, 4);
         const int32_t count = 1000;
         memcpy(d.data() + faces + 16, &count, 4);
       }},
      {"a leaf face past the faces",
       [](std::vector<uint8_t>& d) {
         uint32_t leafFaces;
         memcpy(&leafFaces, d.data() + 8 + 8 * 5, 4);
         const int32_t face = 8;
         memcpy(d.data() + leafFaces, &face, 4);
       }},
  };
  const std::string damaged = folder_->File("damaged.pk3");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadRoom();
    world::SetBSPCameraCollision(1, 0, 0.5f, 0);
    LevelWriter writer = RoomLevel();
    if (c.write) c.write(writer);
    std::vector<uint8_t> level = writer.Build();
    c.damage(level);
    WriteRoomArchive(damaged, level);
    SetRunTimeError(0);
    world::LoadBSP(damaged.c_str(), "maps/room.bsp");
    EXPECT_EQ(GetRunTimeError(), errors::kBSPLevelNotLoaded);
    const world::WorldState& s = world::State();
    EXPECT_EQ(s.levelKind, world::kLevelNone);
    EXPECT_TRUE(s.level.faces.empty() && s.level.vertices.empty() && s.level.patches.empty());
    EXPECT_TRUE(s.textures.lightmaps.empty());
    EXPECT_FALSE(s.levelState & world::kLevelPresent);
    const auto frame = Frame();
    EXPECT_EQ(frame.pixels[static_cast<size_t>(kHeight / 2 * kWidth + kWidth / 2)] & 0xFFFFFF, kBackdrop)
        << "nothing drawn";
    // The slot's sweep has no level left: through the east wall.
    cam::PositionCamera(0, 14, 5, 0);
    world::ResolveBSPCollision();
    EXPECT_FLOAT_EQ(cam::CameraPositionX(0), 14);
    cam::PositionCamera(0, 0, 5, 0);
  }
  SetRunTimeError(0);
}

// Every load empties what the level before made: a hundred loads of the
// room hold what one does.
TEST_F(WorldTest, ReloadingKeepsNothingOfTheLevelsBefore) {
  const world::WorldState& s = world::State();
  const size_t textures = s.textures.textures.size(), mounted = s.mounted.entries.size(),
               files = s.files.entries.size(), shaders = s.shaders.shaders.size();
  for (int i = 0; i < 100; ++i) world::LoadBSP(room_.c_str(), "maps/room.bsp");
  EXPECT_EQ(GetRunTimeError(), 0);
  EXPECT_EQ(s.level.faces.size(), 8u);
  EXPECT_EQ(s.level.patches.size(), 1u);
  EXPECT_EQ(s.level.groups.size(), 4u);
  EXPECT_EQ(s.textures.lightmaps.size(), 1u);
  EXPECT_EQ(s.level.lightmapNumbers, (std::vector<int32_t>{0}));
  EXPECT_EQ(s.textures.textures.size(), textures);
  EXPECT_EQ(s.mounted.entries.size(), mounted);
  EXPECT_EQ(s.files.entries.size(), files);
  EXPECT_EQ(s.shaders.shaders.size(), shaders);

  // The teardown empties everything; a load after it makes it all again.
  world::ReleaseBSP();
  EXPECT_TRUE(s.level.faces.empty() && s.textures.textures.empty() && s.shaders.shaders.empty());
  EXPECT_EQ(Frame().pixels[static_cast<size_t>(kHeight / 2 * kWidth + kWidth / 2)] & 0xFFFFFF, kBackdrop);
  LoadRoom();
  ExpectColour(testsupport::PixelOfPoint(Frame(), {kWall, 5, 0}), Lit(kWallColour), "the east wall again");
}

// A real level through LoadBSP: every archive of its folder mounted, drawn
// from its spawn point with its textures and lightmaps, the same frame twice.
TEST_F(WorldTest, ARealLevelIsDrawnFromItsSpawnPoint) {
  const char* source = std::getenv("VANTREL_SOURCE_DIR");
  const fs::path folder = fs::path(source ? source : ".") / "build-fixtures" / "levels";
  if (!fs::exists(folder / "pak1-maps.pk3")) GTEST_SKIP() << "no level fixtures (scripts/fetch-level-fixtures.sh)";
  SetRunTimeError(0);
  world::LoadBSP((folder / "pak1-maps.pk3").string().c_str(), "maps/oa_dm1.bsp");
  ASSERT_EQ(GetRunTimeError(), 0);
  const world::WorldState& s = world::State();
  for (const char* pak : {"pak0.pk3", "pak1-maps.pk3", "pak4-textures.pk3"}) {
    bool listed = false;
    for (const BSPPathEntry& entry : s.mounted.entries) listed |= entry.name == pak;
    EXPECT_TRUE(listed) << pak;
  }
  EXPECT_GT(s.textures.textures.size(), 5u);
  EXPECT_EQ(s.textures.lightmaps.size(), s.level.lightmaps.size() / kBSPLightmapBytes);

  const size_t at = s.level.entities.find("\"info_player_deathmatch\"");
  ASSERT_NE(at, std::string::npos);
  const size_t start = s.level.entities.rfind('{', at);
  const std::string block = s.level.entities.substr(start, s.level.entities.find('}', at) - start);
  std::istringstream values(block.substr(block.find('"', block.find("\"origin\"") + 8) + 1));
  float p[3];
  values >> p[0] >> p[1] >> p[2];
  Place(p[0] * kBSPUnitScale, (p[2] + 40) * kBSPUnitScale, p[1] * kBSPUnitScale, 0);
  const auto first = Frame();
  const auto second = Frame();
  EXPECT_EQ(first.pixels, second.pixels);
  const auto level = std::count_if(first.pixels.begin(), first.pixels.end(),
                                   [](uint32_t c) { return (c & 0xFFFFFF) != kBackdrop && (c & 0xFFFFFF) != 0; });
  EXPECT_GT(level, kWidth * kHeight / 2) << "the level fills most of the view";
  EXPECT_EQ(GetRunTimeError(), 0);
}

}  // namespace
