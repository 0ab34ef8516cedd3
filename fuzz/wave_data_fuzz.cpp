// Fuzz target for wave data: any bytes, read as a sound file by the reader
// that loads sounds, and taken as a sound memory block turned into the wave
// file a sound is made from, must read without a crash; what the reader
// gives is whole frames of its PCM format, within the sample limit.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/data/memblock_layouts.h"
#include "platform/audio/audio.h"
#include "platform/audio/module/sound_files.h"

namespace {

void CheckRead(const uint8_t* data, size_t size) {
  using namespace platform::audio;
  WaveData wave;
  if (!sound_files::ReadBytes(data, size, &wave)) return;
  const WaveFormat& f = wave.format;
  if (f.formatTag != kFormatPcm || (f.bitsPerSample != 8 && f.bitsPerSample != 16)) std::abort();
  if (f.channels < 1 || f.blockAlign != f.channels * f.bitsPerSample / 8) std::abort();
  if (wave.samples.empty() || wave.samples.size() % f.blockAlign != 0) std::abort();
  if (wave.samples.size() > kMaxSampleBytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckRead(data, size);
  // The road of a sound memory block: its header and samples become a wave
  // file, which is then read as any loaded sound is.
  if (auto sound = engine::memblock::ReadSoundBlock(data, size)) {
    const std::vector<uint8_t> file = platform::audio::BuildWaveFile(sound->format, sound->samples, sound->sampleBytes);
    CheckRead(file.data(), file.size());
  }
  return 0;
}
