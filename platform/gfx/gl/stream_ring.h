// A GL buffer that vertices and indices from caller memory are streamed
// through: each write goes after the last one, unsynchronised, and when the
// end is reached the buffer is orphaned and writing starts over, so a draw
// from caller memory never waits for the GPU and never creates a buffer.
// Internal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gfx/gl/gl_api.h"

namespace platform::gfx::detail {

class StreamRing {
 public:
  StreamRing(GlApi* gl, GLenum target, size_t size) : gl_(gl), target_(target), size_(size) {}
  ~StreamRing();
  StreamRing(const StreamRing&) = delete;
  StreamRing& operator=(const StreamRing&) = delete;
  // Copies bytes into the ring, with the buffer bound to its target; returns
  // the offset written at (aligned to align), or -1 when GL fails.
  int64_t Write(const void* data, size_t bytes, size_t align);
  GLuint buffer() const { return buffer_; }
  // Times the buffer was (re)allocated: growth and orphaning.
  uint32_t allocations() const { return allocations_; }

 private:
  void Allocate();
  GlApi* gl_;
  GLenum target_;
  size_t size_;
  size_t offset_ = 0;
  GLuint buffer_ = 0;
  uint32_t allocations_ = 0;
};

}  // namespace platform::gfx::detail
