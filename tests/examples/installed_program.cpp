// A small program on the installed engine, built by the install test as a
// user builds one (with the CMake package and with pkg-config): it draws a
// line of text, loads a sound and a piece of music from a wave file it
// writes, asks whether the media folder holds the screen quad's effect, and
// says what each of those commands recorded, one line each:
//   text <error> <width> <errors of five more text commands>
//   sound <error>  music <error>  media <found>
// then saves the screen (program SHOT.bmp). Given "dialog" after the file
// name it also shows a message box and a dialog and says what they
// recorded ("dialog <error> <error>"): only where the dialog module is
// missing, so that nothing waits for a user.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "engine/calls/call_layer.h"

namespace {

// A tenth of a second of a square wave, 8-bit mono at 22050 Hz.
void WriteWave(const char* path) {
  const uint32_t samples = 2205, rate = 22050;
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (engine::EngineStart() != 1) return 1;
  // The error each text command recorded, after the width measured.
  engine::SetTextSize(24);
  engine::SetRunTimeError(0);
  const int32_t width = engine::GetTextWidth("Installed");
  std::printf("text %d %d", engine::GetRunTimeError(), width);
  void (*const commands[])() = {
      [] { engine::GetTextHeight("Installed"); },
      [] { engine::DrawTextAt(0, 0, "Installed"); },
      [] { engine::DrawCentredText(0, 0, "Installed"); },
      [] { engine::DrawText3D("Installed"); },
      [] { engine::ListFonts(); },
  };
  for (auto command : commands) {
    engine::SetRunTimeError(0);
    command();
    std::printf(" %d", engine::GetRunTimeError());
  }
  std::printf("\n");

  WriteWave("installed-program.wav");
  engine::SetRunTimeError(0);
  engine::LoadSound("installed-program.wav", 1);
  std::printf("sound %d\n", engine::GetRunTimeError());
  engine::SetRunTimeError(0);
  engine::LoadMusic("installed-program.wav", 1);
  std::printf("music %d\n", engine::GetRunTimeError());
  std::printf("media %d\n", engine::FileExist("quad.fx"));

  if (argc > 2 && std::strcmp(argv[2], "dialog") == 0) {
    engine::SetRunTimeError(0);
    engine::dialog::ShowMessageBox(0, "Installed", "Installed", engine::dialog::kMessageBoxOk);
    const int32_t box = engine::GetRunTimeError();
    engine::SetRunTimeError(0);
    engine::dialog::DialogTemplate dialog;
    dialog.caption = "Installed";
    engine::dialog::RunDialog(dialog, 0, nullptr, 0);
    std::printf("dialog %d %d\n", box, engine::GetRunTimeError());
  }

  engine::ClearScreen(0);
  engine::SetTextColour(255, 255, 255, 255);
  engine::SetInk(engine::MakeColour(255, 255, 255), 0);
  engine::DrawTextAt(10, 10, "Installed");
  engine::Sync();
  engine::GetImageFromScreen(1, 0, 0, engine::GetDisplayWidth(), engine::GetDisplayHeight());
  engine::SaveImage(argv[1], 1);
  std::fflush(stdout);
  return 0;
}
