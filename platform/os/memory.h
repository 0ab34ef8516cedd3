// Physical memory figures of the machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::os {

struct PhysicalMemory {
  uint64_t totalBytes = 0;
  uint64_t availableBytes = 0;  // what programs can have without swapping
};

// From /proc/meminfo, else from sysinfo(2); nothing when neither tells.
std::optional<PhysicalMemory> GetPhysicalMemory();

// Reads the text of /proc/meminfo: MemTotal and MemAvailable (on kernels
// without MemAvailable, MemFree + Buffers + Cached). Nothing without
// MemTotal.
std::optional<PhysicalMemory> ParseMeminfo(std::string_view text);

}  // namespace platform::os
