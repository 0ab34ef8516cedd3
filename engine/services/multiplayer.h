// Multiplayer module.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine::multiplayer {}  // namespace engine::multiplayer
