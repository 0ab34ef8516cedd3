// Process entry: keeps the command line, starts the engine and runs the saver.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/calls/call_layer.h"
#include "engine/core/startup.h"
#include "saver/command_line.h"
#include "saver/desktop_window.h"
#include "saver/saver.h"

namespace {

// The arguments after the program's name as one text, separated by single
// blanks: the switches as the saver's parser reads them ("/c:1234",
// "/p 1234", "/s"). The program's own path is left out, as the desktop's
// screen-saver command line never begins with an unquoted path.
std::string JoinArguments(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

// The mode the command line asks for, read before the engine starts (the
// windows the parser may ask about do not exist yet).
int32_t ModeAskedFor(const std::string& commandLine) {
  const saver::WindowQueries none{[] { return intptr_t{0}; }, [] { return intptr_t{0}; }};
  return saver::ParseSaverCommandLineText(commandLine, none).mode;
}

bool RunsTheSaver(const std::string& commandLine) { return ModeAskedFor(commandLine) == saver::kModeRun; }

// The saver and its settings dialog show windows; preview and the password
// change show nothing here, so they run without a display.
bool NeedsDisplay(const std::string& commandLine) {
  const int32_t mode = ModeAskedFor(commandLine);
  return mode == saver::kModeRun || mode == saver::kModeSettings;
}

// When the desktop's screen saver hands us a window, the engine is asked to
// draw there before it starts. False (after one line on standard error)
// when that window cannot be used.
bool UseDesktopWindow(int argc, char** argv, const std::string& commandLine) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const saver::DesktopWindowRequest request =
      saver::ReadDesktopWindowRequest(arguments, std::getenv("XSCREENSAVER_WINDOW"));
  if (!request.asked || !RunsTheSaver(commandLine)) return true;
  if (request.malformed) {
    std::fprintf(stderr, "vantrel: the window to draw into is not a window id\n");
    return false;
  }
  const int64_t window = request.root ? engine::GetDesktopRootWindow() : static_cast<int64_t>(request.window);
  if (window == 0 || !engine::SetExternalDisplayWindow(window)) {
    std::fprintf(stderr, "vantrel: no X window 0x%llx to draw into\n", static_cast<unsigned long long>(window));
    return false;
  }
  saver::SetDrawingIntoDesktopWindow(true);
  return true;
}

int WinMain(const std::string& commandLine) {
  engine::SetCommandLine(commandLine.c_str());
  // Preview and the password change show nothing, so they start the engine
  // quietly without a display too (EngineStart refuses to start without one).
  const bool quietStart = !NeedsDisplay(commandLine) && !engine::DisplayUnavailable().empty();
  const int32_t started =
      quietStart ? engine::GetCoreDataPointer() == 1 && engine::StartEngine() == 1 : engine::EngineStart();
  return started == 1 ? saver::SaverMain() : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // As the desktop's other hacks do: the usage, and nothing started.
  if (saver::AsksForHelp(std::vector<std::string_view>(argv + 1, argv + argc))) {
    std::fputs(saver::UsageText().c_str(), stdout);
    return 0;
  }
  static std::string commandLine = JoinArguments(argc, argv);
  // A frame of the saver changes a few dots: the renderer's threads would
  // cost more waking up than they save.
  engine::SetRendererThreads(0);
  // Without a display the saver and the dialog would wait for a window that
  // never comes.
  if (NeedsDisplay(commandLine)) {
    if (const std::string reason = engine::DisplayUnavailable(); !reason.empty()) {
      std::fprintf(stderr, "vantrel: %s\n", reason.c_str());
      return 1;
    }
  }
  if (!UseDesktopWindow(argc, argv, commandLine)) return 1;
  return WinMain(commandLine);
}
