// Limbs of an object loaded from an X model the test writes: showing and
// hiding (also through instances), moving, turning and scaling, adding,
// removing and re-linking limbs, their bounds display and lists, and the
// commands' errors; pixels read back where the drawing is the point.
#include "engine/scene/object_limbs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/core/checklist.h"
#include "engine/core/core_data.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/startup.h"
#include "engine/model/frames.h"
#include "engine/model/object_manager.h"
#include "engine/model/primitives.h"
#include "engine/model/skinning.h"
#include "engine/scene/object_loading.h"
#include "engine/scene/object_transform.h"
#include "engine/system/system.h"
#include "tests/engine/scene/object_scene_fixture.h"
#include "tests/support/heap_count.h"

namespace {

using namespace engine;
using namespace objscene;
namespace ob = engine::objects;
using model::FrameData;
using model::ObjectData;

constexpr int32_t kObject = 1;
constexpr int32_t kMesh = 3;

// "Torso" with the children "Arm" (holding "Hand") and "Leg", below the
// unnamed root frame the X reader adds: in list order root 0 (no mesh),
// Torso 1, Arm 2, Hand 3, Leg 4 (the reader puts a frame's children in the
// reverse of their file order). The arm reaches out to the right.
std::string Figure() {
  return XFile("Frame Torso {\n" + Translation(0, 0, 0) + BoxMesh("TorsoMesh", -1, -1, -0.5f, 1, 1, 0.5f) +
               "Frame Leg {\n" + Translation(0, -1, 0) + BoxMesh("LegMesh", -0.3f, -2, -0.3f, 0.3f, 0, 0.3f) + "}\n" +
               "Frame Arm {\n" + Translation(1, 0, 0) + BoxMesh("ArmMesh", 0, -0.25f, -0.25f, 2, 0.25f, 0.25f) +
               "Frame Hand {\n" + Translation(2, 0, 0) + BoxMesh("HandMesh", 0, -0.4f, -0.4f, 0.8f, 0.4f, 0.4f) +
               "}\n}\n}\n");
}

ObjectData* Object(int32_t n) { return ob::FindObject(n); }

class ObjectLimbsTest : public ObjectSceneTest {
 protected:
  void SetUp() override {
    ObjectSceneTest::SetUp();
    WriteFile(folder_.File("figure.x"), Figure());
    ob::LoadObject(folder_.File("figure.x").c_str(), kObject);
    ASSERT_TRUE(ob::ObjectLoaded(kObject));
    ASSERT_EQ(Object(kObject)->frameCount, 5);
    ob::PositionObject(kObject, 0, 0, 10);
    // A stored mesh for AddLimb: a small box.
    auto* mesh = new model::MeshData();
    ASSERT_TRUE(model::MakeBoxMesh(true, mesh, -0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f, 0x112, 0xFFFFFFFFu));
    ob::StoreMesh(kMesh, mesh);
    SetRunTimeError(0);
  }

  static const char* LimbName(int32_t limb) { return Object(kObject)->frameList[limb]->name; }

