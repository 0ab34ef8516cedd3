// Feeds arbitrary bytes to the X file reader (every form: the header picks
// text, binary or compressed), then reads every object's data as the model
// converters do.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/xfile/xfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace xf = platform::xfile;
  xf::XDocument doc;
  std::string error;
  if (!xf::ReadXFile(xf::StandardTemplates(), data, size, &doc, &error)) return 0;
  for (const xf::XDataObject& object : doc.objects) {
    xf::XDataReader reader(object);
    std::string text;
    uint32_t word;
    while (reader.Dword(&word)) {
      if (word < object.strings.size()) reader.String(&text);
    }
    for (const xf::XChild& child : object.children) xf::ChildObject(doc, child);
  }
  return 0;
}
