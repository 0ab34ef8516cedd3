// The message half of the multiplayer module: typed messages sent to
// players, the receive loop, the queue of waiting messages and the current
// message with its getters and conversions.
#include <bit>
#include <climits>
#include <cstring>
#include <span>
#include <string_view>

#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/numbered_table.h"
#include "engine/graphics2d/bitmap.h"
#include "engine/graphics2d/image.h"
#include "engine/media/sound.h"
#include "engine/net/multiplayer.h"
#include "engine/net/multiplayer_internal.h"
#include "engine/net/net_packet.h"
#include "engine/scene/memblock.h"
#include "engine/scene/memblock_module.h"
#include "engine/scene/object_meshes.h"

namespace engine::multiplayer {

namespace {

namespace net = platform::net;

// The numbers of the item modules that these commands raise and that their
// banners in error_codes.h do not name (3000 is the sound module's number
// for a sound that cannot be made here, not its position check).
constexpr int32_t kErrorSoundMakeFailed = 3000;
constexpr int32_t kErrorItemMakeFailed = 7000;

// The module's scratch block for the conversions.
constexpr int32_t kScratchBlock = 257;
constexpr int32_t kMaxMemblock = 255;
// Player notices kept for a program that does not take them.
constexpr size_t kMaxPlayerNotices = 1024;

// Sends one packet from the local player; player 0 is every player.
void SendNetPacket(int32_t type, int32_t player, const void* data, uint32_t size, bool guaranteed) {
  MultiplayerState& s = State();
  if (!s.manager || !s.sessionState || !s.session) return SkipRunTimeError(errors::kNetNoSession);
  uint32_t to = 0;
  if (player != 0) {
    if (player < 1 || player > kMaxPlayerNumber || !s.playerIndex[static_cast<size_t>(player)]) {
      return SkipRunTimeError(errors::kNetPlayerNotExist);
    }
    to = s.playerIndex[static_cast<size_t>(player)];
  }
  if (size > net::kMaxMessageSize - kNetPacketHeaderSize) return SkipRunTimeError(errors::kNetNoSession);
  const std::vector<uint8_t> packet = EncodeNetPacket(type, data, size);
  if (!s.session->Send(s.localPlayerId, to, packet.data(), packet.size(), guaranteed)) {
    // A failed send is reported: the receiver has gone, or the session.
    bool receiverGone = false;
    if (to != 0) {
      receiverGone = true;
      for (const net::PlayerInfo& p : s.session->Players()) receiverGone = receiverGone && p.id != to;
    }
    SkipRunTimeError(receiverGone ? errors::kNetPlayerNotExist : errors::kNetNoSession);
  }
}

// Whether an item exists, asked of its module (an item of a module this
// program does not have never exists).
bool Exists(int32_t (*exist)(int32_t), int32_t number) { return exist && exist(number); }

// Sends the scratch block that convert made from the item. Nothing is sent
// when the conversion fails (its module has recorded why), so that a block
// left from an earlier conversion never goes out in its place.
void SendThroughScratchBlock(int32_t type, int32_t player, int32_t (*convert)(int32_t, int32_t), int32_t item,
                             int32_t guaranteed) {
  const NetItemOperations& ops = State().items;
  if (!convert || !ops.memblockBytes) return;
  if (!convert(kScratchBlock, item)) return;
  uint32_t size = 0;
  const uint8_t* bytes = ops.memblockBytes(kScratchBlock, &size);
  if (bytes) SendNetPacket(type, player, bytes, size, guaranteed == 1);
}

// Makes the scratch block from the current payload and the item from it;
// the payload stays for another conversion.
void ConvertThroughScratchBlock(int32_t (*convert)(int32_t, int32_t), int32_t item, int32_t makeError,
                                const char* where = __builtin_FUNCTION()) {
  MultiplayerState& s = State();
  const NetItemOperations& ops = s.items;
  if (s.payload.empty()) return;
  // An item of a kind this program cannot make is refused before any block
  // is touched.
  if (!convert) return SetRunTimeError(makeError, where);
  if (ops.deleteMemblock && ops.memblockBytes) {
    uint32_t size = 0;
    if (ops.memblockBytes(kScratchBlock, &size)) ops.deleteMemblock(kScratchBlock);
  }
  if (!ops.makeMemblock ||
      !ops.makeMemblock(kScratchBlock, s.payload.data(), static_cast<uint32_t>(s.payload.size()))) {
    return SetRunTimeError(makeError, where);
  }
  convert(item, kScratchBlock);
}

int32_t ImageExistFor(int32_t n) { return image::ImageExist(n); }
int32_t BitmapExistFor(int32_t n) { return bitmap::BitmapExist(n); }
int32_t SoundExistFor(int32_t n) { return sound::SoundExist(n); }

const uint8_t* MemblockBytesFor(int32_t block, uint32_t* size) {
  const std::span<uint8_t> bytes = memblock::MemblockBytes(block);
  if (bytes.empty()) return nullptr;
  *size = static_cast<uint32_t>(bytes.size());
  return bytes.data();
}

bool MakeMemblockFor(int32_t block, const uint8_t* bytes, uint32_t size) {
  if (size > static_cast<uint32_t>(INT32_MAX)) return false;
  return memblock::MakeMemblockFromBytes(block, bytes, static_cast<int32_t>(size));
}

}  // namespace

NetItemOperations DefaultNetItemOperations() {
  NetItemOperations ops;
  ops.memblockBytes = MemblockBytesFor;
  ops.makeMemblock = MakeMemblockFor;
  ops.deleteMemblock = memblock::FreeMemblockQuiet;
  ops.memblockFromImage = memblock::MakeMemblockFromImage;
  ops.imageFromMemblock = memblock::MakeImageFromMemblock;
  ops.memblockFromBitmap = memblock::MakeMemblockFromBitmap;
  ops.bitmapFromMemblock = memblock::MakeBitmapFromMemblock;
  ops.memblockFromSound = memblock::MakeMemblockFromSound;
  ops.soundFromMemblock = memblock::MakeSoundFromMemblock;
  ops.imageExist = ImageExistFor;
  ops.bitmapExist = BitmapExistFor;
  ops.soundExist = SoundExistFor;
  ops.memblockFromMesh = memblock::MakeMemblockFromMesh;
  ops.meshFromMemblock = memblock::MakeMeshFromMemblock;
  ops.meshExist = objects::MeshExist;
  return ops;
}

void ReleaseCurrentMessage() {
  MultiplayerState& s = State();
  s.payload.clear();
  s.payload.shrink_to_fit();
  s.hasPayload = false;
}

void PushPlayerNotice(std::deque<PlayerNotice>* notices, PlayerNotice notice) {
  if (notices->size() >= kMaxPlayerNotices) notices->pop_front();
  notices->push_back(notice);
}

void ForgetSessionNotices() {
  MultiplayerState& s = State();
  s.created.clear();
  s.destroyed.clear();
  s.queue.clear();
  s.queueBytes = 0;
  s.sessionLost = s.hostFlag = 0;
}

void ReceiveNetMessages() {
  MultiplayerState& s = State();
  if (!s.manager || !s.session) return;
  net::Event event;
  for (;;) {
    // A full queue takes no more messages: they wait in the session, which
    // drops what comes past its own cap.
    size_t next = 0;
    if (s.session->MessageWaits(&next) && !net::HeldFits(s.settings, s.queue.size(), s.queueBytes, next)) return;
    if (!s.session->Receive(&event)) return;
    switch (event.kind) {
      case net::EventKind::kPlayerCreated: PushPlayerNotice(&s.created, {event.player}); return;
      case net::EventKind::kPlayerDestroyed: PushPlayerNotice(&s.destroyed, {event.player}); return;
      case net::EventKind::kSessionLost:
        s.sessionLost = 1;
        s.sessionState = 0;
        return;
      case net::EventKind::kBecameHost: s.hostFlag = 1; return;
      case net::EventKind::kMessage: {
        // Only a whole, well-formed packet of a known type waits in the queue.
        NetPacketView packet;
        if (!DecodeNetPacket(event.data, &packet)) break;
        s.queueBytes += event.data.size();
        s.queue.push_back(NetQueueEntry{std::move(event.data), event.from, event.to});
        break;
      }
    }
  }
}

// ---- Sending ------------------------------------------------------------------------------

void SendNetInteger(int32_t player, int32_t value) {
  const uint32_t bits = static_cast<uint32_t>(value);
  const uint8_t bytes[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                            static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
  SendNetPacket(kNetInteger, player, bytes, 4, false);
}

void SendNetFloat(int32_t player, float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const uint8_t bytes[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                            static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
  SendNetPacket(kNetFloat, player, bytes, 4, false);
}

void SendNetText(int32_t player, const char* text) {
  const std::string_view t = text ? std::string_view(text) : std::string_view();
  std::vector<char> withZero(t.begin(), t.end());
  withZero.push_back(0);
  SendNetPacket(kNetText, player, withZero.data(), static_cast<uint32_t>(withZero.size()), false);
}

void SendNetMemblock(int32_t player, int32_t block, int32_t guaranteed) {
  if (block < 1 || block > kMaxMemblock) return SetRunTimeError(errors::kMemblockNumberIllegal);
  const NetItemOperations& ops = State().items;
  uint32_t size = 0;
  const uint8_t* bytes = ops.memblockBytes ? ops.memblockBytes(block, &size) : nullptr;
  if (!bytes) return SetRunTimeError(errors::kMemblockNotExist);
  SendNetPacket(kNetMemblock, player, bytes, size, guaranteed == 1);
}

void SendNetImage(int32_t player, int32_t image, int32_t guaranteed) {
  if (!InResourceRange(image)) return SetRunTimeError(errors::kImageNumberIllegal);
  if (!Exists(State().items.imageExist, image)) return SetRunTimeError(errors::kImageNotExist);
  SendThroughScratchBlock(kNetImage, player, State().items.memblockFromImage, image, guaranteed);
}

void SendNetBitmap(int32_t player, int32_t bitmap, int32_t guaranteed) {
  if (bitmap < 0 || bitmap > kMaxResourceNumber) return SetRunTimeError(errors::kBitmapNumberIllegal);
  // Bitmap 0, the screen, is always there.
  if (bitmap != 0 && !Exists(State().items.bitmapExist, bitmap)) return SetRunTimeError(errors::kBitmapNotExist);
  SendThroughScratchBlock(kNetBitmap, player, State().items.memblockFromBitmap, bitmap, guaranteed);
}

void SendNetSound(int32_t player, int32_t sound, int32_t guaranteed) {
  if (!InResourceRange(sound)) return SetRunTimeError(errors::kSoundNumberIllegal);
  if (!Exists(State().items.soundExist, sound)) return SetRunTimeError(errors::kSoundNotExist);
  SendThroughScratchBlock(kNetSound, player, State().items.memblockFromSound, sound, guaranteed);
}

void SendNetMesh(int32_t player, int32_t mesh, int32_t guaranteed) {
  if (!InResourceRange(mesh)) return SetRunTimeError(errors::kMeshNumberIllegal);
  if (!Exists(State().items.meshExist, mesh)) return SetRunTimeError(errors::kMeshNotExist);
  SendThroughScratchBlock(kNetMesh, player, State().items.memblockFromMesh, mesh, guaranteed);
}

// ---- Receiving ----------------------------------------------------------------------------

void TakeNetMessage() {
  MultiplayerState& s = State();
  if (!s.manager || !s.sessionState) return SkipRunTimeError(errors::kNetNoSession);
  ReceiveNetMessages();
  if (s.queue.empty()) {
    s.messageType = 0;
    s.messageWaiting = 0;
    return;
  }
  NetQueueEntry entry = std::move(s.queue.front());
  s.queue.pop_front();
  s.queueBytes -= entry.packet.size();
  NetPacketView packet;
  DecodeNetPacket(entry.packet, &packet);  // checked when it was queued
  ReleaseCurrentMessage();
  s.messageType = packet.type;
  s.senderId = entry.sender;
  s.receiverId = entry.receiver;
  s.messageWaiting = 1;
  s.value = 0;
  if (packet.type == kNetInteger || packet.type == kNetFloat) {
    s.value = static_cast<uint32_t>(packet.payload[0]) | static_cast<uint32_t>(packet.payload[1]) << 8 |
              static_cast<uint32_t>(packet.payload[2]) << 16 | static_cast<uint32_t>(packet.payload[3]) << 24;
  } else if (!packet.payload.empty()) {
    s.payload.assign(packet.payload.begin(), packet.payload.end());
    s.hasPayload = true;
  }
}

int32_t NetMessageWaiting() { return State().messageWaiting && State().sessionState ? 1 : 0; }
int32_t NetMessageKind() { return State().messageType; }
int32_t NetMessageSender() { return PlayerNumberOf(State().senderId); }
int32_t NetMessageReceiver() { return PlayerNumberOf(State().receiverId); }

int32_t NetMessageIntegerValue() {
  return State().messageType == kNetInteger ? static_cast<int32_t>(State().value) : 0;
}

float NetMessageFloatValue() { return State().messageType == kNetFloat ? std::bit_cast<float>(State().value) : 0.0f; }

char* NetMessageText(char* previous) {
  MultiplayerState& s = State();
  // The whole text as it was sent, up to its first zero: a text is never
  // cut on the way.
  std::string_view text;
  if (s.messageType == kNetText && s.hasPayload && s.manager && s.sessionState) {
    const char* chars = reinterpret_cast<const char*>(s.payload.data());
    text = std::string_view(chars, strnlen(chars, s.payload.size()));
  }
  char* result = nullptr;
  if (s.core && s.core->allocateString) {
    if (previous) s.core->allocateString(&previous, 0);
    s.core->allocateString(&result, static_cast<uint32_t>(text.size() + 1));
    if (result && !text.empty()) memcpy(result, text.data(), text.size());
  }
  // A text is given once.
  if (s.messageType == kNetText) ReleaseCurrentMessage();
  return result;
}

void NetMessageToMemblock(int32_t block) {
  MultiplayerState& s = State();
  if (s.messageType != kNetMemblock) return;
  if (block < 1 || block > kMaxMemblock) return SetRunTimeError(errors::kMemblockNumberIllegal);
  if (s.payload.empty()) return SetRunTimeError(errors::kMemblockNoMemory);
  const NetItemOperations& ops = s.items;
  uint32_t size = 0;
  if (ops.deleteMemblock && ops.memblockBytes && ops.memblockBytes(block, &size)) ops.deleteMemblock(block);
  if (!ops.makeMemblock || !ops.makeMemblock(block, s.payload.data(), static_cast<uint32_t>(s.payload.size()))) {
    return SetRunTimeError(errors::kMemblockNoMemory);
  }
  ReleaseCurrentMessage();
}

void NetMessageToImage(int32_t image) {
  if (State().messageType != kNetImage) return;
  if (!InResourceRange(image)) return SetRunTimeError(errors::kImageNumberIllegal);
  ConvertThroughScratchBlock(State().items.imageFromMemblock, image, kErrorItemMakeFailed);
}

void NetMessageToBitmap(int32_t bitmap) {
  if (State().messageType != kNetBitmap) return;
  if (bitmap < 0 || bitmap > kMaxResourceNumber) return SetRunTimeError(errors::kBitmapNumberIllegal);
  ConvertThroughScratchBlock(State().items.bitmapFromMemblock, bitmap, kErrorItemMakeFailed);
}

void NetMessageToSound(int32_t sound) {
  if (State().messageType != kNetSound) return;
  if (!InResourceRange(sound)) return SetRunTimeError(errors::kSoundNumberIllegal);
  ConvertThroughScratchBlock(State().items.soundFromMemblock, sound, kErrorSoundMakeFailed);
}

void NetMessageToMesh(int32_t mesh) {
  if (State().messageType != kNetMesh) return;
  if (!InResourceRange(mesh)) return SetRunTimeError(errors::kMeshNumberIllegal);
  ConvertThroughScratchBlock(State().items.meshFromMemblock, mesh, kErrorItemMakeFailed);
}

int32_t NetQueueLength() { return static_cast<int32_t>(State().queue.size()); }

}  // namespace engine::multiplayer
