#include "docs/reference/snippets/snippets.h"
#include "engine/calls/call_layer.h"

namespace snippets {

int32_t SystemFirstSteps() {
  //! [system]
  // What the machine offers, and a program that Escape no longer ends.
  const int32_t total = engine::GetTotalMemory();     // MB
  const int32_t free = engine::GetAvailableMemory();  // MB
  engine::DisableEscapeKey();                         // the program ends itself from now on
  engine::PrintText("Memory free:");
  engine::PrintInteger(free);
  engine::EnableEscapeKey();
  //! [system]
  return total >= free ? 1 : 0;
}

}  // namespace snippets
