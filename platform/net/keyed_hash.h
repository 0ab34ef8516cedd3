// Keys, key agreement and the keyed hash of the session protocol, all from
// libsodium.
//
// Key agreement: each machine of a session makes one ephemeral X25519 key
// pair for it (crypto_kx). Two machines that learn each other's public key
// agree on a pair of keys, one for each direction, that no one who only
// reads their datagrams can compute; the keys are never sent.
//
// The keyed hash is SipHash-2-4 (crypto_shorthash): a 64-bit keyed hash
// with a 128-bit key, made for short inputs such as datagrams; whoever lacks
// the key cannot make a hash that matches, nor learn the key from hashes
// seen. Keys and cookies' keys come from the system's random source.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::net {

// A key of the keyed hash.
using Key = std::array<uint8_t, 16>;
// A public key of the key agreement.
using PublicKey = std::array<uint8_t, 32>;

// This machine's key pair for one session.
struct KeyPair {
  PublicKey publicKey{};
  std::array<uint8_t, 32> secretKey{};
};

// The keys two machines agreed on: what this machine tags its datagrams to
// the other with, and what it checks the other's datagrams with. Wiped
// wherever a copy ends (a link dropped, a session ended, a temporary).
struct PairKeys {
  Key send{};
  Key receive{};
  ~PairKeys();
};

// A new key pair; false when the library cannot start or gives none.
bool MakeKeyPair(KeyPair* pair);
// Wipes the secret half.
void ForgetKeyPair(KeyPair* pair);
// Wipes a key so that no copy of it stays in memory that is given back.
void ForgetKey(Key* key);

// The keys this machine (endpoint self, key pair mine) shares with the
// machine of endpoint other and public key theirs. Both sides get the same
// two keys, crossed. False for a public key that agrees on nothing (one of
// the low-order points) or equal endpoint numbers.
bool AgreeKeys(const KeyPair& mine, uint32_t self, const PublicKey& theirs, uint32_t other, PairKeys* out);

// The hash of bytes under key.
uint64_t SipHash24(const Key& key, std::span<const uint8_t> bytes);

// Fills bytes from the system's random source; false when it gives none.
bool RandomBytes(std::span<uint8_t> bytes);

}  // namespace platform::net
