// Fuzz target for the array file readers. The first byte is the element
// size of the array the file is read for; the array's type and count are
// the file's own, so that the records are always read. What the binary
// reader accepts must lie inside the file and the array, and must read back
// the same from the file that saving those records would write; the text
// reader's lines must hold no line break or zero byte.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "engine/core/array_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace engine;
  if (size < 1) return 0;
  const int32_t elementSize = data[0];
  const std::span<const uint8_t> file(data + 1, size - 1);

  int32_t type = 0, count = 0;
  if (file.size() >= 8) {
    memcpy(&type, file.data(), 4);
    memcpy(&count, file.data() + 4, 4);
  }
  std::vector<ArrayFileRecord> records;
  const ArrayFileVerdict verdict = ParseBinaryArrayFile(file, type, count, elementSize, records);
  if (verdict != ArrayFileVerdict::Loaded && !records.empty()) std::abort();
  if (verdict == ArrayFileVerdict::Loaded) {
    std::vector<uint8_t> saved;
    AppendInt32(saved, type);
    AppendInt32(saved, count);
    for (const ArrayFileRecord& r : records) {
      if (r.index < 0 || r.index >= count) std::abort();
      if (r.offset > file.size() || file.size() - r.offset < static_cast<size_t>(elementSize)) std::abort();
      AppendInt32(saved, r.index);
      saved.insert(saved.end(), file.begin() + static_cast<std::ptrdiff_t>(r.offset),
                   file.begin() + static_cast<std::ptrdiff_t>(r.offset) + elementSize);
    }
    AppendInt32(saved, kArrayFileEndMarker);
    std::vector<ArrayFileRecord> again;
    if (ParseBinaryArrayFile(saved, type, count, elementSize, again) != ArrayFileVerdict::Loaded) std::abort();
    if (again.size() != records.size()) std::abort();
    for (size_t i = 0; i < again.size(); ++i) {
      if (again[i].index != records[i].index) std::abort();
      if (memcmp(saved.data() + again[i].offset, file.data() + records[i].offset, static_cast<size_t>(elementSize)) !=
          0)
        std::abort();
    }
  }

  const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
  const std::vector<std::string_view> lines = ArrayFileLines(text, static_cast<size_t>(elementSize));
  if (lines.size() > static_cast<size_t>(elementSize)) std::abort();
  for (std::string_view line : lines)
    if (line.find("\r\n") != std::string_view::npos || line.find('\0') != std::string_view::npos) std::abort();
  return 0;
}
