// Object collision without a device: box, oriented-box, sphere and polygon
// tests between object records with hand-computed contacts and push-outs,
// the sliding push-out of rotated boxes, segments against an object's
// triangles with the checklist they fill, and the static collision boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/model/frames.h"
#include "engine/model/matrices.h"
#include "engine/model/object_data.h"
#include "engine/model/primitives.h"
#include "engine/scene/auto_collision.h"
#include "engine/scene/box_collision.h"
#include "engine/scene/camera.h"
#include "engine/scene/camera_internal.h"
#include "engine/scene/camera_module.h"
#include "engine/scene/object_collision.h"
#include "engine/scene/object_collision_internal.h"
#include "engine/scene/object_matrices.h"
#include "engine/scene/object_transform.h"
#include "engine/scene/objects.h"
#include "engine/scene/objects_internal.h"
#include "engine/scene/objects_module.h"
#include "platform/gfxutil/maths.h"
#include "tests/support/module_start.h"

namespace {

using namespace engine;
using namespace engine::objects;
using model::ObjectData;
using model::Vector3;
namespace gu = platform::gfxutil;
using gu::operator-;
using gu::operator+;

constexpr float kTolerance = 1e-4f;
constexpr uint32_t kBoxFvf = 0x112;  // position, normal, one texture set

struct Freer {
  void operator()(ObjectData* o) const { model::FreeObjectData(&o); }
};
using Object = std::unique_ptr<ObjectData, Freer>;

// An object whose one limb is a box mesh with the given half size, placed at
// position (which is also its previous position) and turned by angles.
Object MakeBox(float half, Vector3 position = {}, Vector3 angles = {}) {
  ObjectData* o = nullptr;
  EXPECT_TRUE(model::CreateObject(&o, "box"));
  EXPECT_TRUE(model::MakeBoxMesh(true, o->rootFrame->mesh, -half, -half, -half, half, half, half, kBoxFvf, ~0u));
  model::SetupObject(o);
  model::CalculateObjectBounds(o);
  o->transform.position = o->transform.oldPosition = position;
  o->transform.angles = angles;
  model::UpdateObjectWorldMatrix(o);
  return Object(o);
}

// Moves the object from where it stands (its previous position after this).
void MoveTo(ObjectData* o, Vector3 position) {
  o->transform.oldPosition = o->transform.position;
  o->transform.position = position;
  model::UpdateObjectWorldMatrix(o);
}

Vector3 Push() { return Collision().push; }

void ExpectNear(const Vector3& actual, const Vector3& expected) {
  EXPECT_NEAR(actual.x, expected.x, kTolerance);
  EXPECT_NEAR(actual.y, expected.y, kTolerance);
  EXPECT_NEAR(actual.z, expected.z, kTolerance);
}

class Collide : public ::testing::Test {
 protected:
  void SetUp() override { ResetCollisionState(); }
};

// Axis-aligned boxes (both objects given unrotated collision boxes): the
// push-out moves the first box back through the face it came in by, and
// only along that face's axis.
TEST_F(Collide, AxisAlignedBoxesPushOutThroughTheFaceOfEntry) {
  struct Case {
    const char* what;
    Vector3 from, to;
    float scale;
    int32_t pushFlag;  // the second object's
    int32_t contact;
    Vector3 push;
  } cases[] = {
      {"from the left", {0, 0, 0}, {1.5f, 0, 0}, 1, 1, 1, {0.5f, 0, 0}},
      {"from the right", {6, 0, 0}, {4.5f, 0, 0}, 1, 1, 1, {-0.5f, 0, 0}},
      {"from above", {3, 3, 0}, {3, 1.25f, 0}, 1, 1, 1, {0, -0.75f, 0}},
      {"from behind", {3, 0, -3}, {3, 0, -1.75f}, 1, 1, 1, {0, 0, 0.25f}},
      {"scaled twice", {-1, 0, 0}, {0.5f, 0, 0}, 2, 1, 1, {0.5f, 0, 0}},
      {"touching", {0, 0, 0}, {1, 0, 0}, 1, 1, 0, {0, 0, 0}},
      {"no push-out against it", {0, 0, 0}, {1.5f, 0, 0}, 1, 0, 1, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Object a = MakeBox(1, c.from);
    Object b = MakeBox(1, {3, 0, 0});
    a->transform.scale = {c.scale, c.scale, c.scale};
    MoveTo(a.get(), c.to);
    MakeObjectCollisionBox(a.get(), -1, -1, -1, 1, 1, 1, 0);
    MakeObjectCollisionBox(b.get(), -1, -1, -1, 1, 1, 1, 0);
    b->bounds.autoCollisionFlag = c.pushFlag;
    Collision().push = {};
    EXPECT_EQ(ObjectCollision(1, a.get(), 2, b.get()), c.contact);
    ExpectNear(Push(), c.push);
    EXPECT_EQ(Collision().pushValid, 1);  // a is a box collider
  }
}

// Oriented boxes by separating axes: touching boxes overlap, and turning
// either box changes what it reaches.
TEST_F(Collide, OrientedBoxesOverlapBySeparatingAxes) {
  struct Case {
    const char* what;
    float angleA, angleB;  // about y, degrees
    float bx;
    int32_t overlap;
  } cases[] = {
      {"touching faces", 0, 0, 2.0f, 1},
      {"apart", 0, 0, 2.01f, 0},
      {"a turned 45 reaches 1.414", 45, 0, 2.3f, 1},
      {"a turned 45 falls short of 1.5", 45, 0, 2.5f, 0},
      {"both turned: 2.8 along x is 1.98 along their axes", 45, 45, 2.8f, 1},
      {"both turned: 2.9 along x is 2.05 along their axes", 45, 45, 2.9f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Object a = MakeBox(1, {}, {0, c.angleA, 0});
    Object b = MakeBox(1, {c.bx, 0, 0}, {0, c.angleB, 0});
    EXPECT_EQ(CheckBoxCollisionWithRotation(a->transform.position, a.get(), b.get()), c.overlap);
    EXPECT_EQ(CheckObjectCollisionFresh(a.get(), b.get()), c.overlap);
  }
  // The limb-box form places each box's bounds by its own matrix.
  Object a = MakeBox(1);
  const gu::Matrix turn = gu::MatrixRotationY(45 * model::kDegreesToRadians);
  const gu::Matrix none = gu::MatrixIdentity();
  EXPECT_EQ(CheckBoxesIntersect({}, turn, a->bounds, {2.3f, 0, 0}, none, a->bounds), 1);
  EXPECT_EQ(CheckBoxesIntersect({}, turn, a->bounds, {2.5f, 0, 0}, none, a->bounds), 0);
}

// A box that runs into the side of a turned box keeps its motion along that
// side; when keeping it would still overlap, the push-out is the whole
// motion. b is 2 x 8 turned 90 degrees about y: it spans x -4..4, z -1..1.
TEST_F(Collide, RotatedBoxesSlideAlongTheFaceTheyHit) {
  struct Case {
    const char* what;
    Vector3 from, to, push;
  } cases[] = {
      // The nearest corner lies outside b's -z face: the z motion is given
      // back and the x motion kept.
      {"slides", {0, 0, -2.5f}, {0.5f, 0, -1.8f}, {0, 0, 0.7f}},
      // Already inside b at the previous place: sliding does not clear it.
      {"whole motion", {0, 0, -1.5f}, {0.5f, 0, -1.3f}, {0.5f, 0, 0.2f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Object a = MakeBox(1, c.from);
    Object b = MakeBox(1, {}, {0, 90, 0});
    SetObjectCollisionBox(b.get(), -1, -1, -4, 1, 1, 4, 1);
    MoveTo(a.get(), c.to);
    EXPECT_EQ(ObjectCollision(1, a.get(), 2, b.get()), 1);
    ExpectNear(Push(), c.push);
  }
}

// When no corner of the moving box lies within 9999 units of the other
// object's position (its box is far from its position), there is no face to
// slide along: the push-out is the whole motion of the frame.
TEST_F(Collide, SlidingWithoutANearCornerGivesBackTheWholeMotion) {
  Object a = MakeBox(1, {0, 0, -2});
  Object b = MakeBox(1, {20000, 0, 0});
  SetObjectCollisionBox(b.get(), -20005, -1, -1, -19995, 1, 1, 1);
  b->bounds.boundsCentre = {-20000, 0, 0};
  MoveTo(a.get(), {0.25f, 0, -1.5f});
  EXPECT_EQ(ObjectCollision(1, a.get(), 2, b.get()), 1);
  ExpectNear(Push(), {0.25f, 0, 0.5f});
}

// Spheres: the scaled collision radii about the turned bounds centres; the
// push-out runs from the second centre back to the first by the depth.
TEST_F(Collide, SpheresPushOutAlongTheLineOfCentres) {
  struct Case {
    const char* what;
    Vector3 positionB;
    float scaleA;
    int32_t contact;
    Vector3 push;
  } cases[] = {
      {"overlap of 0.5", {1.5f, 0, 0}, 1, 7, {0.5f, 0, 0}},
      {"a twice the size", {1.5f, 0, 0}, 2, 7, {1.5f, 0, 0}},
      {"diagonal", {0, 0.6f, 0.8f}, 1, 7, {0, 0.6f, 0.8f}},
      {"apart", {0, 0, 2.5f}, 1, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Object a = MakeBox(1);
    Object b = MakeBox(1, c.positionB);
    for (ObjectData* o : {a.get(), b.get()}) {
      SetObjectCollisionToSpheres(o);
      SetObjectRadius(o, 1);
    }
    a->transform.scale = {c.scaleA, c.scaleA, c.scaleA};
    Collision().push = {};
    const int32_t r = ObjectCollision(1, a.get(), 7, b.get());
    EXPECT_EQ(r, c.contact ? 1 : 0);
    ExpectNear(Push(), c.push);
  }
  // A bounds centre off the origin turns with the object: (1, 0, 0) turned
  // 90 degrees about y is (0, 0, -1).
  Object a = MakeBox(1, {}, {0, 90, 0});
  a->bounds.boundsCentre = {1, 0, 0};
  a->bounds.centreValid = 0;
  EXPECT_NEAR(CollisionCentreOffsetX(a.get()), 0, kTolerance);
  EXPECT_NEAR(CollisionCentreOffsetZ(a.get()), -1, kTolerance);
}

// Polygons: past the box test, five probes through the other object's
// position must cross the polygon object's triangles within the other's
// radius. Anything against a polygon object is tested this way, with the
// polygon object first.
TEST_F(Collide, PolygonObjectsAreTestedByTheirTriangles) {
  struct Case {
    const char* what;
    Vector3 position;
    int32_t modeOfSmall;
    int32_t contact;
  } cases[] = {
      {"crossing a face", {0, 0, -2.2f}, 2, 1},
      {"crossing a face, spheres", {0, 0, -2.2f}, 1, 1},
      {"deep inside: no triangle within reach", {0, 0, 0}, 2, 0},
      {"outside the box", {0, 0, -2.8f}, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Object hull = MakeBox(2);
    SetObjectCollisionToPolygons(hull.get());
    Object small = MakeBox(0.5f, c.position);
    SetObjectRadius(small.get(), 0.5f);
    small->bounds.collisionMode = c.modeOfSmall;
    // Either order: the polygon object is always tested first, and the
    // answer on contact is the second number given.
    EXPECT_EQ(ObjectCollision(4, small.get(), 9, hull.get()), c.contact);
    EXPECT_EQ(ObjectCollision(9, hull.get(), 4, small.get()), c.contact);
  }
  // A sphere object against a box object is a box test: corner to corner,
  // the boxes overlap where the spheres (2.55 apart, radii 1) do not.
  Object box = MakeBox(1);
  box->bounds.collisionRadius = 1;
  Object ball = MakeBox(1, {1.8f, 1.8f, 0});
  SetObjectCollisionToSpheres(ball.get());
  SetObjectRadius(ball.get(), 1);
  EXPECT_EQ(ObjectCollision(1, ball.get(), 2, box.get()), 1);
  SetObjectCollisionToSpheres(box.get());
  EXPECT_EQ(ObjectCollision(1, ball.get(), 2, box.get()), 0);
}

// Objects with collision off or excluded take no part.
TEST_F(Collide, ObjectsOutOfCollisionNeverTouch) {
  Object a = MakeBox(1);
  Object b = MakeBox(1, {1, 0, 0});
  EXPECT_EQ(ObjectCollision(1, a.get(), 2, b.get()), 1);
  SetObjectCollisionOff(b.get());
  EXPECT_EQ(ObjectCollision(1, a.get(), 2, b.get()), 0);
  SetObjectCollisionOn(b.get());
  a->excluded = 1;
  EXPECT_EQ(ObjectCollision(1, a.get(), 2, b.get()), 0);
  EXPECT_EQ(ObjectCollision(1, nullptr, 2, b.get()), 0);
}

std::string Row(int32_t index) {
  const ChecklistItem& item = Core().checklistItems[index];
  return item.text ? item.text : "";
}

// A segment against an object's triangles: the world distance to the
// nearest face (through the limb's rotation and scale), the hit point, the
// triangle, and nine checklist rows.
TEST_F(Collide, SegmentsHitTheNearestTriangle) {
  // A 2 x 2 x 2 box scaled twice and turned 90 degrees about y at z = 5:
  // its near face is at z = 3 and is the mesh's +x face.
  Object a = MakeBox(1, {0, 0, 5}, {0, 90, 0});
  a->transform.scale = {2, 2, 2};
  model::UpdateObjectWorldMatrix(a.get());
  EXPECT_NEAR(IntersectObject(a.get(), 0, 0, 0, 0, 0, 10), 3, kTolerance);
  const RayResults& ray = Collision().ray;
  ExpectNear(ray.hitPoint, {0, 0, 3});
  EXPECT_EQ(ray.hitLimb, 0);
  EXPECT_EQ(ray.boneLimb, -1);
  for (const Vector3& c : ray.corner) EXPECT_NEAR(c.x, 1, kTolerance);
  // The face's normal, turned with the object, faces the ray.
  const Vector3 normal = gu::Vec3TransformNormal(
      gu::Vec3Normalize(gu::Vec3Cross(ray.corner[1] - ray.corner[0], ray.corner[2] - ray.corner[0])),
      gu::MatrixRotationY(90 * model::kDegreesToRadians));
  EXPECT_NEAR(std::fabs(normal.z), 1, kTolerance);

  ASSERT_EQ(Core().checklistCount, 9);
  EXPECT_EQ(Row(0), "0,-1");
  EXPECT_EQ(Row(1),
            std::to_string(ray.vertex[0]) + "," + std::to_string(ray.vertex[1]) + "," + std::to_string(ray.vertex[2]));
  EXPECT_EQ(Row(5), "0.000000,0.000000,3.000000");
  EXPECT_EQ(Row(6), "0.000000,0.000000,0.000000");
  EXPECT_EQ(Row(8), Row(6));
  EXPECT_NEAR(Core().checklistItems[5].valueG, 3.0f, kTolerance);
  EXPECT_EQ(Core().checklistItems[1].valueC, ray.vertex[2]);
  for (int32_t v : ray.vertex) EXPECT_TRUE(v >= 0 && v < 24);

  // The distance along the whole ray, whatever the segment's length (the
  // checked command compares it with the length).
  EXPECT_NEAR(IntersectObject(a.get(), 0, 0, 0, 0, 0, 1), 3, kTolerance);
  // From inside, the far face.
  EXPECT_NEAR(IntersectObject(a.get(), 0, 0, 5, 0, 0, 10), 2, kTolerance);

  // A miss leaves the results and the checklist as they were.
  Core().checklistCount = 0;
  EXPECT_EQ(IntersectObject(a.get(), 5, 0, 0, 5, 0, 10), 0.0f);
  EXPECT_EQ(Core().checklistCount, 0);
  ExpectNear(Collision().ray.hitPoint, {0, 0, 7});

  // An instance's hidden limb is not hit.
  ObjectData* instance = nullptr;
  ASSERT_TRUE(model::CreateObject(&instance, "instance"));
  Object owner(instance);
  instance->instanceSource = a.get();
  instance->instanceLimbVisible = new uint8_t[1]{0};
  instance->transform = a->transform;
  EXPECT_EQ(IntersectObject(instance, 0, 0, 0, 0, 0, 10), 0.0f);
  instance->instanceLimbVisible[0] = 1;
  EXPECT_NEAR(IntersectObject(instance, 0, 0, 0, 0, 0, 10), 3, kTolerance);
}

// A mesh whose counts and indices point past its arrays (as a damaged file
// may leave them) is tested only where its data is.
TEST_F(Collide, SegmentsSkipTrianglesOutsideTheMesh) {
  Object a = MakeBox(1, {0, 0, 5});
  model::MeshData* mesh = a->rootFrame->mesh;
  mesh->drawPrimitiveCount = 1000;
  for (int32_t i = 0; i < mesh->indexCount; ++i) mesh->indices[i] = static_cast<uint16_t>(mesh->indices[i] + 100);
  EXPECT_EQ(IntersectObject(a.get(), 0, 0, 0, 0, 0, 10), 0.0f);
}

TEST_F(Collide, RadiusSettings) {
  Object a = MakeBox(1);
  a->bounds.cullingRadius = 5;
  SetObjectRadius(a.get(), 3);
  ExpectNear(a->bounds.boundsMin, {-3, -3, -3});
  ExpectNear(a->bounds.boundsMax, {3, 3, 3});
  ExpectNear(a->bounds.boundsCentre, {0, 0, 0});
  EXPECT_EQ(a->bounds.cullingRadius, 5);
  // 0 keeps the bounds and makes the object never culled.
  SetObjectRadius(a.get(), 0);
  ExpectNear(a->bounds.boundsMax, {3, 3, 3});
  EXPECT_EQ(a->bounds.cullingRadius, 0);
  EXPECT_EQ(ObjectCollisionRadius(a.get()), 0);
}

// Static boxes: the box test pushes the new box out through the face the
// old box faced (touching counts); the line test walks probes and answers
// the last free probe before the earliest entry.
TEST_F(Collide, StaticBoxes) {
  AddStaticCollisionBox(0, 0, 0, 10, 10, 10);
  struct BoxCase {
    const char* what;
    Vector3 oldMin, oldMax, newMin, newMax;
    int32_t hit;
    Vector3 push;
  } boxes[] = {
      {"from -x", {-3, 2, 2}, {-1, 4, 4}, {-1.5f, 2, 2}, {0.5f, 4, 4}, 1, {0.5f, 0, 0}},
      {"from +y", {2, 12, 2}, {4, 14, 4}, {2, 9, 2}, {4, 11, 4}, 1, {0, -1, 0}},
      {"touching", {-3, 2, 2}, {-1, 4, 4}, {-2, 2, 2}, {0, 4, 4}, 1, {0, 0, 0}},
      {"apart", {-3, 2, 2}, {-1, 4, 4}, {-2.5f, 2, 2}, {-0.5f, 4, 4}, 0, {0, 0, 0}},
  };
  for (const BoxCase& c : boxes) {
    SCOPED_TRACE(c.what);
    Collision().sliding.slide = 1;
    Collision().sliding.movement = {7, 8, 9};
    EXPECT_EQ(GetCollisionResultX(), 7);
    EXPECT_EQ(CheckBoxAgainstStaticBoxes(c.oldMin.x, c.oldMin.y, c.oldMin.z, c.oldMax.x, c.oldMax.y, c.oldMax.z,
                                         c.newMin.x, c.newMin.y, c.newMin.z, c.newMax.x, c.newMax.y, c.newMax.z),
              c.hit);
    ExpectNear({GetStaticPushX(), GetStaticPushY(), GetStaticPushZ()}, c.push);
    // The result getters now answer the static push-out.
    ExpectNear({GetCollisionResultX(), GetCollisionResultY(), GetCollisionResultZ()}, c.push);
  }

  ClearStaticCollisionBoxes();
  AddStaticCollisionBox(5, -1, -1, 6, 1, 1);
  struct LineCase {
    const char* what;
    Vector3 from, to;
    float radius, step;
    int32_t hit;
    Vector3 free;
  } lines[] = {
      {"enters at x = 5", {0, 0, 0}, {10, 0, 0}, 0, 1, 1, {4, 0, 0}},
      {"radius 1.5 enters at 4", {0, 0, 0}, {10, 0, 0}, 1.5f, 1, 1, {3, 0, 0}},
      {"step 0 is 1", {0, 0, 0}, {10, 0, 0}, 0, 0, 1, {4, 0, 0}},
      {"steps of 2", {0, 0, 0}, {10, 0, 0}, 0, 2, 1, {4, 0, 0}},
      {"first probe inside", {4, 0, 0}, {14, 0, 0}, 0, 1, 0, {4, 0, 0}},
      {"only y differs", {5.5f, -5, 0}, {5.5f, 5, 0}, 0, 1, 0, {5.5f, -5, 0}},
      {"passes beside", {0, 0, 3}, {10, 0, 3}, 0, 1, 0, {0, 0, 3}},
  };
  for (const LineCase& c : lines) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CheckLineAgainstStaticBoxes(c.from.x, c.from.y, c.from.z, c.to.x, c.to.y, c.to.z, c.radius, c.step),
              c.hit);
    ExpectNear({GetStaticLineHitX(), GetStaticLineHitY(), GetStaticLineHitZ()}, c.free);
  }
  // A walk too long to count walks nothing.
  EXPECT_EQ(CheckLineAgainstStaticBoxes(0, 0, 0, 1e12f, 0, 0, 0, 1), 0);
  ExpectNear({GetStaticLineHitX(), GetStaticLineHitY(), GetStaticLineHitZ()}, {0, 0, 0});
  // The earliest entry over all boxes wins, whatever their order.
  AddStaticCollisionBox(2, -1, -1, 3, 1, 1);
  EXPECT_EQ(CheckLineAgainstStaticBoxes(0, 0, 0, 10, 0, 0, 0, 1), 1);
  EXPECT_NEAR(GetStaticLineHitX(), 1, kTolerance);

  ClearStaticCollisionBoxes();
  EXPECT_EQ(CheckLineAgainstStaticBoxes(0, 0, 0, 10, 0, 0, 0, 1), 0);
  EXPECT_EQ(CheckBoxAgainstStaticBoxes(-3, 2, 2, -1, 4, 4, -1.5f, 2, 2, 0.5f, 4, 4), 0);
}

// ---- Queries by number and automatic collision ------------------------------------------

class Numbered : public Collide {
 public:
  static void SetUpTestSuite() { testsupport::StartModules({"vectors", "camera", "basic3d"}); }
  static void TearDownTestSuite() {
    objects::Destructor();
    camera::Destructor();
  }

 protected:
  // Every case starts with an empty object table and no error.
  void SetUp() override {
    Collide::SetUp();
    objects::RefreshD3D(0);
    objects::State().objectTableSize = 0;
    objects::RefreshD3D(1);
    SetRunTimeError(0);
  }
};

// A box object of the given size (its collision box half that) under n,
// made and placed at p by the commands, standing there since the frame
// before (its previous position is p too).
ObjectData* Box(int32_t n, float size, Vector3 p = {}) {
  objects::MakeObjectBox(n, size);
  objects::PositionObject(n, p.x, p.y, p.z);
  objects::PositionObject(n, p.x, p.y, p.z);
  return objects::FindObject(n);
}

// Puts an object built here into the table under n (the table owns it).
void Adopt(int32_t n, ObjectData* o) {
  if (n >= objects::State().objectTableSize) objects::GrowObjectArray(n);
  objects::State().objects[n] = o;
  objects::AddObjectToInUseList(n);
}

// One frame after the movement commands: the correction before drawing, the
// store after it.
void Frame() {
  objects::ApplyAutomaticCollision();
  objects::StoreCollisionPositions();
}

void MoveBy(int32_t n, Vector3 d) {
  objects::PositionObject(n, objects::ObjectPositionX(n) + d.x, objects::ObjectPositionY(n) + d.y,
                          objects::ObjectPositionZ(n) + d.z);
}

TEST_F(Numbered, ObjectCollisionAgainstAllAnswersTheLastObjectTouched) {
  // a moved up and to the right into b (on its right) and c (above it):
  // b pushes back by 0.3 in x, c by 0.2 in y; d is far away.
  ObjectData* a = Box(1, 2);
  Box(3, 2, {0, 2.3f, 0});
  Box(2, 2, {2.2f, 0, 0});
  Box(4, 2, {10, 0, 0});
  for (int32_t n = 1; n <= 4; ++n) MakeObjectCollisionBox(objects::FindObject(n), -1, -1, -1, 1, 1, 1, 0);
  objects::PositionObject(1, 0.5f, 0.5f, 0);
  EXPECT_EQ(a->bounds.collisionMode, 2);
  EXPECT_EQ(ObjectCollision(1, 0), 2);  // the last in the order the objects were made
  ExpectNear(Push(), {0.3f, 0.2f, 0});
  EXPECT_EQ(ObjectCollision(1, 3), 1);  // a pair answers 1, not the number
  ExpectNear(Push(), {0, 0.2f, 0});
  EXPECT_EQ(ObjectCollision(1, 4), 0);
  EXPECT_EQ(ObjectCollision(1, 9), 0);  // no such object
  EXPECT_EQ(GetRunTimeError(), errors::kObjectNotExist);
  DisableCollisionSystem();
  EXPECT_EQ(ObjectCollision(1, 0), 0);
  EnableCollisionSystem();
  EXPECT_EQ(ObjectCollision(1, 0), 2);
  // Collision off and excluded objects are passed over.
  SetObjectCollisionOff(objects::FindObject(2));
  EXPECT_EQ(ObjectCollision(1, 0), 3);
  objects::FindObject(3)->excluded = 1;
  EXPECT_EQ(ObjectCollision(1, 0), 0);
}

TEST_F(Numbered, ContactBeginsOncePerContact) {
  Box(1, 2);
  Box(2, 2, {1.5f, 0, 0});
  Box(3, 2, {1.5f, 0, 0});
  EXPECT_EQ(ObjectContactBegins(1, 2), 1);
  EXPECT_EQ(ObjectContactBegins(1, 2), 0);
  objects::PositionObject(2, 5, 0, 0);
  EXPECT_EQ(ObjectContactBegins(1, 2), 0);  // the contact ended
  objects::PositionObject(2, 1.5f, 0, 0);
  EXPECT_EQ(ObjectContactBegins(1, 2), 1);  // and begins again

  // Against all: the number touched, once.
  EXPECT_EQ(ObjectContactBegins(3, 0), 2);
  EXPECT_EQ(ObjectContactBegins(3, 0), 0);
  objects::PositionObject(3, -5, 0, 0);
  EXPECT_EQ(ObjectContactBegins(3, 0), 0);
  objects::PositionObject(3, -1.5f, 0, 0);
  EXPECT_EQ(ObjectContactBegins(3, 0), 1);
}

// Two limbs: the root box at the origin and an arm box 5 along x. The other
// object is one box at x = 5.5, touching only the arm.
TEST_F(Numbered, LimbContactFindsTheLimbsThatTouch) {
  ObjectData* body = nullptr;
  ASSERT_TRUE(model::CreateObject(&body, "body"));
  ASSERT_TRUE(model::MakeBoxMesh(true, body->rootFrame->mesh, -1, -1, -1, 1, 1, 1, kBoxFvf, ~0u));
  auto* arm = new model::MeshData();
  ASSERT_TRUE(model::MakeBoxMesh(true, arm, -1, -1, -1, 1, 1, 1, kBoxFvf, ~0u));
  ASSERT_TRUE(model::AddFrame(body, arm, "arm"));
  body->rootFrame->nextSibling->offset = {5, 0, 0};
  model::SetupObject(body);
  model::CalculateObjectBounds(body);
  model::UpdateObjectWorldMatrix(body);
  Adopt(1, body);
  Box(2, 2, {5.5f, 0, 0});

  EXPECT_EQ(LimbContact(1, -1, 2, -1), 0);  // the other's limb 0
  EXPECT_EQ(LimbContact(2, -1, 1, -1), 1);  // the body's limb 1
  EXPECT_EQ(LimbContact(2, 0, 1, 1), 1);
  EXPECT_EQ(LimbContact(2, 0, 1, 0), -1);
  EXPECT_EQ(LimbContact(1, 0, 2, -1), -1);
  EXPECT_EQ(LimbContact(1, -1, 9, -1), 0);  // a failed check

  // The first contact is limb 0 of the other object, the value the memory
  // starts with: not reported as beginning.
  EXPECT_EQ(LimbContactBegins(1, -1, 2, -1), -1);
  EXPECT_EQ(LimbContactBegins(2, -1, 1, -1), 1);
  EXPECT_EQ(LimbContactBegins(2, -1, 1, -1), -1);
  objects::PositionObject(2, 20, 0, 0);
  EXPECT_EQ(LimbContactBegins(2, -1, 1, -1), -1);
  objects::PositionObject(2, 5.5f, 0, 0);
  EXPECT_EQ(LimbContactBegins(2, -1, 1, -1), 1);
}

// A sphere's strip becomes a triangle list for the segment test, and the
// object is placed in the shared buffers again.
TEST_F(Numbered, SegmentsAgainstAStripMesh) {
  objects::MakeObjectSphere(1, 2);
  ObjectData* ball = objects::FindObject(1);
  ball->awaitingRebuild = 0;
  float distance = 0;
  ASSERT_TRUE(IntersectObject(ball, {0, 0, -5}, {0, 0, 5}, &distance));
  EXPECT_NEAR(distance, 4, 0.05f);
  EXPECT_EQ(ball->rootFrame->mesh->primitiveType, 4);
  EXPECT_EQ(ball->awaitingRebuild, 1);
}

// An automatic object (response 0: push out) that moves diagonally into a
// wall keeps its motion along the wall and never enters it. The wall spans
// x 5..7 and z -50..50.
TEST_F(Numbered, AutomaticCollisionSlidesAlongAWall) {
  ObjectData* mover = Box(1, 2);
  ObjectData* wall = Box(2, 2, {6, 0, 0});
  SetObjectCollisionBox(wall, -1, -5, -50, 1, 5, 50, 1);
  EXPECT_EQ(SetAutomaticObjectCollision(mover, 1, 0), 1);
  objects::StoreCollisionPositions();
  for (int frame = 1; frame <= 20; ++frame) {
    SCOPED_TRACE(frame);
    MoveBy(1, {0.5f, 0, 0.5f});
    Frame();
    const Vector3& p = mover->transform.position;
    EXPECT_NEAR(p.x, frame < 8 ? 0.5f * frame : 3.5f, kTolerance);
    EXPECT_NEAR(p.z, 0.5f * frame, kTolerance);
    EXPECT_EQ(CheckBoxCollisionWithRotation(p, mover, wall), 0);
  }
  // Response 1 returns it to where it stood: it stops at the wall.
  SetAutomaticObjectCollision(mover, 1, 1);
  for (int frame = 1; frame <= 3; ++frame) {
    MoveBy(1, {0.5f, 0, 0.5f});
    Frame();
  }
  ExpectNear(mover->transform.position, {3.5f, 0, 10});
  // The drawn place is the corrected one.
  EXPECT_NEAR(WorldPosition(mover).x, 3.5f, kTolerance);
}

TEST_F(Numbered, AutomaticCollisionCorrectsOnlyMovers) {
  ObjectData* a = Box(1, 2);
  ObjectData* b = Box(2, 2, {3, 0, 0});
  Box(3, 2, {-3, 0, 0});
  SetAutomaticObjectCollision(a, 1, 0);
  SetAutomaticObjectCollision(b, 1, 0);
  objects::StoreCollisionPositions();
  // a runs into b, which did not move: only a goes back.
  objects::PositionObject(1, 1.5f, 0, 0);
  objects::ApplyAutomaticCollision();
  ExpectNear(a->transform.position, {0, 0, 0});
  ExpectNear(b->transform.position, {3, 0, 0});
  // A second correction in the same frame does nothing.
  objects::PositionObject(1, 1.5f, 0, 0);
  objects::ApplyAutomaticCollision();
  ExpectNear(a->transform.position, {1.5f, 0, 0});
  objects::StoreCollisionPositions();

  // A turn in the frame of a contact is undone, except in the spheres mode.
  objects::PositionObject(1, 0, 0, 0);
  Frame();
  objects::YRotateObject(1, 30);
  objects::PositionObject(1, -1.5f, 0, 0);
  Frame();
  ExpectNear(a->transform.angles, {0, 0, 0});
  EXPECT_NEAR(a->transform.lookVector.x, 0, kTolerance);  // the axes follow
  SetObjectCollisionToSpheres(a);
  objects::YRotateObject(1, 30);
  objects::PositionObject(1, -1.5f, 0, 0);
  Frame();
  ExpectNear(a->transform.angles, {0, 30, 0});

  // With the collision system off neither pass does anything: positions
  // are not even stored.
  SetObjectCollisionToBoxes(a);
  objects::PositionObject(1, 0, 0, 0);
  Frame();
  DisableCollisionSystem();
  objects::PositionObject(1, 1.5f, 0, 0);
  a->transform.oldPosition = {0, 0, 0};
  Frame();
  ExpectNear(a->transform.position, {1.5f, 0, 0});
  ExpectNear(a->transform.oldPosition, {0, 0, 0});
  EnableCollisionSystem();

  // Collision off ends automatic collision.
  SetObjectCollisionOff(a);
  EXPECT_EQ(AutomaticResponse(a), 0);
}

// The camera's body is a box r wide in x and z and 3.3 r tall in y, which
// stops the camera at a wall; a deleted camera is never read again: its
// collision ends.
TEST_F(Numbered, AutomaticCameraCollision) {
  Box(1, 2, {5, 0, 0});
  camera::MakeCamera(1);
  camera::PositionCamera(1, 0, 0, 0);
  SetAutomaticCameraCollision(1, 2, 0);
  EXPECT_EQ(GetRunTimeError(), 0);
  ObjectData* body = Collision().cameraRecord.get();
  ASSERT_NE(body, nullptr);
  ExpectNear(body->bounds.boundsMin, {-2, -6.6f, -2});
  ExpectNear(body->bounds.boundsMax, {2, 6.6f, 2});

  objects::StoreCollisionPositions();
  camera::PositionCamera(1, 1.5f, 0, 0);
  Frame();
  EXPECT_NEAR(camera::CameraPositionX(1), 1.5f, kTolerance);
  camera::PositionCamera(1, 2.5f, 0, 0);  // its box would reach x = 4.5
  Frame();
  EXPECT_NEAR(camera::CameraPositionX(1), 1.5f, kTolerance);

  camera::DeleteCamera(1);
  Frame();
  camera::MakeCamera(1);
  camera::PositionCamera(1, 2.5f, 0, 0);
  Frame();
  EXPECT_NEAR(camera::CameraPositionX(1), 2.5f, kTolerance);
  EXPECT_EQ(GetRunTimeError(), 0);
  camera::DeleteCamera(1);

  SetAutomaticCameraCollision(-1, 2, 0);
  EXPECT_EQ(GetRunTimeError(), errors::kCameraNumberIllegal);
  SetAutomaticCameraCollision(7, 2, 0);
  EXPECT_EQ(GetRunTimeError(), errors::kCameraNotExist);
  EXPECT_EQ(Collision().cameraNumber, 1);
}

// The response is stored as response + 1; from the largest int it stays the
// largest ("return to the previous position"), through both commands.
TEST_F(Numbered, AutomaticResponseOfAnyIntIsStoredWithoutOverflow) {
  ObjectData* mover = Box(1, 2);
  camera::MakeCamera(1);
  const struct {
    int32_t response, stored;
  } cases[] = {{0, 1}, {1, 2}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN + 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(objects::SetAutomaticObjectCollisionCommand(1, 1.0f, c.response), c.stored) << c.response;
    EXPECT_EQ(AutomaticResponse(mover), c.stored) << c.response;
    objects::SetAutomaticCameraCollisionCommand(1, 1.0f, c.response);
    EXPECT_EQ(AutomaticResponse(Collision().cameraRecord.get()), c.stored) << c.response;
  }
  EXPECT_EQ(GetRunTimeError(), 0);
  camera::DeleteCamera(1);
}

// ---- The grid against every pair -------------------------------------------------------

// A random crowd in a small room: boxes and spheres of mixed sizes, turned and
// scaled or not, in the three modes, some with their own (turned) collision
// box, most moving with either response, a wide wall, one glued to another's
// limb, one left out, one without collision, one far away, and the camera's
// body. The same seed builds the same crowd. A crowd on one spot packs
// more of them into a room a box wide, where every mover meets most others.
struct CrowdShape {
  int32_t count = 48;
  float room = 5;  // half its width
  int frames = 25;
};

void BuildCrowd(std::mt19937* rng, int32_t staticOnly, const CrowdShape& shape) {
  const int32_t crowd = shape.count;
  std::uniform_real_distribution<float> unit(0, 1), place(-shape.room, shape.room), height(-1.5f, 1.5f),
      angle(-180, 180);
  const auto chance = [&](float p) { return unit(*rng) < p; };
  for (int32_t n = 1; n <= crowd; ++n) {
    const float size = 0.5f + 2 * unit(*rng);
    if (chance(0.3f)) {
      objects::MakeObjectSphere(n, size);
    } else {
      objects::MakeObjectBox(n, size, size * (0.5f + unit(*rng)), size);
    }
    const Vector3 p{place(*rng), height(*rng), place(*rng)};
    objects::PositionObject(n, p.x, p.y, p.z);
    objects::PositionObject(n, p.x, p.y, p.z);
    if (chance(0.4f)) objects::RotateObject(n, angle(*rng), angle(*rng), angle(*rng));
    if (chance(0.3f)) objects::ScaleObject(n, 50 + 150 * unit(*rng), 50 + 150 * unit(*rng), 50 + 150 * unit(*rng));
    ObjectData* o = objects::FindObject(n);
    const float mode = unit(*rng);
    if (mode < 0.35f) {
      SetObjectCollisionToSpheres(o);
    } else if (mode < 0.85f) {
      SetObjectCollisionToBoxes(o);
    } else {
      SetObjectCollisionToPolygons(o);
    }
    if (chance(0.15f))
      MakeObjectCollisionBox(o, -size / 2, -size / 2, -size / 2, size / 2, size / 2, size / 2, chance(0.5f));
    if (chance(0.75f)) SetAutomaticObjectCollision(o, chance(0.3f) ? size / 2 : 0, chance(0.5f) ? 0 : 1);
  }
  objects::MakeObjectBox(crowd + 1, 30, 1, 1);  // a wall wider than any cell
  objects::PositionObject(crowd + 1, 0, 0, 6);
  objects::MakeObjectBox(crowd + 2, 1);  // far away: the last test of every pass misses it
  objects::PositionObject(crowd + 2, 40, 0, 0);
  objects::GlueObjectToLimb(10, 3, 0);
  objects::FindObject(5)->excluded = 1;
  SetObjectCollisionOff(objects::FindObject(7));
  camera::MakeCamera(1);
  camera::PositionCamera(1, 0, 0, -4);
  SetAutomaticCameraCollision(1, 0.8f, 0, staticOnly);
  objects::StoreCollisionPositions();
}

// Most of the crowd steps (some turn as they go), the camera walks about.
void MoveCrowd(std::mt19937* rng, int32_t crowd) {
  std::uniform_real_distribution<float> unit(0, 1), step(-0.7f, 0.7f), turn(-30, 30);
  for (int32_t n = 1; n <= crowd; ++n) {
    if (unit(*rng) < 0.7f) MoveBy(n, {step(*rng), step(*rng) / 3, step(*rng)});
    if (unit(*rng) < 0.2f)
      objects::RotateObject(n, objects::ObjectAngleX(n) + turn(*rng), objects::ObjectAngleY(n) + turn(*rng),
                            objects::ObjectAngleZ(n));
  }
  camera::PositionCamera(1, camera::CameraPositionX(1) + step(*rng), camera::CameraPositionY(1),
                         camera::CameraPositionZ(1) + step(*rng));
}

// Every result of a correction, bit for bit.
void Record(std::vector<uint32_t>* out, int32_t crowd) {
  const auto put = [&](float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    out->push_back(bits);
  };
  const auto putVector = [&](const Vector3& v) {
    put(v.x);
    put(v.y);
    put(v.z);
  };
  const auto putMatrix = [&](const model::Matrix& m) {
    for (const auto& row : m.m)
      for (float f : row) put(f);
  };
  const auto putObject = [&](const ObjectData* o) {
    putVector(o->transform.position);
    putVector(o->transform.angles);
    putMatrix(o->transform.worldMatrix);
    putMatrix(o->transform.freeRotationMatrix);
    out->push_back(o->bounds.moved);
  };
  for (int32_t n = 1; n <= crowd + 2; ++n) putObject(objects::FindObject(n));
  putObject(Collision().cameraRecord.get());
  putVector(camera::GetCameraData(1)->position);
  putVector(Collision().push);
  out->push_back(Collision().pushValid);
  putVector(Collision().ray.hitPoint);
  out->push_back(static_cast<uint32_t>(Collision().ray.hitLimb));
}

// The frames of one crowd under one pair search, and how many movers the
// corrections put back.
std::vector<std::vector<uint32_t>> RunCrowd(uint32_t seed, int32_t staticOnly, PairSearch search, int* corrected,
                                            const CrowdShape& shape = {}) {
  const int32_t crowd = shape.count;
  objects::RefreshD3D(0);
  objects::State().objectTableSize = 0;
  objects::RefreshD3D(1);
  ResetCollisionState();
  std::mt19937 rng(seed);
  BuildCrowd(&rng, staticOnly, shape);
  std::vector<std::vector<uint32_t>> frames;
  for (int frame = 0; frame < shape.frames; ++frame) {
    MoveCrowd(&rng, crowd);
    std::vector<Vector3> moved;
    for (int32_t n = 1; n <= crowd; ++n) moved.push_back(objects::FindObject(n)->transform.position);
    CorrectAutomaticCollisions(search);
    for (int32_t n = 1; n <= crowd; ++n)
      if (std::memcmp(&objects::FindObject(n)->transform.position, &moved[static_cast<size_t>(n - 1)], sizeof(Vector3)))
        ++*corrected;
    frames.emplace_back();
    Record(&frames.back(), crowd);
    objects::StoreCollisionPositions();
  }
  camera::DeleteCamera(1);
  return frames;
}

TEST_F(Numbered, GridCorrectionEqualsAllPairs) {
  struct Case {
    uint32_t seed;
    CrowdShape shape;
  };
  std::vector<Case> cases;
  for (uint32_t seed = 1; seed <= 6; ++seed) cases.push_back({seed, {}});
  // On one spot every mover is put back again and again by a crowd.
  for (uint32_t seed = 7; seed <= 8; ++seed) cases.push_back({seed, {120, 0.6f, 10}});
  for (const Case& c : cases) {
    const int32_t staticOnly = c.seed % 2;
    int gridCorrected = 0, allCorrected = 0;
    const auto grid = RunCrowd(c.seed, staticOnly, PairSearch::kGrid, &gridCorrected, c.shape);
    const auto all = RunCrowd(c.seed, staticOnly, PairSearch::kAllPairs, &allCorrected, c.shape);
    ASSERT_EQ(grid.size(), all.size());
    for (size_t f = 0; f < grid.size(); ++f) ASSERT_EQ(grid[f], all[f]) << "seed " << c.seed << " frame " << f;
    EXPECT_EQ(gridCorrected, allCorrected);
    EXPECT_GT(allCorrected, c.shape.frames) << "seed " << c.seed;
  }
}

// The grid's work in a crowd on one spot, at two crowd sizes: every mover
// meets most others and is put back again and again, and still looks at no
// more places than a pass over every pair would (its count squared a
// frame, and a query's cells), so doubling the crowd at most quadruples
// the work. Asking the grid again after every put-back grows with the
// crowd's cube instead.
TEST_F(Numbered, GridWorkInACrowdGrowsNoFasterThanEveryPair) {
  constexpr int kFrames = 4;
  const auto workAt = [&](int32_t count) {
    int corrected = 0;
    RunCrowd(9, 0, PairSearch::kGrid, &corrected, {count, 0.6f, kFrames});
    EXPECT_GT(corrected, kFrames) << count << " in the crowd";
    return Collision().placesLookedAt;
  };
  constexpr int32_t kSmall = 100, kLarge = 200;
  const uint64_t small = workAt(kSmall), large = workAt(kLarge);
  for (const auto& [count, work] : {std::pair{kSmall, small}, std::pair{kLarge, large}}) {
    const uint64_t participants = count + 3;  // the wall, the far one, the camera's body
    EXPECT_LE(work, 2 * kFrames * participants * participants) << count << " in the crowd";
  }
  EXPECT_LE(static_cast<double>(large), 4.4 * static_cast<double>(small))
      << "from " << small << " to " << large << " places looked at";
}

}  // namespace
