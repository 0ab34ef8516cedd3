// Object and frame matrices, bounds, vertex layouts and frustum planes,
// against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/model/animation.h"
#include "engine/model/frames.h"
#include "engine/model/frustum.h"
#include "engine/model/matrices.h"
#include "engine/model/mesh_data.h"
#include "engine/model/vertex_layout.h"

namespace {

using namespace engine::model;
using namespace platform::gfxutil;
using platform::gfx::VertexElement;

void ExpectMatrixNear(const Matrix& a, const Matrix& b, const char* what) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-5f) << what << " [" << r << "][" << c << "]";
}

constexpr float kRad = 0.017453292f;

TEST(ObjectMatrices, WorldMatrixFromPositionAnglesScaleAndOrder) {
  ObjectData object;
  object.transform.position = {1, 2, 3};
  object.transform.angles = {0, 90, 0};
  object.transform.scale = {2, 2, 2};
  BuildObjectWorldMatrix(&object, nullptr);
  const float want[4][4] = {{0, 0, -2, 0}, {0, 2, 0, 0}, {2, 0, 0, 0}, {1, 2, 3, 1}};
  Matrix expected;
  std::memcpy(expected.m, want, sizeof want);
  ExpectMatrixNear(object.transform.worldMatrix, expected, "world");

  // Order 1 applies z first; the two orders differ for (90, 0, 90).
  object.transform.angles = {90, 0, 90};
  object.transform.rotationOrder = 1;
  BuildObjectRotationMatrix(&object);
  ExpectMatrixNear(object.transform.rotationMatrix, MatrixRotationZ(90 * kRad) * MatrixRotationX(90 * kRad), "order 1");
  object.transform.rotationOrder = 0;
  BuildObjectRotationMatrix(&object);
  ExpectMatrixNear(object.transform.rotationMatrix, MatrixRotationX(90 * kRad) * MatrixRotationZ(90 * kRad), "order 0");
  // An unknown order keeps the matrix as it was.
  object.transform.rotationOrder = 7;
  object.transform.angles = {0, 0, 0};
  BuildObjectRotationMatrix(&object);
  ExpectMatrixNear(object.transform.rotationMatrix, MatrixRotationX(90 * kRad) * MatrixRotationZ(90 * kRad), "kept");

  // A pivot applies before the rotation.
  object.transform.rotationOrder = 0;
  object.transform.angles = {0, 90, 0};
  object.transform.scale = {1, 1, 1};
  object.transform.pivotOn = 1;
  object.transform.pivotMatrix = MatrixRotationX(90 * kRad);
  BuildObjectWorldMatrix(&object, nullptr);
  ExpectMatrixNear(object.transform.rotationMatrix, MatrixRotationX(90 * kRad) * MatrixRotationY(90 * kRad), "pivot");

  // A given world matrix is never rebuilt.
  object.transform.worldGiven = 1;
  const Matrix given = object.transform.worldMatrix;
  object.transform.position = {100, 100, 100};
  BuildObjectWorldMatrix(&object, nullptr);
  ExpectMatrixNear(object.transform.worldMatrix, given, "given");
}

ObjectData* gTarget = nullptr;
ObjectData* LookUp(int32_t number) { return number == 7 ? gTarget : nullptr; }

