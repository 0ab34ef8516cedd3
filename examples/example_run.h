// How the examples run. Without arguments a program runs until its window is
// closed or Escape is pressed. Given a number of frames and a file name
// ("cube 30 shot.bmp"), it draws that many frames, saves the screen to the
// file as a BMP picture and ends: the tests run the examples so, headless.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>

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

// Writes a wave file of a 441 Hz square wave, 8-bit mono at 22050 Hz, of
// the given number of samples: a sound the examples make for themselves.
inline void WriteSquareWave(const char* path, uint32_t samples) {
  const uint32_t rate = 22050;
  auto put32 = [](std::ofstream& out, uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto put16 = [](std::ofstream& out, uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  std::ofstream out(path, std::ios::binary);
  out.write("RIFF", 4);
  put32(out, 36 + samples);
  out.write("WAVEfmt ", 8);
  put32(out, 16);
  put16(out, 1);  // PCM
  put16(out, 1);  // mono
  put32(out, rate);
  put32(out, rate);
  put16(out, 1);
  put16(out, 8);
  out.write("data", 4);
  put32(out, samples);
  for (uint32_t i = 0; i < samples; ++i) out.put(static_cast<char>((i / 25) % 2 ? 200 : 56));
}

}  // namespace example
