// Music module.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine::music {

void Constructor(WindowHandle window);
void Destructor();
void SetErrorHandler(ErrorHandlerData* record);
void PassCoreData(CoreData* core);
void RefreshD3D(int32_t mode);

void Update();

}  // namespace engine::music
