// Fuzz target for the effect-file front end: any text must parse or give
// error lines, never crash; what parses must hold only sound references
// (state references, shader numbers) and a compiler text of the same lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/gfxutil/effect_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform::gfxutil;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  FxDocument doc;
  std::string errors;
  if (!ParseEffect(text, "fuzz.fx", &doc, &errors)) {
    if (errors.rfind("fuzz.fx(", 0) != 0) std::abort();
    return 0;
  }
  if (doc.hlsl.size() < size) std::abort();
  auto check = [&](const FxState& s) {
    if (s.reference >= static_cast<int>(doc.parameters.size())) std::abort();
    if (s.shader >= static_cast<int>(doc.shaders.size())) std::abort();
  };
  for (const FxParameter& p : doc.parameters) {
    if (p.cls != kClassObject && p.cls != kClassStruct && p.data.size() != p.Count()) std::abort();
    for (const FxState& s : p.sampler) check(s);
  }
  for (const FxTechnique& t : doc.techniques)
    for (const FxPass& pass : t.passes)
      for (const FxState& s : pass.states) check(s);
  return 0;
}
