// Object records, the frame tree and its lists, tracks and display meshes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/model/animation.h"
#include "engine/model/frames.h"
#include "engine/model/matrices.h"
#include "engine/model/mesh_data.h"

namespace {

using namespace engine::model;

TEST(Records, DefaultsOfNewRecords) {
  ObjectData* object = nullptr;
  ASSERT_TRUE(CreateObject(&object, "hull"));
  EXPECT_STREQ(object->rootFrame->name, "hull");
  ASSERT_NE(object->rootFrame->mesh, nullptr);
  EXPECT_TRUE(object->visible && object->inView && object->staticBounds && object->bufferMode);
  EXPECT_EQ(object->speed, 1.0f);
  EXPECT_EQ(object->blendSpeed, 1.0f);
  EXPECT_EQ(object->universeArea, -1);
  EXPECT_EQ(object->cameraMask, -1);
  EXPECT_EQ(object->bounds.collisionOn, 1);
  EXPECT_EQ(object->bounds.collisionMode, 2);
  EXPECT_EQ(object->bounds.autoCollisionFlag, 1);
  EXPECT_EQ(object->transform.scale.y, 1.0f);
  EXPECT_EQ(object->transform.worldMatrix.m[3][3], 1.0f);
  EXPECT_EQ(object->transform.pivotMatrix.m[0][0], 0.0f);
  const MeshData& mesh = *object->rootFrame->mesh;
  EXPECT_EQ(mesh.bounds.collisionOn, 0);
  EXPECT_EQ(mesh.bounds.collisionMode, 0);
  EXPECT_EQ(mesh.bounds.autoCollisionFlag, 0);
  EXPECT_EQ(mesh.primitiveType, 4);
  EXPECT_EQ(mesh.material.diffuse.g, 1.0f);
  EXPECT_TRUE(mesh.lighting && mesh.culling && mesh.fog && mesh.visible && mesh.depthWrite);
  EXPECT_EQ(mesh.ghostMode, 2);
  TextureStageData stage;
  EXPECT_EQ(stage.colourOp, 2);
  EXPECT_EQ(stage.addressU, 1);
  EXPECT_EQ(stage.addressV, 1);
  EXPECT_EQ(stage.magFilter + stage.minFilter + stage.mipFilter, 6);
  FrameAnimationData track;
  EXPECT_EQ(track.positionInterpolation, 1);
  EXPECT_EQ(track.hasKeys, 1);
  FreeObjectData(&object);
  EXPECT_EQ(object, nullptr);
  EXPECT_TRUE(FreeObjectData(&object));

  // 256 characters or more: an empty root name, still made.
  const std::string longName(256, 'a');
  ASSERT_TRUE(CreateObject(&object, longName.c_str()));
  EXPECT_STREQ(object->rootFrame->name, "");
  FreeObjectData(&object);
  EXPECT_FALSE(CreateObject(nullptr, "x"));

  // Delete callbacks are real function pointers; the table holds 25.
  ASSERT_TRUE(CreateObject(&object, nullptr));
  static int32_t called = 0;
  auto callback = [](int32_t number, int32_t value) { called += number * value; };
  for (int i = 0; i < 25; ++i) EXPECT_TRUE(AddDeleteCallback(object, callback, 2));
  EXPECT_FALSE(AddDeleteCallback(object, callback, 2));
  object->deleteCallbacks[24].callback(3, object->deleteCallbacks[24].userValue);
  EXPECT_EQ(called, 6);
  FreeObjectData(&object);
}

TEST(Records, ObjectDeletesEachMeshOnce) {
  ObjectData* object = nullptr;
  ASSERT_TRUE(CreateObject(&object, "r"));
  AddFrame(object, new MeshData(), "second");
  ASSERT_TRUE(BuildObjectLists(object));
  ASSERT_EQ(object->meshCount, 2);
  // A mesh in the list that no frame holds belongs to the object.
  MeshData** grown = new MeshData* [3] { object->meshList[0], object->meshList[1], new MeshData() };
  delete[] object->meshList;
  object->meshList = grown;
  object->meshCount = 3;
  FreeObjectData(&object);  // the sanitizer reports a double free or a leak
}

// R with children A (child A1) and B, and a second top-level frame S.
ObjectData* Tree() {
  ObjectData* object = nullptr;
  EXPECT_TRUE(CreateObject(&object, "R"));
  auto frame = [](const char* name, bool mesh) {
    FrameData* f = new FrameData();
    std::strcpy(f->name, name);
    if (mesh) f->mesh = new MeshData();
    return f;
  };
  FrameData* a = frame("A", false);
  FrameData* b = frame("B", true);
  AttachFrameToParent(object->rootFrame, a);
  AttachFrameToParent(a, frame("A1", true));
  AttachFrameToParent(object->rootFrame, b);
  object->rootFrame->nextSibling = frame("S", false);
  return object;
}

std::vector<std::string> Names(const ObjectData* object) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < object->frameCount; ++i) names.emplace_back(object->frameList[i]->name);
  return names;
}

