// Protocol entries of the multiplayer module. It holds no device objects and
// has no frame hooks: messages are read when a command polls.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine::multiplayer {

void Constructor();
void Destructor();
void SetErrorHandler(ErrorHandlerData* record);
void PassCoreData(CoreData* core);
void RefreshD3D(int32_t mode);

}  // namespace engine::multiplayer
