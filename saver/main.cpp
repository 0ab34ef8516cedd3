// Process entry: keeps the command line, starts the engine and runs the saver.
#include <cstdio>
#include <string>

#include "engine/core/startup.h"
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

int WinMain(const std::string& commandLine) {
  engine::SetCommandLine(commandLine.c_str());
  if (engine::EngineStart() == 1) saver::SaverMain();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Without a display every mode would wait for a window that never comes.
  if (const std::string reason = engine::DisplayUnavailable(); !reason.empty()) {
    std::fprintf(stderr, "vantrel: %s\n", reason.c_str());
    return 1;
  }
  static std::string commandLine = JoinArguments(argc, argv);
  return WinMain(commandLine);
}
