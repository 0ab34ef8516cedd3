// Process entry: keeps the command line, starts the engine and runs the saver.
#include <string>

#include "engine/core/startup.h"
#include "saver/saver.h"

namespace {

// The command line as one text, the program's own path first (quoted when it
// holds a space), the way the saver's switch parser expects it.
std::string JoinCommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    if (i > 0) line += ' ';
    if (arg.find(' ') != std::string::npos) line += '"' + arg + '"';
    else line += arg;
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
  static std::string commandLine = JoinCommandLine(argc, argv);
  return WinMain(commandLine);
}
