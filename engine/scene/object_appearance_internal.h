// What the appearance and texture commands share: the checked object and the
// walk over its mesh list.
#pragma once

#include <cstdint>

#include "engine/model/object_data.h"

namespace engine::objects {

// The object under a number that passes CheckObjectNumber (instances allowed
// or refused), else null; a failure names the command that asked (where).
model::ObjectData* CheckedObject(int32_t object, bool allowInstance, const char* where = __builtin_FUNCTION());

// Every mesh of the object's mesh list, in list order. An instance has no
// list of its own, so nothing is visited.
template <typename Visit>
void ForEachListedMesh(model::ObjectData* object, Visit visit) {
  if (object == nullptr || object->meshList == nullptr) return;
  for (int32_t i = 0; i < object->meshCount; ++i)
    if (model::MeshData* mesh = object->meshList[i]) visit(mesh);
}

inline constexpr bool kInstances = true;     // instances pass the check
inline constexpr bool kNoInstances = false;  // an instance fails it silently

// Every mesh of the object under a number that passes the check with
// instances refused.
template <typename Visit>
void EachMesh(int32_t number, Visit visit, const char* where = __builtin_FUNCTION()) {
  ForEachListedMesh(CheckedObject(number, kNoInstances, where), visit);
}

}  // namespace engine::objects
