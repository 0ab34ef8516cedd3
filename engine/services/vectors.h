// Vector module: numbered vectors and matrices.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine::vectors {}  // namespace engine::vectors