TEST(ObjectMatrices, GlueFollowsTheTargetFrame) {
  ObjectData* target = nullptr;
  ASSERT_TRUE(CreateObject(&target, "root"));
  SetFrameOffset(target->rootFrame, 0, 0, 0);
  ASSERT_TRUE(SetupObject(target));
  target->transform.position = {10, 0, 0};
  // The frame is turned and moved inside the target.
  target->rootFrame->combinedMatrix = MatrixRotationY(90 * kRad) * MatrixTranslation(0, 5, 0);
  gTarget = target;
  SetObjectLookup(LookUp);

  ObjectData object;
  object.transform.glued = 1;
  object.transform.glueObject = 7;
  object.transform.glueLimb = 0;
  object.transform.position = {1, 0, 0};
  UpdateObjectWorldMatrix(&object);
  // (1, 0, 0) turned by the frame to (0, 0, -1), then moved by (0, 5, 0) and (10, 0, 0).
  const Vector3 origin = Vec3TransformCoord({0, 0, 0}, object.transform.worldMatrix);
  EXPECT_NEAR(origin.x, 10, 1e-5f);
  EXPECT_NEAR(origin.y, 5, 1e-5f);
  EXPECT_NEAR(origin.z, -1, 1e-5f);
  EXPECT_EQ(object.transform.scaleRotationMatrix.m[3][1], 0.0f);

  // A negative limb follows the position only; the target frame keeps its
  // own combined matrix.
  object.transform.glueLimb = -1;
  AddFrame(target, nullptr, "second");
  BuildObjectLists(target);
  const Matrix turned = MatrixRotationY(90 * kRad) * MatrixTranslation(0, 5, 0);
  target->frameList[1]->combinedMatrix = turned;
  UpdateObjectWorldMatrix(&object);
  ExpectMatrixNear(target->frameList[1]->combinedMatrix, turned, "the target frame as it was");
  const Vector3 moved = Vec3TransformCoord({0, 0, 0}, object.transform.worldMatrix);
  EXPECT_NEAR(moved.x, 11, 1e-5f);
  EXPECT_NEAR(moved.z, 0, 1e-5f);

  // A target that does not exist (or a limb outside it) leaves it unglued.
  object.transform.glueObject = 8;
  UpdateObjectWorldMatrix(&object);
  EXPECT_NEAR(Vec3TransformCoord({0, 0, 0}, object.transform.worldMatrix).x, 1, 1e-5f);
  object.transform.glueObject = 7;
  object.transform.glueLimb = 99;
  UpdateObjectWorldMatrix(&object);
  EXPECT_NEAR(Vec3TransformCoord({0, 0, 0}, object.transform.worldMatrix).x, 1, 1e-5f);
  SetObjectLookup(nullptr);
  FreeObjectData(&target);
}

TEST(FrameMatrices, UserLocalCombinedAndWorldData) {
  FrameData root, child;
  root.firstChild = &child;
  SetFrameScale(&root, 2, 2, 2);
  SetFrameRotation(&root, 0, 90, 0);
  SetFrameOffset(&root, 1, 0, 0);
  ExpectMatrixNear(root.userMatrix, MatrixScaling(2, 2, 2) * MatrixRotationY(90 * kRad) * MatrixTranslation(1, 0, 0),
                   "user");
  child.baseMatrix = MatrixTranslation(0, 0, 3);
  ResetFrameLocalMatrices(&root);
  const Matrix identity = MatrixIdentity();
  ASSERT_TRUE(UpdateFrameCombinedMatrices(&root, &identity));
  EXPECT_FALSE(UpdateFrameCombinedMatrices(nullptr, &identity));
  ExpectMatrixNear(child.combinedMatrix, MatrixTranslation(0, 0, 3) * root.userMatrix, "combined");

  // Element 44 that comes out 0 is stored as 1.
  child.localMatrix = Matrix{};
  UpdateFrameCombinedMatrices(&child, &identity);
  EXPECT_EQ(child.combinedMatrix.m[3][3], 1.0f);

  ObjectData object;
  object.transform.worldMatrix = MatrixTranslation(0, 10, 0);
  root.combinedMatrix = MatrixScaling(3, 3, 3) * MatrixRotationY(30 * kRad) * MatrixTranslation(1, 2, 3);
  UpdateFrameWorldData(&object, &root);
  EXPECT_TRUE(root.worldUpdated);
  EXPECT_NEAR(root.worldPosition.y, 12, 1e-5f);
  EXPECT_NEAR(root.worldAngles.y, 30, 1e-3f);
  EXPECT_NEAR(root.worldAngles.x, 0, 1e-3f);
  // Already current: a second call changes nothing.
  object.transform.worldMatrix = MatrixIdentity();
  UpdateFrameWorldData(&object, &root);
  EXPECT_NEAR(root.worldPosition.y, 12, 1e-5f);
  root.firstChild = nullptr;  // the frames are on the stack
}

