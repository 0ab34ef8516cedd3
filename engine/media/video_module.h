// The video (animation) module's entries for the core and the other modules: its
// protocol (construct, the error and core records, destroy, device refresh) and the frame hook.
// The commands are in the module's command header.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"
#include "engine/media/video.h"

namespace engine::video {

// Module protocol.
void Constructor(InstanceHandle instance);

void Destructor();

void SetErrorHandler(ErrorHandlerData* record);

void PassCoreData(CoreData* core);

void RefreshD3D(int32_t mode);

// Once per Sync (UpdateAnimations).
void Update();

}  // namespace engine::video
