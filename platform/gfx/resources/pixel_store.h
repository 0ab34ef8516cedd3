// CPU memory of a surface whose writes can be tracked.
//
// The memory is mapped page-aligned and kept read-only while no page of it
// is open. While writes are tracked, the first write into a page faults; the
// fault handler (installed once for the process, passing every fault that is
// not its own to the handler that was there before) makes that page
// writable, keeps a copy of it as it was, and records it as open. Collecting
// the writes compares the open pages with their copies, so a lock, a few
// pixel writes and an unlock tell exactly which bytes changed, at a cost that
// does not depend on the surface size. Open pages stay writable from one lock
// to the next (closing a page costs every processor a TLB flush); they are
// closed all at once when there are many. Internal to the device.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform::gfx::detail {

class PixelStore {
 public:
  // Stores allocated after this call live on the ordinary heap, untracked
  // (SetHeapPixelStore of gfx.h).
  static void SetHeapMode(bool on);

  PixelStore() = default;
  ~PixelStore();
  PixelStore(const PixelStore&) = delete;
  PixelStore& operator=(const PixelStore&) = delete;

  // Maps size bytes (zero-filled). False when the memory cannot be had.
  bool Allocate(size_t size);
  bool allocated() const { return data_ != nullptr; }
  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  static size_t PageSize();

  // Our own writes (read-backs, copies) open the whole store for writing.
  void SetWritable(bool writable);

  // Starts recording writes. Returns false when the store cannot be tracked
  // (no fault handler, too many tracked stores): it is then writable as a
  // whole until EndTracking, and every write must be assumed.
  bool BeginTracking();
  bool tracking() const { return slot_ >= 0; }
  // Appends the byte ranges [begin, end) changed since tracking began or
  // since the last call (at most one range a page).
  void CollectWrites(std::vector<std::pair<size_t, size_t>>* ranges);
  // Stops recording (after a last CollectWrites). Writes outside tracking
  // are the caller's fault: pages not open fault on them.
  void EndTracking(std::vector<std::pair<size_t, size_t>>* ranges);

 private:
  void CloseAll();

  uint8_t* data_ = nullptr;
  size_t size_ = 0;       // rounded up to whole pages
  size_t pages_ = 0;
  std::unique_ptr<std::atomic<uint64_t>[]> bits_;  // pages opened by the fault handler, not yet collected
  std::vector<uint64_t> open_;                     // pages open for writing, compared at each collection
  size_t openCount_ = 0;
  std::unique_ptr<uint8_t[]> shadow_;              // the open pages as they were when last compared
  int slot_ = -1;
  bool untracked_ = false;  // open for writing without tracking
  bool heap_ = false;       // a plain heap block of the exact size: never mapped, never tracked
};

}  // namespace platform::gfx::detail
