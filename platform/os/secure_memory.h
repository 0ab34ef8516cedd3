// Wiping secrets from memory.
#pragma once

#include <cstddef>

namespace platform::os {

// Overwrites size bytes at data with zeros in a way the compiler cannot drop
// as a dead store (for passwords and keys about to be freed or reused).
void WipeBytes(void* data, size_t size);

}  // namespace platform::os
