/*
 * Finds which bytes of a block of memory were written by letting the first write into a page
 * fault. Allocate maps the block read-only, BeginTracking publishes it in a process-wide slot
 * table, and the SIGSEGV handler looks the faulting address up there, opens the page, copies it to
 * the shadow and sets its bit. CollectWrites moves those bits into the store's open set and
 * compares the open pages with their copies. When no handler or slot can be had, the store is
 * opened whole and reported as changed from end to end.
 */
#include "platform/gfx/resources/pixel_store.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <new>

namespace platform::gfx::detail {
namespace {

constexpr int kSlots = 64;
// Open pages compared at every collection before they are all closed again:
// a quarter of a megabyte of comparing, against one TLB flush of every
// processor.
constexpr size_t kMaxOpenPages = 64;

// A tracked store as the handler sees it. begin doubles as the valid flag: zero marks a free slot.
// The fields are atomic because the handler may read them on another thread.
struct Slot {
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<std::atomic<uint64_t>*> bits{nullptr};
  std::atomic<uint8_t*> shadow{nullptr};
};

Slot g_slots[kSlots];
struct sigaction g_previous;
bool g_installed = false;
size_t g_pageSize = 0;
std::atomic<bool> g_heapMode{false};

void Handler(int signal, siginfo_t* info, void* context) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
  for (Slot& slot : g_slots) {
    const uintptr_t begin = slot.begin.load(std::memory_order_acquire);
    if (begin == 0 || address < begin || address >= slot.end.load(std::memory_order_acquire)) continue;
    // With 4096-byte pages, a fault 9000 bytes into the store is page 2, which starts at byte
    // 8192.
    const size_t page = (address - begin) / g_pageSize;
    void* pageStart = reinterpret_cast<void*>(begin + page * g_pageSize);
    // If the page cannot be opened, the fault is passed on; returning would repeat it for ever.
    if (mprotect(pageStart, g_pageSize, PROT_READ | PROT_WRITE) != 0) break;
    // The page as it is before the write, to compare with when collecting.
    std::memcpy(slot.shadow.load(std::memory_order_acquire) + page * g_pageSize, pageStart, g_pageSize);
    slot.bits.load(std::memory_order_acquire)[page / 64].fetch_or(uint64_t{1} << (page % 64),
                                                                   std::memory_order_relaxed);
    return;  // the write is retried and now succeeds
  }
  // Not ours: hand over to whoever handled the signal before.
  if (g_previous.sa_flags & SA_SIGINFO) {
    if (g_previous.sa_sigaction != nullptr) {
      g_previous.sa_sigaction(signal, info, context);
      return;
    }
  } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
    g_previous.sa_handler(signal);
    return;
  }
  // Default action: put it back and let the faulting instruction run again.
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigaction(signal, &dfl, nullptr);
}

// Installs the handler, or re-installs it when something replaced it since.
bool EnsureHandler() {
  struct sigaction current;
  if (sigaction(SIGSEGV, nullptr, &current) != 0) return false;
  // Leaving early here keeps g_previous from becoming Handler itself, which would then call itself
  // on a foreign fault.
  if (g_installed && (current.sa_flags & SA_SIGINFO) && current.sa_sigaction == Handler) return true;
  struct sigaction mine;
  std::memset(&mine, 0, sizeof mine);
  mine.sa_sigaction = Handler;
  mine.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&mine.sa_mask);
  struct sigaction previous;
  if (sigaction(SIGSEGV, &mine, &previous) != 0) return false;
  g_previous = previous;
  g_installed = true;
  return true;
}

}  // namespace

size_t PixelStore::PageSize() {
  if (g_pageSize == 0) {
    const long p = sysconf(_SC_PAGESIZE);
    g_pageSize = p > 0 ? static_cast<size_t>(p) : 4096;
  }
  return g_pageSize;
}

void PixelStore::SetHeapMode(bool on) { g_heapMode.store(on, std::memory_order_relaxed); }

PixelStore::~PixelStore() {
  if (slot_ >= 0) {
    // Free the slot before the memory goes, so that the handler stops matching addresses that may
    // soon belong to another mapping.
    g_slots[slot_].begin.store(0, std::memory_order_release);
    slot_ = -1;
  }
  if (data_ == nullptr) return;
  if (heap_) {
    delete[] data_;
  } else {
    munmap(data_, size_);
  }
}

