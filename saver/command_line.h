// The screen-saver command line: which mode the saver runs in and which
// window owns what it shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace saver {

enum SaverMode : int32_t {
  kModeSettings = 1,
  kModeChangePassword = 2,
  kModePreview = 3,
  kModeRun = 4,
};

struct SaverCommandLine {
  int32_t mode = kModeRun;
  intptr_t parentWindow = 0;  // a window handle as a number; 0 for none
};

// Where the parser asks for the windows it cannot read from the text: the
// foreground window (for a bare /c) and the preview tool's window (for
// /p scrprev).
struct WindowQueries {
  intptr_t (*foregroundWindow)() = nullptr;
  intptr_t (*launchPreviewTool)() = nullptr;
};

// Reads the switches: [quoted program path] [-|/]letter[[blanks|:]...][number].
SaverCommandLine ParseSaverCommandLineText(std::string_view text, const WindowQueries& queries);

// True when an argument (the program's name left out) asks for the usage
// text: "-help", "--help", "-h" or "/?".
bool AsksForHelp(const std::vector<std::string_view>& arguments);
// The usage text: the switches, the desktop saver's options, where the
// settings live and the environment variables read.
std::string UsageText();

// The engine's copy of the command line, parsed with the real window
// queries, into the saver's mode and parent window.
void ParseSaverCommandLine();
int32_t SaverModeSetting();
intptr_t SaverParentWindow();

}  // namespace saver
