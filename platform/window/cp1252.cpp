/*
 * Converts between Windows-1252 text and UTF-8 through one 32-entry table for the bytes
 * 0x80..0x9F; the other bytes equal their code point. Going out, each byte becomes a code point
 * and is then encoded; coming back, each sequence is decoded and looked up in the same table, and
 * what has no byte is dropped.
 */
#include "platform/window/cp1252.h"

namespace platform::window {
namespace {

// Unicode characters of the bytes 0x80..0x9F; 0 marks the five bytes the code
// page leaves unassigned (they map to the C1 control of the same number).
constexpr uint16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

uint32_t CodePointOfByte(uint8_t b) {
  if (b >= 0x80 && b <= 0x9F && kHighControls[b - 0x80] != 0) return kHighControls[b - 0x80];
  return b;
}

// Three bytes are enough because the callers' code points stop at 0x2122: byte 0x80 becomes 0x20AC
// and is written as E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) AppendUtf8(out, CodePointOfByte(static_cast<uint8_t>(c)));
  return out;
}

int32_t Cp1252FromCodePoint(uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int32_t>(cp);
  // Code point 0 has already returned above, so the 0 placeholders in the table cannot match here.
  for (int i = 0; i < 32; ++i) {
    if (kHighControls[i] == cp) return 0x80 + i;
  }
  // Lets the unassigned bytes survive a round trip: 0x81 gives 0x81, while 0x80 gives -1 because
  // that byte belongs to 0x20AC.
  if (cp >= 0x80 && cp <= 0x9F && kHighControls[cp - 0x80] == 0) return static_cast<int32_t>(cp);
  return -1;
}

std::string Utf8ToCp1252(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t b = static_cast<uint8_t>(text[i]);
    uint32_t cp = 0;
    size_t extra = 0;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07;
      extra = 3;
    } else {
      ++i;  // stray continuation or invalid lead byte
      continue;
    }
    if (i + extra >= text.size()) break;  // truncated sequence at the end
    bool ok = true;
    for (size_t k = 1; k <= extra; ++k) {
      const uint8_t c = static_cast<uint8_t>(text[i + k]);
      if ((c & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!ok) {
      // Step over the lead byte only, so the byte that broke the sequence is read again as a
      // possible start: C3 41 still yields "A".
      ++i;
      continue;
    }
    i += extra + 1;
    const int32_t byte = Cp1252FromCodePoint(cp);
    if (byte >= 0) out += static_cast<char>(byte);
  }
  return out;
}

}  // namespace platform::window
