// Particles module.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine::particles {}  // namespace engine::particles
