// Fuzz target for the file and directory block readers: any bytes must read
// without a crash or a hang, nothing may be read past the data, and every
// name handed out must stay inside the folder it is read into.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/data/file_blocks.h"

namespace {

class MemorySource : public engine::file::ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int64_t Read(void* out, size_t n) override {
    const size_t take = n < size_ - at_ ? n : size_ - at_;
    if (take > 0) std::memcpy(out, data_ + at_, take);
    at_ += take;
    return static_cast<int64_t>(take);
  }
  int64_t Remaining() override { return static_cast<int64_t>(size_ - at_); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

bool Inside(const std::string& name) {
  if (name.empty()) return true;  // refused
  if (name.front() == '/' || name.find('\\') != std::string::npos || name.find(':') != std::string::npos) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string piece = name.substr(start, end - start);
    if (piece.empty() || piece == "." || piece == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace engine::file;
  size_t total = 0;
  MemorySource directory(data, size);
  ReadDirectoryBlock(directory, [&](const DirectoryRecord& record) {
    if (!Inside(record.name)) std::abort();
    total += record.bytes.size();
  });
  if (total > size) std::abort();
  MemorySource file(data, size);
  std::vector<uint8_t> bytes;
  ReadFileBlock(file, &bytes);
  if (bytes.size() > size) std::abort();
  if (!Inside(SafeRelativeName(std::string(reinterpret_cast<const char*>(data), size)))) std::abort();
  return 0;
}
