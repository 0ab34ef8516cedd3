// Multiplayer module: finds the network connections of the machine, hosts
// or joins a session of this application, manages the players of the
// session, and sends and receives typed messages between them. Players are
// addressed by small player numbers 1..255 (0 in a send means every player).
// Lists go to the engine checklist. Incoming messages are read only when a
// command polls.
#pragma once

#include <cstdint>

namespace engine::multiplayer {

// ---- Connections and sessions ------------------------------------------------
void ListNetConnections();
// number 1..64; address: the machine to ask for sessions ("" this machine).
void ChooseNetConnection(int32_t number, const char* address = "");
void ListNetSessions();
// Hosts with host migration.
void HostNetSession(const char* sessionName, const char* playerName, int32_t maxPlayers);
// kind 1 host migration, 2 client-server, other 0.
void HostNetSession(const char* sessionName, const char* playerName, int32_t maxPlayers, int32_t kind);
// number 1..256 of the last session listing.
void JoinNetSession(int32_t number, const char* playerName);
// Joins the first session found, else hosts; the local player's number.
int32_t JoinOrHostNetSession(const char* sessionName, const char* playerName, int32_t maxPlayers, int32_t kind);
void CloseNetSession();
int32_t NetSessionActive();
int32_t TakeNetSessionDropped();
int32_t TakeNetHostMigrated();

// ---- Players ------------------------------------------------------------------
void AddNetPlayer(const char* playerName);
// As AddNetPlayer; the new player's number, 0 on failure.
int32_t AddNetPlayerNumber(const char* playerName);
void RemoveNetPlayer(int32_t number);
void ListNetPlayers();
int32_t TakeNetPlayerJoined();
int32_t TakeNetPlayerLeft();

// ---- Sending -------------------------------------------------------------------
void SendNetInteger(int32_t player, int32_t value);
void SendNetFloat(int32_t player, float value);
void SendNetText(int32_t player, const char* text);
void SendNetMemblock(int32_t player, int32_t block, int32_t guaranteed = 0);
void SendNetImage(int32_t player, int32_t image, int32_t guaranteed = 0);
void SendNetBitmap(int32_t player, int32_t bitmap, int32_t guaranteed = 0);
void SendNetSound(int32_t player, int32_t sound, int32_t guaranteed = 0);
void SendNetMesh(int32_t player, int32_t mesh, int32_t guaranteed = 0);

// ---- Receiving -----------------------------------------------------------------
void TakeNetMessage();
int32_t NetMessageWaiting();
int32_t NetMessageKind();
int32_t NetMessageSender();
int32_t NetMessageReceiver();
int32_t NetMessageIntegerValue();
float NetMessageFloatValue();
// Engine string (the caller's previous string is freed first); a text is
// given once, the next call gives an empty string.
char* NetMessageText(char* previous);
void NetMessageToMemblock(int32_t block);
void NetMessageToImage(int32_t image);
void NetMessageToBitmap(int32_t bitmap);
void NetMessageToSound(int32_t sound);
void NetMessageToMesh(int32_t mesh);
int32_t NetQueueLength();

}  // namespace engine::multiplayer
