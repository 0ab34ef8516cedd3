// How 3D objects are drawn.
#pragma once

#include <cstdint>

namespace engine::objects {

// Every mesh: 0 or less draws both faces, 2 culls counter-clockwise faces, 3
// clockwise ones, other values the engine's default.
void SetObjectCullMode(int32_t object, int32_t mode);

}  // namespace engine::objects
