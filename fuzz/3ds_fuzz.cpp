// Fuzz target for the 3DS converter's scene reader and X text writer: any
// file gives text or a refusal, and the text is read by the X file reader
// (which may refuse it, never crash).
#include <cstdlib>

#include "engine/model/3ds_converter.h"
#include "platform/xfile/xfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace engine::model;
  std::string text;
  if (!Convert3DSImageToXText(data, size, &text)) return 0;
  if (text.rfind("xof 0302txt 0032\n", 0) != 0) std::abort();
  platform::xfile::XDocument document;
  std::string error;
  platform::xfile::ReadXFile(platform::xfile::StandardTemplates(), reinterpret_cast<const uint8_t*>(text.data()),
                             text.size(), &document, &error);
  return 0;
}
