// Internals of the multiplayer module, shared by its session and message
// halves and reached by its tests.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/core_data.h"
#include "platform/net/session.h"

namespace engine::multiplayer {

// The operations of other modules that the message commands use, bound when
// the core data is passed. An empty entry is an operation of a module this
// program does not have: its step is skipped, and an item it would have to
// find does not exist.
struct NetItemOperations {
  // The bytes and size of a memory block; null when it does not exist.
  const uint8_t* (*memblockBytes)(int32_t block, uint32_t* size) = nullptr;
  // Makes (or remakes) a memory block holding a copy of bytes.
  bool (*makeMemblock)(int32_t block, const uint8_t* bytes, uint32_t size) = nullptr;
  void (*deleteMemblock)(int32_t block) = nullptr;
  // Item -> block and block -> item, in the memory-block exchange layouts;
  // 1 when the block or item was made, 0 when not (the module's error is
  // recorded).
  int32_t (*memblockFromImage)(int32_t block, int32_t image) = nullptr;
  int32_t (*imageFromMemblock)(int32_t image, int32_t block) = nullptr;
  int32_t (*memblockFromBitmap)(int32_t block, int32_t bitmap) = nullptr;
  int32_t (*bitmapFromMemblock)(int32_t bitmap, int32_t block) = nullptr;
  int32_t (*memblockFromSound)(int32_t block, int32_t sound) = nullptr;
  int32_t (*soundFromMemblock)(int32_t sound, int32_t block) = nullptr;
  int32_t (*memblockFromMesh)(int32_t block, int32_t mesh) = nullptr;
  int32_t (*meshFromMemblock)(int32_t mesh, int32_t block) = nullptr;
  int32_t (*imageExist)(int32_t image) = nullptr;
  int32_t (*bitmapExist)(int32_t bitmap) = nullptr;
  int32_t (*soundExist)(int32_t sound) = nullptr;
  int32_t (*meshExist)(int32_t mesh) = nullptr;
};

// One waiting user message: its packet as received, sender and receiver ids.
struct NetQueueEntry {
  std::vector<uint8_t> packet;
  uint32_t sender = 0;
  uint32_t receiver = 0;
};

// A player that joined or left, until the program takes it: its id, and the
// number it had when this machine removed it itself (0: the number of the
// id is looked up when taken).
struct PlayerNotice {
  uint32_t id = 0;
  int32_t number = 0;
};

// One found session: what the host said, and its display text.
struct NetSessionEntry {
  platform::net::SessionInfo info;
  std::string display;  // "name (players/maximum)"
  int32_t currentPlayers = 0;
  int32_t maxPlayers = 0;
};

inline constexpr size_t kMaxConnections = 64;
inline constexpr size_t kMaxSessions = 256;
inline constexpr int32_t kMaxPlayerNumber = 255;

struct MultiplayerState {
  CoreData* core = nullptr;
  // The manager: made by the first command that needs it.
  bool manager = false;
  std::vector<std::string> connections;
  int32_t chosenConnection = -1;
  std::string address;  // where the chosen connection looks for sessions
  // The port the chosen address names (0: none, the settings' port).
  uint16_t addressPort = 0;
  std::vector<NetSessionEntry> sessions;
  int32_t chosenSession = 0;
  std::unique_ptr<platform::net::Session> session;
  uint32_t localPlayerId = 0;
  // Player number 1..255 -> player id (0 free); entry 0 holds no player.
  std::array<uint32_t, kMaxPlayerNumber + 1> playerIndex{};
  int32_t sessionState = 0;  // 0 none, 1 hosting, 2 joined
  uint8_t sessionLost = 0, hostFlag = 0;
  // The ids of created and of destroyed players, oldest first, until each is
  // taken; the front is the id that TakeNetPlayerJoined or TakeNetPlayerLeft
  // gives next.
  std::deque<PlayerNotice> created, destroyed;

  // Waiting messages, and their packets' bytes: the queue holds at most
  // what a session does (platform::net::HeldFits), the rest waits in the
  // session.
  std::deque<NetQueueEntry> queue;
  size_t queueBytes = 0;
  // The current message.
  uint8_t messageWaiting = 0;
  int32_t messageType = 0;
  uint32_t senderId = 0, receiverId = 0;
  uint32_t value = 0;  // the integer's or the float's bits
  std::vector<uint8_t> payload;
  bool hasPayload = false;

  platform::net::SessionSettings settings;
  NetItemOperations items;
};

MultiplayerState& State();

// The receive loop: takes waiting events from the session into the queue and
// the session flags; stops after a system message.
void ReceiveNetMessages();
// The player number of an id (given the first free number when new); -1
// when the table is full; an id of 0 gives the first free number unstored.
int32_t PlayerNumberOf(uint32_t id);
void ReleaseCurrentMessage();
// A player notice kept until taken; a program that never takes them keeps
// the latest 1,024.
void PushPlayerNotice(std::deque<PlayerNotice>* notices, PlayerNotice notice);
// Forgets what the last session left waiting (player notices, its flags and
// messages), so that none of it is taken in the next one.
void ForgetSessionNotices();

// What PassCoreData binds: the operations of the modules this program has.
NetItemOperations DefaultNetItemOperations();

}  // namespace engine::multiplayer
