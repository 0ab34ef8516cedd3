// Fuzz target for the character-set conversions of outside text: UTF-8 from
// the desktop and settings files to the engine's Windows-1252 and back, and
// the national character sets decoded for drawing. Any bytes must convert
// without a crash; what converts to Windows-1252 must come back unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/os/text_encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform::os;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // UTF-8 in: every well-formed character decodes to what it encodes.
  for (size_t pos = 0; pos < bytes.size();) {
    size_t length = 0;
    const uint32_t codePoint = DecodeUtf8(bytes, pos, length);
    if (length > 0) {
      std::string again;
      AppendUtf8(again, codePoint);
      if (again != bytes.substr(pos, length)) std::abort();
    }
    pos += length == 0 ? 1 : length;
  }
  const std::string engine = Utf8ToWindows1252(bytes, '\0');
  if (Utf8ToWindows1252(Windows1252ToUtf8(engine), '\0') != engine) std::abort();
  // The same bytes as engine text of each national set: every input byte
  // gives at most one character.
  for (const char* encoding : {"CP932", "CP949", "CP936", "BIG5"}) {
    std::u32string out;
    if (DecodeCharset(encoding, bytes, &out) && out.size() > bytes.size()) std::abort();
  }
  return 0;
}
