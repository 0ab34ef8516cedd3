/*
 * Zeroes a buffer with explicit_bzero, leaving null or empty ones alone.
 */
#include "platform/os/secure_memory.h"

#include <string.h>

namespace platform::os {

void WipeBytes(void* data, size_t size) {
  if (data && size) explicit_bzero(data, size);
}

}  // namespace platform::os
