/*
 * Keeps the core record it is handed and passes the error record to the shared error code;
 * starting and stopping change nothing here.
 */
#include "engine/services/file.h"
#include "engine/services/file_module.h"

#include "engine/core/errors.h"

namespace engine::file {

namespace {
// The module's one state record.
struct FileState {
  CoreData* core = nullptr;
};
FileState g_state;
}  // namespace

void Constructor() {}
void Destructor() {}
void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }
void PassCoreData(CoreData* core) { g_state.core = core; }

}  // namespace engine::file
