#include "platform/compress/compress.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>

namespace platform::compress {

uint32_t Crc32(uint32_t crc, std::span<const uint8_t> data) {
  uLong value = crc;
  while (!data.empty()) {
    const size_t piece = std::min<size_t>(data.size(), UINT_MAX);
    value = crc32(value, data.data(), static_cast<uInt>(piece));
    data = data.subspan(piece);
  }
  return static_cast<uint32_t>(value);
}

struct RawInflater::Stream {
  z_stream z{};
};

RawInflater::RawInflater() {
  auto stream = std::unique_ptr<Stream>(new (std::nothrow) Stream);
  if (!stream) return;
  // A negative window size asks for a raw stream without a header.
  if (inflateInit2(&stream->z, -MAX_WBITS) != Z_OK) return;
  stream_ = std::move(stream);
}

RawInflater::~RawInflater() {
  if (stream_) inflateEnd(&stream_->z);
}

RawInflater::Step RawInflater::Inflate(std::span<const uint8_t> input, std::span<uint8_t> output) {
  Step step;
  if (!stream_) {
    step.status = Status::kNoMemory;
    return step;
  }
  z_stream& z = stream_->z;
  // zlib counts in 32-bit units: a longer piece is simply taken in part.
  const uInt in = static_cast<uInt>(std::min<size_t>(input.size(), UINT_MAX));
  const uInt out = static_cast<uInt>(std::min<size_t>(output.size(), UINT_MAX));
  z.next_in = const_cast<Bytef*>(input.data());
  z.avail_in = in;
  z.next_out = output.data();
  z.avail_out = out;
  const int result = inflate(&z, Z_NO_FLUSH);
  step.consumed = in - z.avail_in;
  step.produced = out - z.avail_out;
  switch (result) {
    case Z_OK:
    case Z_BUF_ERROR:  // no progress possible with what was given: the caller decides
      step.status = Status::kMore;
      break;
    case Z_STREAM_END: step.status = Status::kEnd; break;
    case Z_MEM_ERROR: step.status = Status::kNoMemory; break;
    default:  // Z_DATA_ERROR, Z_NEED_DICT, Z_STREAM_ERROR
      step.status = Status::kBadData;
      break;
  }
  return step;
}

}  // namespace platform::compress
