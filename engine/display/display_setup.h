// Display set-up module: the one device of the process, display modes and
// the window layout.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine::display {

uint8_t Constructor();
void Destructor();
void SetErrorHandler(ErrorHandlerData* record);
void PassCoreData(CoreData* core, int32_t mode);

void BeginDisplayScene();
void EndDisplayScene();
void PresentDisplay();
void OverrideHWND(WindowHandle window);
int32_t SetDisplayMode(int32_t width, int32_t height, int32_t depth, int32_t windowed,
                       int32_t vertexProcessing, int32_t lockable);
void ResetDisplayDevice();
void ClearDisplay(int32_t red, int32_t green, int32_t blue);

}  // namespace engine::display
