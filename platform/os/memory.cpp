/*
 * Decides whether a large block of memory may be asked for, judged by the bytes the machine has
 * available. GetPhysicalMemory hands the text of /proc/meminfo to ParseMeminfo and turns to
 * sysinfo when that yields nothing. The figures are not cached: unless a caller has set figures to
 * hold to, each large request reads them again.
 */
#include "platform/os/memory.h"

#include <sys/sysinfo.h>

#include <atomic>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

namespace platform::os {

namespace {

// The kB figure of the line "name: value kB", when the text holds one.
std::optional<uint64_t> MeminfoField(std::string_view text, std::string_view name) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // The size test comes first so that the index of the colon is in range; the colon keeps a
    // longer name that starts the same from matching.
    if (line.size() <= name.size() || line.substr(0, name.size()) != name || line[name.size()] != ':') continue;
    std::string_view rest = line.substr(name.size() + 1);
    size_t digits = rest.find_first_not_of(' ');
    if (digits == std::string_view::npos) return std::nullopt;
    uint64_t kilobytes = 0;
    auto [ptr, ec] = std::from_chars(rest.data() + digits, rest.data() + rest.size(), kilobytes);
    // Refuses a figure whose product would wrap; "16 kB" gives 16384, as from_chars stops at the
    // blank.
    if (ec != std::errc() || kilobytes > UINT64_MAX / 1024) return std::nullopt;
    return kilobytes * 1024;
  }
  return std::nullopt;
}

}  // namespace

std::optional<PhysicalMemory> ParseMeminfo(std::string_view text) {
  auto total = MeminfoField(text, "MemTotal");
  if (!total) return std::nullopt;
  PhysicalMemory memory;
  memory.totalBytes = *total;
  if (auto available = MeminfoField(text, "MemAvailable")) {
    memory.availableBytes = *available;
  } else {
    uint64_t sum = 0;
    // A part that is missing counts as 0.
    for (std::string_view name : {"MemFree", "Buffers", "Cached"})
      if (auto part = MeminfoField(text, name)) sum += *part;
    memory.availableBytes = sum;
  }
  if (memory.availableBytes > memory.totalBytes) memory.availableBytes = memory.totalBytes;
  return memory;
}

std::optional<PhysicalMemory> GetPhysicalMemory() {
  std::ifstream file("/proc/meminfo");
  if (file) {
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (auto memory = ParseMeminfo(text)) return memory;
  }
  struct sysinfo info {};
  if (sysinfo(&info) != 0 || info.mem_unit == 0) return std::nullopt;
  PhysicalMemory memory;
  memory.totalBytes = static_cast<uint64_t>(info.totalram) * info.mem_unit;
  // Widened before the sum and product, so neither is cut to a narrower type.
  memory.availableBytes = (static_cast<uint64_t>(info.freeram) + info.bufferram) * info.mem_unit;
  return memory;
}

bool MemoryCanHold(uint64_t bytes, const std::optional<PhysicalMemory>& memory) {
  if (bytes <= kAlwaysAllowedBytes) return true;
  // Halving the memory, not doubling bytes, cannot overflow: with 1 GiB available, 512 MiB passes
  // and one byte more fails.
  return bytes <= (memory ? memory->availableBytes / 2 : kUnknownMemoryLimit);
}

namespace {

std::atomic<const PhysicalMemory*> g_heldFigures{nullptr};

}  // namespace

void HoldBlocksToMemoryFigures(const PhysicalMemory* figures) { g_heldFigures = figures; }

bool MemoryCanHold(uint64_t bytes) {
  if (bytes <= kAlwaysAllowedBytes) return true;
  // Loaded once, so a reset to null by another thread cannot fall between the test and the use.
  if (const PhysicalMemory* held = g_heldFigures) return MemoryCanHold(bytes, *held);
  return MemoryCanHold(bytes, GetPhysicalMemory());
}

}  // namespace platform::os