TEST(FrameTree, ListsFindAndNoMeshes) {
  ObjectData* object = Tree();
  ASSERT_TRUE(SetupObject(object));
  EXPECT_EQ(Names(object), (std::vector<std::string>{"R", "A", "A1", "B", "S"}));
  ASSERT_EQ(object->meshCount, 3);
  EXPECT_EQ(object->meshList[1], object->frameList[2]->mesh);
  EXPECT_EQ(object->frameList[2]->listIndex, 2);  // the frame list is built last and wins
  EXPECT_EQ(object->frameList[4]->listIndex, 4);
  EXPECT_EQ(FindFrameByName("A1", object->rootFrame), object->frameList[2]);
  EXPECT_EQ(FindFrameByName("S", object->rootFrame), object->frameList[4]);
  EXPECT_EQ(FindFrameByName("a1", object->rootFrame), nullptr);  // case matters
  EXPECT_EQ(FindFrameByName(nullptr, object->rootFrame), object->rootFrame);

  // A negative count keeps the list and turns positive.
  object->meshCount = -object->meshCount;
  MeshData** kept = object->meshList;
  BuildObjectLists(object);
  EXPECT_EQ(object->meshList, kept);
  EXPECT_EQ(object->meshCount, 3);
  FreeObjectData(&object);

  ASSERT_TRUE(CreateObject(&object, "bare"));
  delete object->rootFrame->mesh;
  object->rootFrame->mesh = nullptr;
  ASSERT_TRUE(BuildObjectLists(object));
  EXPECT_EQ(object->meshCount, 0);
  EXPECT_EQ(object->meshList, nullptr);
  EXPECT_EQ(object->noMeshes, 1);
  FreeObjectData(&object);
}

FrameAnimationData* Track(const char* name, FrameData* frame, uint32_t time) {
  FrameAnimationData* t = new FrameAnimationData();
  std::strcpy(t->frameName, name);
  t->frame = frame;
  t->positionKeyCount = 1;
  t->positionKeys = new PositionKey[1]{{time, {1, 0, 0}, {}}};
  return t;
}

TEST(FrameTree, DetachDeleteAndLink) {
  ObjectData* object = Tree();
  ASSERT_TRUE(SetupObject(object));
  FrameData* a = object->frameList[1];
  FrameData* a1 = object->frameList[2];
  FrameData* b = object->frameList[3];
  // Tracks for A, A1 and B.
  object->animationSets = new AnimationSetData();
  object->animationSets->animations = Track("A", a, 0);
  object->animationSets->animations->next = Track("A1", a1, 0);
  object->animationSets->animations->next->next = Track("B", b, 0);

  // A frame from a file has no parent: detaching the first child moves the
  // list head given.
  a->parent = nullptr;
  FrameData* head = a;
  DetachFrame(nullptr, &head, a);
  EXPECT_EQ(head, b);
  EXPECT_EQ(a->nextSibling, nullptr);
  object->rootFrame->firstChild = head;
  AttachFrameToParent(object->rootFrame, a);  // back, now after B

  // Linking a frame below itself would loop the tree: refused.
  EXPECT_FALSE(LinkFrame(object, a, a1));
  EXPECT_TRUE(LinkFrame(object, b, a1));
  BuildObjectLists(object);
  EXPECT_EQ(Names(object), (std::vector<std::string>{"R", "A", "A1", "B", "S"}));
  EXPECT_EQ(b->parent, a1);

  // Deleting A removes the tracks of A and of its whole subtree (A1, B) and
  // keeps the later sibling S.
  ASSERT_TRUE(DeleteFrame(object, a));
  EXPECT_EQ(object->animationSets->animations, nullptr);
  ASSERT_TRUE(BuildObjectLists(object));
  EXPECT_EQ(Names(object), (std::vector<std::string>{"R", "S"}));
  EXPECT_EQ(object->meshCount, 1);

  // Removing a track that is not there reports true.
  FrameAnimationData* none = nullptr;
  EXPECT_TRUE(RemoveAnimationOfFrame(&none, a));
  // Deleting without rebuilding the lists first is safe to destroy.
  FrameData* s = object->rootFrame->nextSibling;
  ASSERT_TRUE(DeleteFrame(object, s));
  FreeObjectData(&object);
}

