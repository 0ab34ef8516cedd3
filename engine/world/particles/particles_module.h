// The particles module's entries for the core and the other modules: its
// protocol (construct, the error and core records, destroy, device refresh) and the frame hook.
// The commands are in the module's command header.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"
#include "engine/world/particles/particles.h"

namespace engine::particles {

void Constructor(LibraryHandle setup, LibraryHandle image);

void Destructor();

void SetErrorHandler(ErrorHandlerData* record);

void PassCoreData(CoreData* core);

void RefreshD3D(int32_t mode);

void UpdateParticles();

// Called as an image's texture is made anew in place: the emitters that held
// from hold to (null: nothing).
void MoveEmittersTexture(const platform::gfx::Texture* from, platform::gfx::Texture* to);

}  // namespace engine::particles
