#include "engine/scene/objects.h"
#include "engine/scene/objects_module.h"

#include "engine/core/errors.h"

namespace engine::objects {

namespace {
// The module's one state record.
struct ObjectsState {
  CoreData* core = nullptr;
};
ObjectsState g_state;
}  // namespace

void Constructor(LibraryHandle setup, LibraryHandle image, LibraryHandle a, LibraryHandle b) {
  CopyDeviceCaps(nullptr);
}
void Destructor() {}
void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }
// One pass per camera and no stencil work until shadows or reflections exist.
void PassCoreData(CoreData* core) {
  g_state.core = core;
  CopyDeviceCaps(core);
  if (!core) return;
  core->passesPerCamera = 1;
  core->stencilMode = 0;
  core->shadowObjectCount = 0;
  core->reflectionObjectCount = 0;
}
void RefreshD3D(int32_t mode) {
  if (mode == 1) PassCoreData(g_state.core);
}
void ClearObjectsOfTextureRef(platform::gfx::BaseTexture*) {}
void DrawObjectsMainPass() {}
void PrepareObjectsForCamera() {}
void DrawObjectsPass3() {}
void DrawObjectsPass4() {}
void BeginStencilPass() {}
void EndStencilPass() {}
void StoreCollisionPositions() {}
void ApplyAutomaticCollision() {}
int32_t DrawScreenQuad(int32_t mode) { return 0; }

}  // namespace engine::objects
