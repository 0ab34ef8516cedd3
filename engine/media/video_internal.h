// Internals of the video module, for its own files and its tests only: other
// modules use its command and module headers.
#pragma once

#include <cstdint>

#include "engine/media/video.h"
#include "engine/media/video_module.h"

namespace engine::video {

void SetAnimationUploadSkip(uint8_t skip);

}  // namespace engine::video
