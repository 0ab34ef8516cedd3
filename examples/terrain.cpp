// A terrain grid of random hills under fog, with a fountain of warm yellow
// particles.
#include "engine/calls/call_layer.h"
#include "example_run.h"

int main(int argc, char** argv) {
  example::FrameRun run(argc, argv);
  if (engine::EngineStart() != 1) return 1;
  engine::SetDisplayWindowTitle("Terrain");

  // The grid's texture: two tiles side by side, grass and earth.
  engine::SetInk(engine::MakeColour(60, 160, 60), 0);
  engine::DrawBox(0, 0, 32, 32);
  engine::SetInk(engine::MakeColour(140, 100, 60), 0);
  engine::DrawBox(32, 0, 64, 32);
  engine::GetImageFromScreen(1, 0, 0, 64, 32);
  // The particles' image: one white square.
  engine::SetInk(engine::MakeColour(255, 255, 255), 0);
  engine::DrawBox(0, 40, 8, 48);
  engine::GetImageFromScreen(2, 0, 40, 8, 48);

  // 200 x 200 units in 20 x 20 tiles, hills up to 8 units high.
  engine::Randomize(7);
  engine::MakeMatrix(1, 200, 200, 20, 20);
  engine::PrepareMatrixTexture(1, 1, 2, 1);
  engine::FillMatrix(1, 0, 1);
  engine::RandomizeMatrix(1, 8);
  engine::PositionMatrix(1, -100, 0, -100);
  engine::UpdateMatrix(1);

  engine::MakeParticles(1, 2, 300, 3);
  engine::PositionParticles(1, 0, 10, 0);
  engine::ColorParticles(1, 255, 220, 120);
  // Drawn in their own colour: blended, the default, they would be added to
  // the ground and sky behind them, and show nearly white.
  engine::GhostParticlesOff(1);
  engine::SetParticlesEmissions(1, 4);
  engine::SetParticlesVelocity(1, 3);
  engine::SetParticlesGravity(1, 2);
  engine::SetParticlesLife(1, 100);

  engine::FogOn();
  engine::FogColor(engine::MakeColour(150, 170, 200));
  engine::FogDistance(60, 200);

  engine::AutomaticCameraPlacementOff();
  engine::SetMainCameraBackdropColour(engine::MakeColour(150, 170, 200));
  engine::CameraBackdropOn(0);
  engine::SetCameraRange(0, 1, 300);
  engine::PositionCamera(0, 0, 25, -50);
  engine::PointCamera(0, 0, 5, 0);

  do {
    engine::TurnCameraLeft(0, 0.2f);
  } while (run.Next());
  const int32_t error = engine::GetRunTimeError();
  return error == 0 ? 0 : 2;
}
