// X files built by the tests themselves: a test writes the text form and
// gets the same file as binary tokens or compressed from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

std::vector<uint8_t> Bytes(std::string_view text);

// The binary form ("bin ", floats of floatSize bits) of an X text file. Inside
// template definitions keywords become their tokens and numbers integer
// tokens; in data, runs of integers become integer lists and runs of numbers
// with a point or an exponent float lists.
std::vector<uint8_t> XTextToBinary(std::string_view text, int floatSize = 32);

// The compressed form ("tzip" for text, "bzip" for binary) of an X file:
// its body cut into blocks of blockSize bytes, each deflated with the
// previous block as its history.
std::vector<uint8_t> XCompress(const std::vector<uint8_t>& file, size_t blockSize = 32768);

}  // namespace testsupport
