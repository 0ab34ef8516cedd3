// Collision settings of 3D objects.
#include "engine/scene/object_collision.h"

namespace engine::objects {

namespace {
constexpr int32_t kCollisionSpheres = 1, kCollisionBoxes = 2;
}  // namespace

void SetObjectCollisionToSpheres(model::ObjectData* object) {
  if (object == nullptr) return;
  object->bounds.collisionMode = kCollisionSpheres;
  object->bounds.sphereCollision = 1;
}

void SetObjectCollisionToBoxes(model::ObjectData* object) {
  if (object == nullptr) return;
  object->bounds.collisionMode = kCollisionBoxes;
  object->bounds.sphereCollision = 0;
}

}  // namespace engine::objects
