// The FTP module's entries for the core and the other modules: its
// protocol (construct, the error and core records, destroy, device refresh).
// The commands are in the module's command header.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"
#include "engine/net/ftp.h"

namespace engine::ftp {

void Constructor(InstanceHandle instance);

void Destructor();

void SetErrorHandler(ErrorHandlerData* record);

void PassCoreData(CoreData* core);

}  // namespace engine::ftp
