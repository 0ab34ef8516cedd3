// Feeds arbitrary bytes to the X file reader (every form: the header picks
// text, binary or compressed), reads every object's data as the model
// converters do, and gathers its meshes as the mesh loader does.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/xfile/xfile.h"
#include "platform/xfile/xmesh.h"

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
  // The mesh loader's reading of the same document, and its text written
  // back must read again.
  xf::XMeshData mesh;
  if (xf::ReadXMeshData(doc, &mesh, &error)) {
    const std::string text = xf::WriteXMeshText(mesh);
    xf::XDocument again;
    if (!xf::ReadXFile(xf::StandardTemplates(), reinterpret_cast<const uint8_t*>(text.data()), text.size(), &again,
                       &error)) {
      __builtin_trap();
    }
  }
  return 0;
}
