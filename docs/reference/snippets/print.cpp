#include "docs/reference/snippets/snippets.h"
#include "engine/calls/call_layer.h"

namespace snippets {

int32_t PrintFirstSteps() {
  //! [print]
  // A few lines printed at the print cursor, as on a console: each Print
  // command ends its line, each NoBreak form stays on it.
  engine::PrintClear();
  engine::PrintText("Vantrel");
  engine::PrintTextNoBreak("Frames so far: ");
  engine::PrintInteger(0);
  engine::SetPrintCursor(200, 100);
  engine::PrintFloat(2.5f);  // "2.5", then the cursor goes to the next line
  engine::Sync();            // the printed text shows with this frame
  //! [print]
  return engine::GetCoreData()->printCursorY;
}

}  // namespace snippets
