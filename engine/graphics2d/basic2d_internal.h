// Internals of the basic 2D module, for its own files and its tests only: other
// modules use its command and module headers.
#pragma once

#include <cstdint>

#include "engine/graphics2d/basic2d.h"
#include "engine/graphics2d/basic2d_module.h"

namespace engine::basic2d {

// The module's one state record.
struct Basic2DState {
  CoreData* core = nullptr;
  platform::gfx::Device* device = nullptr;
  platform::gfx::Device* (*getDirect3DDevice)() = nullptr;
  int32_t bytesPerPixel = 0;                                // of the back-buffer surface's format: 0, 1, 2, 3 or 4
  platform::gfx::VertexBuffer* lineVertexBuffer = nullptr;  // four XYZRHW | DIFFUSE vertices
  uint8_t locked = 0;
  platform::gfx::Surface* lockedSurface = nullptr;
  int32_t lockedPitch = 0;
  void* lockedBits = nullptr;
  int32_t lockedWidth = 0, lockedHeight = 0;
  // A lock the commands took themselves names what they wrote (the
  // rectangle around it, handed over at the unlock); a lock the program
  // holds is watched by the surface.
  uint8_t reportsWrites = 0;
  uint8_t wrote = 0;
  int64_t writtenLeft = 0, writtenTop = 0, writtenRight = 0, writtenBottom = 0;
  // Every point the drawing commands hand to the pixel writer, on the
  // surface or not.
  uint64_t pointsVisited = 0;
  // The steps the outlines' walks take, counted where each is taken: every
  // column of a circle's walk and every target and step of an ellipse's,
  // whether or not it then draws (the tests bound it by the surface).
  uint64_t outlineSteps = 0;
};

// The module's state, for its tests.
Basic2DState& State();

}  // namespace engine::basic2d
