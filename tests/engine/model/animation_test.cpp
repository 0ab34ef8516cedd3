// Keyframe look-up, posing, skinning, sampled matrices and vertex
// animation, against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/model/animation.h"
#include "engine/model/frames.h"
#include "engine/model/matrices.h"
#include "engine/model/mesh_data.h"
#include "engine/model/skinning.h"
#include "engine/model/vertex_edit.h"

namespace {

using namespace engine::model;
using namespace platform::gfxutil;

void SetPositions(FrameAnimationData& track, std::initializer_list<PositionKey> keys) {
  track.positionKeyCount = static_cast<int32_t>(keys.size());
  track.positionKeys = new PositionKey[keys.size()];
  std::copy(keys.begin(), keys.end(), track.positionKeys);
  SortPositionKeys(&track);
}

TEST(Keys, SortingChangesAndLinearLookup) {
  // Given out of order; sorted to 0, 10 before the changes are computed.
  FrameAnimationData track;
  SetPositions(track, {{10, {10, 0, 0}, {}}, {0, {0, 0, 0}, {}}});
  EXPECT_EQ(track.positionKeys[0].time, 0u);
  EXPECT_FLOAT_EQ(track.positionKeys[0].change.x, 1.0f);
  struct Case {
    float t, x;
  };
  for (const Case& c : {Case{5, 5}, Case{10, 10}, Case{20, 10}, Case{-5, -5}, Case{0, 0}}) {
    Vector3 v;
    GetPositionKeyLinear(&v, &track, c.t);
    EXPECT_FLOAT_EQ(v.x, c.x) << "t " << c.t;
  }
  // Equal times: the change is taken over one frame.
  FrameAnimationData same;
  SetPositions(same, {{4, {0, 0, 0}, {}}, {4, {8, 0, 0}, {}}});
  EXPECT_FLOAT_EQ(same.positionKeys[0].change.x, 8.0f);

  // Matrix keys out of order are sorted too, and their changes follow.
  FrameAnimationData matrices;
  matrices.matrixKeyCount = 2;
  matrices.matrixKeys = new MatrixKey[2];
  matrices.matrixKeys[0].time = 10;
  matrices.matrixKeys[0].value = MatrixTranslation(10, 0, 0);
  matrices.matrixKeys[1].time = 0;
  matrices.matrixKeys[1].value = MatrixIdentity();
  SortAnimationKeys(&matrices);
  EXPECT_EQ(matrices.matrixKeys[0].time, 0u);
  EXPECT_FLOAT_EQ(matrices.matrixKeys[0].change.m[3][0], 1.0f);
  Matrix m;
  GetMatrixKey(&m, &matrices, 5);
  EXPECT_FLOAT_EQ(m.m[3][0], 5.0f);
}

TEST(Keys, CatmullRomSlerpAndMatrixKeys) {
  FrameAnimationData track;
  SetPositions(track, {{0, {0, 0, 0}, {}}, {10, {10, 0, 0}, {}}, {20, {30, 0, 0}, {}}});
  struct Case {
    float t;
    Vector3 v0, v1, v2, v3;
    float s;
  };
  const Vector3 k0{0, 0, 0}, k1{10, 0, 0}, k2{30, 0, 0};
  for (const Case& c : {Case{0, k0, k0, k1, k2, 0}, Case{5, k0, k0, k1, k2, 0.5f}, Case{15, k0, k1, k2, k2, 0.5f}}) {
    Vector3 v;
    GetPositionKeySpline(&v, &track, c.t);
    EXPECT_FLOAT_EQ(v.x, Vec3CatmullRom(c.v0, c.v1, c.v2, c.v3, c.s).x) << "t " << c.t;
  }
  Vector3 last;
  GetPositionKeySpline(&last, &track, 20);
  EXPECT_FLOAT_EQ(last.x, 30.0f);
  EXPECT_FLOAT_EQ(Vec3CatmullRom(k0, k1, k2, k2, 0.5f).x, 20.625f);

  // Two rotation keys at the same time: the key itself, never NaN.
  FrameAnimationData rotation;
  rotation.rotationKeyCount = 3;
  rotation.rotationKeys = new RotationKey[3]{{4, {0, 0, 0, 1}}, {4, {0, 1, 0, 0}}, {8, {0, 0, 0, 1}}};
  Quaternion q;
  GetRotationKey(&q, &rotation, 2);
  EXPECT_FALSE(std::isnan(q.w));
  EXPECT_FLOAT_EQ(q.w, 1.0f);
  GetRotationKey(&q, &rotation, 6);  // half way from key 1 to key 2
  EXPECT_NEAR(q.y, std::sin(3.14159265f / 4), 1e-6f);
  FrameAnimationData spline;
  SetPositions(spline, {{4, {0, 0, 0}, {}}, {4, {8, 0, 0}, {}}});
  spline.positionInterpolation = 0;
  Vector3 v;
  GetPositionKeySpline(&v, &spline, 1);
  EXPECT_FALSE(std::isnan(v.x));

  FrameAnimationData matrices;
  matrices.matrixKeyCount = 2;
  matrices.matrixKeys = new MatrixKey[2];
  matrices.matrixKeys[0].time = 0;
  matrices.matrixKeys[0].value = MatrixIdentity();
  matrices.matrixKeys[0].change.m[3][0] = 0.5f;
  matrices.matrixKeys[1].time = 10;
  matrices.matrixKeys[1].value = MatrixTranslation(7, 0, 0);
  Matrix m;
  GetMatrixKey(&m, &matrices, 4);
  EXPECT_FLOAT_EQ(m.m[3][0], 2.0f);
  GetMatrixKey(&m, &matrices, 12);
  EXPECT_FLOAT_EQ(m.m[3][0], 7.0f);
  // An alias's keys are used instead of the track's own.
  FrameAnimationData aliased;
  aliased.alias = &matrices;
  GetMatrixKey(&m, &aliased, 4);
  EXPECT_FLOAT_EQ(m.m[3][0], 2.0f);
  EXPECT_FALSE(ApplyMatrixKeys(&rotation, &m, 0));
}

// An object with frames root and arm; arm carries a position track.
ObjectData* ArmObject() {
  ObjectData* object = nullptr;
  EXPECT_TRUE(CreateObject(&object, "root"));
  FrameData* arm = new FrameData();
  std::strcpy(arm->name, "arm");
  AttachFrameToParent(object->rootFrame, arm);
  object->animationSets = new AnimationSetData();
  object->animationSets->length = 10;
  FrameAnimationData* track = new FrameAnimationData();
  std::strcpy(track->frameName, "arm");
  track->positionKeyCount = 2;
  track->positionKeys = new PositionKey[2]{{0, {0, 0, 0}, {}}, {10, {10, 0, 0}, {}}};
  track->scaleKeyCount = 1;
  track->scaleKeys = new ScaleKey[1]{{0, {2, 2, 2}, {}}};
  FrameAnimationData* lost = new FrameAnimationData();
  std::strcpy(lost->frameName, "nowhere");
  lost->positionKeyCount = 1;
  lost->positionKeys = new PositionKey[1]{{0, {1, 1, 1}, {}}};
  track->next = lost;
  object->animationSets->animations = track;
  EXPECT_TRUE(SetupObject(object));
  EXPECT_TRUE(PrepareObjectAnimation(object));
  return object;
}

TEST(Posing, FramesBlendsAndTotals) {
  ObjectData* object = ArmObject();
  EXPECT_EQ(object->totalFrames, 10);
  EXPECT_EQ(object->endFrame, 10);
  FrameAnimationData* track = object->animationSets->animations;
  FrameData* arm = object->rootFrame->firstChild;
  EXPECT_EQ(track->frame, arm);
  EXPECT_EQ(track->next->frame, nullptr);  // no such frame: skipped when posing
  SetFrameOffset(arm, 0, 1, 0);
  ASSERT_TRUE(UpdateObjectAnimation(object, 5));
  // local = user x scale x translation: (0, 1, 0) scaled by 2, then moved by 5.
  const Vector3 origin = Vec3TransformCoord({0, 0, 0}, arm->localMatrix);
  EXPECT_FLOAT_EQ(origin.x, 5);
  EXPECT_FLOAT_EQ(origin.y, 2);
  EXPECT_FALSE(arm->worldUpdated);

  object->blending = 1;
  object->blendFrom = 2;
  object->blendTo = 8;
  for (auto [factor, x] : {std::pair{0.0f, 2.0f}, std::pair{1.0f, 8.0f}, std::pair{0.5f, 5.0f}}) {
    object->blendFactor = factor;
    UpdateObjectAnimation(object, 99);  // t is ignored while blending
    EXPECT_FLOAT_EQ(Vec3TransformCoord({0, 0, 0}, arm->localMatrix).x, x) << factor;
  }
  FreeObjectData(&object);

  // A sampled animation of 31 frames lasts 30.
  ObjectData sampled;
  sampled.animationSets = new AnimationSetData();
  sampled.animationSets->animations = new FrameAnimationData();
  sampled.animationSets->animations->hasKeys = 0;
  sampled.animationSets->animations->sampledFrameCount = 31;
  EXPECT_TRUE(PrepareObjectAnimation(&sampled));
  EXPECT_EQ(sampled.totalFrames, 30);
  sampled.animationSets->animations->sampledFrameCount = 0;  // nothing to free
}

// A mesh of vertices with position and normal (0x012), rest pose backed up.
MeshData* SkinnedMesh(int32_t vertices) {
  MeshData* mesh = new MeshData();
  EXPECT_TRUE(SetupMeshData(mesh, 0x012, vertices, 0));
  for (int32_t v = 0; v < vertices; ++v) {
    float* p = reinterpret_cast<float*>(mesh->vertices) + 6 * v;
    p[0] = 1;
    p[1] = static_cast<float>(v);
    p[5] = 1;
  }
  return mesh;
}

TEST(Skinning, WeightedBonesUntouchedVerticesAndHostileIndices) {
  ObjectData* object = nullptr;
  ASSERT_TRUE(CreateObject(&object, "root"));
  delete object->rootFrame->mesh;
  MeshData* mesh = object->rootFrame->mesh = SkinnedMesh(3);
  FrameData* a = new FrameData();
  std::strcpy(a->name, "a");
  FrameData* b = new FrameData();
  std::strcpy(b->name, "b");
  AttachFrameToParent(object->rootFrame, a);
  AttachFrameToParent(object->rootFrame, b);
  mesh->boneCount = 2;
  mesh->bones = new BoneData[2];
  std::strcpy(mesh->bones[0].boneName, "a");
  std::strcpy(mesh->bones[1].boneName, "b");
  mesh->bones[0].offsetMatrix = mesh->bones[1].offsetMatrix = MatrixIdentity();
  // Vertex 0: 0.25 under a, 0.75 under b. Vertex 2: no bone. The last
  // influences name vertices that do not exist.
  mesh->bones[0].influenceCount = 2;
  mesh->bones[0].vertexIndices = new int32_t[2]{0, 3};
  mesh->bones[0].weights = new float[2]{0.25f, 1.0f};
  mesh->bones[1].influenceCount = 3;
  mesh->bones[1].vertexIndices = new int32_t[3]{0, 1, -1};
  mesh->bones[1].weights = new float[3]{0.75f, 1.0f, 1.0f};
  ASSERT_TRUE(SetupObject(object));
  AllocateBoneLinksOfMeshes(object->meshList, object->meshCount);
  LinkBonesToFrames(object->meshList, object->rootFrame, object->meshCount);
  EXPECT_EQ(mesh->boneFrames[1], b);
  a->combinedMatrix = MatrixTranslation(4, 0, 0);
  b->combinedMatrix = MatrixRotationZ(3.14159265f / 2);

  object->currentFrame = 1;
  object->previousFrame = 0;
  ASSERT_TRUE(AnimateMesh(object, object->rootFrame, mesh));
  const float* v = reinterpret_cast<const float*>(mesh->vertices);
  // Under a: (5, 0, 0). Under b: (0, 1, 0). Weighted: (1.25, 0.75, 0).
  EXPECT_NEAR(v[0], 1.25f, 1e-5f);
  EXPECT_NEAR(v[1], 0.75f, 1e-5f);
  EXPECT_NEAR(v[5], 1.0f, 1e-5f);       // the normal (0, 0, 1) turns about z into itself
  EXPECT_NEAR(v[6 + 0], -1.0f, 1e-5f);  // vertex 1 (1, 1, 0) turned by b
  EXPECT_EQ(v[12 + 0], 1.0f);           // vertex 2 untouched
  EXPECT_EQ(v[12 + 1], 2.0f);
  EXPECT_TRUE(mesh->verticesChanged);

  // Unmoved since the last update: not skinned again (from the rest pose it
  // would give the same; a changed bone shows whether it ran).
  a->combinedMatrix = MatrixTranslation(8, 0, 0);
  object->previousFrame = object->currentFrame;
  AnimateMesh(object, object->rootFrame, mesh);
  EXPECT_NEAR(v[0], 1.25f, 1e-5f);
  object->animationChanged = 1;
  AnimateMesh(object, object->rootFrame, mesh);
  EXPECT_NEAR(v[0], 0.25f * 9 + 0.0f, 1e-5f);
  FreeObjectData(&object);
}

TEST(Skinning, SampledMatricesCheckTheirTables) {
  ObjectData* object = nullptr;
  ASSERT_TRUE(CreateObject(&object, "root"));
  delete object->rootFrame->mesh;
  MeshData* mesh = object->rootFrame->mesh = SkinnedMesh(3);
  mesh->boneCount = 1;  // marks the mesh as skinned
  mesh->bones = new BoneData[1];
  ASSERT_TRUE(SetupObject(object));
  object->animationSets = new AnimationSetData();
  FrameAnimationData* track = object->animationSets->animations = new FrameAnimationData();
  track->hasKeys = 0;
  track->sampledFrameCount = 4;
  track->boneCount = 2;
  track->sampledMatrices = new Matrix*[4];
  for (int f = 0; f < 4; ++f) {
    track->sampledMatrices[f] = new Matrix[2];
    for (int b = 0; b < 2; ++b) {
      // Column-vector use: the translation sits in the fourth column.
      track->sampledMatrices[f][b] = MatrixIdentity();
      track->sampledMatrices[f][b].m[0][3] = static_cast<float>(10 * f + b);
    }
  }
  // Vertex 1 names bone 5 (no such bone); vertex 2 has no entry at all.
  track->vertexBoneCount = 2;
  track->vertexBones = new int32_t[2]{1, 5};
  object->currentFrame = 3.9f;  // sample 3
  object->previousFrame = 0;
  AnimateMesh(object, object->rootFrame, mesh);
  const float* v = reinterpret_cast<const float*>(mesh->vertices);
  EXPECT_FLOAT_EQ(v[0], 1 + 31);
  EXPECT_FLOAT_EQ(v[6], 1);
  EXPECT_FLOAT_EQ(v[12], 1);
  object->currentFrame = 40;  // past the samples: nothing moves
  object->animationChanged = 1;
  AnimateMesh(object, object->rootFrame, mesh);
  EXPECT_FLOAT_EQ(v[0], 1 + 31);
  FreeObjectData(&object);
}

TEST(VertexAnimation, BlendsFramesAndWrapsPastTheEnd) {
  ObjectData* object = nullptr;
  ASSERT_TRUE(CreateObject(&object, "root"));
  MeshData* mesh = object->rootFrame->mesh;
  ASSERT_TRUE(SetupMeshData(mesh, 0x002, 1, 0));
  mesh->animationFrameCount = 4;
  mesh->animationFrames = new FrameData[4];
  for (int f = 0; f < 4; ++f) {
    mesh->animationFrames[f].mesh = new MeshData();
    SetupMeshData(mesh->animationFrames[f].mesh, 0x002, 1, 0);
    reinterpret_cast<float*>(mesh->animationFrames[f].mesh->vertices)[0] = static_cast<float>(f * 10);
    mesh->animationFrames[f].baseMatrix = MatrixTranslation(static_cast<float>(f), 0, 0);
  }
  mesh->animationFrames[3].mesh->vertexCount = 0;  // a frame too small is not read
  object->playing = 1;
  struct Case {
    float frame;
    float x;
    int32_t index;
  };
  for (const Case& c : {Case{1.5f, 15, 1}, Case{3.2f, 0, 0}, Case{-2.0f, 0, 0}}) {
    object->currentFrame = c.frame;
    AnimateMeshVertices(object, object->rootFrame);
    EXPECT_FLOAT_EQ(reinterpret_cast<float*>(mesh->vertices)[0], c.x) << c.frame;
    EXPECT_EQ(mesh->animationFrameIndex, c.index) << c.frame;
  }
  EXPECT_EQ(object->rootFrame->baseMatrix.m[3][0], 0);
  // Frame 2.75 blends frames 2 and 3, but frame 3 is too small: positions stay.
  reinterpret_cast<float*>(mesh->vertices)[0] = -1;
  object->currentFrame = 2.75f;
  AnimateMeshVertices(object, object->rootFrame);
  EXPECT_FLOAT_EQ(reinterpret_cast<float*>(mesh->vertices)[0], -1);
  EXPECT_EQ(object->rootFrame->baseMatrix.m[3][0], 2);
  // Neither playing nor changed: nothing happens.
  object->playing = 0;
  object->currentFrame = 1.5f;
  AnimateMeshVertices(object, object->rootFrame);
  EXPECT_EQ(mesh->animationFrameIndex, 2);
  FreeObjectData(&object);
}

}  // namespace
