// The packet every user message between players travels as: a signed 32-bit
// message type, an unsigned 32-bit payload size and the payload
// (little-endian, no padding). Reading checks it whole before anything is
// taken from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace engine::multiplayer {

enum NetMessageType : int32_t {
  kNetInteger = 1,
  kNetFloat = 2,
  kNetText = 3,
  kNetMemblock = 4,
  kNetImage = 5,
  kNetBitmap = 6,
  kNetSound = 7,
  kNetMesh = 8,
};

inline constexpr size_t kNetPacketHeaderSize = 8;

struct NetPacketView {
  int32_t type = 0;
  std::span<const uint8_t> payload;
};

// True only for a packet of a known type whose length is exactly the header
// plus its size field; integers and floats have 4 bytes, a text ends with its
// terminating zero.
bool DecodeNetPacket(std::span<const uint8_t> bytes, NetPacketView* packet);

std::vector<uint8_t> EncodeNetPacket(int32_t type, const void* payload, uint32_t size);

}  // namespace engine::multiplayer
