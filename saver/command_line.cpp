#include "saver/command_line.h"

#include "engine/calls/call_layer.h"
#include "saver/saver.h"

namespace saver {

namespace {

SaverCommandLine g_commandLine;

void SkipBlanks(std::string_view& rest) {
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
}

void SkipBlanksAndColons(std::string_view& rest) {
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == ':')) rest.remove_prefix(1);
}

// The decimal number at the start of text as atoi reads it (blanks, a sign,
// then digits; 0 when there are none), held to the int32 range.
intptr_t LeadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<intptr_t>(value);
}

intptr_t Ask(intptr_t (*query)()) { return query ? query() : 0; }

}  // namespace

SaverCommandLine ParseSaverCommandLineText(std::string_view rest, const WindowQueries& queries) {
  SaverCommandLine result;
  result.mode = kModeRun;
  if (!rest.empty() && rest.front() == '"') {
    size_t close = rest.find('"', 1);
    rest.remove_prefix(close == std::string_view::npos ? rest.size() : close + 1);
  }
  SkipBlanks(rest);
  if (rest.empty()) {
    result.mode = kModeSettings;
    result.parentWindow = 0;
    return result;
  }
  if (rest.front() == '-' || rest.front() == '/') rest.remove_prefix(1);
  char letter = rest.empty() ? '\0' : rest.front();
  if (!rest.empty()) rest.remove_prefix(1);
  switch (letter) {
    case 'p':
    case 'P':
    case 'l':
    case 'L':
      SkipBlanksAndColons(rest);
      if (rest == "scrprev" || rest == "ScrPrev" || rest == "SCRPREV") {
        result.parentWindow = Ask(queries.launchPreviewTool);
      } else {
        result.parentWindow = LeadingNumber(rest);
      }
      result.mode = kModePreview;
      break;
    case 's':
    case 'S': result.mode = kModeRun; break;
    case 'c':
    case 'C':
      SkipBlanksAndColons(rest);
      result.parentWindow = rest.empty() ? Ask(queries.foregroundWindow) : LeadingNumber(rest);
      result.mode = kModeSettings;
      break;
    case 'a':
    case 'A':
      SkipBlanksAndColons(rest);
      result.parentWindow = LeadingNumber(rest);
      result.mode = kModeChangePassword;
      break;
    default: break;  // any other switch runs the saver
  }
  return result;
}

bool AsksForHelp(const std::vector<std::string_view>& arguments) {
  for (const std::string_view argument : arguments)
    if (argument == "-help" || argument == "--help" || argument == "-h" || argument == "/?") return true;
  return false;
}

std::string UsageText() {
  return "Vantrel: a fractal screen saver. Figures build up one dot at a time in changing\n"
         "colours until a key or the mouse ends the saver.\n"
         "\n"
         "Usage: vantrel [/s | /c[:N] | /p N | /l N | /a N] [-root | -window-id ID]\n"
         "\n"
         "Switches (- works as /):\n"
         "  (none), /c      open the settings dialog (/c:N: owned by window N)\n"
         "  /s              run the saver full screen\n"
         "  /p N, /l N      preview: draws nothing (there is no preview tool)\n"
         "  /a N            change the password: does nothing (there is no password provider)\n"
         "  -help, --help, -h, /?\n"
         "                  print this text and end\n"
         "\n"
         "As one of the desktop screen saver's hacks (\"vantrel -root\" in the programs:\n"
         "list of ~/.xscreensaver):\n"
         "  -root           draw on the root window, or into the window XSCREENSAVER_WINDOW names\n"
         "  -window-id ID   draw into window ID (decimal, or hex after 0x)\n"
         "  Keys and the mouse are then the desktop saver's: it ends the saver with SIGTERM.\n"
         "\n"
         "Settings: HKEY_CURRENT_USER.reg in $ZORBO_REGISTRY_DIR, else in\n"
         "$XDG_CONFIG_HOME/zorbo, else in ~/.config/zorbo; vantrel /c changes them.\n"
         "\n"
         "Environment:\n"
         "  DISPLAY              the X display to show the saver and the dialog on\n"
         "  XSCREENSAVER_WINDOW  the window to draw into (the desktop's saver sets it)\n"
         "  ZORBO_REGISTRY_DIR   the folder of the settings files\n"
         "  VANTREL_TRACE        trace areas written to standard error, separated by commas:\n"
         "                       " +
         engine::TraceAreaList() + "\n";
}

void ParseSaverCommandLine() {
  char* line = engine::GetCommandLineString(nullptr);
  WindowQueries queries;
  queries.foregroundWindow = engine::GetForegroundWindow;
  queries.launchPreviewTool = LaunchPreviewTool;
  g_commandLine = ParseSaverCommandLineText(line ? line : "", queries);
  engine::FreeString(line);
}

int32_t SaverModeSetting() { return g_commandLine.mode; }
intptr_t SaverParentWindow() { return g_commandLine.parentWindow; }

}  // namespace saver
