// Memory-block module.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine::memblock {

void Constructor(InstanceHandle instance);
void Destructor();
void SetErrorHandler(ErrorHandlerData* record);
void PassCoreData(CoreData* core);
// Can run before PassCoreData: the definition ignores the mode and touches no module state.
void RefreshD3D(int32_t mode);

}  // namespace engine::memblock
