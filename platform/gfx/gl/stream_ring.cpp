/*
 * Streams caller memory into one GL buffer that is created on the first Write. Each Write binds
 * the buffer, aligns the offset, takes new storage if the data would not fit, then maps just its
 * own range and copies into it. The offset moves on only after a successful copy, so a failed map
 * leaves it where the next Write can use it. The ring's context must be current for Write and for
 * the destructor.
 */
#include "platform/gfx/gl/stream_ring.h"

#include <cstring>

namespace platform::gfx::detail {

StreamRing::~StreamRing() {
  if (buffer_ != 0) gl_->DeleteBuffers(1, &buffer_);
}

void StreamRing::Allocate() {
  // A null pointer asks for fresh storage with no contents; draws already queued keep reading the
  // old storage, which GL frees when they are done.
  gl_->BufferData(target_, static_cast<GLsizeiptr>(size_), nullptr, GL_STREAM_DRAW);
  offset_ = 0;
  ++allocations_;
}

int64_t StreamRing::Write(const void* data, size_t bytes, size_t align) {
  if (buffer_ == 0) {
    gl_->GenBuffers(1, &buffer_);
    gl_->BindBuffer(target_, buffer_);
    Allocate();
  } else {
    gl_->BindBuffer(target_, buffer_);
  }
  // Rounds up to a multiple of align, which must not be zero: offset 100 with align 16 gives 115 /
  // 16 * 16 = 112.
  size_t at = (offset_ + align - 1) / align * align;
  if (at + bytes > size_) {
    while (bytes > size_) size_ *= 2;
    Allocate();
    at = 0;
  }
  // Unsynchronised mapping makes GL skip waiting for the GPU. It works because a range is not
  // written twice within one storage: at never lies below the end of the last write until Allocate
  // replaces the storage.
  void* p = gl_->MapBufferRange(target_, static_cast<GLintptr>(at), static_cast<GLsizeiptr>(bytes),
                                GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
  if (p == nullptr) return -1;
  std::memcpy(p, data, bytes);
  gl_->UnmapBuffer(target_);
  offset_ = at + bytes;
  return static_cast<int64_t>(at);
}

}  // namespace platform::gfx::detail
