// The engine window and its message pump.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine {

int32_t OpenDisplayWindow(int32_t mode, int32_t width, int32_t height, int32_t depth, InstanceHandle instance,
                          const char* title, int32_t a, int32_t b, int32_t c);
void CloseDisplayWindow();
// Drains the window messages without blocking; 1 once the quit message came.
int32_t PumpMessages();
void SelectCursor(uint32_t cursor);

}  // namespace engine