TEST(FrameTree, AddFramesTracksAndAppendedAnimation) {
  ObjectData* object = nullptr;
  ASSERT_TRUE(CreateObject(&object, "body"));
  object->animationSets = new AnimationSetData();
  object->animationSets->length = 10;
  object->animationSets->animations = Track("body", object->rootFrame, 0);
  ASSERT_TRUE(AddFrame(object, nullptr, "Leg"));
  ASSERT_NE(object->animationSets->animations->next, nullptr);  // an empty track for it
  EXPECT_STREQ(object->animationSets->animations->next->frameName, "Leg");
  ASSERT_TRUE(SetupObject(object));

  ObjectData* other = nullptr;
  ASSERT_TRUE(CreateObject(&other, "body"));
  other->animationSets = new AnimationSetData();
  other->animationSets->length = 20;
  other->animationSets->animations = Track("BODY", nullptr, 0);  // case is ignored here
  other->animationSets->animations->next = Track("nothing", nullptr, 5);
  ASSERT_TRUE(AppendAnimationFromObject(object, other, 100));
  const FrameAnimationData* track = object->animationSets->animations;
  ASSERT_EQ(track->positionKeyCount, 2);
  EXPECT_EQ(track->positionKeys[0].time, 0u);
  EXPECT_EQ(track->positionKeys[1].time, 100u);
  EXPECT_EQ(object->animationSets->length, 30);
  EXPECT_EQ(object->totalFrames, 30);
  // Nothing to join with: false.
  other->animationSets->animations->frameName[0] = 'x';
  EXPECT_FALSE(AppendAnimationFromObject(object, other, 0));
  FreeObjectData(&other);
  FreeObjectData(&object);
}

TEST(FrameTree, BoundsDisplayMeshes) {
  FrameData frame;
  EXPECT_TRUE(CreateFrameBoundsMesh(&frame));  // no mesh: nothing made
  EXPECT_EQ(frame.boundsBoxMesh, nullptr);
  frame.mesh = new MeshData();
  frame.mesh->bounds.boundsMin = {1, 1, 1};
  frame.mesh->bounds.boundsMax = {3, 3, 3};
  frame.mesh->bounds.boundsCentre = {2, 2, 2};
  frame.mesh->bounds.radius = 1;
  ASSERT_TRUE(CreateFrameBoundsMesh(&frame));
  ASSERT_TRUE(CreateFrameBoundSphereMesh(&frame));
  const MeshData* box = frame.boundsBoxMesh;
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->fvf, 0x002u);
  EXPECT_TRUE(box->wireframe && !box->lighting && !box->culling && box->verticesChanged);
  float low = 100, high = -100;
  for (int i = 0; i < box->vertexCount * 3; ++i) {
    low = std::min(low, reinterpret_cast<const float*>(box->vertices)[i]);
    high = std::max(high, reinterpret_cast<const float*>(box->vertices)[i]);
  }
  EXPECT_FLOAT_EQ(low, 1.01f);
  EXPECT_FLOAT_EQ(high, 3.03f);
  EXPECT_EQ(frame.boundsSphereMesh->vertexCount, 6 * 9);
  // Refit follows the mesh's new bounds.
  frame.mesh->bounds.boundsMax = {5, 5, 5};
  ASSERT_TRUE(UpdateFrameBoundsMesh(&frame));
  high = -100;
  for (int i = 0; i < box->vertexCount * 3; ++i)
    high = std::max(high, reinterpret_cast<const float*>(box->vertices)[i]);
  EXPECT_FLOAT_EQ(high, 5.05f);
}

}  // namespace
