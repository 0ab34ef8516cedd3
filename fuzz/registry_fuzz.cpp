// Fuzz target for the settings file parser: any bytes must parse without a
// crash, and what the parser keeps must come back unchanged when written and
// read again (no message, the same text), so a rewrite never changes
// settings.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/registry/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform::registry;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const FileContents first = ParseRegistryFile(bytes, Root::CurrentUser, "fuzz.reg");
  const std::string text = FormatRegistryFile(first, Root::CurrentUser);
  const FileContents second = ParseRegistryFile(text, Root::CurrentUser, "fuzz.reg");
  if (!second.messages.empty() || FormatRegistryFile(second, Root::CurrentUser) != text) std::abort();
  for (const FileKey& key : first.keys) {
    for (const FileValue& value : key.values) {
      // What a query hands to the engine must convert back to the same text
      // when it holds only Windows-1252 characters.
      const std::string engine = Utf8ToWindows1252(value.text);
      if (Windows1252ToUtf8(engine) != value.text && engine.find('?') == std::string::npos) std::abort();
    }
  }
  return 0;
}
