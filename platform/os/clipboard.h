// Text on the desktop clipboard, in the engine's 8-bit text (Windows-1252);
// the desktop keeps UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::os {

// Replaces the clipboard's content with text. False when there is no
// clipboard to use (the video system is not started) or it refused the text.
bool SetClipboardText(std::string_view text);

// The clipboard's text, when it holds text. Characters that Windows-1252
// cannot hold, and bytes that are not UTF-8, become '?'.
std::optional<std::string> GetClipboardText();

}  // namespace platform::os
