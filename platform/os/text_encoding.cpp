/*
 * Converts text between Windows-1252, UTF-8 and Unicode code points, and decodes other character
 * sets through iconv. The two string conversions go character by character through a code point,
 * with the table of 32 high bytes on one side and the UTF-8 encoder and decoder on the other.
 * DecodeCharset instead looks up a cached iconv converter by name and locks twice: first the
 * cache, then the converter for as long as it decodes.
 */
#include "platform/os/text_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

namespace platform::os {

namespace {

// An iconv converter to UTF-32LE, opened once. iconv keeps a shift state,
// so one conversion at a time uses it, and each starts from the initial state.
class Converter {
 public:
  // Naming the byte order keeps iconv from writing a byte order mark first. Its output is used as
  // char32_t without swapping, which relies on a little-endian machine.
  explicit Converter(const char* encoding) : handle_(iconv_open("UTF-32LE", encoding)) {}
  ~Converter() {
    if (valid()) iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  void Decode(std::string_view text, std::u32string* out) {
    std::lock_guard<std::mutex> hold(mutex_);
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char32_t buffer[256];
    while (inLeft > 0) {
      char* outPtr = reinterpret_cast<char*>(buffer);
      size_t outLeft = sizeof(buffer);
      const size_t result = iconv(handle_, &in, &inLeft, &outPtr, &outLeft);
      out->append(buffer, (sizeof(buffer) - outLeft) / sizeof(char32_t));
      // E2BIG only means that the 256-character buffer is full, so the loop goes on with it
      // emptied. In CP932, 'A' and then a lone lead byte 0x81 at the end give U+0041 and U+FFFD.
      if (result == static_cast<size_t>(-1) && errno != E2BIG && inLeft > 0) {
        // An invalid or cut-off sequence: one replacement, skip one byte.
        out->push_back(U'\uFFFD');
        ++in;
        --inLeft;
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
      }
    }
  }

 private:
  iconv_t handle_;
  std::mutex mutex_;
};

// A name iconv does not know keeps its invalid converter in the map, so opening it is not tried
// again. Entries are never erased, so the returned pointer stays good after the lock is released.
Converter* ConverterFor(const char* encoding) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<Converter>, std::less<>> converters;
  std::lock_guard<std::mutex> hold(mutex);
  auto found = converters.find(std::string_view(encoding));
  if (found == converters.end()) found = converters.emplace(encoding, std::make_unique<Converter>(encoding)).first;
  return found->second->valid() ? found->second.get() : nullptr;
}

// Unicode characters of the bytes 0x80..0x9F.
constexpr uint16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

uint32_t CodePointOfWindows1252(uint8_t byte) { return byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : byte; }

// U+20AC is found at index 0 and gives 0x80; U+0080 is in neither the direct ranges nor the table
// and gives -1.
int32_t Windows1252OfCodePoint(uint32_t codePoint) {
  if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) return static_cast<int32_t>(codePoint);
  for (int32_t i = 0; i < 32; ++i)
    if (kHigh[i] == codePoint) return 0x80 + i;
  return -1;
}

// U+20AC becomes E2 82 AC. The value is not checked, so callers must not pass a surrogate or
// anything above 0x10FFFF.
void AppendUtf8(std::string& out, uint32_t codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

// Callers must test length, not the result: a zero byte also returns 0, but with length 1.
uint32_t DecodeUtf8(std::string_view text, size_t pos, size_t& length) {
  length = 0;
  if (pos >= text.size()) return 0;
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  uint8_t lead = byte(pos);
  size_t need = 0;
  uint32_t codePoint = 0, minimum = 0;
  if (lead < 0x80) {
    length = 1;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    need = 1, codePoint = lead & 0x1Fu, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    need = 2, codePoint = lead & 0x0Fu, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    need = 3, codePoint = lead & 0x07u, minimum = 0x10000;
  } else {
    return 0;
  }
  // pos lies inside text here, so the subtraction cannot wrap. E2 82 at the end leaves 2 bytes for
  // a need of 2 and is refused.
  if (text.size() - pos <= need) return 0;
  for (size_t k = 1; k <= need; ++k) {
    if ((byte(pos + k) & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (byte(pos + k) & 0x3Fu);
  }
  // minimum refuses overlong forms: C0 80 decodes to 0, below 0x80.
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
  length = need + 1;
  return codePoint;
}

std::string Windows1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) AppendUtf8(out, CodePointOfWindows1252(static_cast<uint8_t>(c)));
  return out;
}

std::string Utf8ToWindows1252(std::string_view text, char replacement) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    size_t length = 0;
    uint32_t codePoint = DecodeUtf8(text, pos, length);
    int32_t byte = length == 0 ? -1 : Windows1252OfCodePoint(codePoint);
    // Malformed input advances by one byte, so a cut-off E2 82 gives two replacements.
    pos += length == 0 ? 1 : length;
    if (byte >= 0)
      out += static_cast<char>(byte);
    else if (replacement != '\0')
      out += replacement;
  }
  return out;
}

bool DecodeCharset(const char* encoding, std::string_view text, std::u32string* out) {
  if (encoding == nullptr) return false;
  Converter* converter = ConverterFor(encoding);
  if (converter == nullptr) return false;
  converter->Decode(text, out);
  return true;
}

}  // namespace platform::os
