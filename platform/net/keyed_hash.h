// Keys and the keyed hash of the session protocol. SipHash-2-4 (a 64-bit
// keyed hash with a 128-bit key, made for short inputs such as datagrams):
// whoever lacks the key cannot make a hash that matches, nor learn the key
// from hashes seen. Keys come from the system's random source.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::net {

using Key = std::array<uint8_t, 16>;

// The hash of the bytes added, in order; Add may be called any number of
// times before Finish.
struct SipHasher {
  uint64_t v0 = 0, v1 = 0, v2 = 0, v3 = 0;
  uint64_t pending = 0;  // bytes not yet a whole 8-byte word, low byte first
  size_t length = 0;     // bytes added so far
};

SipHasher StartSipHash(const Key& key);
void AddToSipHash(SipHasher* hasher, std::span<const uint8_t> bytes);
uint64_t FinishSipHash(SipHasher hasher);

// The hash of bytes in one call.
uint64_t SipHash24(const Key& key, std::span<const uint8_t> bytes);

// Fills bytes from the system's random source (getrandom); false when it
// gives none.
bool RandomBytes(std::span<uint8_t> bytes);

}  // namespace platform::net
