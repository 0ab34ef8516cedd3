// Camera 0's passes of the 3D object module, run the way the core's camera
// loop runs the module's per-camera hooks, for the pixel tests of the object
// commands (and the object manager's passes, for those of the object
// library); and what the back buffer then shows.
#pragma once

#include <cstdint>

#include "engine/model/object_data.h"
#include "tests/support/display_fixture.h"

namespace testsupport {

// Clears the back buffer (colour, depth, stencil) and runs every pass of
// camera 0 through the object module's hooks, frames times (processor shadow
// volumes are extruded while drawn, so a shadow shows from the second
// frame); then reads the back buffer back.
SurfaceImage RunObjectFrames(int frames, uint32_t clearColour);

// The pixel (0x00RRGGBB) of the image that shows world point p through
// camera 0's view and projection.
uint32_t PixelOfPoint(const SurfaceImage& image, engine::model::Vector3 p);

// The device's back buffer, read back.
SurfaceImage ReadBackBuffer();

// For the object library's own tests, with no object module: clears the back
// buffer to black and draws one frame of the object manager's passes.
void RunManagerFrame();

// The pixel (0x00RRGGBB) at clip-space point (x, y) of the image.
uint32_t PixelAtClip(const SurfaceImage& image, float x, float y);

// Gives every mesh of the object one colour, whatever the lights: emissive
// only.
void PaintObject(int32_t object, uint32_t colour);

}  // namespace testsupport
