// How the examples run. Without arguments a program runs until its window is
// closed or Escape is pressed. Given a number of frames and a file name
// ("cube 30 shot.bmp"), it draws that many frames, saves the screen to the
// file as a BMP picture and ends: the tests run the examples so, headless.
#pragma once

#include <cstdlib>

#include "engine/calls/call_layer.h"

namespace example {

class FrameRun {
 public:
  FrameRun(int argc, char** argv) {
    if (argc >= 3) {
      frames_ = std::atoi(argv[1]);
      shot_ = argv[2];
    }
  }

  // Ends the frame (Sync); false once the program should end.
  bool Next() {
    engine::Sync();
    if (shot_ != nullptr && --frames_ <= 0) {
      // The screen into image 999, and that image into the file.
      engine::GetImageFromScreen(999, 0, 0, engine::GetDisplayWidth(), engine::GetDisplayHeight());
      engine::SaveImage(shot_, 999);
      return false;
    }
    return engine::CheckRunning();
  }

 private:
  int frames_ = 0;
  const char* shot_ = nullptr;
};

}  // namespace example
