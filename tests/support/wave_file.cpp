/*
 * Assembles RIFF WAVE files in memory from little-endian integers and four-letter tags. PutU32 is
 * built on PutU16, WaveBytes lays the header before the given samples, and WriteSineWave generates
 * a tone, wraps it with WaveBytes and saves it.
 */
#include "tests/support/wave_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string_view>

namespace testsupport {

// Low byte first, with bits above the sixteenth dropped: 0x1234 becomes 34 12.
void PutU16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

namespace {
// A chunk's four letters (pushed one by one: GCC 12 at -O3 takes an
// inserted list into an empty vector for an overflow).
void PutTag(std::vector<uint8_t>& out, std::string_view tag) {
  for (const char c : tag) out.push_back(static_cast<uint8_t>(c));
}
}  // namespace

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  PutU16(out, value & 0xFFFF);
  PutU16(out, value >> 16);
}

std::vector<uint8_t> WaveBytes(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                               const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  PutTag(out, "RIFF");
  // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the data
  // header make 36.
  PutU32(out, static_cast<uint32_t>(36 + data.size()));
  PutTag(out, "WAVEfmt ");
  PutU32(out, 16);
  PutU16(out, tag);
  PutU16(out, channels);
  PutU32(out, rate);
  // Bytes per second: mono 16-bit gives an align of 2, so 22050 frames take 44100.
  PutU32(out, rate * align);
  PutU16(out, align);
  PutU16(out, bits);
  PutTag(out, "data");
  PutU32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

void WriteSineWave(const std::string& path, double seconds) {
  const uint32_t rate = 22050;
  const auto frames = static_cast<uint32_t>(seconds * rate);
  std::vector<uint8_t> samples;
  for (uint32_t i = 0; i < frames; ++i) {
    auto sample = static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * 440.0 * i / rate));
    PutU16(samples, static_cast<uint16_t>(sample));
  }
  const std::vector<uint8_t> out = WaveBytes(1, 1, rate, 16, samples);
  FILE* file = std::fopen(path.c_str(), "wb");
  // A failed ASSERT returns from this function only; the calling test goes on.
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(out.data(), 1, out.size(), file), out.size());
  std::fclose(file);
}

}  // namespace testsupport
