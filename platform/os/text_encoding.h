// The engine's 8-bit text is Windows-1252; the desktop, GTK, SDL and our
// settings files speak UTF-8. These convert at those boundaries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::os {

// The Unicode character of a Windows-1252 byte (the five bytes the code page
// leaves unassigned, 0x81, 0x8D, 0x8F, 0x90 and 0x9D, keep their own number).
uint32_t CodePointOfWindows1252(uint8_t byte);
// The Windows-1252 byte of a Unicode character, or -1 when it has none.
int32_t Windows1252OfCodePoint(uint32_t codePoint);

void AppendUtf8(std::string& out, uint32_t codePoint);
// The character of the well-formed UTF-8 sequence at text[pos], with its
// length; length 0 when the bytes there are no such sequence.
uint32_t DecodeUtf8(std::string_view text, size_t pos, size_t& length);

std::string Windows1252ToUtf8(std::string_view text);
// Characters without a Windows-1252 byte, and malformed bytes, become
// replacement, or are left out when replacement is '\0'.
std::string Utf8ToWindows1252(std::string_view text, char replacement);

// Decodes text of a national character set that the C library's iconv knows
// by name (such as "CP932" or "BIG5") into Unicode, appending to out; a byte
// sequence that does not decode, or is cut off at the end, becomes one
// U+FFFD and the decoding goes on after its first byte. Each converter is
// opened once, on its first use, and kept for the process (opening one costs
// milliseconds). False, with nothing appended, when there is no such
// converter.
bool DecodeCharset(const char* encoding, std::string_view text, std::u32string* out);

}  // namespace platform::os
