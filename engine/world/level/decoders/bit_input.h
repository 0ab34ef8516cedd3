// The pieces the older ZIP decoders share: a least-significant-bit-first
// bit reader over the compressed bytes and an output that grows as it is
// written and never passes the member's stated size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/world/level/decoders/zip_member.h"

namespace zipmember {

class BitInput {
 public:
  explicit BitInput(std::span<const uint8_t> input) : input_(input) {}

  // Reads n bits (0 <= n <= 24), the first bit of the stream in the lowest
  // place. False, with nothing read, when fewer than n bits are left.
  bool Read(int n, uint32_t& value) {
    while (count_ < n) {
      if (next_ == input_.size()) return false;
      bits_ |= static_cast<uint32_t>(input_[next_++]) << count_;
      count_ += 8;
    }
    value = bits_ & ((1u << n) - 1u);
    bits_ >>= n;
    count_ -= n;
    return true;
  }

 private:
  std::span<const uint8_t> input_;
  size_t next_ = 0;
  uint32_t bits_ = 0;
  int count_ = 0;
};

// The member's output: bytes are appended until the stated size is reached;
// storage grows by doubling, capped at the stated size.
class MemberOutput {
 public:
  MemberOutput(std::vector<uint8_t>& out, size_t size) : out_(out), size_(size) { out_.clear(); }

  size_t Written() const { return out_.size(); }
  bool Full() const { return out_.size() == size_; }
  // False when the byte would pass the stated size.
  bool Put(uint8_t byte) {
    if (out_.size() == size_) return false;
    Grow();
    out_.push_back(byte);
    return true;
  }
  // Copies length bytes from distance bytes back (overlapping copies repeat
  // the pattern); bytes before the start of the member read as zero, as the
  // formats' zero-filled windows give. False when the copy would pass the
  // stated size (nothing is written then).
  bool Copy(size_t distance, size_t length) {
    if (length > size_ - out_.size()) return false;
    for (size_t i = 0; i < length; ++i) {
      const size_t at = out_.size();
      Grow();
      out_.push_back(distance <= at ? out_[at - distance] : 0);
    }
    return true;
  }
  // Ends the decoding: kOk when exactly the stated size was written, else
  // the given status; out is emptied unless kOk.
  DecodeStatus Finish(DecodeStatus status) {
    if (status == DecodeStatus::kOk && out_.size() != size_) status = DecodeStatus::kSizeMismatch;
    if (status != DecodeStatus::kOk) {
      out_.clear();
      out_.shrink_to_fit();
    }
    return status;
  }

 private:
  void Grow() {
    if (out_.size() < out_.capacity()) return;
    const size_t want = out_.capacity() < 2048 ? 4096 : out_.capacity() * 2;
    out_.reserve(want < size_ ? want : size_);
  }

  std::vector<uint8_t>& out_;
  size_t size_;
};

}  // namespace zipmember
