#include "docs/reference/snippets/snippets.h"
#include "engine/calls/call_layer.h"

namespace snippets {

std::string FilesFirstSteps(const char* fileName) {
  //! [files]
  // A file written through handle 1, then read back through it.
  if (engine::FileExist(fileName) == 1) engine::DeleteFile(fileName);  // OpenToWrite refuses a file that exists
  engine::OpenToWrite(1, fileName);
  engine::WriteLong(1, 2026);
  engine::WriteString(1, "high scores");
  engine::CloseFile(1);

  engine::OpenToRead(1, fileName);
  const int32_t year = engine::ReadLong(1);  // 2026
  char* title = engine::ReadString(1);       // "high scores"
  engine::CloseFile(1);
  const std::string text = std::to_string(year) + " " + title;
  engine::FreeString(title);
  //! [files]
  return text;
}

}  // namespace snippets
