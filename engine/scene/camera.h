// Camera module.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine::camera {}  // namespace engine::camera
