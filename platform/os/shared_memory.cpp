#include "platform/os/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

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

namespace {

// Opens (creating when needed) the object of that name, size bytes at least,
// when it is a shared-memory object of this user's that no one else may
// open; -1 otherwise.
int OpenOwnObject(const std::string& object, size_t size) {
  const int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  const bool own = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
  if (!own || (static_cast<size_t>(st.st_size) < size && ftruncate(fd, static_cast<off_t>(size)) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SameObject(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

std::unique_ptr<SharedMemory> SharedMemory::Open(std::string_view name, size_t size) {
  std::string object = SharedMemoryObjectName(name);
  if (object.empty() || size == 0) return nullptr;
  const int fd = OpenOwnObject(object, size);
  if (fd < 0) return nullptr;
  return std::unique_ptr<SharedMemory>(new SharedMemory(std::move(object), fd, size));
}

SharedMemory::~SharedMemory() { close(fd_); }

bool SharedMemory::Follow() {
  const int now = OpenOwnObject(object_, size_);
  if (now < 0) return false;
  if (SameObject(now, fd_)) {
    close(now);
  } else {
    close(fd_);
    fd_ = now;
  }
  return true;
}

// Another process may have cut the object down: it is made whole again, so
// that Read and Write reach size bytes.
bool SharedMemory::Fit() const {
  struct stat st {};
  if (fstat(fd_, &st) != 0) return false;
  return static_cast<uint64_t>(st.st_size) >= size_ || ftruncate(fd_, static_cast<off_t>(size_)) == 0;
}

// pread and pwrite: should the object shrink between the look at its size
// and the copy, they come back short instead of faulting.
bool SharedMemory::Read(size_t offset, void* out, size_t n) {
  if (offset > size_ || n > size_ - offset || !Follow() || !Fit()) return false;
  auto* bytes = static_cast<unsigned char*>(out);
  size_t got = 0;
  while (got < n) {
    const ssize_t r = pread(fd_, bytes + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  std::memset(bytes + got, 0, n - got);
  return true;
}

bool SharedMemory::Write(size_t offset, const void* in, size_t n) {
  if (offset > size_ || n > size_ - offset || !Follow() || !Fit()) return false;
  const auto* bytes = static_cast<const unsigned char*>(in);
  size_t put = 0;
  while (put < n) {
    const ssize_t r = pwrite(fd_, bytes + put, n - put, static_cast<off_t>(offset + put));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    put += static_cast<size_t>(r);
  }
  return true;
}

bool RemoveSharedMemory(std::string_view name) {
  const std::string object = SharedMemoryObjectName(name);
  return !object.empty() && shm_unlink(object.c_str()) == 0;
}

}  // namespace platform::os
