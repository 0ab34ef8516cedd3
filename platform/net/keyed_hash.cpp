#include "platform/net/keyed_hash.h"

#include <sys/random.h>

#include <cerrno>

namespace platform::net {

namespace {

uint64_t Rotate(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

uint64_t Load64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

void Round(SipHasher& h) {
  h.v0 += h.v1;
  h.v1 = Rotate(h.v1, 13);
  h.v1 ^= h.v0;
  h.v0 = Rotate(h.v0, 32);
  h.v2 += h.v3;
  h.v3 = Rotate(h.v3, 16);
  h.v3 ^= h.v2;
  h.v0 += h.v3;
  h.v3 = Rotate(h.v3, 21);
  h.v3 ^= h.v0;
  h.v2 += h.v1;
  h.v1 = Rotate(h.v1, 17);
  h.v1 ^= h.v2;
  h.v2 = Rotate(h.v2, 32);
}

// Two compression rounds per 8-byte word.
void Compress(SipHasher& h, uint64_t word) {
  h.v3 ^= word;
  Round(h);
  Round(h);
  h.v0 ^= word;
}

}  // namespace

SipHasher StartSipHash(const Key& key) {
  const uint64_t k0 = Load64(key.data()), k1 = Load64(key.data() + 8);
  SipHasher h;
  h.v0 = k0 ^ 0x736f6d6570736575ull;
  h.v1 = k1 ^ 0x646f72616e646f6dull;
  h.v2 = k0 ^ 0x6c7967656e657261ull;
  h.v3 = k1 ^ 0x7465646279746573ull;
  return h;
}

void AddToSipHash(SipHasher* hasher, std::span<const uint8_t> bytes) {
  SipHasher& h = *hasher;
  for (uint8_t b : bytes) {
    h.pending |= static_cast<uint64_t>(b) << (8 * (h.length % 8));
    if (++h.length % 8 == 0) {
      Compress(h, h.pending);
      h.pending = 0;
    }
  }
}

uint64_t FinishSipHash(SipHasher h) {
  // The last word holds the bytes left over and the length's low byte.
  Compress(h, h.pending | static_cast<uint64_t>(h.length & 0xFF) << 56);
  h.v2 ^= 0xFF;
  for (int i = 0; i < 4; ++i) Round(h);
  return h.v0 ^ h.v1 ^ h.v2 ^ h.v3;
}

uint64_t SipHash24(const Key& key, std::span<const uint8_t> bytes) {
  SipHasher h = StartSipHash(key);
  AddToSipHash(&h, bytes);
  return FinishSipHash(h);
}

bool RandomBytes(std::span<uint8_t> bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + at, bytes.size() - at, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace platform::net
