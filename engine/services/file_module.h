// File module: files, folders and numbered file handles.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine::file {

void Constructor();
void Destructor();
void SetErrorHandler(ErrorHandlerData* record);
void PassCoreData(CoreData* core);

}  // namespace engine::file
