// What the benchmarks that run the built saver share: a settings folder
// with one figure (the Sierpinski triangle) in one colour, and the wait for
// its first dots on the screen.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/x_session.h"

namespace saverbench {

// The saver's settings file in folder: the Sierpinski triangle alone, one
// colour, and the DWORD value name = value of the benchmark's own.
inline void WriteOneFigureSettings(const std::filesystem::path& folder, const char* name, int value) {
  char dword[16];
  std::snprintf(dword, sizeof dword, "%08x", static_cast<unsigned>(value));
  std::ofstream(folder / "HKEY_CURRENT_USER.reg", std::ios::binary)
      << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\OrvaneSoftwareVantrel]\r\n"
         "\"SolidColour\"=dword:00000001\r\n\"MultiColour\"=dword:00000000\r\n\"NatureColour\"=dword:00000000\r\n"
         "\"SingleShades\"=dword:00000000\r\n\"MultiShades\"=dword:00000000\r\n"
         "\"EnableGeometrics\"=dword:00000001\r\n\"EnableSierpTri\"=dword:00000001\r\n"
         "\"EnableOrganics\"=dword:00000000\r\n\"EnableDragons\"=dword:00000000\r\n\"EnableMisc\"=dword:00000000\r\n"
         "\"EnableSierpSq\"=dword:00000000\r\n\"EnableKochSnow\"=dword:00000000\r\n\"EnableKochSym\"=dword:00000000\r\n"
         "\""
      << name << "\"=dword:" << dword << "\r\n";
}

// The lit count once at least minimum dots are on the screen; -1 when they
// do not come within the tests' event wait.
inline int WaitForDots(const testsupport::XvfbDisplay& display, int minimum) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(testsupport::kEventWaitMs);
  while (Clock::now() < deadline) {
    if (auto shot = testsupport::TakeScreenshot(display); shot && shot->CountLit() >= minimum) return shot->CountLit();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

}  // namespace saverbench
