// A BSP level from a .pk3 archive, walked with the camera held by the
// level's walls: "level ARCHIVE LEVEL [FRAMES SHOT]" (the level named as in
// the archive, "maps/room.bsp"). Walks forward, turning at the walls.
#include <cstdio>

#include "engine/calls/call_layer.h"
#include "example_run.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: level ARCHIVE LEVEL [FRAMES SHOT]\n");
    return 1;
  }
  example::FrameRun run(argc - 2, argv + 2);
  if (engine::EngineStart() != 1) return 1;
  engine::SetDisplayWindowTitle("Level");

  engine::LoadBSP(argv[1], argv[2]);
  if (engine::GetRunTimeError() != 0) {
    std::fprintf(stderr, "level: %s not loaded from %s (error %d)\n", argv[2], argv[1], engine::GetRunTimeError());
    return 1;
  }
  engine::SetBSPCamera(0);
  engine::AutomaticCameraPlacementOff();
  // The camera stands first, then its collision is bound: slot 1 keeps
  // camera 0 a sphere of radius 1 away from the walls and slides it along
  // them (response 0).
  engine::PositionCamera(0, 0, 5, 0);
  engine::SetBSPCameraCollision(1, 0, 1, 0);

  do {
    engine::MoveCamera(0, 0.3f);
    // Stopped by a wall: turn away from it.
    if (engine::BSPCollisionHit(1) != 0) engine::TurnCameraLeft(0, 60);
  } while (run.Next());
  const int32_t error = engine::GetRunTimeError();
  return error == 0 ? 0 : 2;
}
