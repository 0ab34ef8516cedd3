#include "docs/reference/snippets/snippets.h"
#include "engine/calls/call_layer.h"

namespace snippets {

int32_t BitmapsFirstSteps() {
  //! [bitmaps]
  // Bitmap 1 drawn off the screen, then copied onto the screen (bitmap 0).
  engine::CreateBitmap(1, 128, 64);  // bitmap 1 becomes the current one
  engine::SetInk(engine::MakeColour(255, 255, 0), 0);
  engine::DrawBox(0, 0, 64, 64);                    // the 2D commands draw on the current bitmap
  engine::SetCurrentBitmap(0);                      // back to drawing on the screen
  engine::CopyBitmap(1, 0);                         // bitmap 1 to the top left of the screen
  const int32_t width = engine::GetBitmapWidth(1);  // 128
  engine::DeleteBitmap(1);
  engine::Sync();
  //! [bitmaps]
  return width;
}

}  // namespace snippets
