// The 3D object module's core on the real device: the object table, the
// number checks, removal with instances, the primitive makers' geometry, the
// transform commands, the helpers and the device reset.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "engine/calls/call_layer.h"
#include "engine/core/core_data.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/startup.h"
#include "engine/display/display_setup.h"
#include "engine/display/display_setup_module.h"
#include "engine/model/mesh_geometry.h"
#include "engine/model/object_data.h"
#include "engine/scene/camera.h"
#include "engine/scene/camera_internal.h"
#include "engine/scene/camera_module.h"
#include "engine/scene/objects_internal.h"
#include "engine/scene/objects_module.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"
#include "tests/support/display_fixture.h"
#include "tests/support/module_start.h"

namespace {

using namespace engine;
namespace gfx = platform::gfx;
namespace obj = engine::objects;
using model::MeshData;
using model::ObjectData;
using model::Vector3;

// The window is this size for the whole suite, since it is opened once and every case draws on the
// same device.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// The device, the window and the started modules are shared by all cases, so SetUp has to bring
// the object, camera and error state back to a known start before each one. The static helpers go
// straight to the object table, past the commands under test.
class ObjectsTest : public ::testing::Test {
 public:
  // The window handle is checked before the modules are started; a failed ASSERT returns from here
  // at once, so no module is started without a window.
  static void SetUpTestSuite() {
    window_ = testsupport::StartDisplayOnOwnWindow(kWidth, kHeight);
    ASSERT_NE(window_, 0);
    testsupport::StartModules({"vectors", "camera", "light", "basic3d"});
  }

  // The objects go first, then the camera, then the display, and the window last, because the
  // display was started on it and must not outlive it.
  static void TearDownTestSuite() {
    obj::Destructor();
    camera::Destructor();
    display::Destructor();
    platform::window::DestroyWindow(window_);
  }

  void SetUp() override {
    // Every case starts with no object and no error, the camera at rest.
    obj::RefreshD3D(0);
    // The table's size is carried over a reset, as the device reset case shows. Clearing it
    // between the release and the set-up makes the table start at size 0, which the growth cases
    // count on.
    obj::State().freedTableSize = 0;
    obj::RefreshD3D(1);
    camera::SetCurrentCamera(0);
    // Placing the first object can move camera 0, so a case would otherwise inherit the view left
    // by the one before it.
    camera::ResetCamera(0);
    camera::RotateCamera(0, 0, 0, 0);
    camera::AutomaticCameraPlacementOn();
    SetRunTimeError(0);
  }

  // An instance of source under n, made the way the instance command does:
  // no frame tree of its own, one visibility byte per limb of the source.
  static void MakeInstance(int32_t n, int32_t source) {
    // The source must already exist. A failed ASSERT here only leaves this helper, so the calling
    // case goes on without the instance.
    ObjectData* original = obj::FindObject(source);
    ASSERT_NE(original, nullptr);
    // The slot is written directly below, so the table must reach past n first. A slot that
    // already holds a record would be overwritten without being released, so callers pass a free
    // number.
    if (n >= obj::State().objectTableSize) obj::GrowObjectArray(n);
    auto* instance = new ObjectData();
    instance->instanceSource = original;
    // The trailing parentheses set each byte to 0. The array's length is the source's limb count,
    // since the instance has no limbs of its own to count.
    instance->instanceLimbVisible = new uint8_t[static_cast<size_t>(original->frameCount)]();
    obj::State().objects[n] = instance;
    // Filling the slot alone is not enough: walks over the objects go by the in-use list, so an
    // unlisted instance would be missed when its source is removed.
    obj::AddObjectToInUseList(n);
  }

  // Gives null both for an empty slot and for an object without meshes, so a case can assert on
  // the result before reading from it.
  static MeshData* FirstMesh(int32_t n) {
    ObjectData* object = obj::FindObject(n);
    return object != nullptr && object->meshCount > 0 ? object->meshList[0] : nullptr;
  }

  // The position is the first three floats of a vertex, and vertices lie vertexSize bytes apart.
  // With a vertexSize of 32, vertex 2 starts at byte 64. The vertex number is not checked against
  // vertexCount.
  static const float* Position(const MeshData* mesh, int32_t vertex) {
    return reinterpret_cast<const float*>(mesh->vertices + static_cast<size_t>(vertex) * mesh->vertexSize);
  }

