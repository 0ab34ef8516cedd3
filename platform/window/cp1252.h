// Conversion between the engine's 8-bit text (Windows-1252) and UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::window {

// Every byte becomes its Unicode character (the five unassigned bytes
// 0x81, 0x8D, 0x8F, 0x90, 0x9D map to the C1 controls of the same number).
std::string Cp1252ToUtf8(std::string_view text);
// The Windows-1252 byte of a Unicode character, or -1 when it has none.
int32_t Cp1252FromCodePoint(uint32_t codePoint);
// Each character with a Windows-1252 byte; others (and malformed UTF-8) are
// left out.
std::string Utf8ToCp1252(std::string_view text);

}  // namespace platform::window
