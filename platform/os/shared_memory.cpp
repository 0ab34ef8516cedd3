#include "platform/os/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace platform::os {

std::string SharedMemoryObjectName(std::string_view name) {
  if (name.empty()) return "";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "/vantrel.";
  for (unsigned char c : name) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  // The name after the slash must fit a file name.
  if (out.size() - 1 > NAME_MAX) return "";
  return out;
}

std::unique_ptr<SharedMemory> SharedMemory::Open(std::string_view name, size_t size) {
  const std::string object = SharedMemoryObjectName(name);
  if (object.empty() || size == 0) return nullptr;
  int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 || (static_cast<size_t>(st.st_size) < size && ftruncate(fd, static_cast<off_t>(size)) != 0)) {
    close(fd);
    return nullptr;
  }
  void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return nullptr;
  return std::unique_ptr<SharedMemory>(new SharedMemory(static_cast<unsigned char*>(map), size));
}

SharedMemory::~SharedMemory() { munmap(data_, size_); }

bool RemoveSharedMemory(std::string_view name) {
  const std::string object = SharedMemoryObjectName(name);
  return !object.empty() && shm_unlink(object.c_str()) == 0;
}

}  // namespace platform::os
