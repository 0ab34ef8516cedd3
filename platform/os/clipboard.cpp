#include "platform/os/clipboard.h"

#include <SDL.h>

#include <cstdint>

namespace platform::os {

namespace {

// Unicode characters of the bytes 0x80..0x9F; the unassigned ones stand for
// the control character of the same number.
constexpr uint16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

uint32_t CodePointOfByte(uint8_t byte) {
  return byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : byte;
}

int ByteOfCodePoint(uint32_t codePoint) {
  if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) return static_cast<int>(codePoint);
  for (int i = 0; i < 32; ++i)
    if (kHighControls[i] == codePoint) return 0x80 + i;
  return -1;
}

void AppendUtf8(std::string& out, uint32_t codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

// The code point of the well-formed UTF-8 sequence at text[i], and its
// length; length 0 when the bytes there are no such sequence.
uint32_t DecodeUtf8(std::string_view text, size_t i, size_t& length) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  uint8_t lead = byte(i);
  length = 0;
  size_t need;
  uint32_t codePoint;
  uint32_t minimum;
  if (lead < 0x80) {
    length = 1;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    need = 1, codePoint = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    need = 2, codePoint = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    need = 3, codePoint = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (i + need >= text.size()) return 0;
  for (size_t k = 1; k <= need; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
  }
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
  length = need + 1;
  return codePoint;
}

}  // namespace

std::string Windows1252ToUtf8Text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) AppendUtf8(out, CodePointOfByte(static_cast<uint8_t>(c)));
  return out;
}

std::string Utf8ToWindows1252Text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t length = 0;
    uint32_t codePoint = DecodeUtf8(text, i, length);
    if (length == 0) {
      out += '?';
      ++i;
      continue;
    }
    int byte = ByteOfCodePoint(codePoint);
    out += byte < 0 ? '?' : static_cast<char>(byte);
    i += length;
  }
  return out;
}

bool SetClipboardText(std::string_view text) {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
  // The engine's strings end at their first 0 byte.
  std::string utf8 = Windows1252ToUtf8Text(text.substr(0, text.find('\0')));
  return SDL_SetClipboardText(utf8.c_str()) == 0;
}

std::optional<std::string> GetClipboardText() {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || !SDL_HasClipboardText()) return std::nullopt;
  char* utf8 = SDL_GetClipboardText();
  if (!utf8) return std::nullopt;
  std::string text = Utf8ToWindows1252Text(utf8);
  SDL_free(utf8);
  return text;
}

}  // namespace platform::os