TEST(Bounds, MeshAndObjectBoundsAndLevelOfDetail) {
  MeshData one;
  ASSERT_TRUE(SetupMeshData(&one, 0x002, 1, 0));
  const float p[3] = {1, 1, 1};
  std::memcpy(one.vertices, p, 12);
  ASSERT_TRUE(CalculateMeshBounds(&one));
  EXPECT_EQ(one.bounds.boundsMin.x, 1);
  EXPECT_EQ(one.bounds.boundsMax.z, 1);
  EXPECT_EQ(one.bounds.boundsCentre.y, 1);
  EXPECT_EQ(one.bounds.radius, 0);
  EXPECT_FALSE(CalculateMeshBounds(nullptr));
  MeshData none;  // no positions: the start corners stay
  CalculateMeshBounds(&none);
  EXPECT_EQ(none.bounds.boundsMin.x, 1000000.0f);
  EXPECT_EQ(none.bounds.boundsMax.x, -1000000.0f);

  ObjectData* object = nullptr;
  ASSERT_TRUE(CreateObject(&object, "box"));
  MeshData* mesh = object->rootFrame->mesh;
  ASSERT_TRUE(SetupMeshData(mesh, 0x002, 2, 0));
  const float corners[6] = {-1, -2, -3, 3, 2, 1};
  std::memcpy(mesh->vertices, corners, sizeof corners);
  ASSERT_TRUE(SetupObject(object));
  object->bounds.cullingRadius = 1;
  object->castsShadow = 1;
  ASSERT_TRUE(CalculateObjectBounds(object));
  EXPECT_EQ(object->bounds.boundsMin.y, -2);
  EXPECT_EQ(object->bounds.boundsCentre.x, 1);
  EXPECT_EQ(object->bounds.boundsCentre.z, -1);
  const float r = std::sqrt(4.0f + 4.0f + 4.0f);
  EXPECT_NEAR(object->bounds.radius, r, 1e-5f);
  EXPECT_NEAR(object->bounds.collisionRadius, r, 1e-5f);
  EXPECT_NEAR(object->bounds.boundingRadius, r, 1e-5f);
  EXPECT_NEAR(object->bounds.cullingRadius, r + 3000.0f, 1e-3f);

  // An animation set of length 10 measures frames 0 and 9; the others take
  // the whole object's bounds. The frame moves by a position key.
  object->animationSets = new AnimationSetData();
  object->animationSets->length = 10;
  FrameAnimationData* track = new FrameAnimationData();
  std::strcpy(track->frameName, "box");
  track->positionKeyCount = 2;
  track->positionKeys = new PositionKey[2];
  track->positionKeys[0] = {0, {0, 0, 0}, {}};
  track->positionKeys[1] = {9, {9, 0, 0}, {}};
  object->animationSets->animations = track;
  ASSERT_TRUE(PrepareObjectAnimation(object));
  object->staticBounds = 0;
  object->currentFrame = 9;
  ASSERT_TRUE(CalculateObjectBounds(object));
  const AnimationSetData* set = object->animationSets;
  EXPECT_NEAR(set->frameBoundsMin[9].x, 8, 1e-5f);
  EXPECT_NEAR(set->frameBoundsMax[9].x, 12, 1e-5f);
  EXPECT_NEAR(set->frameBoundsMin[0].x, -1, 1e-5f);
  EXPECT_EQ(set->frameBoundsMin[5].x, set->frameBoundsMin[1].x);
  // staticBounds 0: the current frame's entry becomes the object's and mesh 0's.
  EXPECT_NEAR(object->bounds.boundsMin.x, 8, 1e-5f);
  EXPECT_NEAR(object->meshList[0]->bounds.boundsMax.x, 12, 1e-5f);
  EXPECT_EQ(object->currentFrame, 9);
  FreeObjectData(&object);

  struct Lod {
    float l1, l2, distance;
    int32_t level;
  };
  for (const Lod& c :
       {Lod{100, 0, 150, 1}, Lod{100, 0, 50, 0}, Lod{0, 0, 500, 0}, Lod{100, 200, 250, 2}, Lod{100, 200, 150, 1}}) {
    ObjectData o;
    o.lodDistance1 = c.l1;
    o.lodDistance2 = c.l2;
    o.transform.cameraDistance = c.distance;
    SelectObjectLOD(&o);
    EXPECT_EQ(o.lodLevel, c.level) << c.l1 << " " << c.l2 << " " << c.distance;
  }
}

