// The basic 2D module's entries for the core and the other modules: its
// protocol (construct, the error and core records, destroy, device refresh).
// The commands are in the module's command header.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"
#include "engine/graphics2d/basic2d.h"

namespace engine::basic2d {

// Module entries.
void Constructor(LibraryHandle setup);

void Destructor();

void SetErrorHandler(ErrorHandlerData* record);

void PassCoreData(CoreData* core);

// 0: the device is going away, release the device objects; 1: a new device
// is ready, create them again.
void RefreshD3D(int32_t mode);

}  // namespace engine::basic2d
