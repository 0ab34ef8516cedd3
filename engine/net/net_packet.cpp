/*
 * Turns a typed message into one flat byte packet for sending, and checks a received packet whole
 * before giving a view of its payload.
 */
#include "engine/net/net_packet.h"

#include <cstring>

namespace engine::multiplayer {

namespace {

uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void WriteU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

bool DecodeNetPacket(std::span<const uint8_t> bytes, NetPacketView* packet) {
  if (bytes.size() < kNetPacketHeaderSize) return false;
  const int32_t type = static_cast<int32_t>(ReadU32(bytes.data()));
  const uint64_t size = ReadU32(bytes.data() + 4);
  // The subtraction cannot wrap, as shorter packets were refused above; 12 bytes need a size field
  // of 4.
  if (type < kNetInteger || type > kNetMesh || size != bytes.size() - kNetPacketHeaderSize) return false;
  std::span<const uint8_t> payload = bytes.subspan(kNetPacketHeaderSize);
  // TakeNetMessage reads four payload bytes unchecked and relies on this.
  if ((type == kNetInteger || type == kNetFloat) && size != 4) return false;
  if (type == kNetText && (size == 0 || payload[size - 1] != 0)) return false;
  // The payload points into the caller's bytes, which must outlive the view.
  packet->type = type;
  packet->payload = payload;
  return true;
}

std::vector<uint8_t> EncodeNetPacket(int32_t type, const void* payload, uint32_t size) {
  std::vector<uint8_t> bytes(kNetPacketHeaderSize + size);
  WriteU32(bytes.data(), static_cast<uint32_t>(type));
  WriteU32(bytes.data() + 4, size);
  // With size 0, payload may be null.
  if (size) memcpy(bytes.data() + kNetPacketHeaderSize, payload, size);
  return bytes;
}

}  // namespace engine::multiplayer
