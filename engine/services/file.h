// File module: files, folders and numbered file handles.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine::file {}  // namespace engine::file
