// Textures of 3D objects.
#pragma once

#include <cstdint>

namespace engine::objects {

// Every mesh of the object goes back to one texture stage showing the image
// (0: no texture, the meshes show their colours).
void TextureObject(int32_t object, int32_t image);

}  // namespace engine::objects
