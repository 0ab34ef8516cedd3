// ZIP archives made byte by byte for the archive reader's tests, and test
// encoders for the old member methods no tool on the machine still writes
// (shrink, reduce, implode). The encoders are plain and slow; their output is
// checked against Info-ZIP's unzip, which reads all of these methods.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

struct ZipWriterMember {
  std::string name;
  uint16_t method = 0;
  uint16_t flags = 0;
  std::vector<uint8_t> data;  // as stored in the archive (compressed)
  uint32_t crc32 = 0;
  uint32_t size = 0;  // uncompressed
};

// A member of the given method holding content: the data is content itself
// for method 0, zlib's raw deflate for 8, and the test encoders' output for
// shrink (1), reduce (2 to 5) and implode (6, flags as given).
ZipWriterMember MakeZipMember(std::string name, uint16_t method, std::span<const uint8_t> content, uint16_t flags = 0);

// Local headers with their data, the central directory and the end record
// with the comment.
std::vector<uint8_t> BuildZip(const std::vector<ZipWriterMember>& members, std::string_view comment = "");

uint32_t Crc32ForTest(std::span<const uint8_t> data);
std::vector<uint8_t> DeflateForTest(std::span<const uint8_t> data, int level = 6);
// clearEvery > 0 also sends a partial clear after every that many codes.
std::vector<uint8_t> ShrinkForTest(std::span<const uint8_t> data, int clearEvery = 0);
// factor 1 to 4; at most maxFollowers (<= 32) bytes per follower set.
std::vector<uint8_t> ReduceForTest(std::span<const uint8_t> data, int factor, int maxFollowers = 32);
// flags bit 1: 8 KB dictionary; bit 2: literal tree.
std::vector<uint8_t> ImplodeForTest(std::span<const uint8_t> data, uint16_t flags);

// Test contents: text with repeats, bytes of the engine's generator, runs.
std::vector<uint8_t> RepetitiveText(size_t size, uint32_t seed = 1);
std::vector<uint8_t> NoiseBytes(size_t size, uint32_t seed = 1);

}  // namespace testsupport
