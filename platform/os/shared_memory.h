// Named blocks of memory that other processes can open by the same name, in
// place of page-file-backed file mappings.
//
// How it differs from what it replaces: the block is a POSIX shared-memory
// object (shm_open, mode 0600: only this user's processes can open it); it
// outlives the processes that used it until RemoveSharedMemory or a restart,
// where a Windows mapping ends with its last user.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace platform::os {

class SharedMemory {
 public:
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;
  ~SharedMemory();

  // Opens the block of that name, creating it zero-filled with size bytes
  // when none exists (an existing smaller one is grown to size). Null when it
  // cannot be had, also for a name that cannot be expressed as an object name
  // (empty, or too long once its bytes are escaped).
  static std::unique_ptr<SharedMemory> Open(std::string_view name, size_t size);

  unsigned char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  SharedMemory(unsigned char* data, size_t size) : data_(data), size_(size) {}
  unsigned char* data_;
  size_t size_;
};

// The object name a block name maps to ("/vantrel." and the name's bytes,
// those other than letters, digits, '.', '_' and '-' as %XX); empty when too
// long.
std::string SharedMemoryObjectName(std::string_view name);

// Removes the block's name, so that the next Open makes a new block.
bool RemoveSharedMemory(std::string_view name);

}  // namespace platform::os
