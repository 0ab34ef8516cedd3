/*
 * Stores the core pointer and forwards the error record to the shared error code; the instance
 * handle is ignored and stopping leaves the pointer set.
 */
#include "engine/services/ftp.h"
#include "engine/services/ftp_module.h"

#include "engine/core/errors.h"

namespace engine::ftp {

namespace {
// The module's one state record.
struct FtpState {
  CoreData* core = nullptr;
};
FtpState g_state;
}  // namespace

void Constructor(InstanceHandle instance) {}
void Destructor() {}
void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }
void PassCoreData(CoreData* core) { g_state.core = core; }

}  // namespace engine::ftp
