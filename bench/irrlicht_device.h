// The peer's device as its benchmarks make it: Irrlicht's OpenGL driver in
// a 640 x 480 window, 24-bit colour and depth, no wait for the vertical
// blank, no log.
#pragma once

#include <irrlicht.h>

namespace benchpeer {
inline irr::IrrlichtDevice* CreatePeerDevice() {
  irr::SIrrlichtCreationParameters parameters;
  parameters.DriverType = irr::video::EDT_OPENGL;
  parameters.WindowSize = irr::core::dimension2d<irr::u32>(640, 480);
  parameters.Bits = 24;
  parameters.ZBufferBits = 24;
  parameters.Vsync = false;
  parameters.LoggingLevel = irr::ELL_NONE;
  return irr::createDeviceEx(parameters);
}
}  // namespace benchpeer
