// A program that ends with everything alive: started through the process
// entry, it makes images, terrain grids, emitters of both kinds, 3D objects,
// sprites, bitmaps, vectors and a playing sound, draws a few frames and ends
// without closing anything. The end of the program stops the engine, so the
// sanitizers find nothing read or released after the layers under it are gone
// (and the leak checker nothing left behind).
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "engine/calls/call_layer.h"
#include "engine/core/startup.h"
#include "engine/core/window.h"
#include "engine/data/vectors.h"
#include "engine/display/display_setup.h"
#include "engine/graphics2d/basic2d.h"
#include "engine/graphics2d/bitmap.h"
#include "engine/graphics2d/image.h"
#include "engine/graphics2d/sprites.h"
#include "engine/graphics2d/text.h"
#include "engine/media/sound.h"
#include "engine/scene/camera.h"
#include "engine/scene/light.h"
#include "engine/scene/object_picking.h"
#include "engine/scene/object_textures.h"
#include "engine/scene/objects.h"
#include "engine/world/particles/particles.h"
#include "engine/world/terrain/matrix.h"
#include "platform/os/os.h"
#include "tests/support/wave_file.h"

namespace {

using namespace engine;

// Everything the program makes, left alive; 0 when all of it was made.
int MakeEverything() {
  if (EngineStart() != 1 || !EngineStarted()) return 1;
  image::MakeImage(1, 20, 12);  // not a power of two: texturing a grid resizes it
  image::MakeImage(2, 16, 16);
  matrix::MakeMatrix(1, 100, 100, 10, 10);
  matrix::PrepareMatrixTexture(1, 1, 2, 2);
  matrix::MakeMatrix(2, 200, 200, 100, 100);  // indices in chunks
  particles::MakeParticles(1, 1, 100, 2.0f);
  particles::MakeSnowParticles(2, 2, 50, 0, 10, 0, 20, 20, 20);
  objects::MakeObjectBox(1, 10);
  objects::TextureObject(1, 2);
  objects::MakeObjectBox(2, 5);
  sprites::DrawSprite(1, 10, 10, 2);
  bitmap::CreateBitmap(1, 64, 64);
  bitmap::SetCurrentBitmap(0);
  vectors::CreateVector3(1);
  const std::string wave = platform::os::PrivateTempFolder() + "program_end_" + std::to_string(getpid()) + ".wav";
  testsupport::WriteSineWave(wave, 0.5);
  sound::LoadSound(wave.c_str(), 1);
  unlink(wave.c_str());
  sound::LoopSound(1);
  for (int frame = 0; frame < 3; ++frame) Sync();
  const bool made = matrix::MatrixExist(2) == 1 && particles::ParticlesExist(2) == 1 && objects::ObjectExist(2) == 1 &&
                    sound::SoundExist(1) == 1 && image::IsImagePresent(2) == 1;
  return made ? 0 : 2;
}

TEST(ProgramEnd, EndingWithEverythingAliveReleasesItAllInOrder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Ends through exit, as returning from main does.
  EXPECT_EXIT(std::exit(MakeEverything()), ::testing::ExitedWithCode(0), "");
}

// The engine draws: a cleared screen reads back in its colour, and a box
// made and drawn for a few frames is there. 0 when it does.
int DrawsAndRuns() {
  basic2d::ClearScreen(basic2d::MakeColour(0, 200, 0));
  if ((basic2d::GetPixelColour(320, 240) & 0xFFFFFFu) != 0x00C800u) return 10;
  objects::MakeObjectBox(1, 10);
  for (int frame = 0; frame < 3; ++frame) Sync();
  return objects::ObjectExist(1) == 1 && EngineStarted() ? 0 : 11;
}

// A second start while the engine runs returns at once: the window, device
// and modules of the first start stay the engine's, and none of them is lost.
int StartTwice() {
  if (EngineStart() != 1) return 1;
  const WindowHandle window = Core().window;
  if (EngineStart() != 1) return 2;
  if (Core().window != window || !EngineStarted()) return 3;
  return DrawsAndRuns();
}

// A start after the program closed the engine's window starts it anew.
int StartAgainAfterClosing() {
  if (EngineStart() != 1) return 1;
  image::MakeImage(1, 8, 8);
  CloseDisplayWindow();
  if (EngineStarted()) return 2;
  if (EngineStart() != 1 || !EngineStarted()) return 3;
  if (image::IsImagePresent(1) != 0) return 4;
  return DrawsAndRuns();
}

// The windows of this process that SDL holds alive.
int LiveWindows() {
  int live = 0;
  for (Uint32 id = 1; id < 4096; ++id)
    if (SDL_GetWindowFromID(id) != nullptr) ++live;
  return live;
}

// Start and close, again and again: one window while the engine runs and
// none once it is closed, and a start never finds itself told to quit.
int StartAndCloseCycles() {
  for (int cycle = 0; cycle < 4; ++cycle) {
    if (EngineStart() != 1 || !EngineStarted()) return 1;
    if (LiveWindows() != 1) return 2;
    if (!CheckRunning()) return 3;
    image::MakeImage(1, 8, 8);
    CloseDisplayWindow();
    if (LiveWindows() != 0) return 4;
  }
  return 0;
}

// A start after the program stopped the modules itself (its window still
// open) starts them again on a device of its own, in one window.
int StartAgainAfterStopping() {
  if (EngineStart() != 1) return 1;
  StopEngineModules();
  if (EngineStart() != 1) return 2;
  image::MakeImage(1, 8, 8);
  if (!EngineStarted() || display::GetDirect3DDevice() == nullptr || image::ImageExist(1) != 1) return 3;
  if (LiveWindows() != 1) return 4;
  return DrawsAndRuns();
}

// Commands of every module that draws or holds device objects, called once
// the program stopped the engine (by a stop or by closing its window), find
// no device: they make nothing, and nothing of the freed device is used.
// A start afterwards draws as a first one does. 0 when all holds.
int CommandsAfterTheEngineStopped(bool close) {
  if (EngineStart() != 1) return 1;
  image::MakeImage(1, 8, 8);
  sprites::DrawSprite(1, 10, 10, 1);
  bitmap::CreateBitmap(1, 32, 32);
  bitmap::SetCurrentBitmap(0);
  if (close) {
    CloseDisplayWindow();
  } else {
    StopEngineModules();
  }
  image::MakeImage(2, 8, 8);
  image::PasteImage(1, 0, 0);
  basic2d::DrawLine(1, 1, 50, 50);
  basic2d::ClearScreen(0);
  basic2d::GetPixelColour(1, 1);
  sprites::DrawSprite(2, 10, 10, 1);
  text::DrawCentredText(10, 10, "after the stop");
  bitmap::CreateBitmap(2, 32, 32);
  bitmap::CopyBitmap(1, 0);
  camera::MakeCamera(1);
  light::MakeLight(1);
  objects::MakeObjectBox(3, 10);
  matrix::MakeMatrix(1, 100, 100, 10, 10);
  particles::MakeParticles(1, 1, 100, 2.0f);
  vectors::CreateVector3(1);
  Sync();
  if (image::ImageExist(2) != 0) return 20;
  if (bitmap::BitmapExist(2) != 0) return 21;
  if (matrix::MatrixExist(1) != 0) return 22;
  if (particles::ParticlesExist(1) != 0) return 23;
  if (EngineStart() != 1) return 3;
  return DrawsAndRuns();
}

TEST(ProgramEnd, CommandsAfterTheEngineStoppedUseNoFreedDevice) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(CommandsAfterTheEngineStopped(false)), ::testing::ExitedWithCode(0), "") << "after a stop";
  EXPECT_EXIT(std::exit(CommandsAfterTheEngineStopped(true)), ::testing::ExitedWithCode(0), "") << "after a close";
}

TEST(ProgramEnd, ASecondStartLeavesOneEngineAndNothingBehind) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(StartTwice()), ::testing::ExitedWithCode(0), "") << "started twice";
  EXPECT_EXIT(std::exit(StartAgainAfterClosing()), ::testing::ExitedWithCode(0), "") << "started after a close";
  EXPECT_EXIT(std::exit(StartAndCloseCycles()), ::testing::ExitedWithCode(0), "") << "started and closed";
  EXPECT_EXIT(std::exit(StartAgainAfterStopping()), ::testing::ExitedWithCode(0), "") << "started after a stop";
}

}  // namespace
