// A universe built from primitive boxes: a corridor of three rooms joined by
// doors and a closed room at its end, each room two cells deep. The nodes and
// portals counted by hand, the portal walk from the rooms (pixels read back
// and the show/hide flags of dynamic objects), rays through the doors, a
// slide along a wall, decals where a ray hit, and save then load; slides and
// rays against floors and walls wherever they lie, and the work of a slide.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/graphics2d/image.h"
#include "engine/model/mesh_data.h"
#include "engine/model/object_manager.h"
#include "engine/model/special_effects.h"
#include "engine/model/vertex_layout.h"
#include "engine/scene/object_collision.h"
#include "engine/scene/object_loading.h"
#include "engine/scene/object_matrices.h"
#include "engine/scene/object_picking.h"
#include "engine/scene/object_shadows.h"
#include "engine/scene/object_textures.h"
#include "engine/scene/object_transform.h"
#include "engine/scene/objects.h"
#include "engine/universe/sliding_collision.h"
#include "engine/universe/universe.h"
#include "tests/engine/scene/object_scene_fixture.h"
#include "tests/support/file_steps.h"
#include "tests/support/object_frame.h"
#include "tests/support/temp_folder.h"
#include "platform/os/os.h"

namespace {

namespace obj = engine::objects;
namespace uni = engine::universe;
using engine::model::MeshData;
using engine::model::Vector3;
using objscene::ObjectSceneTest;
using platform::gfxutil::operator+;
using platform::gfxutil::operator-;
using platform::gfxutil::operator*;

constexpr uint32_t kWall = 0x808080u, kFloor = 0x404040u;
constexpr uint32_t kColourNode1 = 0xFF0000u, kColourNode2 = 0x00FF00u, kColourNode0 = 0xFFFF00u,
                   kColourNode3 = 0xFF00FFu;
// Dynamic objects, one per room: node 0 is the closed room x 200..300, node
// 1 x 100..200, node 2 x 0..100, node 3 x -100..0.
constexpr int32_t kInNode0 = 40, kInNode1 = 41, kInNode2 = 42, kInNode3 = 43;

class UniverseTest : public ObjectSceneTest {
 public:
  void SetUp() override {
    ObjectSceneTest::SetUp();
    obj::MakeUniverse(1000, 1000, 1000);
    engine::Core().cameraBeingRendered = 0;
  }
  void TearDown() override {
    obj::MakeUniverse(3000, 3000, 3000);
    // Shadow casters switch the core's stencil mode on.
    engine::Core().stencilMode = 0;
    engine::Core().shadowObjectCount = 0;
  }

  static uni::CUniverse* U() { return obj::State().universe; }

  // A static box from (x0, y0, z0) to (x1, y1, z1), painted, added with the
  // wall mode.
  // A glass box closes its faces all the same but shows nothing: every
  // pixel of it fails the alpha test.
  static void StaticBox(int32_t n, Vector3 lo, Vector3 hi, uint32_t colour, int32_t wallMode, int32_t hitValue,
                        bool glass = false) {
    obj::MakeObjectBox(n, hi.x - lo.x, hi.y - lo.y, hi.z - lo.z);
    obj::PositionObject(n, (lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2);
    testsupport::PaintObject(n, colour);
    const engine::model::ObjectData* o = obj::FindObject(n);
    for (int32_t m = 0; glass && m < o->meshCount; ++m) {
      o->meshList[m]->material.diffuse.a = 0;
      o->meshList[m]->material.emissive.a = 0;
      o->meshList[m]->transparency = 1;
    }
    obj::AddObjectToUniverseCommand(n, 0, hitValue, 0, wallMode);
  }

  // The corridor: a floor, walls at x = 0 (door at z 0..100), x = 100 (door
  // at z -100..0) and x = 200 (closed, of glass), and a cube in each room.
  static void BuildCorridor() {
    StaticBox(1, {-100, 0, -100}, {300, 1, 100}, kFloor, 0, 1);
    StaticBox(2, {-1, 0, -100}, {1, 100, 0}, kWall, 2, 2);
    StaticBox(3, {99, 0, 0}, {101, 100, 100}, kWall, 2, 3);
    StaticBox(4, {199, 0, -100}, {201, 100, 0}, kWall, 2, 4, true);
    StaticBox(5, {199, 0, 0}, {201, 100, 100}, kWall, 2, 5, true);
    ASSERT_EQ(obj::BuildUniverseCommand(), 1);
    const struct {
      int32_t n;
      Vector3 at;
      uint32_t colour;
    } cubes[] = {{kInNode0, {250, 45, 0}, kColourNode0},
                 {kInNode1, {150, 45, -50}, kColourNode1},
                 {kInNode2, {50, 45, 50}, kColourNode2},
                 {kInNode3, {-70, 45, -60}, kColourNode3}};
    for (const auto& c : cubes) {
      obj::MakeObjectBox(c.n, 16.0f);
      obj::PositionObject(c.n, c.at.x, c.at.y, c.at.z);
      testsupport::PaintObject(c.n, c.colour);
      obj::AddDynamicObjectCommand(c.n);
    }
  }

  // The universe saved under the name and loaded back in its place.
  static void SaveAndLoad(const std::string& model) {
    obj::SaveUniverseCommand(model.c_str());
    obj::LoadUniverseCommand(model.c_str(), 0);
    ASSERT_EQ(engine::GetRunTimeError(), 0);
    ASSERT_FALSE(U()->loadedMeshes.empty());
  }

  static bool Shown(int32_t n) { return obj::FindObject(n)->universeVisible != 0; }

  static testsupport::SurfaceImage Look(Vector3 eye, Vector3 at) {
    engine::camera::PositionCamera(0, eye.x, eye.y, eye.z);
    engine::camera::PointCamera(0, at.x, at.y, at.z);
    return testsupport::RunObjectFrames(1, 0xFF000000u | objscene::kBackground);
  }
};

TEST_F(UniverseTest, TheCorridorGivesTheNodesAndPortalsCountedByHand) {
  BuildCorridor();
  uni::CUniverse* u = U();
  // Cells of 100 in x -100..300, z -100..100, y 0..100: 4 x 2 x 1 areas.
  EXPECT_EQ(u->areas.size(), 8u);
  ASSERT_EQ(u->nodes.size(), 4u);
  EXPECT_EQ(obj::Statistic(4), 4);
  const float lowX[4] = {200, 100, 0, -100};
  const size_t portals[4] = {0, 1, 2, 1};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const uni::UniverseNodeData& n = *u->nodes[i];
    EXPECT_FLOAT_EQ(n.low.x, lowX[i]);
    EXPECT_FLOAT_EQ(n.high.x, lowX[i] + 100);
    EXPECT_FLOAT_EQ(n.low.z, -100);
    EXPECT_FLOAT_EQ(n.high.z, 100);
    EXPECT_EQ(n.areas.size(), 2u);
    EXPECT_EQ(n.portals.size(), portals[i]);
  }
  // The door at x = 100 (z -100..0) in both rooms' lists, pointing at each other.
  const uni::UniversePortalData& p = *u->nodes[1]->portals[0];
  EXPECT_EQ(p.target, 2);
  EXPECT_EQ(p.direction, 4);
  EXPECT_EQ(p.low.x, 100);
  EXPECT_EQ(p.low.z, -100);
  EXPECT_EQ(p.high.z, 0);
  EXPECT_EQ(p.high.y, 100);
  const uni::UniversePortalData& back = *u->nodes[2]->portals[0];
  EXPECT_EQ(back.target, 1);
  EXPECT_EQ(back.direction, 5);
  const uni::UniversePortalData& door = *u->nodes[2]->portals[1];
  EXPECT_EQ(door.target, 3);
  EXPECT_EQ(door.low.z, 0);
  EXPECT_EQ(door.high.z, 100);

