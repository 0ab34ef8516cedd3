#include "docs/reference/snippets/snippets.h"
#include "engine/calls/call_layer.h"

namespace snippets {

std::string StringsFirstSteps() {
  //! [strings]
  // Every command that gives a string takes the string it replaces first
  // and frees it, so one variable can be passed back call after call.
  char* name = engine::UpperString(nullptr, "vantrel engine");  // "VANTREL ENGINE"
  name = engine::LeftString(name, name, 7);                     // "VANTREL"
  const int32_t at = engine::FindSubstring(name, "TREL");       // 4: positions count from 1
  char* number = engine::IntegerToString(nullptr, at);          // "4"
  const std::string line = std::string(name) + " " + number;    // "VANTREL 4"
  engine::FreeString(name);
  engine::FreeString(number);
  //! [strings]
  return line;
}

}  // namespace snippets
