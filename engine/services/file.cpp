#include "engine/services/file_module.h"

#include "engine/core/errors.h"

namespace engine::file {

namespace {
CoreData* g_core = nullptr;
}

void Constructor() {}
void Destructor() {}
void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }
void PassCoreData(CoreData* core) { g_core = core; }

}  // namespace engine::file
