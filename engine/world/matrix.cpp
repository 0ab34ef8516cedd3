/*
 * Keeps the core data pointer handed in through PassCoreData and forwards the error record to the
 * shared error code; the setup, shutdown and draw entries have empty bodies, so calling them draws
 * nothing.
 */
#include "engine/world/matrix.h"
#include "engine/world/matrix_module.h"

#include "engine/core/errors.h"

namespace engine::matrix {

namespace {
// The module's one state record.
struct MatrixState {
  CoreData* core = nullptr;
};
MatrixState g_state;
}  // namespace

void Constructor(LibraryHandle setup, LibraryHandle image) {}
void Destructor() {}
void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }
void PassCoreData(CoreData* core) { g_state.core = core; }
void RefreshD3D(int32_t mode) {
  if (mode == 1) PassCoreData(g_state.core);
}
void DrawMatrices() {}
void DrawTransparentMatrices() {}

}  // namespace engine::matrix