TEST(VertexLayout, FvfAndDeclarationTables) {
  struct Case {
    uint32_t fvf;
    std::vector<std::pair<int, int32_t>> entries;
    bool result;
  };
  const Case cases[] = {
      {0x112, {{0, 8}, {1, 32}, {3, 0}, {4, 1}, {5, 2}, {10, 3}, {11, 4}, {12, 5}, {16, 6}, {24, 7}}, true},
      {0x142, {{14, 3}, {16, 4}, {24, 5}}, true},
      // Two sets of one and three coordinates.
      {0x002 | 0x200 | (3u << 16) | (1u << 18), {{16, 3}, {17, 4}, {25, 5}, {33, 6}, {0, 7}}, true},
      {0x006 | 0x010, {{6, 3}, {10, 4}, {0, 7}}, true},
      {0x004, {{6, 0}}, false},  // pre-transformed positions are not laid out
  };
  for (const Case& c : cases) {
    VertexLayoutData l;
    EXPECT_EQ(GetFVFVertexLayout(c.fvf, &l), c.result) << std::hex << c.fvf;
    for (auto [entry, value] : c.entries) EXPECT_EQ(l.entry[entry], value) << std::hex << c.fvf << " entry " << entry;
  }
  EXPECT_FALSE(GetFVFVertexLayout(0x112, nullptr));

  MeshData mesh;
  const VertexElement decl[] = {
      {0, 0, 2, 0, 0, 0}, {0, 12, 2, 0, 3, 0}, {0, 24, 1, 0, 5, 0}, {0, 32, 3, 0, 6, 0}, platform::gfx::kDeclEnd};
  ASSERT_TRUE(SetMeshDeclaration(&mesh, decl, 48, 1, 0));
  VertexLayoutData l;
  ASSERT_TRUE(GetMeshVertexLayout(&mesh, &l));
  const std::pair<int, int32_t> want[] = {{0, 12}, {1, 48}, {3, 0},  {4, 1},  {5, 2},  {10, 3},  {11, 4},
                                          {12, 5}, {16, 6}, {24, 7}, {17, 8}, {25, 9}, {33, 10}, {41, 11}};
  for (auto [entry, value] : want) EXPECT_EQ(l.entry[entry], value) << "entry " << entry;
  // A declaration wider than the vertex is refused.
  EXPECT_FALSE(SetMeshDeclaration(&mesh, decl, 40, 1, 0));

  // Writers: only what the format has.
  MeshData plain;
  ASSERT_TRUE(SetupMeshData(&plain, 0x102, 2, 0));
  ASSERT_TRUE(SetMeshVertex(&plain, 1, 1, 2, 3, 9, 9, 9, 0xFFFFFFFF, 0.5f, 0.25f));
  const float* v = reinterpret_cast<const float*>(plain.vertices) + 5;
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[2], 3);
  EXPECT_EQ(v[3], 0.5f);
  EXPECT_EQ(v[4], 0.25f);
  EXPECT_FALSE(SetMeshVertex(&plain, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0));  // past the last vertex
  float sized[7] = {};
  ASSERT_TRUE(SetFVFVertex(0x062, sized, 0, 1, 2, 3, 4, 5, 6, 0x11223344u, 7, 8));
  EXPECT_EQ(sized[3], 1.0f);  // point size
  uint32_t colour;
  std::memcpy(&colour, &sized[4], 4);
  EXPECT_EQ(colour, 0x11223344u);
  EXPECT_FALSE(SetFVFVertex(0x062, nullptr, 0, 1, 2, 3, 4, 5, 6, 0, 7, 8));
}

