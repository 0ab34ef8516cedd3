// Input module: keyboard and mouse.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine::input {

void Constructor(InstanceHandle instance);
void Destructor();
void SetErrorHandler(ErrorHandlerData* record);
void PassCoreData(CoreData* core);
void RefreshD3D(int32_t mode);

void Update();

}  // namespace engine::input
