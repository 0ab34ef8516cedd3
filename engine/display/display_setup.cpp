#include "engine/display/display_setup.h"

#include "engine/core/errors.h"

namespace engine::display {

namespace {
CoreData* g_core = nullptr;
}

uint8_t Constructor() { return 1; }
void Destructor() {}
void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }
void PassCoreData(CoreData* core, int32_t mode) {
  if (mode == 0 || mode == 1) g_core = core;
}
void BeginDisplayScene() {}
void EndDisplayScene() {}
void PresentDisplay() {}
void OverrideHWND(WindowHandle window) {
  if (window == 0) ReportTextError("Invalid window handle passed to OverrideHWND");
}
int32_t SetDisplayMode(int32_t width, int32_t height, int32_t depth, int32_t windowed, int32_t vertexProcessing,
                       int32_t lockable) {
  return 0;
}
void ResetDisplayDevice() {}
void ClearDisplay(int32_t red, int32_t green, int32_t blue) {}

}  // namespace engine::display