TEST(Frustum, CameraPlanesAndTests) {
  const Matrix view = MatrixIdentity();
  const Matrix projection = MatrixPerspectiveFovLH(90 * kRad, 1, 1, 100);
  ASSERT_TRUE(BuildViewFrustum(view, projection, 0));
  EXPECT_TRUE(IsPointInFrustum(0, 0, 50));
  EXPECT_FALSE(IsPointInFrustum(0, 0, 150));
  EXPECT_LT(PlaneDotCoord(FrustumPlaneTable[0][1], {0, 0, 150}), 0);
  EXPECT_FALSE(IsPointInFrustum(0, 0, 0.5f));  // before the near plane
  ASSERT_TRUE(BuildViewFrustum(view, projection, 200));
  EXPECT_TRUE(IsPointInFrustum(0, 0, 150));
  ASSERT_TRUE(BuildViewFrustum(view, projection, 0));

  // The left plane is (1, 0, 1, 0) normalised: distance (x + z) / sqrt 2.
  const float s = std::sqrt(2.0f);
  auto xAt = [&](float distance) { return distance * s - 50.0f; };  // at z = 50
  EXPECT_TRUE(IsSphereInFrustum(xAt(-1.2f), 0, 50, 1));
  EXPECT_FALSE(IsSphereInFrustum(xAt(-1.3f), 0, 50, 1));
  EXPECT_FALSE(IsSphereInFrustumSets(0, xAt(-1.2f), 0, 50, 1));  // the nested test allows r only
  // A box touching the plane from behind within 0.01 is kept; a cube with
  // no tolerance is not.
  EXPECT_TRUE(IsBoxInFrustum(xAt(-0.005f) - 1, 0, 50, 1, 1, 0));
  EXPECT_FALSE(IsBoxInFrustum(xAt(-0.02f) - 1, 0, 50, 1, 1, 0));
  EXPECT_FALSE(IsCubeInFrustum(xAt(-0.005f) - 1, 0, 50 - 0.0f, 0.0f));
  const Vector3 behind{xAt(-0.02f), 0, 50};
  EXPECT_FALSE(IsTriangleInFrustum(FrustumPlaneTable[0], behind, behind, behind));
  EXPECT_TRUE(IsTriangleInFrustum(FrustumPlaneTable[0], behind, behind, {0, 0, 50}));
  EXPECT_TRUE(IsPointInFrustumSides(FrustumPlaneTable[0], {0, 0, 500}));  // beyond far, inside the sides

  // A portal straight ahead at z = 10 from -1..1, then a wider portal nested
  // in it: its left side takes the parent's.
  const Vector3 eye{0, 0, 0};
  ASSERT_TRUE(BuildPortalFrustum(1, eye, {-1, 1, 10}, {-1, -1, 10}, {1, -1, 10}, {1, 1, 10}, false));
  EXPECT_TRUE(IsBoxInFrustumSet(1, 0, 0, 20, 0.1f, 0.1f, 0.1f));
  EXPECT_FALSE(IsBoxInFrustumSet(1, 5, 0, 20, 0.1f, 0.1f, 0.1f));
  EXPECT_FALSE(IsBoxInFrustumSet(1, 0, 0, 5, 0.1f, 0.1f, 0.1f));  // before the portal
  EXPECT_FALSE(BuildPortalFrustum(0, eye, {}, {}, {}, {}, false));
  ASSERT_TRUE(BuildPortalFrustum(2, eye, {-5, 1, 10}, {-5, -1, 10}, {1, -1, 10}, {1, 1, 10}, false));
  // Plane 4 (through the eye, c0 and c1) is the left side.
  EXPECT_FLOAT_EQ(FrustumPlaneTable[2][4].a, FrustumPlaneTable[1][4].a);
  EXPECT_FLOAT_EQ(FrustumPlaneTable[2][4].d, FrustumPlaneTable[1][4].d);
  EXPECT_FALSE(IsBoxInFrustumSet(2, -3, 0, 20, 0.1f, 0.1f, 0.1f));
}

}  // namespace
