// Collision settings of 3D objects. The object arguments are records that
// passed the object-number check.
#pragma once

#include "engine/model/object_data.h"

namespace engine::objects {

// Collision by spheres; the box is tested without rotation.
void SetObjectCollisionToSpheres(model::ObjectData* object);
// Collision by boxes (the default, and that of every primitive object).
void SetObjectCollisionToBoxes(model::ObjectData* object);

}  // namespace engine::objects
