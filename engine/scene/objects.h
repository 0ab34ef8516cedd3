// Basic 3D object module.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace platform::gfx {
struct Texture;
struct BaseTexture;
}  // namespace platform::gfx

namespace engine::objects {}  // namespace engine::objects
