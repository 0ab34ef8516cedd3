/*
 * Wraps libsodium's key exchange and short-input hash. A machine makes a key pair, combines it
 * with a peer's public key into one key per direction, and hashes bytes under such keys. Making
 * pairs, agreeing on keys and drawing random bytes first go through one shared start of the
 * library.
 */
#include "platform/net/keyed_hash.h"

#include <sodium.h>

#include <cstring>

namespace platform::net {

namespace {

// The library takes bare pointers, so a size mismatch would run past the arrays.
static_assert(sizeof(PublicKey) == crypto_kx_PUBLICKEYBYTES);
static_assert(sizeof(KeyPair::secretKey) == crypto_kx_SECRETKEYBYTES);
static_assert(sizeof(Key) == crypto_shorthash_KEYBYTES);
static_assert(crypto_shorthash_BYTES == 8);
static_assert(crypto_kx_SESSIONKEYBYTES >= sizeof(Key));

bool Ready() {
  // sodium_init returns 1 when already started, so only a negative result is a failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

bool MakeKeyPair(KeyPair* pair) {
  return Ready() && crypto_kx_keypair(pair->publicKey.data(), pair->secretKey.data()) == 0;
}

void ForgetKeyPair(KeyPair* pair) { sodium_memzero(pair->secretKey.data(), pair->secretKey.size()); }

void ForgetKey(Key* key) { sodium_memzero(key->data(), key->size()); }

PairKeys::~PairKeys() {
  ForgetKey(&send);
  ForgetKey(&receive);
}

bool AgreeKeys(const KeyPair& mine, uint32_t self, const PublicKey& theirs, uint32_t other, PairKeys* out) {
  // With equal numbers both sides would take the client's part and their keys would not cross.
  if (!Ready() || self == other) return false;
  uint8_t rx[crypto_kx_SESSIONKEYBYTES], tx[crypto_kx_SESSIONKEYBYTES];
  // The lower endpoint number takes the server's part, the higher the
  // client's: both compute the same two keys.
  const int result =
      self < other ? crypto_kx_server_session_keys(rx, tx, mine.publicKey.data(), mine.secretKey.data(), theirs.data())
                   : crypto_kx_client_session_keys(rx, tx, mine.publicKey.data(), mine.secretKey.data(), theirs.data());
  if (result == 0) {
    // Both sides keep the same leading 16 bytes, so one's send key is the other's receive key.
    memcpy(out->send.data(), tx, out->send.size());
    memcpy(out->receive.data(), rx, out->receive.size());
  }
  sodium_memzero(rx, sizeof rx);
  sodium_memzero(tx, sizeof tx);
  return result == 0;
}

uint64_t SipHash24(const Key& key, std::span<const uint8_t> bytes) {
  uint8_t out[crypto_shorthash_BYTES];
  crypto_shorthash(out, bytes.data(), bytes.size(), key.data());
  uint64_t v = 0;
  // Byte 0 ends up lowest, whatever the machine's byte order.
  for (size_t i = sizeof out; i-- > 0;) v = v << 8 | out[i];
  return v;
}

bool RandomBytes(std::span<uint8_t> bytes) {
  if (!Ready()) return false;
  randombytes_buf(bytes.data(), bytes.size());
  return true;
}

}  // namespace platform::net
