// Multiplayer module: finds the network connections of the machine, hosts
// or joins a session of this application, manages the players of the
// session, and sends and receives typed messages between them. Players are
// addressed by small player numbers 1..255 (0 in a send means every player).
// Lists go to the engine checklist. Incoming messages are read only when a
// command polls.
#pragma once

#include <cstdint>

namespace engine::multiplayer {

/// \addtogroup multiplayer
/// Sessions run over TCP/IP between copies of this engine. Players are
/// addressed by player numbers 1..255 (0 in a send means every other player).
/// The numbers are this machine's own: a session starts with none given, and
/// each player takes the lowest free number when this machine first meets it (a
/// join notice, a message's sender, ListNetPlayers, AddNetPlayerNumber,
/// JoinOrHostNetSession), and the numbers of players that left are given back
/// when no number is free and nothing waiting names them. So the host's own
/// player, met after its first guest's join notice, is number 2 on the host
/// (the guest is 1), and one player's number differs between machines: send
/// to the numbers TakeNetPlayerJoined and NetMessageSender give. A send to a number no player holds sends nothing and
/// records nothing. Lists go to the checklist (see the system commands).
/// Messages that arrive are read only when a command polls (TakeNetMessage and
/// the Take... notices). Most failures go through the silent error entries, so
/// only the result tells of them (NetNoSession, 8513, and the like); the number
/// checks of the things sent record their modules' errors.
/// @{

/// Fills the checklist with the machine's network connections, one row a
/// connection (its name as the text).
void ListNetConnections();
/// Chooses connection number (1..64, from the list; NetConnectionNumberIllegal,
/// 8510, else); address is the machine to ask for sessions ("" this
/// machine), and may end in the port sessions are hosted on and looked for
/// at (`127.0.0.1:47700`, `[::1]:47700`; 47624 without one).
void ChooseNetConnection(int32_t number, const char* address = "");
/// Fills the checklist with the sessions the chosen address offers: the
/// session's name as the text, value A its players, value B its most.
void ListNetSessions();
/// Hosts a session of sessionName, with the local player playerName and at
/// most maxPlayers players (2..255; NetMaxPlayersIllegal, 8507, else);
/// another machine takes over as host when this one leaves. Records
/// NetSessionNameEmpty (8509) and NetPlayerNameMissing (8508).
void HostNetSession(const char* sessionName, const char* playerName, int32_t maxPlayers);
/// As above; kind 1 lets another machine take over as host, 2 makes a
/// client-server session, any other value neither.
void HostNetSession(const char* sessionName, const char* playerName, int32_t maxPlayers, int32_t kind);
/// Joins session number (1..256) of the last session listing as the player
/// playerName (NetSessionNumberIllegal, 8511, else); with no connection
/// chosen, the first session this machine hosts.
void JoinNetSession(int32_t number, const char* playerName);
/// Joins the first session the chosen address offers, else hosts one as
/// HostNetSession does; the local player's number, or 0 when neither
/// worked. A join numbers the players already there first (so the local
/// player takes the number after theirs); a host's own player is 1.
int32_t JoinOrHostNetSession(const char* sessionName, const char* playerName, int32_t maxPlayers, int32_t kind);
/// Leaves the session (telling the other machines) and forgets the
/// connection chosen.
void CloseNetSession();
/// 1 while this machine is in a session, else 0.
int32_t NetSessionActive();
/// 1 once the session was lost (the host gone with no one to take over),
/// else 0; the flag is cleared.
int32_t TakeNetSessionDropped();
/// 1 once this machine became the session's host, else 0; the flag is
/// cleared.
int32_t TakeNetHostMigrated();

/// Adds another local player named playerName to the session.
void AddNetPlayer(const char* playerName);
/// As AddNetPlayer; the new player's number, 0 on failure.
int32_t AddNetPlayerNumber(const char* playerName);
/// Removes local player number (1..255; NetPlayerNumberIllegal, 8512,
/// else) from the session; only this machine's own players can be removed.
void RemoveNetPlayer(int32_t number);
/// Fills the checklist with the session's players: the name as the text,
/// value A the player number, B its session id, C 1 for every player this
/// machine made (the one it hosted or joined with and each one added), D 1
/// for the server player (the host's first).
void ListNetPlayers();
/// The number of the oldest player that joined and was not yet taken, or
/// 0.
int32_t TakeNetPlayerJoined();
/// The number of the oldest player that left and was not yet taken, or 0.
int32_t TakeNetPlayerLeft();

/// Sends an integer, a float or a text to player (0: every other player),
/// not guaranteed: a message the network loses is not sent again. A text
/// goes whole, up to its first zero, however long (NetMessageText gives it
/// so).
/// @{
void SendNetInteger(int32_t player, int32_t value);
void SendNetFloat(int32_t player, float value);
void SendNetText(int32_t player, const char* text);
/// @}
/// Sends a memory block (1..255; MemblockNumberIllegal, 5101, else), an
/// image, a bitmap (0 the screen), a sound or a mesh to player, each in its
/// memory-block layout; guaranteed 1 makes the session deliver it whole and
/// in order, 0 (the default) lets it be dropped when the network loses it.
/// A missing item records its module's missing error; block 257 is the
/// module's own, through which items are converted.
/// @{
void SendNetMemblock(int32_t player, int32_t block, int32_t guaranteed = 0);
void SendNetImage(int32_t player, int32_t image, int32_t guaranteed = 0);
void SendNetBitmap(int32_t player, int32_t bitmap, int32_t guaranteed = 0);
void SendNetSound(int32_t player, int32_t sound, int32_t guaranteed = 0);
void SendNetMesh(int32_t player, int32_t mesh, int32_t guaranteed = 0);
/// @}

/// Takes the oldest message that arrived as the current message (none: the
/// kind becomes 0).
void TakeNetMessage();
/// 1 while a message taken is current, else 0.
int32_t NetMessageWaiting();
/// The current message's kind: 1 integer, 2 float, 3 text, 4 memory block,
/// 5 image, 6 bitmap, 7 sound, 8 mesh (0 none).
int32_t NetMessageKind();
/// The player number of the current message's sender.
int32_t NetMessageSender();
/// The player number of this machine's player the current message came to
/// (a message to every player comes once to each of this machine's
/// players).
int32_t NetMessageReceiver();
/// The current message's integer (0 unless it is an integer message).
int32_t NetMessageIntegerValue();
/// The current message's float (0.0 unless it is a float message).
float NetMessageFloatValue();
/// The current message's text, whole, as SendNetText sent it; a text is
/// given once, the next call gives an empty string. Frees previous first.
char* NetMessageText(char* previous);
/// Makes memory block block (1..255; MemblockNumberIllegal, 5101, else)
/// from the current memory-block message's bytes; nothing for a message of
/// another kind.
void NetMessageToMemblock(int32_t block);
/// Makes image image, bitmap bitmap, sound sound or mesh mesh from the
/// current message of that kind (nothing for a message of another kind),
/// through block 257 as MakeImageFromMemblock and its siblings do, with
/// their errors; the message stays, so it can be made again. A number out
/// of its module's range records that module's number error.
/// @{
void NetMessageToImage(int32_t image);
void NetMessageToBitmap(int32_t bitmap);
void NetMessageToSound(int32_t sound);
void NetMessageToMesh(int32_t mesh);
/// @}
/// The number of messages that arrived and were not yet taken.
int32_t NetQueueLength();

/// @}

}  // namespace engine::multiplayer
