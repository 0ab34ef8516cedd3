// The peer engine Irrlicht (its OpenGL driver) ending at its first frame,
// for first_frame_bench: a 640 x 480 device as irrlicht_peer_bench makes
// it, one empty scene drawn, then one line with three monotonic clock
// readings in nanoseconds: main entered, the device made, the frame shown.
#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "bench/irrlicht_device.h"
#include "bench/monotonic_now.h"

int main() {
  using namespace irr;
  using benchclock::MonotonicNowNs;
  const int64_t entered = MonotonicNowNs();
  IrrlichtDevice* device = benchpeer::CreatePeerDevice();
  if (device == nullptr) return 1;
  const int64_t started = MonotonicNowNs();
  device->run();
  video::IVideoDriver* driver = device->getVideoDriver();
  driver->beginScene(true, true, video::SColor(255, 0, 0, 0));
  device->getSceneManager()->drawAll();
  driver->endScene();
  const int64_t framed = MonotonicNowNs();
  std::printf("first frame %" PRId64 " %" PRId64 " %" PRId64 "\n", entered, started, framed);
  std::fflush(stdout);
  device->drop();
  return 0;
}
