// Effects kept under effect numbers.
#include "engine/model/object_data.h"
#include "engine/scene/objects_internal.h"
#include "engine/scene/objects_module.h"

namespace engine::objects {

EffectHolder::~EffectHolder() { model::DeleteEffect(effect); }

}  // namespace engine::objects
