// Video (animation) module: numbered video slots.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine::animation {

void Constructor(InstanceHandle instance);
void Destructor();
void SetErrorHandler(ErrorHandlerData* record);
void PassCoreData(CoreData* core);
void RefreshD3D(int32_t mode);

void Update();

}  // namespace engine::animation
