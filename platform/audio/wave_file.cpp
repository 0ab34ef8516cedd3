// Canonical PCM wave files, built in memory. Also compiled into the music
// module, which hands compressed wave files to its player decoded this way.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/audio/audio.h"

namespace platform::audio {

namespace {

void PutU16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}
void PutTag(std::vector<uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

}  // namespace

std::vector<uint8_t> BuildWaveFile(const WaveFormat& format, const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  // No samples when there are none to copy (a null data pointer).
  const auto size32 = data == nullptr ? 0u : static_cast<uint32_t>(std::min<size_t>(size, 0xFFFFFFFFu - 36));
  out.reserve(44 + size32);
  PutTag(out, "RIFF");
  PutU32(out, size32 + 36);
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  PutU32(out, 16);
  PutU16(out, format.formatTag);
  PutU16(out, format.channels);
  PutU32(out, format.samplesPerSec);
  PutU32(out, format.avgBytesPerSec);
  PutU16(out, format.blockAlign);
  PutU16(out, format.bitsPerSample);
  PutTag(out, "data");
  PutU32(out, size32);
  if (size32) out.insert(out.end(), data, data + size32);
  return out;
}

}  // namespace platform::audio
