// Terrain grid ("matrix") module.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine::matrix {}  // namespace engine::matrix
