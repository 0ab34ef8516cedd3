// Named blocks of memory that other processes can open by the same name, in
// place of page-file-backed file mappings.
//
// How it differs from what it replaces: the block is a POSIX shared-memory
// object (shm_open, mode 0600: only this user's processes can open it); it
// outlives the processes that used it until RemoveSharedMemory or a restart,
// where a Windows mapping ends with its last user. Another process of the
// same user can also shrink it (ftruncate), so the block is not mapped into
// memory, where an access past the new end would fault: it is reached only
// through Read and Write, which stay safe.
//
// A block is used only when the object is this user's own and open to no
// one else (owner and mode checked on the opened object): one another user
// made first under the name cannot be had. Another program may remove the
// name and make a new object under it: every Read and Write looks at what
// the name names now and moves to the new object, so that both programs
// keep seeing one block.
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

  size_t size() const { return size_; }

  // Copy n bytes at offset out of or into the block, after a look at the
  // object's size: an object another
  // process shrank is grown back to size (the lost bytes read as zero).
  // False, with nothing copied, when that cannot be done or the range lies
  // outside size; bytes a read did not get are zero.
  bool Read(size_t offset, void* out, size_t n);
  bool Write(size_t offset, const void* in, size_t n);

 private:
  SharedMemory(std::string object, int fd, size_t size) : object_(std::move(object)), fd_(fd), size_(size) {}
  // The object the name names now, opened again when it is another than the
  // one held; false when that one cannot be had.
  bool Follow();
  bool Fit() const;
  std::string object_;
  int fd_;
  size_t size_;
};

// The object name a block name maps to ("/vantrel." and the name's bytes,
// those other than letters, digits, '.', '_' and '-' as %XX); empty when too
// long.
std::string SharedMemoryObjectName(std::string_view name);

// Removes the block's name, so that the next Open makes a new block.
bool RemoveSharedMemory(std::string_view name);

}  // namespace platform::os
