// World module: BSP levels.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine::world {}  // namespace engine::world
