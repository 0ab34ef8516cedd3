// The camera module's entries for the core and the other modules: its
// protocol (construct, the error and core records, destroy, device refresh) and the render hooks.
// The commands are in the module's command header.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"
#include "engine/scene/camera.h"

namespace engine::camera {

void Constructor(LibraryHandle setup, LibraryHandle image);

void Destructor();

void SetErrorHandler(ErrorHandlerData* record);

void PassCoreData(CoreData* core);

void RefreshD3D(int32_t mode);

void CameraRenderHook();

void StartCameraPass(int32_t flag);

int32_t NextCameraPass(int32_t setUp);

int32_t GetRenderCameraIndex();

void SetMainRenderTarget(int32_t mode);

}  // namespace engine::camera
