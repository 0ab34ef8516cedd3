// How 3D objects are drawn.
#include "engine/scene/object_appearance.h"

#include "engine/model/mesh_render.h"
#include "engine/model/object_data.h"
#include "engine/scene/objects_module.h"

namespace engine::objects {

void SetObjectCullMode(int32_t number, int32_t mode) {
  if (!CheckObjectNumber(number, false)) return;
  model::ObjectData* object = FindObject(number);
  for (int32_t m = 0; object->meshList != nullptr && m < object->meshCount; ++m)
    if (object->meshList[m] != nullptr) model::SetMeshCullMode(object->meshList[m], mode);
}

}  // namespace engine::objects
