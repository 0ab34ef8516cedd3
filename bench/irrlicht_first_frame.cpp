// The peer engine Irrlicht (its OpenGL driver) ending at its first frame,
// for first_frame_bench: a 640 x 480 device as irrlicht_peer_bench makes
// it, one empty scene drawn, then one line with three monotonic clock
// readings in nanoseconds: main entered, the device made, the frame shown.
#include <irrlicht.h>
#include <time.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace {
int64_t Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}
}  // namespace

int main() {
  using namespace irr;
  const int64_t entered = Now();
  SIrrlichtCreationParameters parameters;
  parameters.DriverType = video::EDT_OPENGL;
  parameters.WindowSize = core::dimension2d<u32>(640, 480);
  parameters.Bits = 24;
  parameters.ZBufferBits = 24;
  parameters.Vsync = false;
  parameters.LoggingLevel = ELL_NONE;
  IrrlichtDevice* device = createDeviceEx(parameters);
  if (device == nullptr) return 1;
  const int64_t started = Now();
  device->run();
  video::IVideoDriver* driver = device->getVideoDriver();
  driver->beginScene(true, true, video::SColor(255, 0, 0, 0));
  device->getSceneManager()->drawAll();
  driver->endScene();
  const int64_t framed = Now();
  std::printf("first frame %" PRId64 " %" PRId64 " %" PRId64 "\n", entered, started, framed);
  std::fflush(stdout);
  device->drop();
  return 0;
}
