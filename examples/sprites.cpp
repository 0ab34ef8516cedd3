// 2D: text, a pasted image and a sprite that moves across the screen, with a
// short sound played once at the start (the program says whether it plays).
#include <cstdio>

#include "engine/calls/call_layer.h"
#include "example_run.h"

int main(int argc, char** argv) {
  example::FrameRun run(argc, argv);
  if (engine::EngineStart() != 1) return 1;
  engine::SetDisplayWindowTitle("Sprites");

  // Image 1: a red cross on black (black is the transparent colour), image
  // 2: a blue panel.
  engine::ClearScreen(0);
  engine::SetInk(engine::MakeColour(230, 40, 40), 0);
  engine::DrawBox(8, 0, 24, 32);
  engine::DrawBox(0, 8, 32, 24);
  engine::GetImageFromScreen(1, 0, 0, 32, 32);
  engine::SetInk(engine::MakeColour(40, 80, 220), 0);
  engine::DrawBox(0, 0, 128, 64);
  engine::GetImageFromScreen(2, 0, 0, 128, 64);

  example::WriteSquareWave("example-beep.wav", 11025);  // half a second
  engine::LoadSound("example-beep.wav", 1);
  engine::PlaySound(1);
  if (engine::SoundPlaying(1) != 0)
    std::printf("sprites: example-beep.wav playing\n");
  else
    std::fprintf(stderr, "sprites: no sound (error %d)\n", engine::GetRunTimeError());

  // A sprite clears the screen to the backdrop each frame unless told not
  // to save the background (0): this program clears the screen itself, so
  // what it draws stays to the end of the frame. Black is transparent (1).
  engine::DrawSprite(1, 0, 200, 1);
  engine::SetSprite(1, 0, 1);

  engine::SetTextSize(24);
  engine::SetTextColour(255, 255, 255, 255);
  engine::SetInk(engine::MakeColour(255, 255, 255), 0);
  int x = 0;
  do {
    engine::ClearScreen(engine::MakeColour(20, 20, 20));
    engine::PasteImage(2, 400, 300);
    engine::DrawTextAt(20, 20, "Hello from the engine");
    engine::DrawSprite(1, x, 200, 1);
    x = (x + 4) % 600;
  } while (run.Next());
  return 0;
}
