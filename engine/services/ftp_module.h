// Protocol entries of the FTP module. It has no device objects and no frame
// hooks; the connection is closed only by its own commands or at shutdown.
#pragma once

#include "engine/core/core_data.h"

namespace engine::ftp {

void Constructor(InstanceHandle instance);
void Destructor();
void SetErrorHandler(ErrorHandlerData* record);
void PassCoreData(CoreData* core);

}  // namespace engine::ftp
