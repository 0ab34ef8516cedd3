// Light module.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine::light {}  // namespace engine::light
