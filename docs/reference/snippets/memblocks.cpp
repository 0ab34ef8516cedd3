#include "docs/reference/snippets/snippets.h"
#include "engine/calls/call_layer.h"

namespace snippets {

int32_t MemblocksFirstSteps(const char* fileName) {
  //! [memblocks]
  // Block 1 of 12 bytes filled at byte positions, saved through a file and
  // read back into block 2.
  engine::CreateMemblock(1, 12);
  engine::WriteMemblockDword(1, 0, 640);
  engine::WriteMemblockDword(1, 4, 480);
  engine::WriteMemblockFloat(1, 8, 0.5f);
  if (engine::FileExist(fileName) == 1) engine::DeleteFile(fileName);
  engine::OpenToWrite(1, fileName);
  engine::WriteMemblock(1, 1);  // file handle 1: block 1's size, then its bytes
  engine::CloseFile(1);

  engine::OpenToRead(1, fileName);
  engine::ReadMemblock(1, 2);  // file handle 1 into block 2, made the size written
  engine::CloseFile(1);
  const int32_t height = engine::ReadMemblockDword(2, 4);  // 480
  engine::DeleteMemblock(1);
  engine::DeleteMemblock(2);
  //! [memblocks]
  return height;
}

}  // namespace snippets
