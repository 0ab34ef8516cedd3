// System module: escape and system keys, checklist readers, memory, user libraries.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine::system {

void Constructor();
void Destructor();
void SetErrorHandler(ErrorHandlerData* record);
void PassCoreData(CoreData* core);
void RefreshD3D(int32_t mode);

}  // namespace engine::system
