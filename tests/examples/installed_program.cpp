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

#include "engine/calls/call_layer.h"
#include "example_run.h"  // the installed examples' own header, copied beside it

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

  example::WriteSquareWave("installed-program.wav", 2205);  // a tenth of a second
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
