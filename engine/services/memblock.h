// Memory-block module.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine::memblock {}  // namespace engine::memblock
