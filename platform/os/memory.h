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

// Whether one block of bytes, sized by a program's numbers, may be asked
// for: up to half the memory the machine has free (the block and a copy of
// it, as a resize makes, then still fit without swapping). Blocks up to
// kAlwaysAllowedBytes are never refused, and the machine's figures are read
// only for larger ones; when they cannot be read, kUnknownMemoryLimit
// bounds the block.
inline constexpr uint64_t kAlwaysAllowedBytes = uint64_t{64} << 20;
inline constexpr uint64_t kUnknownMemoryLimit = uint64_t{1} << 32;
bool MemoryCanHold(uint64_t bytes);
// Holds MemoryCanHold(bytes) to the given figures instead of the machine's
// (null: the machine's again), so that tests set the limit below a block
// the machine could give. The figures must outlive their use.
void HoldBlocksToMemoryFigures(const PhysicalMemory* figures);
// The same rule against given figures (nothing: not known).
bool MemoryCanHold(uint64_t bytes, const std::optional<PhysicalMemory>& memory);

// Reads the text of /proc/meminfo: MemTotal and MemAvailable (on kernels
// without MemAvailable, MemFree + Buffers + Cached). Nothing without
// MemTotal.
std::optional<PhysicalMemory> ParseMeminfo(std::string_view text);

}  // namespace platform::os
