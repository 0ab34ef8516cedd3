// The bitmap module's entries for the core and the other modules: its
// protocol (construct, the error and core records, destroy, device refresh).
// The commands are in the module's command header.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"
#include "engine/graphics2d/bitmap.h"

namespace engine::bitmap {

// Module entries.
void Constructor(InstanceHandle instance);

void Destructor();

void SetErrorHandler(ErrorHandlerData* record);

void PassCoreData(CoreData* core);

// 0: every bitmap is released; 1: bitmap 0 is made again and made current.
void RefreshD3D(int32_t mode);

}  // namespace engine::bitmap
