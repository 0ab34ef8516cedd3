#include "engine/scene/camera.h"
#include "engine/scene/camera_module.h"

#include "engine/core/errors.h"

namespace engine::camera {

namespace {
// The module's one state record.
struct CameraState {
  CoreData* core = nullptr;
};
CameraState g_state;
}  // namespace

void Constructor(LibraryHandle setup, LibraryHandle image) {}
void Destructor() {}
void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }
void PassCoreData(CoreData* core) { g_state.core = core; }
void RefreshD3D(int32_t mode) {
  if (mode == 1) PassCoreData(g_state.core);
}
void CameraRenderHook() {}
void StartCameraPass(int32_t flag) {}
int32_t NextCameraPass(int32_t setUp) { return 1; }
int32_t GetRenderCameraIndex() { return -1; }
void SetMainRenderTarget(int32_t mode) {}

}  // namespace engine::camera
