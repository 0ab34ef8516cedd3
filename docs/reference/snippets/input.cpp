#include "docs/reference/snippets/snippets.h"
#include "engine/calls/call_layer.h"

namespace snippets {

int32_t InputFirstSteps(int32_t x) {
  //! [input]
  // One frame of a game's input: the arrow keys move x, the left mouse
  // button puts it under the pointer. Each test reads the keyboard or mouse
  // as it is called.
  if (engine::IsLeftKeyPressed() == 1) x -= 4;
  if (engine::IsRightKeyPressed() == 1) x += 4;
  if ((engine::GetMouseClick() & 1) != 0) x = engine::GetMouseX();
  engine::Sync();
  //! [input]
  return x;
}

}  // namespace snippets