  // A second build gives what the first gave.
  ASSERT_EQ(obj::BuildUniverseCommand(), 1);
  EXPECT_EQ(u->areas.size(), 8u);
  ASSERT_EQ(u->nodes.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(u->nodes[i]->portals.size(), portals[i]);
}

TEST_F(UniverseTest, TheWalkShowsWhatTheDoorsLetThrough) {
  BuildCorridor();
  // From the first room looking down the corridor: both doors line up, so
  // the next two rooms are reached; the closed room is not.
  const Vector3 eye{-80, 50, 50};
  testsupport::SurfaceImage image = Look(eye, {150, 45, -50});
  EXPECT_EQ(obj::Statistic(3), 4);
  EXPECT_TRUE(Shown(kInNode1));
  EXPECT_TRUE(Shown(kInNode2));
  EXPECT_TRUE(Shown(kInNode3));
  EXPECT_FALSE(Shown(kInNode0));
  EXPECT_EQ(testsupport::PixelOfPoint(image, {150, 45, -50}) & 0xFFFFFFu, kColourNode1);
  // The wall beside the door is drawn by the universe.
  EXPECT_EQ(testsupport::PixelOfPoint(image, {0, 60, -30}) & 0xFFFFFFu, kWall);
  EXPECT_GT(obj::Statistic(6), 0);
  EXPECT_GT(obj::Statistic(7), 0);

  // Turned away from the doors: only its own room.
  image = Look({-20, 50, 50}, {-70, 45, -60});
  EXPECT_FALSE(Shown(kInNode1));
  EXPECT_FALSE(Shown(kInNode2));
  EXPECT_TRUE(Shown(kInNode3));
  EXPECT_EQ(testsupport::PixelOfPoint(image, {-70, 45, -60}) & 0xFFFFFFu, kColourNode3);

  // From the middle room looking at its back wall: the door to the last
  // room is out of view, the door to the first in view behind the camera
  // is not.
  Look({50, 50, -50}, {50, 50, 100});
  EXPECT_TRUE(Shown(kInNode2));
  EXPECT_FALSE(Shown(kInNode1));
  EXPECT_EQ(obj::Statistic(3), 3);

  // From the far end of the corridor looking back: through both doors to
  // the first room.
  image = Look({180, 50, -80}, {-70, 45, 60});
  EXPECT_TRUE(Shown(kInNode1));
  EXPECT_TRUE(Shown(kInNode2));
  EXPECT_TRUE(Shown(kInNode3));
  EXPECT_FALSE(Shown(kInNode0));
  EXPECT_EQ(obj::Statistic(3), 2);

  // Inside the closed room only its own object shows, whatever the view.
  image = Look({280, 50, 80}, {250, 45, 0});
  EXPECT_TRUE(Shown(kInNode0));
  EXPECT_FALSE(Shown(kInNode1));
  EXPECT_FALSE(Shown(kInNode2));
  EXPECT_FALSE(Shown(kInNode3));
  EXPECT_EQ(testsupport::PixelOfPoint(image, {250, 45, 0}) & 0xFFFFFFu, kColourNode0);
  // Its wall is of glass: the cube of the next room stands in plain view
  // behind it, and is not drawn while the walk does not reach its room.
  image = Look({280, 50, 80}, {150, 45, -50});
  EXPECT_FALSE(Shown(kInNode1));
  EXPECT_NE(testsupport::PixelOfPoint(image, {150, 45, -50}) & 0xFFFFFFu, kColourNode1);
  obj::RemoveDynamicObjectCommand(kInNode1);
  image = Look({280, 50, 80}, {150, 45, -50});
  EXPECT_EQ(testsupport::PixelOfPoint(image, {150, 45, -50}) & 0xFFFFFFu, kColourNode1);
  obj::AddDynamicObjectCommand(kInNode1);

  // A deleted dynamic object leaves the list with its number.
  obj::DeleteObject(kInNode2);
  EXPECT_EQ(U()->dynamicObjects.size(), 3u);
  Look({-80, 50, 50}, {150, 45, -50});

  // Leaving the dynamic list shows the object again.
  obj::RemoveDynamicObjectCommand(kInNode1);
  EXPECT_TRUE(Shown(kInNode1));
  // The debug display draws the node and portal boxes over the scene.
  const testsupport::SurfaceImage plain = Look({-80, 50, 50}, {150, 45, -50});
  obj::SetUniverseDebugOn();
  EXPECT_EQ(U()->wireframe, 1);
  const testsupport::SurfaceImage debug = Look({-80, 50, 50}, {150, 45, -50});
  obj::SetUniverseDebugOff();
  EXPECT_NE(plain.pixels, debug.pixels);
}

TEST_F(UniverseTest, TheWalkStopsNineteenPortalsDeep) {
  // 24 rooms in a row, every door on the same half: all of them lie in one
  // line of sight from the first.
  obj::MakeUniverse(3000, 1000, 1000);
  int32_t n = 1;
  for (int32_t room = 0; room < 24; ++room) {
    const float x = 100.0f * static_cast<float>(room);
    StaticBox(n++, {x + 99, 0, -100}, {x + 101, 100, 0}, kWall, 2, 1);
  }
  ASSERT_EQ(obj::BuildUniverseCommand(), 1);
  // The first room takes in the cells before it, and the last wall (x 2399
  // to 2401) reaches into the cells beyond it: 25 nodes.
  ASSERT_EQ(U()->nodes.size(), 25u);
  Look({-50, 50, 50}, {2400, 50, 50});
  int visited = 0;
  for (const auto& node : U()->nodes) visited += node->visited;
  // The camera's node and nineteen more.
  EXPECT_EQ(visited, 20);
}

// Three rooms in a row: A (x -300..0) opens into C (x 0..100) through two
// doors, z -100..0 and z 100..200, with a wall between them; C opens into D
// (x 100..200) through one door, z 100..200, in line with A's second. A box
// stands in C in line with the second door, a cube floats in D and one in
// A. The first door can be closed.
constexpr uint32_t kColourBoxInC = 0x00FFFFu, kColourInD = 0xFF8000u, kColourInA = 0x8000FFu;
constexpr int32_t kInD = 40, kInA = 41;
// Node numbers (index + 1): the rooms are made from the high x end down.
constexpr int32_t kNodeD = 1, kNodeC = 2, kNodeA = 3;

void BuildThreeRooms(bool firstDoorClosed) {
  UniverseTest::StaticBox(1, {-300, 0, -100}, {200, 1, 200}, kFloor, 0, 1);
  UniverseTest::StaticBox(2, {-1, 0, 0}, {1, 100, 100}, kWall, 2, 2);
  // A wall closes the cell faces it spans: one box per cell.
  UniverseTest::StaticBox(3, {99, 0, -100}, {101, 100, 0}, kWall, 2, 3);
  UniverseTest::StaticBox(4, {99, 0, 0}, {101, 100, 100}, kWall, 2, 4);
  UniverseTest::StaticBox(5, {40, 30, 170}, {60, 50, 190}, kColourBoxInC, 0, 5);
  if (firstDoorClosed) UniverseTest::StaticBox(6, {-1, 0, -100}, {1, 100, 0}, kWall, 2, 6);
  ASSERT_EQ(obj::BuildUniverseCommand(), 1);
  ASSERT_EQ(UniverseTest::U()->nodes.size(), 3u);
  ASSERT_EQ(UniverseTest::U()->nodes[kNodeA - 1]->portals.size(), firstDoorClosed ? 1u : 2u);
  const struct {
    int32_t n;
    Vector3 at;
    uint32_t colour;
  } cubes[] = {{kInD, {150, 60, 150}, kColourInD}, {kInA, {-150, 45, 120}, kColourInA}};
  for (const auto& c : cubes) {
    obj::MakeObjectBox(c.n, 16.0f);
    obj::PositionObject(c.n, c.at.x, c.at.y, c.at.z);
    testsupport::PaintObject(c.n, c.colour);
    obj::AddDynamicObjectCommand(c.n);
  }
}

TEST_F(UniverseTest, ARoomSeenThroughASecondDoorIsDrawn) {
  // From the back of A, D is seen along the line through the second door
  // and C's door; the first door is in view too, but through it neither
  // C's door nor the box is. The walk enters C through each door: three
  // doors gone through, two with the first closed.
  const struct {
    bool firstDoorClosed;
    int64_t steps;
  } rows[] = {{false, 3}, {true, 2}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.firstDoorClosed ? "first door closed" : "both doors open");
    obj::DeleteObjectRange(1, obj::State().objectTableSize);
    obj::MakeUniverse(1000, 1000, 1000);
    ASSERT_NO_FATAL_FAILURE(BuildThreeRooms(row.firstDoorClosed));
    const testsupport::SurfaceImage image = Look({-290, 50, 150}, {150, 60, 150});
    EXPECT_EQ(obj::Statistic(3), kNodeA);
    EXPECT_TRUE(Shown(kInD));
    EXPECT_TRUE(Shown(kInA));
    EXPECT_EQ(testsupport::PixelOfPoint(image, {150, 60, 150}) & 0xFFFFFFu, kColourInD);
    EXPECT_EQ(testsupport::PixelOfPoint(image, {40, 40, 180}) & 0xFFFFFFu, kColourBoxInC);
    EXPECT_EQ(U()->walkSteps, row.steps);
  }
}

TEST_F(UniverseTest, AnEyeInADoorsPlaneSeesTheRoomItLooksInto) {
  ASSERT_NO_FATAL_FAILURE(BuildThreeRooms(false));
  // The eye at the second door, in its plane (x = 0), 0.5 to either side
  // and nearer than the near plane (0.25), looking straight along x into C
  // (and on through C's door into D) or into A; the camera was in the room
  // behind it before.
  const struct {
    float x;
    bool intoC;
  } rows[] = {{-0.5f, true}, {-0.25f, true}, {0.0f, true},  {0.25f, true},   {0.5f, true},
              {0.5f, false}, {0.25f, false}, {0.0f, false}, {-0.25f, false}, {-0.5f, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "x " << row.x << (row.intoC ? " looking into C" : " looking into A"));
    const float ahead = row.intoC ? 1.0f : -1.0f;
    Look({row.x - 20 * ahead, 50, 180}, {row.x + 150 * ahead, 50, 180});
    ASSERT_EQ(obj::Statistic(3), row.intoC ? kNodeA : kNodeC);
    const testsupport::SurfaceImage image = Look({row.x, 50, 180}, {row.x + 150 * ahead, 50, 180});
    const bool onThePlane = row.x == 0.0f;
    const int32_t own = onThePlane ? (row.intoC ? kNodeC : kNodeA) : (row.x < 0 ? kNodeA : kNodeC);
    EXPECT_EQ(obj::Statistic(3), own);
    if (row.intoC) {
      EXPECT_TRUE(Shown(kInD));
      EXPECT_EQ(testsupport::PixelOfPoint(image, {40, 40, 180}) & 0xFFFFFFu, kColourBoxInC);
      EXPECT_EQ(testsupport::PixelOfPoint(image, {150, 60, 150}) & 0xFFFFFFu, kColourInD);
    } else {
      EXPECT_TRUE(Shown(kInA));
      EXPECT_EQ(testsupport::PixelOfPoint(image, {-150, 45, 120}) & 0xFFFFFFu, kColourInA);
    }
  }
}

// The walk's work is the doors it goes through, and it goes only through
// doors the narrowed view passes: more rooms out of view cost nothing.
TEST_F(UniverseTest, TheWalkGoesOnlyThroughTheDoorsTheViewPasses) {
  // Rooms in a row along x, 100 deep, each wall with two doors (z -100..0
  // and 100..200) beside a closed middle. Down the lane z 150 the view
  // passes every door of the lane once; from behind the first wall's middle
  // it passes the first wall's two doors and, steeply, the next door of
  // each lane, and no more: four steps however long the row.
  for (const int32_t rooms : {6, 12}) {
    SCOPED_TRACE(testing::Message() << rooms << " rooms in a row");
    obj::DeleteObjectRange(1, obj::State().objectTableSize);
    obj::MakeUniverse(2000, 1000, 1000);
    const float length = 100.0f * static_cast<float>(rooms);
    StaticBox(1, {0, 0, -100}, {length, 1, 200}, kFloor, 0, 1);
    for (int32_t k = 1; k < rooms; ++k) {
      const float x = 100.0f * static_cast<float>(k);
      StaticBox(1 + k, {x - 1, 0, 0}, {x + 1, 100, 100}, kWall, 2, 2);
    }
    ASSERT_EQ(obj::BuildUniverseCommand(), 1);
    ASSERT_EQ(U()->nodes.size(), static_cast<size_t>(rooms));
    Look({10, 50, 150}, {length, 50, 150});
    EXPECT_EQ(U()->walkSteps, rooms - 1);
    Look({10, 50, 50}, {length, 50, 50});
    EXPECT_EQ(U()->walkSteps, 4);
    int visited = 0;
    for (const auto& node : U()->nodes) visited += node->visited;
    EXPECT_EQ(visited, 3);
  }
  // Square rooms of 300 in a grid, a door of 100 in the middle of every
  // wall, seen from a corner room across the diagonal: the view closes a
  // few rooms in, so a grid of 36 rooms costs what one of 9 does.
  int64_t steps[2] = {};
  int visited[2] = {};
  for (const int32_t side : {3, 6}) {
    SCOPED_TRACE(testing::Message() << side << " x " << side << " rooms");
    obj::DeleteObjectRange(1, obj::State().objectTableSize);
    obj::MakeUniverse(2000, 1000, 2000);
    const float length = 300.0f * static_cast<float>(side);
    int32_t n = 1;
    StaticBox(n++, {0, 0, 0}, {length, 1, length}, kFloor, 0, 1);
    for (int32_t k = 1; k < side; ++k) {
      const float w = 300.0f * static_cast<float>(k);
      for (int32_t r = 0; r < side; ++r) {
        const float a = 300.0f * static_cast<float>(r);
        StaticBox(n++, {w - 1, 0, a}, {w + 1, 100, a + 100}, kWall, 2, 2);
        StaticBox(n++, {w - 1, 0, a + 200}, {w + 1, 100, a + 300}, kWall, 2, 2);
        StaticBox(n++, {a, 0, w - 1}, {a + 100, 100, w + 1}, kWall, 2, 2);
        StaticBox(n++, {a + 200, 0, w - 1}, {a + 300, 100, w + 1}, kWall, 2, 2);
      }
    }
    ASSERT_EQ(obj::BuildUniverseCommand(), 1);
    ASSERT_EQ(U()->nodes.size(), static_cast<size_t>(side * side));
    Look({20, 50, 20}, {length, 50, length});
    const size_t at = side == 3 ? 0 : 1;
    steps[at] = U()->walkSteps;
    for (const auto& node : U()->nodes) visited[at] += node->visited;
  }
  EXPECT_GT(steps[0], 0);
  EXPECT_EQ(steps[1], steps[0]);
  EXPECT_EQ(visited[1], visited[0]);
}

TEST_F(UniverseTest, RaysThroughTheDoorsHitTheFarWallAtTheComputedPoint) {
  BuildCorridor();
  // Straight down the z 50 line: through the door at x = 0, onto the wall
  // at x = 99 (its face toward -x).
  EXPECT_EQ(obj::UniverseRayCastCommand(-50, 50, 50, 150, 50, 50), 149);
  EXPECT_EQ(obj::CollisionHitMesh(), 3);
  const engine::CoreData& core = engine::Core();
  ASSERT_GE(core.checklistCount, 6);
  // Along z -50: the wall at x = -1..1 is met first.
  EXPECT_EQ(obj::UniverseRayCastCommand(-50, 50, -50, 150, 50, -50), 49);
  EXPECT_EQ(obj::CollisionHitMesh(), 2);
  // Through both doors at a slant: from (-50, 50, 80) to (190, 50, -70).
  // It crosses x = 0 at z 48.75 and x = 100 at z -13.1, and meets the
  // closed room's wall at x = 199, z -75.6.
  const Vector3 start{-50, 50, 80};
  const Vector3 far{250, 50, -107.5f};  // beyond the wall
  const int32_t d = obj::UniverseRayCastCommand(start.x, start.y, start.z, far.x, far.y, far.z);
  const float dx = 249.0f, dz = (far.z - start.z) * (249.0f / (far.x - start.x));
  EXPECT_EQ(d, static_cast<int32_t>(std::sqrt(dx * dx + dz * dz)));
  EXPECT_EQ(obj::CollisionHitMesh(), 4);
  // A segment that ends before the wall answers 0.
  EXPECT_EQ(obj::UniverseRayCastCommand(-50, 50, 50, 40, 50, 50), 0);
}

TEST_F(UniverseTest, ASlideStopsAtTheWallAndSlidesAlongIt) {
  BuildCorridor();
  // Walking +x at z -50 into the wall at x = -1 from the first room: the
  // (10, 30, 10) ellipsoid stops 10 units before its face.
  EXPECT_EQ(obj::UniverseSlideCommand(-60, 40, -50, -5, 40, -50, 1.0f), 1);
  EXPECT_NEAR(obj::CollisionResultXCommand(), (-11.0f) - (-60.0f), 0.2f);
  EXPECT_NEAR(obj::CollisionResultZCommand(), 0.0f, 0.01f);
  EXPECT_EQ(obj::CollisionHitMesh(), 2);
  EXPECT_GT(obj::CollisionGatheredCount(), 0);
  EXPECT_EQ(obj::CollisionGatheredCount() % 9, 0);
  // At a slant the motion along the wall remains.
  EXPECT_EQ(obj::UniverseSlideCommand(-60, 40, -50, -5, 40, -30, 1.0f), 1);
  EXPECT_NEAR(obj::CollisionResultXCommand(), 49.0f, 0.2f);
  EXPECT_NEAR(obj::CollisionResultZCommand(), 20.0f, 0.2f);
  EXPECT_GT(obj::Statistic(8), 0);
  EXPECT_EQ(obj::Statistic(8), 0);
  EXPECT_EQ(obj::Statistic(9), 2);
  EXPECT_EQ(obj::Statistic(9), 0);
  // A slide whose swept box reaches no area gathers nothing: no contact,
  // the result cleared.
  EXPECT_EQ(obj::UniverseSlideCommand(-60, 40, -500, -60, 40, -600, 1.0f), 1);
  EXPECT_EQ(obj::CollisionGatheredCount(), 0);
  EXPECT_EQ(obj::CollisionResultXCommand(), 0.0f);
}

// Worlds of floors and walls wherever they lie (about y = 0, below it,
// wider than many areas), slid against and cast at as built and after a
// save and a load. A slide stops its (10, 30, 10) ellipsoid 30 above a
// floor's top and 10 before a wall's face.
TEST_F(UniverseTest, SlidesAndRaysMeetFloorsAndWallsWhereverTheyLie) {
  struct SlideRow {
    Vector3 start, end;
    Vector3 final;
    Vector3 tolerance{0.5f, 0.5f, 0.5f};
  };
  struct RayRow {
    Vector3 start, end;
    int32_t distance;
  };
  struct World {
    const char* name;
    void (*build)();
    std::vector<SlideRow> slides;
    std::vector<RayRow> rays;
  };
  const World worlds[] = {
      {"a floor centred at y 0",
       [] { StaticBox(1, {-100, -1, -100}, {100, 1, 100}, kFloor, 0, 1); },
       {{{0, 60, 0}, {0, 0, 0}, {0, 31, 0}}, {{90, 60, -90}, {90, -20, -90}, {90, 31, -90}}},
       {{{50, 50, 50}, {50, -50, 50}, 49}, {{0, -0.5f, -200}, {0, -0.5f, 0}, 100}}},
      {"a floor centred at y -1",
       [] { StaticBox(1, {-100, -2, -100}, {100, 0, 100}, kFloor, 0, 1); },
       {{{0, 60, 0}, {0, 0, 0}, {0, 30, 0}}},
       {{{0, -1, -200}, {0, -1, 0}, 100}, {{-60, 40, 70}, {-60, -40, 70}, 40}}},
      {"a floor below 0",
       [] { StaticBox(1, {-100, -51, -100}, {100, -49, 100}, kFloor, 0, 1); },
       {{{0, 0, 0}, {0, -60, 0}, {0, -19, 0}}},
       {{{0, -50, -200}, {0, -50, 0}, 100}}},
      {"a box reaching below 0",
       [] { StaticBox(1, {-10, -10, 90}, {10, 10, 110}, kWall, 0, 1); },
       {{{0, 0, 0}, {0, 0, 200}, {0, 0, 80}}},
       {{{0, -4, 0}, {0, -4, 200}, 90}, {{0, -0.01f, 0}, {0, -0.01f, 200}, 90}, {{0, 4, 0}, {0, 4, 200}, 90}}},
      {"a floor ten areas wide",
       [] { StaticBox(1, {-500, 49, -500}, {500, 51, 500}, kFloor, 0, 1); },
       {{{20, 120, 20}, {20, 60, 20}, {20, 81, 20}},
        {{120, 120, 120}, {120, 60, 120}, {120, 81, 120}},
        {{250, 120, 250}, {250, 60, 250}, {250, 81, 250}},
        {{-450, 120, 450}, {-450, 60, 450}, {-450, 81, 450}},
        // Along it from one end to the other, sinking onto it on the way
        // (on one of its top's two triangles).
        {{-400, 85, 450}, {400, 70, 450}, {400, 81, 450}, {5, 0.5f, 0.5f}}},
       {{{450, 100, 450}, {450, 0, 450}, 49}, {{-450, 100, -20}, {-450, 0, -20}, 49}}},
      {"a wall 144 ahead",
       [] { StaticBox(1, {144, 0, -50}, {146, 100, 50}, kWall, 0, 1); },
       {{{0, 50, 0}, {200, 50, 0}, {134, 50, 0}}, {{100, 50, 0}, {160, 50, 0}, {134, 50, 0}}},
       {{{0, 50, 0}, {200, 50, 0}, 144}}},
      // Ten wall boxes of a cell each along x = 0 close the cells' faces: two
      // nodes, the floor's centre in the one of x 0..500.
      {"a wide floor cut into two nodes by a wall",
       [] {
         StaticBox(1, {-500, 49, -500}, {500, 51, 500}, kFloor, 0, 1);
         for (int32_t k = 0; k < 10; ++k) {
           const float z = -500.0f + 100.0f * static_cast<float>(k);
           StaticBox(2 + k, {-1, 0, z}, {1, 100, z + 100}, kWall, 2, 2);
         }
       },
       {{{-450, 120, 0}, {-450, 60, 0}, {-450, 81, 0}},
        {{450, 120, 0}, {450, 60, 0}, {450, 81, 0}},
        {{-50, 85, 50}, {50, 85, 50}, {-11, 85, 50}}},
       {{{-450, 100, 0}, {-450, 0, 0}, 49}, {{450, 100, 0}, {450, 0, 0}, 49}, {{-50, 80, 30}, {50, 80, 30}, 49}}},
  };
  testsupport::TempFolder folder("universe-slides");
  int saves = 0;
  for (const World& world : worlds) {
    SCOPED_TRACE(world.name);
    obj::MakeUniverse(1000, 1000, 1000);
    world.build();
    ASSERT_EQ(obj::BuildUniverseCommand(), 1);
    const std::string model = folder.File(std::to_string(saves++) + ".zmx");
    for (const bool loaded : {false, true}) {
      SCOPED_TRACE(loaded ? "after a save and a load" : "as built");
      if (loaded) {
        ASSERT_NO_FATAL_FAILURE(SaveAndLoad(model));
      }
      for (const SlideRow& row : world.slides) {
        SCOPED_TRACE(testing::Message() << "slide to " << row.end.x << "," << row.end.y << "," << row.end.z);
        uni::SlideResult r;
        EXPECT_TRUE(uni::SlideAgainstUniverse(U(), row.start, row.end, 1.0f, &r));
        EXPECT_NEAR(r.finalPosition.x, row.final.x, row.tolerance.x);
        EXPECT_NEAR(r.finalPosition.y, row.final.y, row.tolerance.y);
        EXPECT_NEAR(r.finalPosition.z, row.final.z, row.tolerance.z);
      }
      for (const RayRow& row : world.rays) {
        SCOPED_TRACE(testing::Message() << "ray from " << row.start.x << "," << row.start.y << "," << row.start.z);
        EXPECT_EQ(obj::UniverseRayCastCommand(row.start.x, row.start.y, row.start.z, row.end.x, row.end.y, row.end.z),
                  row.distance);
      }
    }
    for (int32_t n = 1; n <= 11; ++n) obj::DeleteObject(n);
  }
}

// The triangles a slide gathers and sweeps follow the box it sweeps from
// its start to its goal: a floor of tiles twice as wide gives a short slide
// the same work, and a long slide meets every tile along its way, each
// triangle once.
TEST_F(UniverseTest, TheTrianglesASlideTestsFollowItsSweptBoxNotTheWorld) {
  struct Work {
    uni::UniverseSlideWork down, along;
    int64_t downSweeps = 0;
  };
  // Tiles of 100 x 2 x 100 (12 triangles each) at y 49..51, tiles x tiles
  // of them about the origin.
  const auto measure = [](int32_t tiles) {
    obj::MakeUniverse(1000, 1000, 1000);
    int32_t n = 1;
    for (int32_t i = 0; i < tiles; ++i)
      for (int32_t k = 0; k < tiles; ++k) {
        const float x = 100.0f * static_cast<float>(i - tiles / 2), z = 100.0f * static_cast<float>(k - tiles / 2);
        StaticBox(n++, {x, 49, z}, {x + 100, 51, z + 100}, kFloor, 0, 1);
      }
    EXPECT_EQ(obj::BuildUniverseCommand(), 1);
    Work w;
    uni::SlideResult r;
    // Straight down onto the middle of a tile.
    const int64_t before = engine::sliding::TriangleSweepCount();
    EXPECT_TRUE(uni::SlideAgainstUniverse(U(), {50, 100, 50}, {50, 70, 50}, 1.0f, &r));
    w.downSweeps = engine::sliding::TriangleSweepCount() - before;
    w.down = U()->slideWork;
    // Along seven tiles, sinking onto them.
    EXPECT_TRUE(uni::SlideAgainstUniverse(U(), {-250, 85, 50}, {350, 78, 50}, 1.0f, &r));
    w.along = U()->slideWork;
    // Each triangle once in what was gathered.
    std::set<std::vector<float>> distinct;
    for (size_t t = 0; t + 9 <= U()->triangleFloats.size(); t += 9)
      distinct.insert(std::vector<float>(U()->triangleFloats.begin() + static_cast<ptrdiff_t>(t),
                                         U()->triangleFloats.begin() + static_cast<ptrdiff_t>(t + 9)));
    EXPECT_EQ(distinct.size(), U()->triangleIds.size());
    for (int32_t k = 1; k < n; ++k) obj::DeleteObject(k);
    return w;
  };
  const Work small = measure(8), large = measure(16);
  EXPECT_EQ(large.down.cells, small.down.cells);
  EXPECT_EQ(large.down.entries, small.down.entries);
  EXPECT_EQ(large.down.gathered, small.down.gathered);
  EXPECT_EQ(large.along.gathered, small.along.gathered);
  // One tile's top and the neighbours' sides that reach the box: at most the
  // 12 triangles of each of the 4 tiles about the point.
  EXPECT_GE(small.down.gathered, 2);
  EXPECT_LE(small.down.gathered, 4 * 12);
  // Every step of the move sweeps the gathered triangles once.
  EXPECT_GE(small.downSweeps, small.down.gathered);
  EXPECT_LE(small.downSweeps, 6 * small.down.gathered);
  // The long move meets the tops of the seven tiles along its way.
  EXPECT_GE(small.along.gathered, 7 * 2);
  EXPECT_LE(small.along.gathered, 3 * 7 * 12);
}

// The invariant the slides rest on, over worlds of boxes placed at random
// (below y = 0, wider than many areas, overlapping): a slide gathers exactly
// the triangles whose box touches the box it sweeps, each once, as built
// and after a save and a load.
TEST_F(UniverseTest, ASlideGathersEveryTriangleItsSweptBoxTouchesOnce) {
  std::mt19937 random(78);
  const auto uniform = [&](float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); };
  testsupport::TempFolder folder("universe-random");
  for (int world = 0; world < 3; ++world) {
    SCOPED_TRACE(world);
    obj::MakeUniverse(1000, 1000, 1000);
    for (int32_t n = 1; n <= 12; ++n) {
      const Vector3 size{uniform(1, 700), uniform(1, 300), uniform(1, 700)};
      const Vector3 at{uniform(-950 + size.x / 2, 950 - size.x / 2), uniform(-900 + size.y / 2, 900 - size.y / 2),
                       uniform(-950 + size.z / 2, 950 - size.z / 2)};
      StaticBox(n, at - size * 0.5f, at + size * 0.5f, kWall, 0, n);
    }
    ASSERT_EQ(obj::BuildUniverseCommand(), 1);
    const std::string model = folder.File(std::to_string(world) + ".zmx");
    for (const bool loaded : {false, true}) {
      SCOPED_TRACE(loaded ? "after a save and a load" : "as built");
      if (loaded) {
        ASSERT_NO_FATAL_FAILURE(SaveAndLoad(model));
      }
      const uni::CUniverse* u = U();
      ASSERT_EQ(u->collisionTriangles.size(), 12u * 12u);
      for (int slide = 0; slide < 100; ++slide) {
        const Vector3 start{uniform(-900, 900), uniform(-900, 900), uniform(-900, 900)};
        const Vector3 end = start + Vector3{uniform(-300, 300), uniform(-300, 300), uniform(-300, 300)};
        uni::SlideResult r;
        uni::SlideAgainstUniverse(U(), start, end, 1.0f, &r);
        const Vector3 reach{11, 31, 11};
        const Vector3 lo = Vector3{std::min(start.x, end.x), std::min(start.y, end.y), std::min(start.z, end.z)} - reach;
        const Vector3 hi = Vector3{std::max(start.x, end.x), std::max(start.y, end.y), std::max(start.z, end.z)} + reach;
        std::multiset<std::vector<float>> want, got;
        for (const uni::UniverseTriangleData& t : u->collisionTriangles) {
          Vector3 tl, th;
          uni::UniverseTriangleBox(t, &tl, &th);
          if (!uni::BoxesOverlap(lo, hi, tl, th)) continue;
          std::vector<float> key;
          for (const Vector3& c : t.corner) key.insert(key.end(), {c.x, c.y, c.z});
          want.insert(key);
        }
        for (size_t f = 0; f + 9 <= u->triangleFloats.size(); f += 9)
          got.insert(std::vector<float>(u->triangleFloats.begin() + static_cast<ptrdiff_t>(f),
                                        u->triangleFloats.begin() + static_cast<ptrdiff_t>(f + 9)));
        EXPECT_EQ(got, want) << "slide " << slide;
      }
    }
    for (int32_t n = 1; n <= 12; ++n) obj::DeleteObject(n);
  }
}

