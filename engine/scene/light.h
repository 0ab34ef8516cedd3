// Light module.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine::light {

void Constructor(LibraryHandle setup);
void Destructor();
void SetErrorHandler(ErrorHandlerData* record);
void PassCoreData(CoreData* core);
void RefreshD3D(int32_t mode);

}  // namespace engine::light
