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
