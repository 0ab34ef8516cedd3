// Raw deflate streams (RFC 1951, no zlib or gzip wrapper) and the CRC-32 of
// the ZIP and PNG formats, for readers of compressed outside data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace platform::compress {

// The CRC-32 (polynomial 0xEDB88320) of data, continuing from crc: start
// with 0, pass the result of the previous piece for the next.
uint32_t Crc32(uint32_t crc, std::span<const uint8_t> data);

// One raw deflate stream with a 32 KB (15-bit) window, fed in pieces.
class RawInflater {
 public:
  enum class Status {
    kMore,     // wants more input or more output room; nothing is wrong yet
    kEnd,      // the stream's final block has ended
    kBadData,  // the stream breaks the format (bad block type, code set, distance, ...)
    kNoMemory,
  };
  struct Step {
    Status status = Status::kMore;
    size_t consumed = 0;  // input bytes taken
    size_t produced = 0;  // output bytes written
  };

  RawInflater();
  ~RawInflater();
  RawInflater(const RawInflater&) = delete;
  RawInflater& operator=(const RawInflater&) = delete;

  // False when the stream could not be set up (no memory).
  bool Ready() const { return stream_ != nullptr; }
  // Decodes from input into output until one of them is used up or the stream ends.
  Step Inflate(std::span<const uint8_t> input, std::span<uint8_t> output);

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
};

}  // namespace platform::compress