TEST_F(UniverseTest, DecalsAppearWhereTheRayHit) {
  BuildCorridor();
  obj::PositionObject(kInNode3, -70, 45, 60);
  // A white image for the decals.
  engine::image::MakeImage(1, 1, 1);
  engine::image::LockImage(1);
  engine::image::WriteImagePixel(1, 0, 0, 255, 255, 255, 255);
  engine::image::UnlockImage(1);
  obj::MakeUniverseDecalsCommand(1, 1, 1);
  // Nothing is placed before the decals exist... and a ray hit the wall at
  // x = -1 (its face toward -x, normal -x).
  ASSERT_EQ(obj::UniverseRayCastCommand(-50, 50, -50, 50, 50, -50), 49);
  obj::AddUniverseDecalCommand(20.0f, 0);
  uni::CUniverse* u = U();
  ASSERT_NE(u->decalPool, nullptr);
  EXPECT_EQ(u->decalNext, 4);
  EXPECT_EQ(u->decalDrawn, 2);
  // The quad stands 0.2 in front of the hit point, 20 wide, facing -x.
  const auto corner = [&](int k) {
    const float* v = reinterpret_cast<const float*>(u->decalPool->vertices + k * u->decalPool->vertexSize);
    return Vector3{v[0], v[1], v[2]};
  };
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(corner(k).x, -1.2f, 0.01f);
    EXPECT_NEAR(std::fabs(corner(k).y - 50.0f), 10.0f, 0.01f);
    EXPECT_NEAR(std::fabs(corner(k).z + 50.0f), 10.0f, 0.01f);
  }
  // A decal hanging over the wall's edge (the hit at its top) is not placed.
  ASSERT_GT(obj::UniverseRayCastCommand(-50, 95, -50, 50, 95, -50), 0);
  obj::AddUniverseDecalCommand(20.0f, 0);
  EXPECT_EQ(u->decalNext, 4);
  // The decal is drawn: white quad over the grey wall seen from the room.
  const testsupport::SurfaceImage image = Look({-80, 50, -50}, {-1, 50, -50});
  EXPECT_NE(testsupport::PixelOfPoint(image, {-1.2f, 50, -50}) & 0xFFFFFFu, kWall) << std::hex
      << testsupport::PixelOfPoint(image, {-1.2f, 50, -50});
  EXPECT_EQ(testsupport::PixelOfPoint(image, {-1.2f, 50, -80}) & 0xFFFFFFu, kWall);
}

