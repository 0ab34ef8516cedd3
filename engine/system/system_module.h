// The system module's entries for the core and the other modules: its
// protocol (construct, the error and core records, destroy, device refresh).
// The commands are in the module's command header.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"
#include "engine/system/system.h"

namespace engine::system {

// Module entries.
void Constructor();

void Destructor();

void SetErrorHandler(ErrorHandlerData* record);

void PassCoreData(CoreData* core);

void RefreshD3D(int32_t mode);

// The core record this module was given.
CoreData* GetSystemCoreData();

}  // namespace engine::system