  testsupport::TempFolder folder_{"objlimbs"};
};

TEST_F(ObjectLimbsTest, HiddenLimbsAreNotDrawn) {
  const int whole = Covered(Render());
  ob::HideLimb(kObject, 2);  // the arm alone: the hand stays
  EXPECT_EQ(Object(kObject)->frameList[2]->mesh->visible, 0);
  const int armless = Covered(Render());
  EXPECT_LT(armless, whole);
  ob::ShowLimb(kObject, 2);
  EXPECT_EQ(Covered(Render()), whole);

  // An instance hides limbs of its own only, and bounds them by its
  // source's limb count.
  ob::InstanceObject(2, kObject);
  ob::PositionObject(2, 0, 0, 10);
  Object(kObject)->visible = 0;
  ob::HideLimb(2, 2);
  EXPECT_EQ(GetRunTimeError(), 0);
  EXPECT_EQ(Object(2)->instanceLimbVisible[2], 0);
  EXPECT_EQ(Object(kObject)->frameList[2]->mesh->visible, 1);
  EXPECT_EQ(Covered(Render()), armless);
  // Limbs past the source's 5 are refused, as for the source itself.
  ob::HideLimb(2, 7);
  EXPECT_EQ(GetRunTimeError(), errors::kLimbNotExist);
  SetRunTimeError(0);
  ob::ShowLimb(2, 5);
  EXPECT_EQ(GetRunTimeError(), errors::kLimbNotExist);
  ob::ShowLimb(2, 2);
  EXPECT_EQ(Covered(Render()), whole);
}

TEST_F(ObjectLimbsTest, OffsetRotateAndScaleMoveTheLimbRelativeToItsParent) {
  ObjectData* o = Object(kObject);
  const model::Vector3 before = o->bounds.boundsMax;
  const testsupport::SurfaceImage still = Render();
  // The leg moved far to the left: pixels change, the bounds stay.
  ob::OffsetLimb(kObject, 4, -3, -1, 0);
  EXPECT_EQ(o->frameList[4]->offset.x, -3.0f);
  EXPECT_EQ(o->animationChanged, 1);
  const testsupport::SurfaceImage moved = Render();
  EXPECT_NE(moved.pixels, still.pixels);
  EXPECT_FALSE(CoveredAt(moved, moved.width / 2, moved.height - 5));
  EXPECT_EQ(o->bounds.boundsMax.x, before.x);
  // Turned and scaled with recompute 1 the bounds follow.
  ob::ScaleLimbMode(kObject, 2, 200, 100, 100, 1);
  EXPECT_EQ(o->frameList[2]->limbScale.x, 2.0f);
  EXPECT_GT(o->bounds.boundsMax.x, before.x);
  // Turned up by a quarter, the arm reaches above the torso (y up to 1).
  const float top = o->bounds.boundsMax.y;
  ob::RotateLimb(kObject, 2, 0, 0, 90);
  EXPECT_EQ(o->bounds.boundsMax.y, top);  // recompute 0
  ob::RotateLimbMode(kObject, 2, 0, 0, 90, 1);
  EXPECT_GT(o->bounds.boundsMax.y, top + 1.0f);
  // The object's scale survives an offset (it is applied again).
  ob::ScaleObject(kObject, 50, 50, 50);
  ob::OffsetLimb(kObject, 4, 0, -1, 0);
  EXPECT_EQ(o->transform.scale.x, 0.5f);
}

TEST_F(ObjectLimbsTest, AddRemoveAndLinkLimbs) {
  ObjectData* o = Object(kObject);
  // The next index is accepted silently, another number reports 7026 and
  // still adds at the next index, -1 adds without a test.
  const struct { int32_t limb, error, count; } adds[] = {{5, 0, 6}, {9, errors::kLimbNumberNotNext, 7}, {-1, 0, 8}};
  for (const auto& c : adds) {
    SetRunTimeError(0);
    ob::AddLimb(kObject, c.limb, kMesh);
    EXPECT_EQ(GetRunTimeError(), c.error) << c.limb;
    ASSERT_EQ(o->frameCount, c.count) << c.limb;
    EXPECT_STREQ(LimbName(c.count - 1), "new limb");
    EXPECT_EQ(o->frameList[c.count - 1]->mesh->vertexCount, ob::FindMesh(kMesh)->vertexCount);
  }
  EXPECT_NE(o->frameList[5]->mesh, ob::FindMesh(kMesh));  // a copy
  // Mesh numbers are tested.
  for (const auto& [mesh, error] : {std::pair{0, errors::kMeshNumberIllegal}, std::pair{8, errors::kMeshNotExist}}) {
    SetRunTimeError(0);
    ob::AddLimb(kObject, -1, mesh);
    EXPECT_EQ(GetRunTimeError(), error);
  }
  EXPECT_EQ(o->frameCount, 8);
  SetRunTimeError(0);

  // Removing the arm removes the hand with it and renumbers the list.
  ob::RemoveLimb(kObject, 2);
  EXPECT_EQ(GetRunTimeError(), 0);
  ASSERT_EQ(o->frameCount, 6);
  EXPECT_STREQ(LimbName(2), "Leg");
  SetRunTimeError(0);
  ob::RemoveLimb(kObject, 0);
  EXPECT_EQ(GetRunTimeError(), errors::kLimbNumberIllegal);
  EXPECT_EQ(o->frameCount, 6);

  // Links: the leg goes under a new limb (list: root, Torso, Leg, then the
  // new limbs, which follow the root frame).
  SetRunTimeError(0);
  ob::LinkLimb(kObject, 3, 2);
  EXPECT_EQ(GetRunTimeError(), 0);
  const FrameData* leg = nullptr;
  for (int32_t i = 0; i < o->frameCount; ++i)
    if (std::strcmp(LimbName(i), "Leg") == 0) leg = o->frameList[i];
  ASSERT_NE(leg, nullptr);
  EXPECT_STREQ(leg->parent->name, "new limb");
  const struct {
    int32_t parent, child, error;
  } links[] = {
      {3, 3, errors::kLimbNumberIllegal},
      {1, 0, errors::kLimbNumberIllegal},
      {9, 1, errors::kLimbNotExist},
  };
  for (const auto& c : links) {
    SetRunTimeError(0);
    ob::LinkLimb(kObject, c.parent, c.child);
    EXPECT_EQ(GetRunTimeError(), c.error) << c.parent << " " << c.child;
  }
  // A limb cannot go below itself.
  const int32_t legIndex = leg->listIndex, parentIndex = leg->parent->listIndex;
  SetRunTimeError(0);
  ob::LinkLimb(kObject, legIndex, parentIndex);
  EXPECT_EQ(GetRunTimeError(), errors::kLimbNotExist);
  EXPECT_EQ(leg->parent->listIndex, parentIndex);
  Render();  // the changed object is placed again and drawn
}

TEST_F(ObjectLimbsTest, InstancesFollowLimbsAddedToTheirSource) {
  ob::InstanceObject(2, kObject);
  ob::PositionObject(2, 0, 0, 10);
  Object(kObject)->visible = 0;
  ob::HideLimb(2, 4);
  // The source grows two limbs; the instance's bytes grow with it (new
  // limbs shown) and the drawing reads none past them.
  ob::AddLimb(kObject, -1, kMesh);
  ob::AddLimb(kObject, -1, kMesh);
  ASSERT_EQ(Object(kObject)->frameCount, 7);
  EXPECT_EQ(Object(2)->instanceLimbVisible[4], 0);
  EXPECT_EQ(Object(2)->instanceLimbVisible[6], 255);
  ob::HideLimb(2, 6);
  EXPECT_EQ(Object(2)->instanceLimbVisible[6], 0);
  EXPECT_GT(Covered(Render()), 0);
}

// Limbs added and removed leave the object as it was: after 2,000 cycles
// (drawn now and then) its frames, meshes and animation tracks, the
// device's buffers and the heap are what the first cycles left, so adding
// costs what the object has now. 2,000 limbs added after that history, with
// an instance following them, are drawn and go with the object.
TEST_F(ObjectLimbsTest, AddedAndRemovedLimbsLeaveNothingBehind) {
  ob::InstanceObject(2, kObject);
  ob::PositionObject(2, 2, 0, 10);
  ObjectData* o = Object(kObject);
  const auto cycle = [] {
    ob::AddLimb(kObject, -1, kMesh);
    ob::RemoveLimb(kObject, Object(kObject)->frameCount - 1);
  };
  const auto tracks = [o] {
    int32_t count = 0;
    for (const auto* set = o->animationSets; set != nullptr; set = set->nextSet)
      for (const auto* track = set->animations; track != nullptr; track = track->next) ++count;
    return count;
  };
  for (int i = 0; i < 10; ++i) cycle();
  Render();
  const int32_t frames = o->frameCount, meshes = o->meshCount, tracksBefore = tracks();
  const uint32_t buffers = gfx::CountLiveObjects().buffers;
  const size_t heap = testsupport::HeapBytesInUse();
  for (int i = 0; i < 2000; ++i) {
    cycle();
    if (i % 500 == 0) Render();
  }
  Render();
  EXPECT_EQ(GetRunTimeError(), 0);
  EXPECT_EQ(o->frameCount, frames);
  EXPECT_EQ(o->meshCount, meshes);
  EXPECT_EQ(tracks(), tracksBefore);
  EXPECT_EQ(gfx::CountLiveObjects().buffers, buffers);
  EXPECT_LT(testsupport::HeapBytesInUse(), heap + 2000 * 64) << "bytes kept by 2,000 cycles";

  for (int i = 0; i < 2000; ++i) ob::AddLimb(kObject, -1, kMesh);
  ASSERT_EQ(o->frameCount, frames + 2000);
  EXPECT_EQ(Object(2)->instanceLimbVisible[frames + 1999], 255);
  EXPECT_GT(Covered(Render()), 0);
  EXPECT_EQ(GetRunTimeError(), 0);
  ob::DeleteObject(2);
  ob::DeleteObject(kObject);
}

TEST_F(ObjectLimbsTest, BoundsDisplay) {
  ObjectData* o = Object(kObject);
  ob::ShowObjectBounds(kObject);
  EXPECT_EQ(o->frameList[0]->boundsBoxMesh, nullptr);  // the root has no mesh to bound
  for (int32_t i = 1; i < 5; ++i) {
    EXPECT_NE(o->frameList[i]->boundsBoxMesh, nullptr) << i;
    EXPECT_NE(o->frameList[i]->boundsSphereMesh, nullptr) << i;
  }
  EXPECT_EQ(o->showBounds, 1);
  Render();
  // Mode 1 keeps the boxes and frees the spheres; one limb's box alone is
  // drawn by ShowLimbBounds.
  ob::ShowLimbBounds(kObject, 3);
  for (int32_t i = 1; i < 5; ++i) {
    EXPECT_NE(o->frameList[i]->boundsBoxMesh, nullptr) << i;
    EXPECT_EQ(o->frameList[i]->boundsSphereMesh, nullptr) << i;
    EXPECT_EQ(o->frameList[i]->mesh->showLimbBounds, i == 3 ? 1 : 0) << i;
  }
  EXPECT_EQ(o->showBounds, 0);
  const testsupport::SurfaceImage oneBox = Render();
  ob::HideObjectBounds(kObject);
  EXPECT_EQ(o->frameList[3]->mesh->showLimbBounds, 0);
  EXPECT_NE(Render().pixels, oneBox.pixels);  // the hand's box lines are gone
  SetRunTimeError(0);
  ob::ShowLimbBounds(kObject, 9);  // the limb is not tested: boxes only
  EXPECT_EQ(GetRunTimeError(), 0);
}

TEST_F(ObjectLimbsTest, LimbListsGoToTheChecklist) {
  ob::ListObjectLimbs(kObject);
  const CoreData& core = engine::Core();
  ASSERT_EQ(core.checklistCount, 5);
  EXPECT_EQ(core.checklistFlags[engine::system::kChecklistFilledFlag], 1);
  EXPECT_EQ(core.checklistFlags[engine::system::kChecklistTextsFlag], 1);
  const struct {
    const char* name;
    int32_t parent, sibling, child;
  } rows[] = {{"", -1, -1, 1}, {"Torso", 0, -1, 2}, {"Arm", 1, 4, 3}, {"Hand", 2, -1, -1}, {"Leg", 1, -1, -1}};
  for (int32_t i = 0; i < 5; ++i) {
    const ChecklistItem* item = ChecklistRow(i);
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->text, rows[i].name);
    EXPECT_EQ(item->valueA, i);
    EXPECT_EQ(item->valueB, rows[i].parent) << i;
    EXPECT_EQ(item->valueC, rows[i].sibling) << i;
    EXPECT_EQ(item->valueD, rows[i].child) << i;
  }
  // The objects drawn in the last pass.
  ob::InstanceObject(2, kObject);
  ob::PositionObject(2, 0, 0, -10);  // behind the camera
  Render();
  ob::ListVisibleObjects();
  ASSERT_EQ(core.checklistCount, 1);
  EXPECT_EQ(ChecklistRow(0)->valueA, kObject);
  EXPECT_EQ(core.checklistFlags[engine::system::kChecklistTextsFlag], 0);
}