bool PixelStore::Allocate(size_t size) {
  if (data_ != nullptr) return true;
  const size_t page = PageSize();
  if (size == 0) size = 1;
  if (g_heapMode.load(std::memory_order_relaxed)) {
    data_ = new (std::nothrow) uint8_t[size]();
    if (data_ == nullptr) return false;
    size_ = size;
    heap_ = true;
    untracked_ = true;
    return true;
  }
  // With 4096-byte pages, 10000 bytes become 3 pages, 12288 bytes.
  const size_t rounded = (size + page - 1) / page * page;
  void* p = mmap(nullptr, rounded, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  data_ = static_cast<uint8_t*>(p);
  size_ = rounded;
  pages_ = rounded / page;
  bits_ = std::make_unique<std::atomic<uint64_t>[]>((pages_ + 63) / 64);
  for (size_t i = 0; i < (pages_ + 63) / 64; ++i) bits_[i].store(0);
  open_.assign((pages_ + 63) / 64, 0);
  return true;
}

void PixelStore::SetWritable(bool writable) {
  if (data_ == nullptr || heap_) return;
  if (writable) {
    mprotect(data_, size_, PROT_READ | PROT_WRITE);
  } else {
    // CloseAll also forgets the open pages, so the next tracked write takes a fresh copy and our
    // own writes are not reported as changes.
    CloseAll();
  }
}

void PixelStore::CloseAll() {
  mprotect(data_, size_, PROT_READ);
  std::fill(open_.begin(), open_.end(), 0);
  openCount_ = 0;
}

bool PixelStore::BeginTracking() {
  if (heap_) return false;
  if (data_ == nullptr || slot_ >= 0 || untracked_) return slot_ >= 0;
  // Left uninitialised: the handler fills a page of it before that page is compared.
  if (shadow_ == nullptr) shadow_ = std::make_unique_for_overwrite<uint8_t[]>(size_);
  if (EnsureHandler()) {
    for (int i = 0; i < kSlots; ++i) {
      if (g_slots[i].begin.load(std::memory_order_acquire) != 0) continue;
      // begin is stored last, with release order, so a handler that sees it also sees the other
      // three fields.
      g_slots[i].bits.store(bits_.get(), std::memory_order_release);
      g_slots[i].shadow.store(shadow_.get(), std::memory_order_release);
      g_slots[i].end.store(reinterpret_cast<uintptr_t>(data_) + size_, std::memory_order_release);
      g_slots[i].begin.store(reinterpret_cast<uintptr_t>(data_), std::memory_order_release);
      slot_ = i;
      return true;
    }
  }
  untracked_ = true;
  SetWritable(true);
  return false;
}

void PixelStore::CollectWrites(std::vector<std::pair<size_t, size_t>>* ranges) {
  if (data_ == nullptr) return;
  if (untracked_) {
    ranges->emplace_back(0, size_);
    return;
  }
  const size_t page = PageSize();
  for (size_t word = 0; word < open_.size(); ++word) {
    // Taking and clearing the bits in one step leaves a page opened meanwhile for the next
    // collection.
    const uint64_t opened = bits_[word].exchange(0, std::memory_order_acq_rel);
    openCount_ += static_cast<size_t>(__builtin_popcountll(opened & ~open_[word]));
    open_[word] |= opened;
    uint64_t bits = open_[word];
    while (bits != 0) {
      const int bit = __builtin_ctzll(bits);
      bits &= bits - 1;
      const size_t start = (word * 64 + static_cast<size_t>(bit)) * page;
      const uint8_t* now = data_ + start;
      uint8_t* was = shadow_.get() + start;
      if (std::memcmp(now, was, page) == 0) continue;
      // The page is known to differ, so both scans stop. Changes at bytes 10 and 20 give the range
      // 10 to 21, unchanged bytes between them included.
      size_t first = 0, last = page;
      while (now[first] == was[first]) ++first;
      while (now[last - 1] == was[last - 1]) --last;
      // Bring the copy up to date, or the same change would be reported again.
      std::memcpy(was + first, now + first, last - first);
      if (!ranges->empty() && ranges->back().second == start + first) {
        ranges->back().second = start + last;  // neighbouring changes make one range
      } else {
        ranges->emplace_back(start + first, start + last);
      }
    }
  }
  if (openCount_ > kMaxOpenPages) CloseAll();
}

void PixelStore::EndTracking(std::vector<std::pair<size_t, size_t>>* ranges) {
  CollectWrites(ranges);
  if (slot_ >= 0) {
    g_slots[slot_].begin.store(0, std::memory_order_release);
    slot_ = -1;
  }
  // A heap block cannot be protected, so it stays untracked for good.
  if (untracked_ && !heap_) {
    untracked_ = false;
    SetWritable(false);
  }
}

}  // namespace platform::gfx::detail

