#include "saver/desktop_window.h"

#include <charconv>

namespace saver {

namespace {
bool g_drawingIntoDesktopWindow = false;

bool IsSwitch(std::string_view argument, std::string_view name) {
  if (argument.starts_with("--")) argument.remove_prefix(2);
  else if (argument.starts_with("-")) argument.remove_prefix(1);
  else return false;
  return argument == name;
}
}  // namespace

std::optional<uint64_t> ParseWindowId(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, base);
  if (text.empty() || error != std::errc() || stop != end || value == 0) return std::nullopt;
  return value;
}

DesktopWindowRequest ReadDesktopWindowRequest(const std::vector<std::string_view>& arguments,
                                              const char* environmentWindow) {
  DesktopWindowRequest request;
  bool root = false;
  std::optional<uint64_t> given;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (IsSwitch(arguments[i], "root")) {
      root = true;
    } else if (IsSwitch(arguments[i], "window-id")) {
      request.asked = true;
      given = i + 1 < arguments.size() ? ParseWindowId(arguments[i + 1]) : std::nullopt;
      if (!given) request.malformed = true;
      ++i;
    }
  }
  if (given) {
    request.window = *given;
    return request;
  }
  if (request.malformed) return request;
  if (environmentWindow != nullptr && *environmentWindow != '\0') {
    request.asked = true;
    if (const std::optional<uint64_t> id = ParseWindowId(environmentWindow)) {
      request.window = *id;
    } else {
      request.malformed = true;
    }
    return request;
  }
  if (root) {
    request.asked = true;
    request.root = true;
  }
  return request;
}

void SetDrawingIntoDesktopWindow(bool drawing) { g_drawingIntoDesktopWindow = drawing; }
bool DrawingIntoDesktopWindow() { return g_drawingIntoDesktopWindow; }

}  // namespace saver
