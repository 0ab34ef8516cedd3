#include "engine/services/ftp.h"
#include "engine/services/ftp_module.h"

#include "engine/core/errors.h"

namespace engine::ftp {

namespace {
CoreData* g_core = nullptr;
}

void Constructor(InstanceHandle instance) {}
void Destructor() {}
void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }
void PassCoreData(CoreData* core) { g_core = core; }

}  // namespace engine::ftp
