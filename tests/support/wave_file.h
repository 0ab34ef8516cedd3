// Wave files built by the tests themselves, byte by byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

void PutU16(std::vector<uint8_t>& out, uint32_t value);
void PutU32(std::vector<uint8_t>& out, uint32_t value);

// A RIFF WAVE file with the given fmt fields (a 16-byte fmt chunk) and data.
std::vector<uint8_t> WaveBytes(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                               const std::vector<uint8_t>& data);

// A mono 16-bit PCM wave file of a 440 Hz sine at 22050 Hz, written to path.
void WriteSineWave(const std::string& path, double seconds);

}  // namespace testsupport
