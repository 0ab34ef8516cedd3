// A lit, textured cube turning in front of the camera.
#include "engine/calls/call_layer.h"
#include "example_run.h"

int main(int argc, char** argv) {
  example::FrameRun run(argc, argv);
  if (engine::EngineStart() != 1) return 1;
  engine::SetDisplayWindowTitle("Cube");

  // A checker texture drawn with the 2D commands and grabbed into image 1.
  engine::ClearScreen(engine::MakeColour(240, 200, 40));
  engine::SetInk(engine::MakeColour(200, 40, 40), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = (y % 2); x < 4; x += 2) engine::DrawBox(x * 16, y * 16, x * 16 + 16, y * 16 + 16);
  engine::GetImageFromScreen(1, 0, 0, 64, 64);

  engine::MakeObjectBox(1, 10);
  engine::TextureObject(1, 1);

  // One point light beside the camera, a little ambient light.
  engine::MakeLight(1);
  engine::SetPointLight(1, -10, 10, -20);
  engine::ColorLight(1, 255, 255, 255);
  engine::SetAmbientLight(20);

  engine::AutomaticCameraPlacementOff();
  engine::SetMainCameraBackdropColour(engine::MakeColour(20, 30, 60));
  engine::CameraBackdropOn(0);
  engine::PositionCamera(0, 0, 8, -25);
  engine::PointCamera(0, 0, 0, 0);

  float angle = 0;
  do {
    engine::YRotateObject(1, angle);
    angle = engine::WrapAngle(angle + 1);
  } while (run.Next());
  const int32_t error = engine::GetRunTimeError();
  return error == 0 ? 0 : 2;
}
