// Sound module.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine::sound {

void Constructor(WindowHandle window);
void Destructor();
void SetErrorHandler(ErrorHandlerData* record);
void PassCoreData(CoreData* core);
void RefreshD3D(int32_t mode);

void Update();

}  // namespace engine::sound