TEST_F(ObjectLimbsTest, ACopiedFrameTreeOutlivesItsObject) {
  FrameData* root = ob::CopyFrameTree(Object(kObject)->rootFrame, nullptr);
  ob::DeleteObject(kObject);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->parent, nullptr);
  FrameData* copy = root->firstChild;
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy->name, "Torso");
  EXPECT_EQ(copy->parent, root);
  ASSERT_NE(copy->firstChild, nullptr);
  EXPECT_STREQ(copy->firstChild->name, "Arm");
  EXPECT_EQ(copy->firstChild->parent, copy);
  ASSERT_NE(copy->firstChild->firstChild, nullptr);
  EXPECT_STREQ(copy->firstChild->firstChild->name, "Hand");
  EXPECT_EQ(copy->firstChild->firstChild->parent, copy->firstChild);
  ASSERT_NE(copy->firstChild->nextSibling, nullptr);
  EXPECT_STREQ(copy->firstChild->nextSibling->name, "Leg");
  EXPECT_EQ(copy->mesh, nullptr);
  EXPECT_EQ(copy->firstChild->mesh, nullptr);
  delete root;
}

TEST_F(ObjectLimbsTest, LimbNumbersAreTested) {
  const struct {
    int32_t object, limb, error;
  } cases[] = {
      {0, 1, errors::kObjectNumberIllegal},      {9, 1, errors::kObjectNotExist},
      {kObject, -1, errors::kLimbNumberIllegal}, {kObject, 22000001, errors::kLimbNumberIllegal},
      {kObject, 5, errors::kLimbNotExist},
  };
  for (const auto& c : cases) {
    for (void (*command)(int32_t, int32_t) :
         {+[](int32_t o, int32_t l) { ob::HideLimb(o, l); },
          +[](int32_t o, int32_t l) { ob::OffsetLimb(o, l, 1, 1, 1); },
          +[](int32_t o, int32_t l) { ob::TextureLimb(o, l, 1); }, +[](int32_t o, int32_t l) { ob::RemoveLimb(o, l); },
          +[](int32_t o, int32_t l) { ob::SmoothLimbNormals(o, l, 50); }}) {
      SetRunTimeError(0);
      command(c.object, c.limb);
      EXPECT_EQ(GetRunTimeError(), c.error) << c.object << " " << c.limb;
    }
  }
  EXPECT_EQ(Object(kObject)->frameCount, 5);
}

}  // namespace

TEST_F(ObjectLimbsTest, RemovingTheLimbABoneFollowsUnbindsTheBone) {
  // The torso's mesh is skinned to the hand.
  ObjectData* o = Object(kObject);
  model::MeshData* skin = o->frameList[1]->mesh;
  ASSERT_NE(skin, nullptr);
  skin->bones = new model::BoneData[1];
  skin->boneCount = 1;
  std::strcpy(skin->bones[0].boneName, "Hand");
  skin->bones[0].influenceCount = 1;
  skin->bones[0].vertexIndices = new int32_t[1]{0};
  skin->bones[0].weights = new float[1]{1.0f};
  model::AllocateMeshBoneLinks(skin);
  model::LinkMeshBonesToFrames(skin, o->frameList[0]);
  ASSERT_EQ(skin->boneFrames[0], o->frameList[3]);

  ob::RemoveLimb(kObject, 2);  // the arm, and the hand with it
  ASSERT_EQ(GetRunTimeError(), 0);
  EXPECT_EQ(skin->boneFrames[0], nullptr);
  EXPECT_EQ(skin->boneMatrices[0], nullptr);
  model::SkinMeshVertices(o, o->frameList[1], skin);  // reads nothing freed
  Render();
}
