// FTP module: one connection.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine::ftp {

void Constructor(InstanceHandle instance);
void Destructor();
void SetErrorHandler(ErrorHandlerData* record);
void PassCoreData(CoreData* core);

}  // namespace engine::ftp