TEST_F(UniverseTest, SaveThenLoadGivesTheSameNodesPortalsAreasAndPixels) {
  BuildCorridor();
  testsupport::TempFolder folder("universe");
  const std::string model = folder.File("corridor.zmx");
  obj::SaveUniverseCommand(model.c_str());
  uni::CUniverse* saved = U();
  const std::vector<uint8_t> bytes = uni::WriteUniverseBytes(saved);
  const size_t nodes = saved->nodes.size(), areas = saved->areas.size();
  std::vector<size_t> portals;
  for (const auto& n : saved->nodes) portals.push_back(n->portals.size());
  const testsupport::SurfaceImage afterSave = Look({-80, 50, 50}, {150, 45, -50});

  obj::LoadUniverseCommand(model.c_str(), 0);
  EXPECT_EQ(engine::GetRunTimeError(), 0);
  uni::CUniverse* loaded = U();
  ASSERT_NE(loaded, saved);
  EXPECT_EQ(loaded->nodes.size(), nodes);
  EXPECT_EQ(loaded->areas.size(), areas);
  for (size_t i = 0; i < nodes; ++i) EXPECT_EQ(loaded->nodes[i]->portals.size(), portals[i]);
  EXPECT_EQ(uni::WriteUniverseBytes(loaded), bytes);
  EXPECT_FALSE(loaded->loadedMeshes.empty());
  const testsupport::SurfaceImage after = Look({-80, 50, 50}, {150, 45, -50});
  EXPECT_EQ(after.pixels, afterSave.pixels);
  EXPECT_EQ(testsupport::PixelOfPoint(after, {150, 45, -50}) & 0xFFFFFFu, kColourNode1);
  EXPECT_EQ(testsupport::PixelOfPoint(after, {0, 60, -30}) & 0xFFFFFFu, kWall);

  // Saving again over the same name, or over a name whose universe file
  // alone is there: neither file is written over or made, and the pair
  // still loads.
  const auto read = [](const std::string& path) {
    return platform::os::ReadWholeFile(path).value_or(std::vector<uint8_t>{});
  };
  const std::vector<uint8_t> modelBytes = read(model);
  engine::SetRunTimeError(0);
  obj::SaveUniverseCommand(model.c_str());
  EXPECT_EQ(engine::GetRunTimeError(), engine::errors::kObjectFileExists);
  EXPECT_EQ(read(folder.File("corridor.zwl")), bytes);
  EXPECT_EQ(read(model), modelBytes);
  ASSERT_TRUE(platform::os::WriteWholeFile(folder.File("lone.zwl"), bytes.data(), bytes.size()));
  engine::SetRunTimeError(0);
  obj::SaveUniverseCommand(folder.File("lone.zmx").c_str());
  EXPECT_EQ(engine::GetRunTimeError(), engine::errors::kObjectFileExists);
  EXPECT_FALSE(std::filesystem::exists(folder.File("lone.zmx")));
  EXPECT_EQ(U(), loaded);
  // A save that writes nothing says why: a name taken by a folder or by a
  // link that leads nowhere is taken (106), a folder that is not there
  // cannot hold the files (104).
  std::filesystem::create_directory(folder.File("folder.zmx"));
  std::filesystem::create_symlink(folder.File("nowhere"), folder.File("dangling.zwl"));
  const struct {
    const char* model;
    int32_t error;
  } refused[] = {{"folder.zmx", engine::errors::kObjectFileExists},
                 {"dangling.zmx", engine::errors::kObjectFileExists},
                 {"missing/x.zmx", engine::errors::kUniverseNotSaved}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.model);
    engine::SetRunTimeError(0);
    obj::SaveUniverseCommand(folder.File(c.model).c_str());
    EXPECT_EQ(engine::GetRunTimeError(), c.error);
    EXPECT_TRUE(std::filesystem::is_directory(folder.File("folder.zmx")));
    EXPECT_TRUE(std::filesystem::is_symlink(folder.File("dangling.zwl")));
    EXPECT_FALSE(std::filesystem::exists(folder.File("dangling.zmx")));
    EXPECT_FALSE(std::filesystem::exists(folder.File("folder.zwl")));
  }
  // A file name of 240 letters, well inside the file system's 255 bytes:
  // both files are written, and no temporary file stays.
  {
    const std::filesystem::path start = std::filesystem::current_path();
    std::filesystem::current_path(folder.File(""));
    const std::string longModel = std::string(236, 'u') + ".zmx";
    engine::SetRunTimeError(0);
    obj::SaveUniverseCommand(longModel.c_str());
    EXPECT_EQ(engine::GetRunTimeError(), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(longModel));
    EXPECT_TRUE(std::filesystem::is_regular_file(std::string(236, 'u') + ".zwl"));
    for (const auto& entry : std::filesystem::directory_iterator("."))
      EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    std::filesystem::current_path(start);
  }
  // Without its universe file the load is refused and the universe stays.
  std::filesystem::remove(folder.File("corridor.zwl"));
  engine::SetRunTimeError(0);
  obj::LoadUniverseCommand(model.c_str(), 0);
  EXPECT_EQ(engine::GetRunTimeError(), engine::errors::kObjectLoadFailed);
  EXPECT_EQ(U(), loaded);

  // A damaged universe file is refused and the loaded universe stays.
  std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 3);
  ASSERT_TRUE(platform::os::WriteWholeFile(folder.File("corridor.zwl"), cut.data(), cut.size()));
  engine::SetRunTimeError(0);
  obj::LoadUniverseCommand(model.c_str(), 0);
  EXPECT_EQ(engine::GetRunTimeError(), engine::errors::kObjectLoadFailed);
  EXPECT_EQ(U(), loaded);
  // Names under four and of 256 characters or more are refused.
  engine::SetRunTimeError(0);
  obj::LoadUniverseCommand("a.x", 0);
  EXPECT_EQ(engine::GetRunTimeError(), engine::errors::kObjectLoadFailed);
  EXPECT_EQ(U(), loaded);
  const std::string longName(256, 'a');
  engine::SetRunTimeError(0);
  obj::SaveUniverseCommand(longName.c_str());
  EXPECT_EQ(engine::GetRunTimeError(), engine::errors::kObjectLoadFailed);
}