  static platform::window::Handle window_;
};
platform::window::Handle ObjectsTest::window_ = 0;

// The table grows by 50 when that is enough, otherwise to the number plus 5. Number 1 takes it
// from 0 to 50; number 120 would not fit in 50 + 50 = 100, so the size becomes 120 + 5 = 125.
TEST_F(ObjectsTest, TableGrowsByFiftyOrToTheNumberAndFive) {
  EXPECT_EQ(obj::State().objectTableSize, 0);
  MakeObjectBox(1, 2.0f);
  ASSERT_EQ(GetRunTimeError(), 0);
  EXPECT_EQ(obj::State().objectTableSize, 50);
  MakeObjectBox(120, 2.0f);
  EXPECT_EQ(obj::State().objectTableSize, 125);
  ASSERT_TRUE(obj::ObjectLoaded(1));
  ASSERT_TRUE(obj::ObjectLoaded(120));
  // The in-use list keeps the order the objects were made in.
  ASSERT_EQ(obj::State().inUseCount, 2);
  EXPECT_EQ(obj::State().inUse[0], 1);
  EXPECT_EQ(obj::State().inUse[1], 120);
  // The list member repeats the table size and the in-use count, and must change together with
  // them.
  EXPECT_EQ(obj::State().list.arraySize, 125);
  EXPECT_EQ(obj::State().list.inUseCount, 2);
}

// Object 3 is a one-limb sphere and 4 an instance of it, so each check can be tried on a real
// object, an instance, an empty slot and a number out of range.
TEST_F(ObjectsTest, NumberChecksReportTheirErrors) {
  MakeObjectSphere(3, 2.0f);
  MakeInstance(4, 3);
  struct Case {
    const char* what;
    bool (*check)();
    bool passes;
    // An error of 0 beside a failed check means a silent refusal: the caller gets false and
    // nothing is reported. That is how an instance is turned away where instances are not allowed.
    int32_t error;
  };
  // The table has 50 slots here, so 5 is an empty slot inside it and 1000 lies beyond it. Both
  // must give the same error, and the second must be caught before the table is indexed. The
  // lambdas capture nothing, which lets them convert to plain function pointers.
  const Case cases[] = {
      {"object 0", [] { return obj::CheckObjectNumber(0, true); }, false, errors::kObjectNumberIllegal},
      {"object 22,000,001", [] { return obj::CheckObjectNumber(22000001, true); }, false, errors::kObjectNumberIllegal},
      {"empty slot", [] { return obj::CheckObjectNumber(5, true); }, false, errors::kObjectNotExist},
      {"beyond the table", [] { return obj::CheckObjectNumber(1000, true); }, false, errors::kObjectNotExist},
      {"present", [] { return obj::CheckObjectNumber(3, false); }, true, 0},
      {"instance allowed", [] { return obj::CheckObjectNumber(4, true); }, true, 0},
      {"instance refused is silent", [] { return obj::CheckObjectNumber(4, false); }, false, 0},
      {"free: taken", [] { return obj::CheckObjectNumberFree(3); }, false, errors::kObjectExists},
      {"free: an instance counts as free", [] { return obj::CheckObjectNumberFree(4); }, true, 0},
      {"free: illegal", [] { return obj::CheckObjectNumberFree(-1); }, false, errors::kObjectNumberIllegal},
      {"limb of an instance", [] { return obj::CheckLimbNumber(4, 0, true); }, true, 0},
      {"limb of an instance beyond its source's limbs", [] { return obj::CheckLimbNumber(4, 1, true); }, false,
       errors::kLimbNotExist},
      {"limb of an instance, instances refused", [] { return obj::CheckLimbNumber(4, 0, false); }, false, 0},
      {"limb of an instance, too large", [] { return obj::CheckLimbNumber(4, 22000001, true); }, false,
       errors::kLimbNumberIllegal},
      {"limb of an instance, negative", [] { return obj::CheckLimbNumber(4, -1, true); }, false,
       errors::kLimbNumberIllegal},
      {"limb 0 of an object", [] { return obj::CheckLimbNumber(3, 0, false); }, true, 0},
      {"limb 1 of a one-limb object", [] { return obj::CheckLimbNumber(3, 1, false); }, false, errors::kLimbNotExist},
      {"mesh 0", [] { return obj::CheckMeshNumber(0); }, false, errors::kMeshNumberIllegal},
      {"mesh missing", [] { return obj::CheckMeshNumber(7); }, false, errors::kMeshNotExist},
      {"effect 0", [] { return obj::CheckEffectNumber(0); }, false, errors::kEffectNumberIllegal},
      {"effect 65536", [] { return obj::CheckEffectNumberFree(65536); }, false, errors::kEffectNumberIllegal},
      {"effect missing", [] { return obj::CheckEffectNumber(65535); }, false, errors::kEffectNotExist},
      {"effect free", [] { return obj::CheckEffectNumberFree(1); }, true, 0},
  };
  for (const Case& c : cases) {
    // Cleared each round, since a check that passes does not have to clear the error left by the
    // case before it.
    SetRunTimeError(0);
    EXPECT_EQ(c.check(), c.passes) << c.what;
    EXPECT_EQ(GetRunTimeError(), c.error) << c.what;
  }
  SetRunTimeError(0);
  EXPECT_EQ(obj::GetObjectData(0), nullptr);
  EXPECT_EQ(GetRunTimeError(), errors::kObjectNumberIllegal);
  SetRunTimeError(0);
  EXPECT_EQ(obj::GetObjectData(22000001), nullptr);
  EXPECT_EQ(GetRunTimeError(), errors::kObjectNumberIllegal);
  SetRunTimeError(0);
  EXPECT_EQ(obj::GetObjectData(9), nullptr);
  EXPECT_EQ(GetRunTimeError(), errors::kObjectNotExist);
  SetRunTimeError(0);
  // An instance gives null with no error, so a caller has to test the pointer; the error code
  // alone does not show the refusal.
  EXPECT_EQ(obj::GetObjectData(4), nullptr);
  EXPECT_EQ(GetRunTimeError(), 0);
  EXPECT_EQ(obj::GetObjectData(3), obj::FindObject(3));
}

TEST_F(ObjectsTest, MakingAnObjectOnATakenNumberFails) {
  MakeObjectBox(2, 1.0f);
  // Kept to compare the address afterwards: the refused command must leave the very same record in
  // the slot, not an equal new one.
  ObjectData* first = obj::FindObject(2);
  MakeObjectSphere(2, 1.0f);
  EXPECT_EQ(GetRunTimeError(), errors::kObjectExists);
  EXPECT_EQ(obj::FindObject(2), first);
  SetRunTimeError(0);
  MakeObjectSphere(0, 1.0f);
  EXPECT_EQ(GetRunTimeError(), errors::kObjectNumberIllegal);
}

// The free check passes for a number held by an instance, so the make command goes ahead and has
// to clear the instance out itself, along with its entry in the in-use list.
TEST_F(ObjectsTest, AnObjectMadeOverAnInstanceReplacesIt) {
  MakeObjectBox(1, 1.0f);
  MakeInstance(2, 1);
  MakeObjectSphere(2, 1.0f);
  ASSERT_EQ(GetRunTimeError(), 0);
  ASSERT_TRUE(obj::ObjectLoaded(2));
  EXPECT_EQ(obj::FindObject(2)->instanceSource, nullptr);
  // Listed once.
  int listed = 0;
  // The comparison adds 1 for each entry that equals 2, so an entry left behind by the instance
  // would give a count of 2.
  for (int32_t i = 0; i < obj::State().inUseCount; ++i) listed += obj::State().inUse[i] == 2;
  EXPECT_EQ(listed, 1);
}

// An instance points at its source's record, so none may be left once that record is gone. The
// list is arranged so that instances stand on both sides of the source.
TEST_F(ObjectsTest, RemovingASourceRemovesEveryInstanceFirst) {
  // An instance at the head of the in-use list and two after the source.
  MakeObjectBox(9, 1.0f);
  MakeObjectBox(1, 1.0f);
  MakeInstance(2, 1);
  MakeInstance(3, 1);
  // Number 9 was first in the list. Removed and made again as an instance of 1, it joins behind 3,
  // so the order is now 1, 2, 3, 9, 10.
  obj::RemoveObjectNumber(9);
  MakeInstance(9, 1);
  MakeObjectBox(10, 1.0f);
  ASSERT_EQ(obj::State().inUse[0], 1);
  // Put an instance first.
  for (int32_t n : {1, 2, 3, 9, 10}) obj::RemoveObjectFromInUseList(n);
  // Adding appends, so taking all five out and adding them in this order gives 9, 1, 2, 3, 10.
  // Removing object 1 now shortens the list in front of the source as well as behind it.
  for (int32_t n : {9, 1, 2, 3, 10}) obj::AddObjectToInUseList(n);
  ASSERT_EQ(obj::State().inUse[0], 9);

  EXPECT_TRUE(obj::RemoveObjectNumber(1));
  for (int32_t n : {1, 2, 3, 9}) EXPECT_FALSE(obj::ObjectLoaded(n)) << n;
  EXPECT_TRUE(obj::ObjectLoaded(10));
  ASSERT_EQ(obj::State().inUseCount, 1);
  EXPECT_EQ(obj::State().inUse[0], 10);
  // Removing a number that is already empty returns false but sets no error.
  EXPECT_FALSE(obj::RemoveObjectNumber(1));
  EXPECT_EQ(GetRunTimeError(), 0);
}

// A long in-use list: objects taken out far from its end leave holes that
// every walk passes over and that are squeezed out together; the order of
// the rest, the draw order, the instances that go with their source and the
// table's room stay as objects come and go.
TEST_F(ObjectsTest, ALongInUseListKeepsItsOrderAsObjectsComeAndGo) {
  // Three times the shift limit leaves the early entries further from the end than the limit, so
  // both ways of removal, leaving a hole and moving entries down, are reached.
  constexpr int32_t kCount = 3 * obj::kInUseShiftLimit;
  for (int32_t n = 1; n <= kCount; ++n) MakeObjectBox(n, 1.0f);
  // Both instances belong to 8, a multiple of 4, so the removal loop below leaves the source and
  // its instances in place until 8 is removed on purpose.
  MakeInstance(kCount + 1, 8);
  MakeInstance(kCount + 2, 8);
  ASSERT_EQ(GetRunTimeError(), 0);
  // The room is what has been allocated and the size is what is in use of it, so the room may be
  // larger but never smaller.
  EXPECT_GE(obj::State().objectTableRoom, obj::State().objectTableSize);
  std::vector<int32_t> expected;
  for (int32_t n = 1; n <= kCount + 2; ++n) expected.push_back(n);
  // Reads the list as any walk must: inUseCount covers the holes too, and a hole is an entry of 0
  // that has to be skipped.
  const auto listed = [] {
    std::vector<int32_t> numbers;
    for (int32_t i = 0; i < obj::State().inUseCount; ++i)
      if (const int32_t n = obj::State().inUse[i]; n != 0) numbers.push_back(n);
    EXPECT_EQ(obj::State().list.inUseCount, obj::State().inUseCount);
    return numbers;
  };
  // The draw order, as the numbers of the records drawn.
  const auto drawn = [] {
    model::ObjectManager& manager = model::TheObjectManager;
    // The sort is asked for anew each time, so the result reflects the objects as they are now and
    // not an order kept from an earlier call.
    manager.MarkDrawListDirty();
    manager.SortDrawList();
    std::vector<int32_t> numbers;
    for (int32_t i = 0; i < manager.sortedCount; ++i) {
      // The draw list holds records, not numbers, so the number is found by looking for the slot
      // with the same pointer. A record that is in no slot ends at objectTableSize, which is not
      // an expected number, and so fails the comparison.
      int32_t n = 1;
      while (n < obj::State().objectTableSize && obj::State().objects[n] != manager.sortedList[static_cast<size_t>(i)])
        ++n;
      numbers.push_back(n);
    }
    return numbers;
  };
  // Keeps the expected list in step with the real one. Because it erases from expected, the loop
  // that removes everything at the end walks a copy.
  const auto remove = [&](int32_t n) {
    EXPECT_TRUE(obj::RemoveObjectNumber(n)) << n;
    std::erase(expected, n);
  };
  // Three of every four of the first 600: holes, squeezed out once they
  // are half the list, then (nearer the end) entries moved down.
  int32_t squeezes = 0;
  for (int32_t n = 1; n <= 600; ++n) {
    if (n % 4 == 0) continue;
    // A removal either adds a hole or leaves the number of holes alone, so a lower number
    // afterwards means the list was squeezed during that removal.
    const int32_t holes = obj::State().inUseHoles;
    remove(n);
    squeezes += obj::State().inUseHoles < holes;
  }
  EXPECT_GE(squeezes, 1);
  // Since inUseCount includes the holes, this says that at most half of the entries are empty.
  EXPECT_LE(obj::State().inUseHoles * 2, obj::State().inUseCount);
  EXPECT_EQ(listed(), expected);
  EXPECT_EQ(drawn(), expected);
  // The source goes with its instances from the list's end.
  remove(8);
  // The two instances are erased from the expected list by hand: removing 8 has already taken
  // them, and a call to remove would fail on an empty slot.
  std::erase(expected, kCount + 1);
  std::erase(expected, kCount + 2);
  EXPECT_FALSE(obj::ObjectLoaded(kCount + 1));
  EXPECT_FALSE(obj::ObjectLoaded(kCount + 2));
  EXPECT_EQ(listed(), expected);
  // Numbers made again join at the end; near the end entries move down.
  MakeObjectSphere(3, 1.0f);
  MakeObjectSphere(kCount + 10, 1.0f);
  // Number 3 went in the loop above. Made again, it belongs at the end and not in its old place
  // between 2 and 4.
  expected.push_back(3);
  expected.push_back(kCount + 10);
  remove(kCount - 1);
  EXPECT_EQ(listed(), expected);
  EXPECT_EQ(drawn(), expected);
  // All of them gone: an empty list.
  for (const int32_t n : std::vector<int32_t>(expected)) remove(n);
  EXPECT_EQ(obj::State().inUseCount, 0);
  EXPECT_EQ(obj::State().inUseHoles, 0);
  EXPECT_EQ(GetRunTimeError(), 0);
}

// The sizes given are full extents, so the bounds lie at half of them: a cylinder or cone of size
// 4 has radius 2 and runs from -2 to 2 in height.
TEST_F(ObjectsTest, PrimitiveGeometryCountsAndBounds) {
  MakeObjectCylinder(3, 4.0f);
  MakeObjectCone(4, 4.0f);
  MakeObjectSphere(1, 10.0f);
  MakeObjectTriangle(5, 0, 0, 0, 1, 0, 0, 1, 1, 0);
  MakeObjectBox(6, 2.0f, 4.0f, 6.0f);
  MakeObjectPyramid(7, 2.0f);
  MakeObjectPlane(8, 10.0f, 20.0f);
  ASSERT_EQ(GetRunTimeError(), 0);

  const MeshData* cylinder = FirstMesh(3);
  ASSERT_NE(cylinder, nullptr);
  EXPECT_EQ(cylinder->vertexCount, 62);
  EXPECT_EQ(cylinder->indexCount, 0);
  EXPECT_EQ(cylinder->primitiveType, gfx::D3DPT_TRIANGLESTRIP);
  // A strip draws two triangles fewer than it has vertices: 62 - 2 = 60.
  EXPECT_EQ(cylinder->drawPrimitiveCount, 60);
  for (int32_t v = 0; v < cylinder->vertexCount; ++v) {
    const float* p = Position(cylinder, v);
    // The distance from the Y axis, taken in the XZ plane; each vertex must lie on the cylinder's
    // wall.
    EXPECT_NEAR(std::hypot(p[0], p[2]), 2.0f, 1e-4f) << v;
    EXPECT_NEAR(std::fabs(p[1]), 2.0f, 1e-6f) << v;
  }

  const MeshData* cone = FirstMesh(4);
  ASSERT_NE(cone, nullptr);
  EXPECT_EQ(cone->vertexCount, 23);
  EXPECT_EQ(cone->indexCount, 33);
  // A list uses three indices for each triangle: 33 / 3 = 11.
  EXPECT_EQ(cone->drawPrimitiveCount, 11);
  EXPECT_EQ(cone->primitiveType, gfx::D3DPT_TRIANGLELIST);
  for (int32_t i = 0; i < cone->indexCount; ++i) EXPECT_LT(cone->indices[i], 23) << i;
  // The last triangle is made of the last three vertices, 20 to 22, so the index list ends exactly
  // at the end of the vertex list.
  EXPECT_EQ(cone->indices[30], 20);
  EXPECT_EQ(cone->indices[31], 21);
  EXPECT_EQ(cone->indices[32], 22);
  for (int32_t v = 0; v < cone->vertexCount; ++v) {
    const float* p = Position(cone, v);
    // Vertices above the middle must all be the tip, on the axis at 2; the rest must lie on the
    // base circle at -2.
    if (p[1] > 0.0f) {
      EXPECT_FLOAT_EQ(p[1], 2.0f);
      EXPECT_FLOAT_EQ(std::hypot(p[0], p[2]), 0.0f);
    } else {
      EXPECT_FLOAT_EQ(p[1], -2.0f);
      EXPECT_NEAR(std::hypot(p[0], p[2]), 2.0f, 1e-4f);
    }
  }

  // 12 rings and 12 segments of radius 5.
  const ObjectData* sphere = obj::FindObject(1);
  // Each direction needs one more line of vertices than it has divisions, so 12 by 12 gives 13 *
  // 13 = 169.
  EXPECT_EQ(FirstMesh(1)->vertexCount, 13 * 13);
  EXPECT_NEAR(sphere->bounds.collisionRadius, 5.0f, 1e-3f);
  // A sphere gets collision mode 1, while the box below gets 2.
  EXPECT_EQ(sphere->bounds.collisionMode, 1);

  EXPECT_EQ(FirstMesh(5)->vertexCount, 3);
  EXPECT_EQ(FirstMesh(5)->drawPrimitiveCount, 1);

  const ObjectData* box = obj::FindObject(6);
  // The box is 2 by 4 by 6 around its centre, so it reaches 1, 2 and 3 along x, y and z.
  EXPECT_NEAR(box->bounds.boundsMin.x, -1.0f, 1e-5f);
  EXPECT_NEAR(box->bounds.boundsMax.y, 2.0f, 1e-5f);
  EXPECT_NEAR(box->bounds.boundsMax.z, 3.0f, 1e-5f);
  EXPECT_EQ(box->bounds.collisionMode, 2);

  // The plane is turned to face the other way and drawn from both sides.
  EXPECT_FLOAT_EQ(ObjectAngleY(8), 180.0f);
  EXPECT_EQ(FirstMesh(8)->culling, 0);
  EXPECT_EQ(FirstMesh(7)->fvf, 0x152u);
  for (int32_t n : {1, 3, 4, 5, 6, 7, 8}) {
    ASSERT_NE(FirstMesh(n), nullptr) << n;
    EXPECT_EQ(FirstMesh(n)->stageCount, 1) << n;
    EXPECT_NE(FirstMesh(n)->vertexBackup, nullptr) << n;
  }
}

TEST_F(ObjectsTest, ObjectsFromAStoredMeshALimbAndAnEmptyMesh) {
  // A stored mesh: the box's mesh copied under mesh number 4.
  MakeObjectBox(1, 2.0f);
  auto* stored = new MeshData();
  // The stored mesh is a separate copy, because the box still owns its own mesh and the table is
  // about to hold this one.
  ASSERT_TRUE(model::MakeMeshFromMesh(true, stored, FirstMesh(1), nullptr));
  obj::StoreMesh(4, stored);
  MakeObjectFromMesh(2, 4, 0);
  ASSERT_EQ(GetRunTimeError(), 0);
  ASSERT_NE(FirstMesh(2), nullptr);
  // The object must get its own copy: the vertex count matches but the pointer does not.
  EXPECT_NE(FirstMesh(2), stored);
  EXPECT_EQ(FirstMesh(2)->vertexCount, stored->vertexCount);
  MakeObjectFromMesh(3, 5, 0);
  EXPECT_EQ(GetRunTimeError(), errors::kMeshNotExist);
  // A failed make must not leave a half-made object in the slot.
  EXPECT_FALSE(obj::ObjectLoaded(3));
  SetRunTimeError(0);

  // The limb's mesh, turned and scaled as the object is, not moved.
  ScaleObject(1, 200, 200, 200);
  YRotateObject(1, 90);
  PositionObject(1, 50, 0, 0);
  MakeObjectFromLimb(3, 1, 0);
  ASSERT_EQ(GetRunTimeError(), 0);
  const ObjectData* copy = obj::FindObject(3);
  ASSERT_NE(copy, nullptr);
  // The box reaches 1 from its centre and the 200 percent scale makes that 2. Had the position
  // been applied too, this would be 52. The quarter turn leaves a cube's bounds as they were.
  EXPECT_NEAR(copy->bounds.boundsMax.x, 2.0f, 1e-4f);
  EXPECT_NEAR(copy->bounds.boundsMin.z, -2.0f, 1e-4f);
  MakeInstance(5, 1);
  // Object 5 is an instance, so the limb's mesh has to come from its source, object 1.
  MakeObjectFromLimb(6, 5, 0);
  EXPECT_EQ(GetRunTimeError(), 0);
  EXPECT_TRUE(obj::ObjectLoaded(6));
  MakeObjectFromLimb(7, 1, 1);
  EXPECT_EQ(GetRunTimeError(), errors::kLimbNotExist);
  SetRunTimeError(0);

  // An empty mesh of the sizes given replaces the object's limbs.
  MakeEmptyObjectMesh(2, 0x112, 30, 60);
  ASSERT_EQ(GetRunTimeError(), 0);
  ASSERT_EQ(obj::FindObject(2)->frameCount, 1);
  EXPECT_EQ(FirstMesh(2)->vertexCount, 30);
  EXPECT_EQ(FirstMesh(2)->indexCount, 60);
  // 60 indices at three to a triangle give 20.
  EXPECT_EQ(FirstMesh(2)->drawPrimitiveCount, 20);
  EXPECT_EQ(obj::FindObject(2)->bounds.collisionMode, 2);
  MakeEmptyObjectMesh(9, 0x112, 3, 3);
  EXPECT_EQ(GetRunTimeError(), errors::kObjectNotExist);
}

// The request has to be refused before the old limbs are given up, or the object would be left
// with no mesh at all.
TEST_F(ObjectsTest, AnEmptyMeshThatCannotBeMadeLeavesTheObjectsLimbs) {
  struct Case {
    const char* what;
    int32_t vertices, indices;
  };
  // 65536 is one more than 65535, the highest value 16 bits hold.
  const Case cases[] = {
      {"a negative vertex count", -1, 3},
      {"a negative index count", 3, -3},
      {"more indices than 16 bits number", 3, 65536},
  };
  MakeObjectBox(1, 10.0f);
  ASSERT_EQ(GetRunTimeError(), 0);
  for (const Case& c : cases) {
    MakeEmptyObjectMesh(1, 0x112, c.vertices, c.indices);
    EXPECT_EQ(GetRunTimeError(), errors::kMeshNotCreated) << c.what;
    SetRunTimeError(0);
    // Fetched again each round, since a pointer kept from before the command could not show that
    // the object's mesh list is still whole.
    const MeshData* box = FirstMesh(1);
    ASSERT_NE(box, nullptr) << c.what;
    // The box has 4 vertices for each of its 6 faces, 24 in all, and two triangles a face, which
    // makes 6 * 2 * 3 = 36 indices.
    EXPECT_EQ(box->vertexCount, 24) << c.what;
    EXPECT_EQ(box->indexCount, 36) << c.what;
  }
}

// This needs the automatic placement that SetUp turns on. For a sphere of radius 5 the camera ends
// 2.5 up and 15 back, half the radius and three times the radius.
TEST_F(ObjectsTest, TheFirstObjectPlacesTheCamera) {
  MakeObjectSphere(1, 10.0f);
  const camera::CameraData* view = camera::GetCameraData(0);
  ASSERT_NE(view, nullptr);
  EXPECT_NEAR(view->position.x, 0.0f, 1e-5f);
  EXPECT_NEAR(view->position.y, 2.5f, 1e-5f);
  EXPECT_NEAR(view->position.z, -15.0f, 1e-5f);
}

// The result lies from 0 up to but not including 360, so 360 gives 0. 725 takes two steps down to
// 5. 40000 is still at 4000 after a hundred steps of 360, and then gives 0, not the 40 that full
// wrapping would reach.
TEST_F(ObjectsTest, WrapAngleTakesAtMostAHundredSteps) {
  const struct {
    float in, out;
  } cases[] = {{-30.0f, 330.0f}, {725.0f, 5.0f}, {40000.0f, 0.0f}, {0.0f, 0.0f}, {360.0f, 0.0f}, {359.5f, 359.5f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(obj::WrapAngle(c.in), c.out) << c.in;
}

// Angles come back wrapped to positive values: looking up by 45 degrees is 315 about X, and
// looking along -X is 270 about Y. The Z angle is exactly 0, as a direction says nothing about
// roll.
TEST_F(ObjectsTest, PointAtAnglesLookAlongTheAxes) {
  const struct {
    Vector3 to;
    float x, y;
  } cases[] = {{{0, 0, 5}, 0, 0}, {{5, 0, 0}, 0, 90}, {{-5, 0, 0}, 0, 270}, {{0, 5, 5}, 315, 0}};
  for (const auto& c : cases) {
    const Vector3 a = obj::GetPointAtAngles({0, 0, 0}, c.to);
    EXPECT_NEAR(a.x, c.x, 1e-3f) << c.to.x << "," << c.to.y << "," << c.to.z;
    EXPECT_NEAR(a.y, c.y, 1e-3f) << c.to.x << "," << c.to.y << "," << c.to.z;
    EXPECT_EQ(a.z, 0.0f);
  }
}

TEST_F(ObjectsTest, TransformCommands) {
  MakeObjectBox(1, 2.0f);
  PositionObject(1, 1, 2, 3);
  // A second move is needed to see the old position: it must hold the 1 from the first move while
  // the object stands at 4.
  PositionObject(1, 4, 5, 6);
  const ObjectData* box = obj::FindObject(1);
  EXPECT_FLOAT_EQ(box->transform.oldPosition.x, 1.0f);
  EXPECT_FLOAT_EQ(ObjectPositionX(1), 4.0f);
  // The translation is in the matrix's last row, so m[3][2] is z.
  EXPECT_FLOAT_EQ(box->transform.worldMatrix.m[3][2], 6.0f);
  EXPECT_EQ(box->bounds.moved, 1);

  // Scaling by 200, 100, 50 percent: twice the collision radius.
  ScaleObject(1, 200, 100, 50);
  // The radius follows the axis scaled the most, here x at 2.0, so that the sphere still encloses
  // the stretched box.
  EXPECT_FLOAT_EQ(box->bounds.boundingRadius, box->bounds.collisionRadius * 2.0f);
  EXPECT_FLOAT_EQ(box->transform.scale.z, 0.5f);

  // A turn reports the angles from before it until the next turn.
  RotateObject(1, 0, 0, 0);
  TurnObjectLeft(1, 90);
  // The look vector has turned already while the reported angle is still the old one; the turn by
  // 0 further down is what brings the angle up to date.
  EXPECT_NEAR(ObjectAngleY(1), 0.0f, 1e-4f);
  EXPECT_NEAR(box->transform.lookVector.x, -1.0f, 1e-5f);
  TurnObjectLeft(1, 0);
  // Only the size of the angle is checked, not its sign.
  EXPECT_NEAR(std::fabs(ObjectAngleY(1)), 90.0f, 1e-3f);
  // A rotate command leaves free flight.
  RotateObject(1, 0, 30, 0);
  EXPECT_EQ(box->transform.freeRotation, 0);
  // The x part of the look vector after a 30 degree turn is sin 30 = 0.5.
  EXPECT_NEAR(box->transform.lookVector.x, 0.5f, 1e-5f);

  RotateObject(1, 0, 0, 0);
  PositionObject(1, 0, 0, 0);
  MoveObject(1, 3);
  EXPECT_FLOAT_EQ(ObjectPositionZ(1), 3.0f);
  ShiftObjectRight(1, 2);
  ShiftObjectUp(1, 1);
  EXPECT_FLOAT_EQ(ObjectPositionX(1), 2.0f);
  EXPECT_FLOAT_EQ(ObjectPositionY(1), 1.0f);
  // The move recorded the place it started from, z = 0. The two shifts do not renew the old
  // position; if they did, this would be 3.
  EXPECT_FLOAT_EQ(box->transform.oldPosition.z, 0.0f);
  // The object stands at 2, 1, 3, so the target lies straight ahead along Z and the angle must be
  // 0.
  PointObject(1, 2, 1, 10);
  EXPECT_NEAR(ObjectAngleY(1), 0.0f, 1e-4f);

  // A bad number does nothing; the getters give 0.
  SetRunTimeError(0);
  PositionObject(77, 1, 1, 1);
  EXPECT_EQ(GetRunTimeError(), errors::kObjectNotExist);
  EXPECT_EQ(ObjectPositionX(0), 0.0f);
  // The error was not cleared in between, so this also shows that the getter replaces the earlier
  // code with its own.
  EXPECT_EQ(GetRunTimeError(), errors::kObjectNumberIllegal);
}

TEST_F(ObjectsTest, TheUniverseIsMadeAtSetUpAndReplacedByCommand) {
  ASSERT_NE(obj::State().universe, nullptr);
  EXPECT_FLOAT_EQ(obj::State().universe->root->halfSize.y, 3000.0f);
  // Used as a mark: a universe that was really replaced has 0 here again, while one that was only
  // resized would keep the 4.
  obj::State().universe->cameraNode = 4;
  obj::MakeUniverse(10.0f, 20.0f, 30.0f);
  ASSERT_NE(obj::State().universe, nullptr);
  // The arguments are half sizes and are stored as given, so 30 is not halved.
  EXPECT_FLOAT_EQ(obj::State().universe->root->halfSize.z, 30.0f);
  EXPECT_EQ(obj::State().universe->cameraNode, 0);
  obj::DeleteUniverse();
  EXPECT_EQ(obj::State().universe, nullptr);
}

// The universe's add commands check the object number as the other object
// commands do; an instance is taken.
TEST_F(ObjectsTest, UniverseAddCommandsCheckTheObjectNumber) {
  MakeObjectSphere(3, 2.0f);
  MakeInstance(4, 3);
  const struct {
    int32_t object, error;
  } cases[] = {{0, errors::kObjectNumberIllegal},
               {-2, errors::kObjectNumberIllegal},
               {22000001, errors::kObjectNumberIllegal},
               {5, errors::kObjectNotExist},
               {1000, errors::kObjectNotExist},
               {3, 0},
               {4, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.object);
    SetRunTimeError(0);
    obj::AddObjectToUniverseCommand(c.object, 0, 1, 0, 0);
    EXPECT_EQ(GetRunTimeError(), c.error) << "object";
    // Cleared between the two commands, so the limb command cannot pass on the error the object
    // command left.
    SetRunTimeError(0);
    obj::AddLimbToUniverseCommand(c.object, 0, 0, 1, 0, 0);
    EXPECT_EQ(GetRunTimeError(), c.error) << "limb";
  }
  SetRunTimeError(0);
}

// A reset always drops the objects but keeps the table's size. The stored meshes outlive it only
// while the activated flag is set, so the same reset is run with the flag on and then off.
TEST_F(ObjectsTest, DeviceResetKeepsTheTableSizeAndTheMeshesWhileActivated) {
  MakeObjectBox(60, 1.0f);
  // 60 does not fit in the first 50 slots, so the table goes to 60 + 5 = 65, a size that a fresh
  // table would not have by default.
  ASSERT_EQ(obj::State().objectTableSize, 65);
  auto* mesh = new MeshData();
  obj::StoreMesh(3, mesh);
  CoreData* core = GetCoreData();
  ASSERT_NE(core, nullptr);
  core->activated = 1;
  // 0 releases what is held and 1 sets it up again; the two calls together make one device reset.
  obj::RefreshD3D(0);
  obj::RefreshD3D(1);
  EXPECT_EQ(obj::State().objectTableSize, 65);
  EXPECT_FALSE(obj::ObjectLoaded(60));
  EXPECT_EQ(obj::State().inUseCount, 0);
  // The same pointer must come back: the mesh is kept as it is, not made again.
  EXPECT_EQ(obj::FindMesh(3), mesh);
  EXPECT_NE(obj::State().universe, nullptr);
  core->activated = 0;
  obj::RefreshD3D(0);
  obj::RefreshD3D(1);
  EXPECT_EQ(obj::FindMesh(3), nullptr);
  EXPECT_EQ(obj::State().meshTableSize, 0);
}

}  // namespace
