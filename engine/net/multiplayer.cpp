#include "engine/net/multiplayer.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>
#include <string>
#include <string_view>

#include "engine/core/checklist.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/net/multiplayer_internal.h"
#include "engine/net/multiplayer_module.h"
#include "engine/system/system.h"

namespace engine::multiplayer {

namespace {

namespace net = platform::net;

MultiplayerState g_multiplayer;

// The application's sessions carry this id; only they are listed and joined.
constexpr net::Guid kApplicationId = {0x93, 0x08, 0x2F, 0x7D, 0x73, 0x0B, 0xFF, 0x48,
                                      0xAE, 0x7F, 0x66, 0x83, 0xEC, 0x72, 0x6B, 0x21};

// The one service provider there is: IPX, modem and serial links do not
// exist here.
constexpr char kTcpIpConnection[] = "TCP/IP";

constexpr int32_t kKindMigrateHost = 1;
constexpr int32_t kKindClientServer = 2;
constexpr size_t kNameLimit = 255;

std::string_view View(const char* text) { return text ? std::string_view(text) : std::string_view(); }

std::string Cut(std::string_view text) { return std::string(text.substr(0, kNameLimit)); }

// The settings of the chosen connection: its address's port, when it names
// one, in place of the default.
net::SessionSettings Settings() {
  const MultiplayerState& s = g_multiplayer;
  net::SessionSettings settings = s.settings;
  if (s.addressPort != 0) settings.port = s.addressPort;
  return settings;
}

// An address may name a port after its host ("127.0.0.1:47700",
// "[::1]:47700", "name:47700"): sessions are then looked for and hosted on
// that port, so that several sessions can run on one machine. An IPv6
// address names one in brackets only. False when the port is not a number
// of 1..65535.
bool SplitAddress(std::string_view address, std::string* host, uint16_t* port) {
  *port = 0;
  std::string_view rest;
  if (!address.empty() && address.front() == '[') {
    const size_t close = address.find(']');
    if (close == std::string_view::npos) return false;
    *host = std::string(address.substr(1, close - 1));
    rest = address.substr(close + 1);
    if (rest.empty()) return true;
    if (rest.front() != ':') return false;
    rest.remove_prefix(1);
  } else {
    const size_t colon = address.find(':');
    if (colon == std::string_view::npos || address.find(':', colon + 1) != std::string_view::npos) {
      *host = std::string(address);  // no port, or an IPv6 address without brackets
      return true;
    }
    *host = std::string(address.substr(0, colon));
    rest = address.substr(colon + 1);
  }
  if (rest.empty() || rest.size() > 5) return false;
  uint32_t value = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value < 1 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

void MakeManager() {
  MultiplayerState& s = g_multiplayer;
  if (s.manager) return;
  s.manager = true;
  s.connections = {kTcpIpConnection};
  s.chosenConnection = -1;
  s.sessions.clear();
  s.sessionState = 0;
  ForgetSessionNotices();
}

// Appends the sessions that answer at the chosen address; false when the
// address cannot be asked.
bool EnumerateSessions() {
  MultiplayerState& s = g_multiplayer;
  bool ok = false;
  for (net::SessionInfo& info : net::FindSessions(kApplicationId, s.address, Settings(), &ok)) {
    if (s.sessions.size() >= kMaxSessions) break;
    NetSessionEntry entry;
    entry.currentPlayers = static_cast<int32_t>(info.players);
    entry.maxPlayers = static_cast<int32_t>(info.maxPlayers);
    entry.display = Cut(info.name + " (" + std::to_string(info.players) + "/" + std::to_string(info.maxPlayers) + ")");
    entry.info = std::move(info);
    s.sessions.push_back(std::move(entry));
  }
  return ok;
}

// Takes connection index (-1: the default, the TCP/IP one).
bool ChooseConnection(int32_t index) {
  MultiplayerState& s = g_multiplayer;
  if (index < 0) index = 0;
  if (static_cast<size_t>(index) >= s.connections.size()) return false;
  s.chosenConnection = index;
  return true;
}

// Sets the connection's address and lists the sessions there.
bool InitialiseConnection(std::string_view address) {
  MultiplayerState& s = g_multiplayer;
  s.sessions.clear();
  if (!SplitAddress(address, &s.address, &s.addressPort)) {
    s.address.clear();
    s.addressPort = 0;
    return false;
  }
  return EnumerateSessions();
}

// The manager for a host or join command: the default connection, this
// machine's sessions.
bool MakeManagerForSession() {
  MakeManager();
  if (g_multiplayer.chosenConnection >= 0) return true;
  return ChooseConnection(-1) && InitialiseConnection("");
}

void ClearPlayerIndex() { g_multiplayer.playerIndex.fill(0); }

// Writes the checklist rows texts[i] (with values) in two passes: the
// longest text first (at least minLength), then the rows.
void FillChecklist(const std::vector<std::string>& texts, const std::vector<std::array<int32_t, 4>>& values,
                   bool withValues, size_t minLength = 0) {
  CoreData* core = g_multiplayer.core;
  if (!core) return;
  core->checklistFlags[system::kChecklistFilledFlag] = 1;
  core->checklistFlags[system::kChecklistTextsFlag] = 1;
  core->checklistFlags[system::kChecklistValuesFlag] = 0;
  core->checklistCount = 0;
  size_t longest = minLength;
  for (const std::string& t : texts) longest = std::max(longest, t.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    EnsureChecklistCapacity(static_cast<uint32_t>(i), static_cast<uint32_t>(longest));
    ChecklistItem* row = ChecklistRow(static_cast<int32_t>(i));
    if (!row || !row->text) return;
    memcpy(row->text, texts[i].c_str(), texts[i].size() + 1);
    if (withValues) {
      row->valueA = values[i][0];
      row->valueB = values[i][1];
      row->valueC = values[i][2];
      row->valueD = values[i][3];
      core->checklistFlags[system::kChecklistValuesFlag] = 1;
    }
    core->checklistCount = static_cast<int32_t>(i + 1);
  }
}

uint32_t SessionFlags(int32_t kind) {
  if (kind == kKindMigrateHost) return net::kSessionMigrateHost;
  if (kind == kKindClientServer) return net::kSessionClientServer;
  return 0;
}

void Host(const char* sessionName, const char* playerName, int32_t maxPlayers, int32_t kind,
          const char* where = __builtin_FUNCTION()) {
  MultiplayerState& s = g_multiplayer;
  if (s.sessionState) return SkipRunTimeError(errors::kNetSessionAlreadySet);
  if (!MakeManagerForSession()) return SkipRunTimeError(errors::kNetHostFailed);
  if (View(sessionName).empty()) return SetRunTimeError(errors::kNetSessionNameEmpty, where);
  if (View(playerName).empty()) return SetRunTimeError(errors::kNetPlayerNameMissing, where);
  if (maxPlayers < 2 || maxPlayers > kMaxPlayerNumber) return SetRunTimeError(errors::kNetMaxPlayersIllegal, where);
  s.session = net::Session::Host(kApplicationId, Cut(View(sessionName)), static_cast<uint32_t>(maxPlayers),
                                 SessionFlags(kind), Settings());
  if (!s.session) return SkipRunTimeError(errors::kNetHostFailed);
  s.localPlayerId = s.session->CreatePlayer(Cut(View(playerName)), true);
  if (!s.localPlayerId) {
    s.session.reset();
    return SkipRunTimeError(errors::kNetHostFailed);
  }
  s.sessionState = 1;
  ClearPlayerIndex();
  ForgetSessionNotices();
}

// Joining; with report false no failure raises an error.
void Join(int32_t number, const char* playerName, bool report, const char* where = __builtin_FUNCTION()) {
  MultiplayerState& s = g_multiplayer;
  auto raise = [report, where](int32_t error) {
    if (report) SetRunTimeError(error, where);
  };
  if (s.sessionState) return SkipRunTimeError(errors::kNetSessionAlreadySet);
  if (!playerName) return raise(errors::kNetPlayerNameMissing);
  int64_t index = int64_t{number} - 1;
  if (!s.manager) {
    // Made now: this machine's sessions, and the first of them is taken.
    if (!MakeManagerForSession()) return SkipRunTimeError(errors::kNetJoinFailed);
    index = 0;
  }
  if (index < 0 || index > int64_t{kMaxSessions} - 1) return raise(errors::kNetSessionNumberIllegal);
  if (View(playerName).empty()) return raise(errors::kNetPlayerNameMissing);
  s.chosenSession = static_cast<int32_t>(index);
  EnumerateSessions();
  if (static_cast<size_t>(index) >= s.sessions.size()) return SkipRunTimeError(errors::kNetJoinFailed);
  net::JoinResult result;
  s.session = net::Session::Join(kApplicationId, s.sessions[static_cast<size_t>(index)].info, Settings(), &result);
  if (!s.session) {
    return SkipRunTimeError(result == net::JoinResult::kFull ? errors::kNetSessionRefusedPlayer
                                                             : errors::kNetJoinFailed);
  }
  s.localPlayerId = s.session->CreatePlayer(Cut(View(playerName)), false);
  if (!s.localPlayerId) {
    s.session.reset();
    return SkipRunTimeError(errors::kNetCreatePlayerFailed);
  }
  s.sessionState = 2;
  ClearPlayerIndex();
  ForgetSessionNotices();
}

bool HaveSession() { return g_multiplayer.manager && g_multiplayer.sessionState && g_multiplayer.session; }

}  // namespace

MultiplayerState& State() { return g_multiplayer; }

namespace {

// Gives back the numbers of players that are gone from the session and
// that nothing waiting names any more (an event in the session, a notice or
// message here, the current message); the lowest number given back, or -1.
int32_t GiveBackNumbers() {
  MultiplayerState& s = g_multiplayer;
  if (!s.session) return -1;
  std::vector<uint32_t> named = s.session->PlayersInWaitingEvents();
  for (const net::PlayerInfo& p : s.session->Players()) named.push_back(p.id);
  for (const auto* notices : {&s.created, &s.destroyed}) {
    for (const PlayerNotice& n : *notices) named.push_back(n.id);
  }
  for (const NetQueueEntry& e : s.queue) named.insert(named.end(), {e.sender, e.receiver});
  named.insert(named.end(), {s.senderId, s.receiverId});
  std::sort(named.begin(), named.end());
  int32_t lowest = -1;
  for (int32_t n = 1; n <= kMaxPlayerNumber; ++n) {
    const uint32_t id = s.playerIndex[static_cast<size_t>(n)];
    if (id == 0 || std::binary_search(named.begin(), named.end(), id)) continue;
    s.playerIndex[static_cast<size_t>(n)] = 0;
    if (lowest < 0) lowest = n;
  }
  return lowest;
}

}  // namespace

// The pool of player numbers gives back what it hands out. Invariant: a
// number is held by a player of the session or by a gone one that something
// waiting still names; when none is free, the others are given back (as
// ListNetPlayers gives back those of players it does not list).
int32_t PlayerNumberOf(uint32_t id) {
  auto& index = g_multiplayer.playerIndex;
  int32_t firstFree = -1;
  for (int32_t n = 1; n <= kMaxPlayerNumber; ++n) {
    if (index[static_cast<size_t>(n)] == 0) {
      if (firstFree < 0) firstFree = n;
    } else if (id != 0 && index[static_cast<size_t>(n)] == id) {
      return n;
    }
  }
  if (firstFree < 0) firstFree = GiveBackNumbers();
  if (id != 0 && firstFree > 0) index[static_cast<size_t>(firstFree)] = id;
  return firstFree;
}

// ---- Protocol --------------------------------------------------------------------

void Constructor() { ReleaseCurrentMessage(); }
void Destructor() { CloseNetSession(); }
void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }
void PassCoreData(CoreData* core) {
  g_multiplayer.core = core;
  g_multiplayer.items = DefaultNetItemOperations();
}
// Holds no device objects.
void RefreshD3D(int32_t) {}

// ---- Connections and sessions ------------------------------------------------------

void ListNetConnections() {
  MakeManager();
  FillChecklist(g_multiplayer.connections, {}, false);
}

void ChooseNetConnection(int32_t number, const char* address) {
  MakeManager();
  if (number < 1 || number > static_cast<int32_t>(kMaxConnections)) {
    return SetRunTimeError(errors::kNetConnectionNumberIllegal);
  }
  if (!ChooseConnection(number - 1)) return SkipRunTimeError(errors::kNetConnectionInitFailed);
  if (!InitialiseConnection(View(address))) SkipRunTimeError(errors::kNetAddressFailed);
}

void ListNetSessions() {
  MakeManager();
  MultiplayerState& s = g_multiplayer;
  s.sessions.clear();
  std::vector<std::string> texts;
  std::vector<std::array<int32_t, 4>> values;
  if (EnumerateSessions()) {
    for (const NetSessionEntry& e : s.sessions) {
      texts.push_back(e.display);
      values.push_back({e.currentPlayers, e.maxPlayers, 0, 0});
    }
  }
  FillChecklist(texts, values, true);
}

void HostNetSession(const char* sessionName, const char* playerName, int32_t maxPlayers) {
  Host(sessionName, playerName, maxPlayers, kKindMigrateHost);
}

void HostNetSession(const char* sessionName, const char* playerName, int32_t maxPlayers, int32_t kind) {
  Host(sessionName, playerName, maxPlayers, kind);
}

void JoinNetSession(int32_t number, const char* playerName) { Join(number, playerName, true); }

int32_t JoinOrHostNetSession(const char* sessionName, const char* playerName, int32_t maxPlayers, int32_t kind) {
  MultiplayerState& s = g_multiplayer;
  if (!s.sessionState && playerName) {
    Join(1, playerName, false);
    if (s.sessionState) {
      for (const net::PlayerInfo& p : s.session->Players()) {
        if (p.id != s.localPlayerId) PlayerNumberOf(p.id);
      }
    }
  }
  if (!s.sessionState) Host(sessionName, playerName, maxPlayers, kind);
  return s.sessionState ? PlayerNumberOf(s.localPlayerId) : 0;
}

void CloseNetSession() {
  MultiplayerState& s = g_multiplayer;
  s.sessionState = 0;
  ClearPlayerIndex();
  ReleaseCurrentMessage();
  if (!s.manager) return;
  s.session.reset();  // says goodbye to the other machines
  s.localPlayerId = 0;
  s.connections.clear();
  s.sessions.clear();
  ForgetSessionNotices();
  s.address.clear();
  s.chosenConnection = -1;
  s.chosenSession = 0;
  s.manager = false;
}

int32_t NetSessionActive() { return g_multiplayer.sessionState ? 1 : 0; }

int32_t TakeNetSessionDropped() {
  ReceiveNetMessages();
  int32_t flag = g_multiplayer.sessionLost;
  g_multiplayer.sessionLost = 0;
  return flag;
}

int32_t TakeNetHostMigrated() {
  ReceiveNetMessages();
  int32_t flag = g_multiplayer.hostFlag;
  g_multiplayer.hostFlag = 0;
  return flag;
}

// ---- Players ---------------------------------------------------------------------------

int32_t AddNetPlayerNumber(const char* playerName) {
  MultiplayerState& s = g_multiplayer;
  if (!HaveSession()) {
    SkipRunTimeError(errors::kNetNoSession);
    return 0;
  }
  uint32_t id = s.session->CreatePlayer(Cut(View(playerName)), false);
  if (!id) {
    SkipRunTimeError(errors::kNetCreatePlayerFailed);
    return 0;
  }
  return std::max(PlayerNumberOf(id), 0);
}

void AddNetPlayer(const char* playerName) { AddNetPlayerNumber(playerName); }

void RemoveNetPlayer(int32_t number) {
  MultiplayerState& s = g_multiplayer;
  if (!HaveSession()) return SkipRunTimeError(errors::kNetNoSession);
  if (number < 1 || number > kMaxPlayerNumber) return SetRunTimeError(errors::kNetPlayerNumberIllegal);
  const uint32_t id = s.playerIndex[static_cast<size_t>(number)];
  if (!id) return SkipRunTimeError(errors::kNetPlayerNotExist);
  // The server player is never destroyed, and only this machine's own.
  if (id == net::kServerPlayerId || !s.session->DestroyPlayer(id)) {
    return SkipRunTimeError(errors::kNetDestroyPlayerFailed);
  }
  s.playerIndex[static_cast<size_t>(number)] = 0;
  // The session tells a machine of the players of others only: this one
  // is seen leaving here under the number it had, as the number is free
  // now and may be given to another player before the notice is taken.
  PushPlayerNotice(&s.destroyed, {id, number});
}

void ListNetPlayers() {
  MultiplayerState& s = g_multiplayer;
  CoreData* core = s.core;
  if (core) core->checklistCount = 0;
  std::vector<std::string> texts;
  std::vector<std::array<int32_t, 4>> values;
  std::array<bool, kMaxPlayerNumber + 1> used{};
  if (HaveSession()) {
    std::vector<net::PlayerInfo> players = s.session->Players();
    if (players.size() > static_cast<size_t>(kMaxPlayerNumber)) players.resize(kMaxPlayerNumber);
    for (const net::PlayerInfo& p : players) {
      if (p.name.empty()) continue;
      const int32_t number = PlayerNumberOf(p.id);
      if (number > 0) used[static_cast<size_t>(number)] = true;
      texts.push_back(p.name);
      // C marks every player this machine made: the first and each one
      // added after it.
      values.push_back({number, static_cast<int32_t>(p.id), p.local ? 1 : 0, p.id == net::kServerPlayerId ? 1 : 0});
    }
    for (int32_t n = 1; n <= kMaxPlayerNumber; ++n) {
      if (!used[static_cast<size_t>(n)]) s.playerIndex[static_cast<size_t>(n)] = 0;
    }
  }
  // The rows hold names of up to 255 characters.
  FillChecklist(texts, values, true, kNameLimit);
  if (core) core->checklistFlags[system::kChecklistValuesFlag] = 1;
}

namespace {

// Polls, then gives the player number of the oldest notice and forgets it.
int32_t TakePlayerNotice(std::deque<PlayerNotice>* notices) {
  ReceiveNetMessages();
  if (notices->empty()) return 0;
  const PlayerNotice notice = notices->front();
  notices->pop_front();
  if (notice.number > 0) return notice.number;
  return notice.id ? std::max(PlayerNumberOf(notice.id), 0) : 0;
}

}  // namespace

int32_t TakeNetPlayerJoined() { return TakePlayerNotice(&g_multiplayer.created); }

int32_t TakeNetPlayerLeft() { return TakePlayerNotice(&g_multiplayer.destroyed); }

}  // namespace engine::multiplayer
