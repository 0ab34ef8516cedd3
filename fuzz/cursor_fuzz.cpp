// Fuzz target for the cursor and icon file reader: any bytes must decode to
// nothing or to an image whose pixel count matches its size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/window/cursor_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform::window;
  for (uint16_t type : {kCursorFileType, kIconFileType}) {
    for (int32_t want : {0, 32}) {
      auto image = ParseCursorFile(data, size, type, want, want);
      if (!image) continue;
      if (image->width <= 0 || image->height <= 0 ||
          image->pixels.size() != static_cast<size_t>(image->width) * static_cast<size_t>(image->height))
        std::abort();
    }
  }
  return 0;
}