// Saves the current universe under the name in a child of this program
// (which does nothing else), killed after its first rename when kill is set.
bool SaveInAChild(const std::string& model, bool kill) {
  if (kill) return testsupport::KilledAt("placed", 0, [&] { obj::SaveUniverseCommand(model.c_str()); });
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    obj::SaveUniverseCommand(model.c_str());
    _exit(engine::GetRunTimeError() == 0 ? 0 : 1);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(UniverseTest, ASaveKilledBetweenItsRenamesIsFinishedByTheNextLoadAndSave) {
  BuildCorridor();
  // What a whole save of this universe writes.
  testsupport::TempFolder whole("universe-whole");
  ASSERT_TRUE(SaveInAChild(whole.File("corridor.zmx"), false));
  const auto read = [](const std::string& path) {
    return platform::os::ReadWholeFile(path).value_or(std::vector<uint8_t>{});
  };
  const std::vector<uint8_t> bytes = read(whole.File("corridor.zwl"));
  ASSERT_FALSE(bytes.empty());
  const struct {
    const char* what;
    bool loadFirst;
  } nexts[] = {{"the next load", true}, {"the next save", false}};
  for (const auto& next : nexts) {
    SCOPED_TRACE(next.what);
    testsupport::TempFolder folder("universe-killed");
    const std::string model = folder.File("corridor.zmx"), world = folder.File("corridor.zwl");
    // Killed when the model file is in place and the universe file not yet.
    ASSERT_TRUE(SaveInAChild(model, true));
    ASSERT_TRUE(std::filesystem::exists(model));
    ASSERT_FALSE(std::filesystem::exists(world));
    engine::SetRunTimeError(0);
    if (next.loadFirst) {
      // The load finishes the save and loads what it saved.
      obj::LoadUniverseCommand(model.c_str(), 0);
      EXPECT_EQ(engine::GetRunTimeError(), 0);
      EXPECT_EQ(uni::WriteUniverseBytes(U()), bytes);
    } else {
      // The save finds the pair made by the killed one: the name is taken
      // by the world it saved, not lost.
      obj::SaveUniverseCommand(model.c_str());
      EXPECT_EQ(engine::GetRunTimeError(), engine::errors::kObjectFileExists);
    }
    EXPECT_EQ(read(world), bytes);
    EXPECT_EQ(read(model), read(whole.File("corridor.zmx")));
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
      EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    engine::SetRunTimeError(0);
  }
}

// Two saves of the universe under one name and a load of it at once, each
// killed at a step of its writers drawn at random (or not killed), then the
// next load or save of the name: the two files are then both there, whole,
// and load, or neither is, and no side or set file is left. The loader
// finds the pair whole or not there, never one file without the other.
TEST_F(UniverseTest, TwoSaversAndALoaderKilledAtRandomLeaveThePairWholeOrAbsent) {
  BuildCorridor();
  testsupport::TempFolder whole("universe-whole");
  ASSERT_TRUE(SaveInAChild(whole.File("corridor.zmx"), false));
  const auto read = [](const std::string& path) {
    return platform::os::ReadWholeFile(path).value_or(std::vector<uint8_t>{});
  };
  const std::vector<uint8_t> model = read(whole.File("corridor.zmx")), world = read(whole.File("corridor.zwl"));
  ASSERT_FALSE(world.empty());
  const unsigned seed = 20261218;
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  for (int round = 0; round < 10; ++round) {
    testsupport::TempFolder folder("universe-kills");
    const std::string modelFile = folder.File("corridor.zmx"), worldFile = folder.File("corridor.zwl");
    const auto save = [&] {
      obj::SaveUniverseCommand(modelFile.c_str());
      return engine::GetRunTimeError() == 0 ? 0 : 1;
    };
    // 0 loaded whole, 2 nothing there, 1 a model without its world, 3 a world not saved.
    const auto load = [&] {
      auto* fresh = new uni::CUniverse;
      const uni::UniverseFileError error = uni::LoadUniverse(fresh, modelFile.c_str(), 0);
      if (error == uni::UniverseFileError::kModel) return 2;
      if (error != uni::UniverseFileError::kNone) return 1;
      return uni::WriteUniverseBytes(fresh) == world ? 0 : 3;
    };
    const int kills[3] = {testsupport::DrawKillStep(random, 14), testsupport::DrawKillStep(random, 14),
                          testsupport::DrawKillStep(random, 3)};
    SCOPED_TRACE("round " + std::to_string(round) + ", kills at " + std::to_string(kills[0]) + " " +
                 std::to_string(kills[1]) + " " + std::to_string(kills[2]));
    const pid_t a = testsupport::StartKilledAtStep(kills[0], save);
    const pid_t b = testsupport::StartKilledAtStep(kills[1], save);
    const pid_t l = testsupport::StartKilledAtStep(kills[2], load);
    testsupport::WaitForChild(a);
    testsupport::WaitForChild(b);
    const int loaded = testsupport::WaitForChild(l);
    EXPECT_TRUE(loaded == -1 || loaded == 0 || loaded == 2) << "the loader found " << loaded;
    // The next load or save of the name.
    if (round % 2 == 0) {
      const int next = testsupport::WaitForChild(testsupport::StartKilledAtStep(-1, load));
      EXPECT_EQ(next, std::filesystem::exists(modelFile) ? 0 : 2);
    } else {
      const bool there = std::filesystem::exists(modelFile) || std::filesystem::exists(worldFile);
      const int next = testsupport::WaitForChild(testsupport::StartKilledAtStep(-1, save));
      EXPECT_TRUE(next == 0 || there) << "a save of a free name was refused";
    }
    EXPECT_EQ(std::filesystem::exists(modelFile), std::filesystem::exists(worldFile));
    if (std::filesystem::exists(modelFile)) {
      EXPECT_EQ(read(modelFile), model);
      EXPECT_EQ(read(worldFile), world);
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
      EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    engine::SetRunTimeError(0);
  }
}

TEST_F(UniverseTest, QueriesOfTheLightmapperAndTheObjectCommands) {
  BuildCorridor();
  uni::CUniverse* u = U();
  const Vector3 light{-50, 50, 50}, half{5, 5, 5};
  // A box in the light's own node is visible; one two doors away is only
  // seen through the frusta of the portals on the way; the closed room's
  // not at all.
  EXPECT_TRUE(uni::IsBoxVisibleFromLightNode(u, 4, light, {-50, 50, -50}, half));
  u->lightFrustums.clear();
  EXPECT_FALSE(uni::IsBoxVisibleFromLightNode(u, 4, light, {150, 50, -50}, half));
  EXPECT_FALSE(u->lightFrustums.empty());
  u->lightFrustums.clear();
  EXPECT_FALSE(uni::IsBoxVisibleFromLightNode(u, 4, light, {250, 50, 0}, half));
  EXPECT_TRUE(u->lightFrustums.empty());
  EXPECT_TRUE(uni::IsBoxVisibleFromLightNode(u, 0, light, {250, 50, 0}, half));

  // The wall at x = 0 (z -100..0) blocks the segment along z -50, not the
  // one through the door.
  uni::CollectUniverseMeshesInBox(u, {-5, 40, -60}, {5, 60, -40});
  const MeshData* wall = nullptr;
  for (const MeshData* m : u->boxSearch)
    if (m->universeHitValue == 2) wall = m;
  ASSERT_NE(wall, nullptr);
  EXPECT_TRUE(uni::IsSegmentBlockedByMesh(wall, {-50, 50, -50}, {50, 50, -50}));
  EXPECT_FALSE(uni::IsSegmentBlockedByMesh(wall, {-50, 50, 50}, {50, 50, 50}));
  EXPECT_FALSE(uni::IsSegmentBlockedByMesh(wall, {-50, 50, -50}, {-10, 50, -50}));
  std::vector<MeshData*> all;
  uni::CollectUniverseAreaMeshes(u, &all);
  EXPECT_FALSE(all.empty());

  // One limb at a time; a limb the object lacks adds nothing.
  const size_t before = u->staticMeshes.size();
  obj::MakeObjectBox(60, 10.0f);
  obj::PositionObject(60, 50, 20, 50);
  obj::AddLimbToUniverseCommand(60, 5, 0, 9, 0, 0);
  EXPECT_EQ(u->staticMeshes.size(), before);
  obj::AddLimbToUniverseCommand(60, 0, 0, 9, 0, 0);
  ASSERT_EQ(u->staticMeshes.size(), before + 1);
  EXPECT_EQ(u->staticMeshes.back()->universeHitValue, 9);
  EXPECT_NEAR(u->staticMeshes.back()->bounds.boundsCentre.x, 50.0f, 0.01f);
  // An instance is placed where it stands, with its source's limbs.
  obj::InstanceObject(61, 60);
  obj::PositionObject(61, 150, 20, -50);
  obj::AddObjectToUniverseCommand(61, 0, 10, 0, 0);
  ASSERT_EQ(u->staticMeshes.size(), before + 2);
  EXPECT_NEAR(u->staticMeshes.back()->bounds.boundsCentre.x, 150.0f, 0.01f);
  EXPECT_NEAR(u->staticMeshes.back()->bounds.boundsCentre.z, -50.0f, 0.01f);
  EXPECT_EQ(obj::FindObject(61)->inUniverse, 1);
}

TEST_F(UniverseTest, ShadowLightsBuildVolumesForTheCasters) {
  StaticBox(1, {-100, 0, -100}, {100, 1, 100}, kFloor, 0, 1);
  obj::MakeObjectBox(2, 20.0f);
  obj::PositionObject(2, 0, 30, 0);
  obj::AddObjectToUniverseCommand(2, 0, 2, 2, 0);
  ASSERT_EQ(U()->casters.size(), 1u);
  EXPECT_EQ(engine::Core().stencilMode, 1);
  obj::BuildUniverseCommand();
  for (int32_t number : {0, 257}) {
    obj::SetUniverseShadowLightCommand(number, 0, 100, 0, 500);
    EXPECT_TRUE(U()->shadowLights.empty()) << number;
  }
  obj::SetUniverseShadowLightCommand(3, 0, 100, 0, 500);
  ASSERT_EQ(U()->shadowLights.size(), 4u);
  ASSERT_EQ(U()->shadowLights[3]->shadowMeshes.size(), 1u);
  EXPECT_TRUE(U()->shadowLights[1]->shadowMeshes.empty());
  // A caster added later gets no volume for a light already made.
  obj::MakeObjectBox(3, 10.0f);
  obj::PositionObject(3, 50, 30, 0);
  obj::AddObjectToUniverseCommand(3, 0, 3, 2, 0);
  obj::SetUniverseShadowLightCommand(3, 0, 120, 0, 500);
  EXPECT_EQ(U()->shadowLights[3]->shadowMeshes.size(), 1u);
  // With shadows on, the volume of the light at the side darkens the floor
  // beyond the box: the line from the light past the box's centre meets the
  // floor at x 41.
  obj::SetUniverseShadowLightCommand(3, -100, 100, 0, 500);
  obj::SetShadowColour(0, 0, 0, 255);
  // The camera inside the one node, high in its corner; shadows off, then on
  // (as the module starts).
  obj::SetShadowRenderingOff();
  const testsupport::SurfaceImage off = Look({-50, 95, -90}, {41, 1, 0});
  obj::SetShadowRenderingOn();
  const testsupport::SurfaceImage on = Look({-50, 95, -90}, {41, 1, 0});
  EXPECT_EQ(testsupport::PixelOfPoint(off, {41, 1, 0}) & 0xFFFFFFu, kFloor);
  EXPECT_EQ(testsupport::PixelOfPoint(on, {41, 1, 0}) & 0xFFFFFFu, 0u);
  EXPECT_EQ(testsupport::PixelOfPoint(on, {41, 1, -40}) & 0xFFFFFFu, kFloor);
}

TEST_F(UniverseTest, TheShapeKindChoosesTheCollisionTriangles) {
  // A sphere of 8 x 8 segments: its own triangles, its bounds box (12), a
  // blocky copy, or none.
  const struct {
    int32_t kind;
    int32_t shadow;
    bool own, box, none;
  } cases[] = {{0, 0, true, false, false}, {1, 0, false, true, false}, {2, 0, false, false, false},
               {3, 0, false, false, true},  {0, 1, true, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind * 10 + c.shadow);
    obj::MakeUniverse(1000, 1000, 1000);
    obj::MakeObjectSphere(1, 40.0f, 8, 8);
    obj::PositionObject(1, 50, 50, 50);
    obj::AddObjectToUniverseCommand(1, c.kind, 6, c.shadow, 0);
    obj::BuildUniverseCommand();
    size_t triangles = 0;
    for (const uni::UniverseAreaData& a : U()->areas) {
      triangles += a.triangles.size();
      for (const uni::UniverseTriangleData& t : a.triangles) EXPECT_EQ(t.id, 6);
    }
    const MeshData* mesh = U()->staticMeshes[0];
    const size_t own = static_cast<size_t>((mesh->indices ? mesh->indexCount : mesh->vertexCount) / 3);
    const size_t expected = c.own ? own : c.box ? 12u : 0u;
    if (c.own || c.box || c.none) {
      EXPECT_EQ(triangles, expected);
    } else {
      EXPECT_GT(triangles, 0u);
    }
    // Shadow mode 1 makes the blocky copy even when it gives no triangles.
    EXPECT_EQ(U()->secondMeshes[0] != nullptr, c.kind == 1 || c.kind == 2 || c.shadow == 1);
    obj::DeleteObject(1);
  }
  engine::Core().stencilMode = 0;
}

TEST_F(UniverseTest, AnObjectOutsideTheRootBoxStopsTheAdding) {
  obj::MakeUniverse(200, 200, 200);
  obj::MakeObjectBox(1, 20.0f);
  obj::PositionObject(1, 0, 50, 0);
  obj::AddObjectToUniverseCommand(1, 0, 1, 0, 0);
  obj::MakeObjectBox(2, 20.0f);
  obj::PositionObject(2, 195, 50, 0);
  obj::AddObjectToUniverseCommand(2, 0, 2, 0, 0);
  EXPECT_EQ(U()->staticMeshes.size(), 1u);
  // A universe of half-sizes 200 whose mesh lies within the widened box
  // (-100..100, 0..100, -100..100) gets the 2 x 1 x 2 cells there.
  obj::BuildUniverseCommand();
  EXPECT_EQ(U()->areas.size(), 4u);
  EXPECT_EQ(U()->nodes.size(), 1u);
  EXPECT_TRUE(U()->nodes[0]->portals.empty());
  // The copied object is no longer drawn by the object manager.
  EXPECT_EQ(obj::FindObject(1)->inUniverse, 1);
  EXPECT_EQ(obj::FindObject(2)->inUniverse, 1);
  // A root box too large to cut into cells builds nothing.
  obj::MakeUniverse(1e7f, 1e7f, 1e7f);
  obj::AddObjectToUniverseCommand(1, 0, 1, 0, 0);
  EXPECT_EQ(obj::BuildUniverseCommand(), 1);
  EXPECT_TRUE(U()->areas.empty());
  EXPECT_TRUE(U()->nodes.empty());
  // Nor does one whose half-sizes the universe file's integers cannot hold,
  // and it is not saved either.
  obj::MakeUniverse(3e9f, 40, 40);
  EXPECT_EQ(obj::BuildUniverseCommand(), 1);
  EXPECT_EQ(U()->built, 0);
  testsupport::TempFolder folder("universe");
  engine::SetRunTimeError(0);
  obj::SaveUniverseCommand(folder.File("huge.zmx").c_str());
  EXPECT_EQ(engine::GetRunTimeError(), engine::errors::kUniverseNotSaved);
  EXPECT_FALSE(std::filesystem::exists(folder.File("huge.zwl")));
  EXPECT_FALSE(std::filesystem::exists(folder.File("huge.zmx")));
}

// Roots at the edges of what the build takes: 3e7 cells along x, whose far
// centres pass 32-bit integers, build the cells the mesh lies in; a root
// with no cell along one axis builds none (and at once, however long the
// other two axes are).
TEST_F(UniverseTest, RootsAtTheCellLimitsBuildTheCellsTheyHold) {
  obj::MakeObjectBox(1, 20.0f);
  obj::PositionObject(1, 0, 10, 0);
  obj::MakeUniverse(1.5e9f, 60, 60);
  obj::AddObjectToUniverseCommand(1, 0, 1, 0, 0);
  ASSERT_EQ(obj::BuildUniverseCommand(), 1);
  EXPECT_EQ(U()->built, 1);
  ASSERT_EQ(U()->areas.size(), 2u);
  const uni::UniverseAreaData &high = U()->areas[0], &low = U()->areas[1];
  EXPECT_EQ(high.centre.x, 50.0f);
  EXPECT_EQ(low.centre.x, -50.0f);
  EXPECT_EQ(high.centre.y, 10.0f);
  EXPECT_EQ(high.centre.z, 10.0f);
  EXPECT_EQ(high.cellIndex, 15000000);
  EXPECT_EQ(low.cellIndex, 14999999);
  EXPECT_EQ(high.neighbour[5], &low);
  EXPECT_EQ(low.neighbour[4], &high);
  EXPECT_EQ(U()->nodes.size(), 1u);

  obj::MakeUniverse(2e9f, 2e9f, 10);
  obj::AddObjectToUniverseCommand(1, 0, 1, 0, 0);
  EXPECT_EQ(obj::BuildUniverseCommand(), 1);
  EXPECT_EQ(U()->built, 1);
  EXPECT_TRUE(U()->areas.empty());
  EXPECT_TRUE(U()->nodes.empty());
}

TEST_F(UniverseTest, ADynamicObjectIsListedOnceAndGoesWithItsDeletion) {
  BuildCorridor();
  obj::AddDynamicObjectCommand(kInNode1);
  obj::AddDynamicObjectCommand(kInNode1);
  EXPECT_EQ(U()->dynamicObjects.size(), 4u);
  const engine::model::ObjectData* doomed = obj::FindObject(kInNode1);
  obj::DeleteObject(kInNode1);
  EXPECT_EQ(std::count(U()->dynamicObjects.begin(), U()->dynamicObjects.end(), doomed), 0);
  // The next pass reads only objects that exist.
  Look({-80, 50, 50}, {150, 45, -50});
  EXPECT_TRUE(Shown(kInNode2));
}

// Many dynamic objects in the second room, seen from the closed room (which
// sees none of them): those listed are hidden, those removed shown, deleted
// ones leave no entry, and adding one twice lists it once. A new object made
// with a deleted one's number is a new entry.
TEST_F(UniverseTest, ManyDynamicObjectsAddedRemovedAndDeletedLeaveTheRightOnesListed) {
  BuildCorridor();
  constexpr int32_t kFirst = 100, kCount = 300;
  const auto make = [](int32_t n) {
    obj::MakeObjectBox(n, 2.0f);
    obj::PositionObject(n, 110.0f + static_cast<float>(n % 80), 45.0f, -90.0f + static_cast<float>(n % 80));
  };
  for (int32_t n = kFirst; n < kFirst + kCount; ++n) {
    make(n);
    obj::AddDynamicObjectCommand(n);
  }
  // Every third removed, every fifth of the rest deleted, every seventh of
  // those left added again.
  enum class Fate { kListed, kRemoved, kDeleted };
  std::vector<Fate> fate(kCount, Fate::kListed);
  for (int32_t k = 0; k < kCount; ++k) {
    const int32_t n = kFirst + k;
    if (k % 3 == 0) {
      obj::RemoveDynamicObjectCommand(n);
      fate[k] = Fate::kRemoved;
    } else if (k % 5 == 0) {
      obj::DeleteObject(n);
      fate[k] = Fate::kDeleted;
    } else if (k % 7 == 0) {
      obj::AddDynamicObjectCommand(n);
    }
  }
  // Removing again, or removing one never listed, changes nothing.
  obj::RemoveDynamicObjectCommand(kFirst);
  obj::RemoveDynamicObjectCommand(kInNode0);
  obj::AddDynamicObjectCommand(kInNode0);
  // A deleted object's number made again, and listed.
  make(kFirst + 5);
  obj::AddDynamicObjectCommand(kFirst + 5);
  fate[5] = Fate::kListed;

  Look({280, 50, 80}, {250, 45, 0});
  std::vector<const engine::model::ObjectData*> expected;
  for (const int32_t n : {kInNode0, kInNode1, kInNode2, kInNode3}) expected.push_back(obj::FindObject(n));
  for (int32_t k = 0; k < kCount; ++k) {
    const int32_t n = kFirst + k;
    SCOPED_TRACE(n);
    if (fate[k] == Fate::kDeleted) {
      EXPECT_EQ(obj::FindObject(n), nullptr);
      continue;
    }
    if (fate[k] == Fate::kListed) expected.push_back(obj::FindObject(n));
    EXPECT_EQ(Shown(n), fate[k] == Fate::kRemoved);
  }
  std::vector<const engine::model::ObjectData*> listed(U()->dynamicObjects.begin(), U()->dynamicObjects.end());
  std::sort(listed.begin(), listed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);

  // Deleting every object leaves the list empty; the universe lists new
  // ones as before.
  for (int32_t n = 1; n < kFirst + kCount; ++n)
    if (obj::FindObject(n) != nullptr) obj::DeleteObject(n);
  EXPECT_TRUE(U()->dynamicObjects.empty());
  make(kFirst);
  obj::AddDynamicObjectCommand(kFirst);
  Look({280, 50, 80}, {250, 45, 0});
  EXPECT_EQ(U()->dynamicObjects.size(), 1u);
  EXPECT_FALSE(Shown(kFirst));
}

// A save merges the crates of a room into node meshes, and again at the
// next save: the universe owns exactly the meshes its node lists hold, each
// once (the ones merged away are freed, none twice).
TEST_F(UniverseTest, ASaveOwnsExactlyTheNodeMeshesItMerged) {
  BuildCorridor();
  for (int32_t k = 0; k < 200; ++k) {
    const int32_t n = 100 + k;
    obj::MakeObjectBox(n, 2.0f);
    obj::PositionObject(n, -90.0f + static_cast<float>(k % 20) * 4, 10.0f + static_cast<float>(k / 20) * 4, -50.0f);
    obj::AddObjectToUniverseCommand(n, 0, n, 0, 0);
  }
  ASSERT_EQ(obj::BuildUniverseCommand(), 1);
  testsupport::TempFolder folder("universe");
  for (const char* name : {"a.zmx", "b.zmx"}) {
    SCOPED_TRACE(name);
    obj::SaveUniverseCommand(folder.File(name).c_str());
    std::vector<MeshData*> held;
    for (const auto& node : U()->nodes)
      for (const auto* list : {&node->own, &node->shared})
        for (const uni::MeshCell* cell : *list) held.push_back(cell->mesh);
    std::vector<MeshData*> owned = U()->ownedMeshes;
    std::sort(held.begin(), held.end());
    std::sort(owned.begin(), owned.end());
    EXPECT_EQ(owned, held);
    // 200 crates of 12 triangles and the corridor's walls make fewer node
    // meshes than meshes.
    EXPECT_LT(owned.size(), U()->staticMeshes.size() / 4);
  }
}

TEST_F(UniverseTest, RaysOnThePlaneBetweenTwoNodesTestBoth) {
  BuildCorridor();
  // x = 0 is where the first two rooms meet; the door there is z 0..100.
  // Straight down onto the floor (its top at y 1), and along -z onto the end
  // of the wall x -1..1, z -100..0; the same 0.5 to either side.
  const struct {
    Vector3 start, end;
    int32_t distance;
  } cases[] = {{{0, 50, 50}, {0, -10, 50}, 49},    {{0.5f, 50, 50}, {0.5f, -10, 50}, 49},
               {{-0.5f, 50, 50}, {-0.5f, -10, 50}, 49}, {{0, 50, 50}, {0, 50, -50}, 50},
               {{0.5f, 50, 50}, {0.5f, 50, -50}, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start.x);
    EXPECT_EQ(obj::UniverseRayCastCommand(c.start.x, c.start.y, c.start.z, c.end.x, c.end.y, c.end.z), c.distance);
  }
}

TEST_F(UniverseTest, FreeingANodeMeshClearsTheQueryResultsNamingIt) {
  BuildCorridor();
  testsupport::TempFolder folder("universe");
  engine::image::MakeImage(1, 1, 1);
  obj::MakeUniverseDecalsCommand(1, 1, 1);
  obj::SaveUniverseCommand(folder.File("a.zmx").c_str());
  uni::CUniverse* u = U();
  // A ray onto a merged node mesh; the next save and a build free them all.
  for (const bool build : {false, true}) {
    SCOPED_TRACE(build);
    ASSERT_EQ(obj::UniverseRayCastCommand(-50, 50, -50, 50, 50, -50), 49);
    ASSERT_NE(u->lastHitMesh, nullptr);
    ASSERT_NE(std::find(u->ownedMeshes.begin(), u->ownedMeshes.end(), u->lastHitMesh), u->ownedMeshes.end());
    if (build)
      obj::BuildUniverseCommand();
    else
      obj::SaveUniverseCommand(folder.File("b.zmx").c_str());
    EXPECT_EQ(u->lastHitMesh, nullptr);
    // A decal at the last hit finds no mesh to stand on.
    obj::AddUniverseDecalCommand(20.0f, 0);
    EXPECT_EQ(u->decalNext, 0);
  }
}

TEST_F(UniverseTest, ASecondBuildAfterASaveOrALoadGivesTheWorldWithTheNewMeshes) {
  testsupport::TempFolder folder("universe");
  const std::string model = folder.File("corridor.zmx");
  // Down onto the floor in the second room, onto the wall at x 99 through
  // the first door, and onto the top of a box added after the save.
  const auto floor = [] { return obj::UniverseRayCastCommand(150, 50, -50, 150, -10, -50); };
  const auto wall = [] { return obj::UniverseRayCastCommand(-50, 50, 50, 150, 50, 50); };
  const auto box = [] { return obj::UniverseRayCastCommand(50, 90, -50, 50, -10, -50); };
  const auto addBox = [] { StaticBox(70, {40, 0, -60}, {60, 20, -40}, kWall, 0, 70); };
  for (const bool load : {false, true}) {
    SCOPED_TRACE(load);
    obj::MakeUniverse(1000, 1000, 1000);
    BuildCorridor();
    const size_t nodes = U()->nodes.size();
    obj::SaveUniverseCommand(model.c_str());
    if (load) obj::LoadUniverseCommand(model.c_str(), 0);
    // Built again as it is, then with a new box.
    obj::BuildUniverseCommand();
    EXPECT_TRUE(U()->loadedMeshes.empty());
    EXPECT_EQ(floor(), 49);
    EXPECT_EQ(wall(), 149);
    // A loaded universe keeps no walls: its meshes are built as they were
    // merged, into one node.
    EXPECT_EQ(U()->nodes.size(), load ? 1u : nodes);
    addBox();
    obj::BuildUniverseCommand();
    EXPECT_EQ(floor(), 49);
    EXPECT_EQ(box(), 70);
    // Drawn: the box from the room's corner.
    const testsupport::SurfaceImage image = Look({80, 50, -90}, {50, 10, -50});
    EXPECT_EQ(testsupport::PixelOfPoint(image, {50, 20, -50}) & 0xFFFFFFu, kWall);
    for (int32_t n : {1, 2, 3, 4, 5, 70, kInNode0, kInNode1, kInNode2, kInNode3}) obj::DeleteObject(n);
    std::filesystem::remove(model);
    std::filesystem::remove(folder.File("corridor.zwl"));
  }
}

TEST_F(UniverseTest, TheSaveKeepsEveryMeshThinOnesToo) {
  // A plane at y 0 (six vertices, no index list) beside a box, and a box
  // 0.05 thick.
  obj::MakeObjectPlane(1, 200, 200);
  obj::RotateObject(1, 90, 0, 0);
  obj::AddObjectToUniverseCommand(1, 0, 1, 0, 0);
  StaticBox(2, {20, 0, 20}, {60, 30, 60}, kWall, 0, 2);
  StaticBox(3, {-60, 50, -60}, {-20, 50.05f, -20}, kWall, 0, 3);
  obj::BuildUniverseCommand();
  int32_t vertices = 0;
  for (const MeshData* m : U()->staticMeshes) vertices += m->vertexCount;
  testsupport::TempFolder folder("universe");
  const std::string model = folder.File("thin.zmx");
  obj::SaveUniverseCommand(model.c_str());
  int32_t saved = 0;
  for (const MeshData* m : U()->loadedMeshes) saved += m->vertexCount;
  EXPECT_EQ(saved, vertices);
  obj::LoadUniverseCommand(model.c_str(), 0);
  ASSERT_EQ(engine::GetRunTimeError(), 0);
  EXPECT_EQ(obj::UniverseRayCastCommand(-50, 20, 50, -50, -10, 50), 20);  // the plane
  EXPECT_EQ(obj::UniverseRayCastCommand(40, 60, 40, 40, -10, 40), 30);    // the box
  EXPECT_EQ(obj::UniverseRayCastCommand(-40, 80, -40, -40, -10, -40), 29);  // the thin box
}

TEST_F(UniverseTest, SavesPlaceEachNodeMeshOnce) {
  const auto poolNodes = [] {
    int32_t n = 0;
    for (auto* node = engine::model::TheObjectManager.vertexPool; node; node = node->next) ++n;
    return n;
  };
  const int32_t before = poolNodes();
  BuildCorridor();
  testsupport::TempFolder folder("universe");
  obj::SaveUniverseCommand(folder.File("0.zmx").c_str());
  const int32_t once = poolNodes();
  for (int i = 1; i < 10; ++i) obj::SaveUniverseCommand(folder.File(std::to_string(i) + ".zmx").c_str());
  EXPECT_EQ(poolNodes(), once);
  // The loaded universe's meshes are placed once too, however often saved.
  obj::LoadUniverseCommand(folder.File("0.zmx").c_str(), 0);
  const int32_t loaded = poolNodes();
  for (int i = 10; i < 13; ++i) obj::SaveUniverseCommand(folder.File(std::to_string(i) + ".zmx").c_str());
  EXPECT_EQ(poolNodes(), loaded);
  obj::DeleteUniverse();
  for (int32_t n : {1, 2, 3, 4, 5, kInNode0, kInNode1, kInNode2, kInNode3}) obj::DeleteObject(n);
  EXPECT_EQ(poolNodes(), before);
}

TEST_F(UniverseTest, TheDecalFrameCountIsCountedIn64Bits) {
  engine::image::MakeImage(1, 1, 1);
  const struct {
    int32_t across, down;
    bool made;
    int32_t lastFrame;
  } cases[] = {{65536, 65536, false, 0}, {65536, 32768, true, INT32_MAX}, {4, 2, true, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.across);
    obj::MakeUniverse(1000, 1000, 1000);
    obj::MakeUniverseDecalsCommand(1, c.across, c.down);
    EXPECT_EQ(U()->decalPool != nullptr, c.made);
    if (c.made) {
      EXPECT_EQ(U()->decalLastFrame, c.lastFrame);
    }
  }
}

}  // namespace

namespace {

constexpr const char* kTintEffect = R"(
float4 Tint = {0, 0, 0, 1};
float4x4 Wvp : WorldViewProjection;
float4 VS(float4 p : POSITION) : POSITION { return mul(p, Wvp); }
float4 PS() : COLOR { return Tint; }
technique Tinted { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
)";

// Every effect goes exactly once (the leak checker sees the rest): those the
// objects own, the ones node copies name, and those a loaded universe made.
TEST_F(UniverseTest, EffectsOfUniverseMeshesAreFreedOnce) {
  testsupport::TempFolder folder("unifx");
  const std::string effect = folder.File("tint.fx");
  ASSERT_TRUE(platform::os::WriteWholeFile(effect.c_str(), kTintEffect, std::strlen(kTintEffect)));
  // Two boxes of one room with an effect each owns: the save merges them
  // into node copies.
  for (int32_t n = 1; n <= 2; ++n) {
    obj::MakeObjectBox(n, 20.0f);
    obj::PositionObject(n, 20.0f * n, 50, 0);
    obj::LoadObjectEffect(n, effect.c_str(), 0);
    ASSERT_EQ(engine::GetRunTimeError(), 0);
    obj::AddObjectToUniverseCommand(n, 0, 1, 0, 0);
  }
  obj::BuildUniverseCommand();
  const std::string model = folder.File("room.zmx");
  obj::SaveUniverseCommand(model.c_str());
  // The node copies name the effects; their objects still own them.
  for (int32_t n = 1; n <= 2; ++n) EXPECT_EQ(obj::FindObject(n)->meshList[0]->effectShared, 0);
  obj::LoadUniverseCommand(model.c_str(), 0);
  ASSERT_FALSE(U()->loadedMeshes.empty());
  ASSERT_NE(U()->loadedMeshes[0]->effect, nullptr);
  obj::SaveUniverseCommand(folder.File("again.zmx").c_str());
  obj::DeleteObject(1);
  obj::DeleteObject(2);
  obj::MakeUniverse(1000, 1000, 1000);
}

}  // namespace

namespace {

// Universe meshes are moved into world space whole: a mesh with tangents and
// binormals (as an effect adds them) keeps them at right angles to the normal
// and turned with it.
TEST_F(UniverseTest, TangentsAndBinormalsTurnWithTheNormals) {
  obj::MakeObjectBox(1, 20.0f);
  MeshData* source = obj::FindObject(1)->meshList[0];
  engine::model::AddEffectVertexElements(source, true, true, true, false, false);
  ASSERT_EQ(source->fvf, 0u);
  obj::PositionObject(1, 0, 50, 0);
  obj::YRotateObject(1, 90.0f);
  obj::AddObjectToUniverseCommand(1, 0, 1, 0, 0);
  ASSERT_EQ(U()->staticMeshes.size(), 1u);
  const MeshData* copy = U()->staticMeshes[0];
  const auto element = [](const MeshData* m, uint8_t usage) {
    for (const auto& e : m->declaration) {
      if (e.stream == 0xFF) break;
      if (e.usage == usage) return static_cast<int32_t>(e.offset / 4);
    }
    return -1;
  };
  const auto at = [](const MeshData* m, int32_t n, int32_t f) {
    const float* v = engine::model::VertexFloat(m->vertices, m->vertexSize, n, f);
    return Vector3{v[0], v[1], v[2]};
  };
  const int32_t normal = element(copy, platform::gfx::D3DDECLUSAGE_NORMAL),
                tangent = element(copy, platform::gfx::D3DDECLUSAGE_TANGENT),
                binormal = element(copy, platform::gfx::D3DDECLUSAGE_BINORMAL);
  ASSERT_GE(normal, 0);
  ASSERT_GE(tangent, 0);
  ASSERT_GE(binormal, 0);
  // A quarter turn about y: (x, y, z) becomes (z, y, -x) or (-z, y, x); the
  // normal of a side face shows which, and the tangents must turn the same way.
  const auto turned = [](Vector3 a) { return Vector3{a.z, a.y, -a.x}; };
  int32_t side = 0;
  while (side < copy->vertexCount && std::fabs(at(source, side, normal).y) > 0.5f) ++side;
  ASSERT_LT(side, copy->vertexCount);
  const Vector3 n0 = at(source, side, normal), n1 = at(copy, side, normal);
  const bool sign = std::fabs(turned(n0).x - n1.x) < 1e-4f && std::fabs(turned(n0).z - n1.z) < 1e-4f;
  for (int32_t v = 0; v < copy->vertexCount; ++v) {
    for (const int32_t e : {normal, tangent, binormal}) {
      SCOPED_TRACE(v * 100 + e);
      const Vector3 a = at(source, v, e), b = at(copy, v, e);
      const Vector3 want = sign ? turned(a) : Vector3{-a.z, a.y, a.x};
      EXPECT_NEAR(b.x, want.x, 1e-4f);
      EXPECT_NEAR(b.y, want.y, 1e-4f);
      EXPECT_NEAR(b.z, want.z, 1e-4f);
    }
  }
}

// A quad of two triangles in the plane where `axis` is constant (at `at`),
// spanning lo..hi on the other two axes, every vertex with normal `n`.
struct Quad {
  int axis;
  float at;
  float lo[2], hi[2];
  Vector3 n;
};

MeshData* QuadMesh(const std::vector<Quad>& quads) {
  auto* mesh = new MeshData;
  const uint32_t fvf = platform::gfx::D3DFVF_XYZ | platform::gfx::D3DFVF_NORMAL;
  EXPECT_TRUE(engine::model::SetupMeshData(mesh, fvf, static_cast<int32_t>(quads.size()) * 6, 0));
  int32_t k = 0;
  for (const Quad& q : quads) {
    const int p = (q.axis + 1) % 3, r = (q.axis + 2) % 3;
    const auto corner = [&](float a, float b) {
      float c[3];
      c[q.axis] = q.at, c[p] = a, c[r] = b;
      return Vector3{c[0], c[1], c[2]};
    };
    // Shared diagonal A-B; the first triangle's own corner U, the second's W.
    const Vector3 A = corner(q.lo[0], q.lo[1]), B = corner(q.hi[0], q.hi[1]), U = corner(q.hi[0], q.lo[1]),
                  W = corner(q.lo[0], q.hi[1]);
    for (const Vector3& c : {A, U, B, A, B, W})
      engine::model::SetMeshVertex(mesh, k++, c.x, c.y, c.z, q.n.x, q.n.y, q.n.z, 0, 0, 0);
  }
  mesh->drawVertexCount = k;
  mesh->drawPrimitiveCount = k / 3;
  return mesh;
}

TEST(UniverseFacingQuadsTest, OnlyFacingWallQuadsAtTheSamePlaceGo) {
  // Wall quads span 100 across and 10 up (y); a room's other faces stay.
  const Quad wallXLow{0, 0, {0, 0}, {10, 100}, {-1, 0, 0}}, wallXHigh{0, 0, {0, 0}, {10, 100}, {1, 0, 0}};
  const Quad wallZLow{2, 50, {0, 0}, {100, 10}, {0, 0, -1}}, wallZHigh{2, 50, {0, 0}, {100, 10}, {0, 0, 1}};
  const Quad floorDown{1, 0, {0, 0}, {100, 100}, {0, -1, 0}}, floorUp{1, 0, {0, 0}, {100, 100}, {0, 1, 0}};
  const Quad tallLow{0, 0, {0, 0}, {60, 100}, {-1, 0, 0}}, tallHigh{0, 0, {0, 0}, {60, 100}, {1, 0, 0}};
  const Quad shifted{0, 0, {0, 10}, {10, 110}, {1, 0, 0}};
  const struct {
    const char* name;
    std::vector<Quad> a, b;
    int32_t leftA, leftB;
  } cases[] = {
      {"a wall between two rooms (x)", {wallXLow, floorUp}, {wallXHigh}, 6, 0},
      {"a wall between two rooms (z)", {wallZHigh}, {wallZLow}, 0, 0},
      {"both quads of one mesh", {wallXLow, wallXHigh}, {}, 0, 0},
      {"a floor and a ceiling (classes 2 and 3)", {floorDown}, {floorUp}, 6, 6},
      {"too narrow for a wall", {tallLow}, {tallHigh}, 6, 6},
      {"different corners", {wallXLow}, {shifted}, 6, 6},
      {"facing the same way", {wallXHigh}, {wallXHigh}, 6, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uni::CUniverse u;
    for (const auto* quads : {&c.a, &c.b}) {
      if (quads->empty()) continue;
      MeshData* mesh = QuadMesh(*quads);
      u.loadedMeshes.push_back(mesh);
      u.ownedMeshes.push_back(mesh);
    }
    uni::RemoveFacingQuadPairs(&u);
    EXPECT_EQ(u.loadedMeshes[0]->vertexCount, c.leftA);
    EXPECT_EQ(u.loadedMeshes[0]->drawVertexCount, c.leftA);
    EXPECT_EQ(u.loadedMeshes[0]->drawPrimitiveCount, c.leftA / 3);
    if (u.loadedMeshes.size() > 1) {
      EXPECT_EQ(u.loadedMeshes[1]->vertexCount, c.leftB);
    }
  }
}

// An indexed mesh is made un-indexed before its triangles are paired.
TEST(UniverseFacingQuadsTest, AnIndexedMeshIsPairedUnindexed) {
  uni::CUniverse u;
  MeshData* a = QuadMesh({{0, 0, {0, 0}, {10, 100}, {-1, 0, 0}}});
  MeshData* b = new MeshData;
  ASSERT_TRUE(engine::model::SetupMeshData(b, a->fvf, 4, 6));
  const Vector3 corners[4] = {{0, 0, 0}, {0, 10, 0}, {0, 10, 100}, {0, 0, 100}};
  for (int32_t k = 0; k < 4; ++k)
    engine::model::SetMeshVertex(b, k, corners[k].x, corners[k].y, corners[k].z, 1, 0, 0, 0, 0, 0);
  const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  std::memcpy(b->indices, indices, sizeof indices);
  for (MeshData* m : {a, b}) {
    u.loadedMeshes.push_back(m);
    u.ownedMeshes.push_back(m);
  }
  uni::RemoveFacingQuadPairs(&u);
  EXPECT_EQ(a->vertexCount, 0);
  EXPECT_EQ(b->vertexCount, 0);
  EXPECT_EQ(b->indices, nullptr);
}

}  // namespace

namespace {

// A universe mesh draws with the texture of the image its object showed:
// when the image is resized in place the mesh takes the new texture, and
// when the image is deleted the mesh lets the texture go and draws
// untextured. A second object drawn with an image of its own (hidden behind
// the universe box) takes the device's texture stage off the universe's
// texture every frame, so that a mesh left holding a released texture would
// draw with freed memory.
TEST_F(UniverseTest, UniverseMeshesFollowTheTexturesOfTheirImages) {
  const auto stagesHolding = [](const platform::gfx::Texture* texture) {
    int count = 0;
    for (const MeshData* mesh : U()->staticMeshes)
      for (int32_t s = 0; s < mesh->stageCount; ++s) count += mesh->stages[s].texture == texture;
    return count;
  };
  const auto fill = [](int32_t image, int32_t red, int32_t green, int32_t blue) {
    engine::image::MakeImage(image, 3, 1);
    engine::image::LockImage(image);
    for (int x = 0; x < 3; ++x) engine::image::WriteImagePixel(image, 0, x, 255, red, green, blue);
    engine::image::UnlockImage(image);
  };
  // The front of the universe box: lit red from the image, or lit white
  // without it.
  const auto front = [] {
    const uint32_t p = testsupport::PixelOfPoint(Look({0, 20, -80}, {0, 20, 0}), {0, 20, -20});
    return std::array<uint32_t, 3>{(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF};
  };
  const auto red = [&] {
    const auto c = front();
    return c[0] > 0x40 && c[1] == 0 && c[2] == 0;
  };
  const auto grey = [&] {
    const auto c = front();
    return c[0] > 0x40 && c[1] == c[0] && c[2] == c[0];
  };
  for (const bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "deleted" : "resized");
    obj::MakeUniverse(1000, 1000, 1000);
    fill(1, 255, 0, 0);
    fill(2, 0, 255, 0);
    obj::MakeObjectBox(1, 40.0f);
    obj::PositionObject(1, 0, 20, 0);
    testsupport::PaintObject(1, 0xFFFFFFu);
    obj::TextureObject(1, 1);
    obj::AddObjectToUniverseCommand(1, 0, 1, 0, 0);
    ASSERT_EQ(obj::BuildUniverseCommand(), 1);
    obj::MakeObjectBox(2, 10.0f);
    obj::PositionObject(2, 0, 20, 40);
    obj::TextureObject(2, 2);
    EXPECT_TRUE(red());
    const platform::gfx::Texture* old = engine::image::GetImageTexture(1);
    ASSERT_GT(stagesHolding(old), 0);
    if (deleted) {
      engine::image::DeleteImage(1);
      for (int frame = 0; frame < 2; ++frame) EXPECT_TRUE(grey());
    } else {
      engine::image::ResizeImageToPowerOfTwo(1, 4, 1);
      EXPECT_GT(stagesHolding(engine::image::GetImageTexture(1)), 0);
      for (int frame = 0; frame < 2; ++frame) EXPECT_TRUE(red());
      engine::image::DeleteImage(1);
    }
    EXPECT_EQ(stagesHolding(old), 0);
    engine::image::DeleteImage(2);
    obj::DeleteObject(1);
    obj::DeleteObject(2);
  }
}

}  // namespace
