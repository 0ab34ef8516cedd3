/*
 * Moves text between the engine's Windows-1252 strings and SDL's UTF-8 clipboard, and gives up
 * early while SDL's video system is not started.
 */
#include "platform/os/clipboard.h"

#include <SDL.h>

#include <cstdint>

#include "platform/os/text_encoding.h"

namespace platform::os {

bool SetClipboardText(std::string_view text) {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
  // The engine's strings end at their first 0 byte.
  std::string utf8 = Windows1252ToUtf8(text.substr(0, text.find('\0')));
  return SDL_SetClipboardText(utf8.c_str()) == 0;
}

std::optional<std::string> GetClipboardText() {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || !SDL_HasClipboardText()) return std::nullopt;
  char* utf8 = SDL_GetClipboardText();
  if (!utf8) return std::nullopt;
  std::string text = Utf8ToWindows1252(utf8, '?');
  // SDL allocated this string, so SDL_free releases it, after the conversion has read it.
  SDL_free(utf8);
  return text;
}

}  // namespace platform::os
