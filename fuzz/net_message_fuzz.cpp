// Fuzz target for what a peer of a multiplayer session can send: the session
// protocol's datagram decoder and the decoder of the players' message
// packets inside it. Any bytes must decode without a crash, and whatever is
// taken must write back to exactly the bytes it was read from, so that no
// field was read from outside the datagram or silently dropped.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "engine/net/net_packet.h"
#include "platform/net/net_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  platform::net::Datagram datagram;
  if (platform::net::DecodeDatagram(bytes, &datagram)) {
    const std::vector<std::uint8_t> again = platform::net::EncodeDatagram(datagram);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
    if (datagram.kind == platform::net::Kind::kUser) {
      engine::multiplayer::NetPacketView packet;
      engine::multiplayer::DecodeNetPacket(datagram.fragment, &packet);
    }
  }
  engine::multiplayer::NetPacketView packet;
  if (engine::multiplayer::DecodeNetPacket(bytes, &packet)) {
    const std::vector<std::uint8_t> again = engine::multiplayer::EncodeNetPacket(
        packet.type, packet.payload.data(), static_cast<std::uint32_t>(packet.payload.size()));
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
  }
  return 0;
}
