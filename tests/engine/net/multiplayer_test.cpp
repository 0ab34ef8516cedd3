#include "engine/net/multiplayer.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/checklist.h"
#include "engine/core/core_data.h"
#include "engine/core/errors.h"
#include "engine/core/file_services.h"
#include "engine/core/startup.h"
#include "engine/display/display_setup.h"
#include "engine/graphics2d/basic2d_module.h"
#include "engine/graphics2d/bitmap.h"
#include "engine/graphics2d/bitmap_module.h"
#include "engine/graphics2d/image_module.h"
#include "engine/media/sound_module.h"
#include "engine/net/multiplayer_internal.h"
#include "engine/net/multiplayer_module.h"
#include "engine/net/net_packet.h"
#include "engine/scene/camera_module.h"
#include "engine/scene/memblock.h"
#include "engine/scene/memblock_module.h"
#include "engine/scene/objects_module.h"
#include "platform/net/session.h"
#include "platform/window/window.h"
#include "tests/support/display_fixture.h"
#include "tests/support/module_start.h"
#include "tests/support/net_session.h"
#include "tests/support/x_session.h"

namespace {

using namespace engine;
using namespace engine::multiplayer;
using testsupport::ChildProcess;

// ---- Memory blocks and item conversions of the test --------------------------------------
// The message commands reach blocks and items through their bound operations;
// the test binds these, which keep blocks in a map and turn an item n into
// the bytes "item n" and back.

std::map<int32_t, std::vector<uint8_t>> g_blocks;
std::vector<std::pair<int32_t, std::string>> g_made;  // items made from blocks

const uint8_t* FakeBytes(int32_t block, uint32_t* size) {
  auto it = g_blocks.find(block);
  if (it == g_blocks.end()) return nullptr;
  *size = static_cast<uint32_t>(it->second.size());
  return it->second.data();
}
bool FakeMake(int32_t block, const uint8_t* bytes, uint32_t size) {
  g_blocks[block].assign(bytes, bytes + size);
  return true;
}
void FakeDelete(int32_t block) { g_blocks.erase(block); }
int32_t FakeToBlock(int32_t block, int32_t item) {
  const std::string text = "item " + std::to_string(item);
  g_blocks[block].assign(text.begin(), text.end());
  return 1;
}
int32_t FakeFromBlock(int32_t item, int32_t block) {
  const auto& b = g_blocks[block];
  g_made.emplace_back(item, std::string(b.begin(), b.end()));
  return 1;
}
int32_t FakeExist(int32_t n) { return n < 100 ? 1 : 0; }

void BindFakeItems() {
  NetItemOperations ops;
  ops.memblockBytes = FakeBytes;
  ops.makeMemblock = FakeMake;
  ops.deleteMemblock = FakeDelete;
  ops.memblockFromImage = ops.memblockFromBitmap = ops.memblockFromSound = FakeToBlock;
  ops.imageFromMemblock = ops.bitmapFromMemblock = ops.soundFromMemblock = FakeFromBlock;
  ops.imageExist = ops.bitmapExist = ops.soundExist = FakeExist;
  State().items = ops;  // no meshes: their entries stay empty
}

// ---- The real item modules -------------------------------------------------------------
// Memory blocks, images and bitmaps on a display of their own, sounds, and
// meshes by number, reached through the operations the module binds for
// itself.

int32_t TakeErrorNumber() {
  const int32_t error = EngineErrorRecord().currentError;
  EngineErrorRecord().currentError = 0;
  return error;
}

bool g_realItems = false;
platform::window::Handle g_window = 0;

void StartItemModules() {
  g_window = testsupport::StartDisplayOnOwnWindow(64, 48);
  testsupport::StartModules({"basic2d", "image", "bitmap", "sound", "memblocks", "camera", "basic3d"});
  State().items = DefaultNetItemOperations();
  g_realItems = true;
}

void StopItemModules() {
  if (!g_realItems) return;
  objects::Destructor();
  camera::Destructor();
  memblock::Destructor();
  sound::Destructor();
  bitmap::Destructor();
  image::Destructor();
  basic2d::Destructor();
  display::Destructor();
  platform::window::DestroyWindow(g_window);
  g_realItems = false;
}

// A memory block's size and the sum of its bytes, as text.
std::string BlockSummary(int32_t block) {
  const std::span<uint8_t> bytes = memblock::MemblockBytes(block);
  uint64_t sum = 0;
  for (uint8_t b : bytes) sum = sum * 31 + b;
  return std::to_string(bytes.size()) + ":" + std::to_string(sum);
}

// What the receiver makes of the current item message, in memory-block form.
std::string ReceivedItemSummary() {
  switch (NetMessageKind()) {
    case kNetMemblock: NetMessageToMemblock(3); return BlockSummary(3);
    case kNetImage: NetMessageToImage(8); return memblock::MakeMemblockFromImage(6, 8) ? BlockSummary(6) : "no image";
    case kNetBitmap:
      NetMessageToBitmap(5);
      return memblock::MakeMemblockFromBitmap(6, 5) ? BlockSummary(6) : "no bitmap";
    case kNetSound: NetMessageToSound(4); return memblock::MakeMemblockFromSound(6, 4) ? BlockSummary(6) : "no sound";
    case kNetMesh: NetMessageToMesh(4); return memblock::MakeMemblockFromMesh(6, 4) ? BlockSummary(6) : "no mesh";
    default: return "not an item";
  }
}

void StartModule(uint16_t port) {
  InitialiseCoreData();
  Core().allocateString = AllocateEngineString;
  engine::SetErrorHandler(&EngineErrorRecord());
  Constructor();
  multiplayer::SetErrorHandler(&EngineErrorRecord());
  PassCoreData(&Core());
  BindFakeItems();
  State().settings = netsupport::QuickSettings();
  State().settings.port = port;
  EngineErrorRecord().currentError = 0;
}

std::string Take(char* text) {
  std::string result = text ? text : "";
  if (text) AllocateEngineString(&text, 0);
  return result;
}

// Polls get until it gives something other than 0, for up to ms.
template <typename Get>
int32_t PollFor(Get get, int ms = 6000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  int32_t v = 0;
  while ((v = get()) == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return v;
}

// Takes messages until one waits; false when none came within ms.
bool WaitMessage(int ms = 6000) {
  return PollFor(
             [] {
               TakeNetMessage();
               return NetMessageWaiting() && NetMessageKind() != 0 ? 1 : 0;
             },
             ms) != 0;
}

std::string ChecklistText(int32_t row) {
  ChecklistItem* item = ChecklistRow(row);
  return item && item->text ? item->text : "";
}

// The names ListNetPlayers marks as this machine's own (C 1).
std::set<std::string> OwnPlayerNames() {
  ListNetPlayers();
  std::set<std::string> mine;
  for (int32_t row = 0; row < Core().checklistCount; ++row)
    if (ChecklistRow(row)->valueC == 1) mine.insert(ChecklistText(row));
  return mine;
}

// ---- A second engine in a child process ------------------------------------------------
// The child is this test program run with VANTREL_NET_PEER set; it reads one
// command a line and answers one line.

std::string PeerCommand(const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  if (verb == "choose") {
    std::string address;
    in >> address;
    ChooseNetConnection(1, address.c_str());
    return "ok " + std::to_string(State().sessions.size());
  }
  if (verb == "host") {
    std::string name, player;
    int32_t max = 0, kind = 0;
    in >> name >> player >> max >> kind;
    HostNetSession(name.c_str(), player.c_str(), max, kind);
    return "ok " + std::to_string(NetSessionActive());
  }
  if (verb == "join") {
    int32_t number = 0;
    std::string player;
    in >> number >> player;
    JoinNetSession(number, player.c_str());
    return "ok " + std::to_string(NetSessionActive());
  }
  if (verb == "add") {
    std::string player;
    in >> player;
    return "ok " + std::to_string(AddNetPlayerNumber(player.c_str()));
  }
  if (verb == "sessions") {
    ListNetSessions();
    ChecklistItem* row = ChecklistRow(0);
    if (Core().checklistCount < 1 || !row) return "ok none";
    return "ok " + ChecklistText(0) + "|" + std::to_string(row->valueA) + "|" + std::to_string(row->valueB);
  }
  if (verb == "send") {
    std::string type;
    int32_t player = 0;
    in >> type >> player;
    if (type == "int") {
      int32_t v = 0;
      in >> v;
      SendNetInteger(player, v);
    } else if (type == "text") {
      std::string rest;
      std::getline(in >> std::ws, rest);
      SendNetText(player, rest.c_str());
    } else if (type == "block") {
      size_t size = 0;
      in >> size;
      std::vector<uint8_t> bytes(size);
      for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 13);
      g_blocks[9] = bytes;
      SendNetMemblock(player, 9, 1);
    }
    return "ok";
  }
  if (verb == "wait") {
    if (!WaitMessage()) return "none";
    std::ostringstream out;
    out << "msg " << NetMessageKind() << " " << NetMessageSender() << " " << NetMessageIntegerValue() << " "
        << NetMessageFloatValue();
    if (NetMessageKind() == kNetText) out << " " << Take(NetMessageText(nullptr));
    if (g_realItems) {
      if (NetMessageKind() >= kNetMemblock) out << " " << ReceivedItemSummary() << " " << TakeErrorNumber();
    } else if (NetMessageKind() == kNetMemblock) {
      NetMessageToMemblock(3);
      out << " " << g_blocks[3].size();
    }
    return out.str();
  }
  if (verb == "items") {
    StartItemModules();
    return "ok " + std::to_string(TakeErrorNumber());
  }
  if (verb == "migrated") return "ok " + std::to_string(PollFor(TakeNetHostMigrated));
  if (verb == "left") return "ok " + std::to_string(PollFor(TakeNetPlayerLeft));
  if (verb == "joined") return "ok " + std::to_string(PollFor(TakeNetPlayerJoined));
  if (verb == "mine") {
    std::string out = "ok";
    for (const std::string& name : OwnPlayerNames()) out += " " + name;
    return out;
  }
  if (verb == "remove") {
    int32_t number = 0;
    in >> number;
    RemoveNetPlayer(number);
    return "ok";
  }
  return "unknown";
}

TEST(NetPeer, Run) {
  const char* port = std::getenv("VANTREL_NET_PEER");
  if (!port) GTEST_SKIP() << "runs only as the child of another test";
  StartModule(static_cast<uint16_t>(std::atoi(port)));
  std::cout << "ready" << std::endl;
  for (std::string line; std::getline(std::cin, line) && line != "quit";) std::cout << PeerCommand(line) << std::endl;
  CloseNetSession();
  StopItemModules();
  std::exit(0);  // leaves before gtest prints anything more
}

struct Peer {
  ChildProcess process;

  bool Start(uint16_t port) {
    if (!process.StartPiped({"/proc/self/exe", "--gtest_filter=NetPeer.Run"},
                            {"VANTREL_NET_PEER=" + std::to_string(port)})) {
      return false;
    }
    // gtest says a line of its own first.
    for (std::string line; process.ReadLine(&line);) {
      if (line == "ready") return true;
    }
    return false;
  }
  // Ends the process at once, as a crash would: it says goodbye to nobody.
  void Crash() {
    process.Signal(SIGKILL);
    process.WaitForExit(5000);
  }
  std::string Ask(const std::string& command) {
    std::string line;
    if (!process.WriteLine(command) || !process.ReadLine(&line, 15000)) return "(no answer)";
    return line;
  }
};

// A free UDP port of the loopback address for a test's host.
uint16_t FreePort() {
  platform::net::SessionSettings s;
  s.port = 0;
  s.bindHost = "127.0.0.1";
  auto probe = platform::net::Session::Host({}, "probe", 2, 0, s);
  return probe ? probe->port() : 0;
}

// A raw member of the session the module hosts: the session protocol spoken
// directly, with any packets; null (and a failure) when it cannot join.
std::unique_ptr<platform::net::Session> JoinRawMember() {
  const platform::net::Guid app = {0x93, 0x08, 0x2F, 0x7D, 0x73, 0x0B, 0xFF, 0x48,
                                   0xAE, 0x7F, 0x66, 0x83, 0xEC, 0x72, 0x6B, 0x21};
  bool ok = false;
  auto found = platform::net::FindSessions(app, "", State().settings, &ok);
  EXPECT_EQ(found.size(), 1u);
  if (found.size() != 1) return nullptr;
  platform::net::JoinResult result;
  auto raw = platform::net::Session::Join(app, found[0], State().settings, &result);
  EXPECT_TRUE(raw);
  return raw;
}

class MultiplayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = FreePort();
    ASSERT_NE(port_, 0);
    StartModule(port_);
    g_blocks.clear();
    g_made.clear();
  }
  void TearDown() override {
    Destructor();
    StopItemModules();
    FreeChecklist();
  }
  uint16_t port_ = 0;
};

// Memory blocks, images, bitmaps and sounds of the real modules travel from
// one engine to another in their memory-block layouts, byte for byte.
TEST_F(MultiplayerTest, RealItemsTravelBetweenTwoProcessesInTheirBlockLayouts) {
  StartItemModules();
  ASSERT_EQ(TakeErrorNumber(), 0);
  HostNetSession("game", "hoster", 4, 1);
  Peer peer;
  ASSERT_TRUE(peer.Start(port_));
  ASSERT_EQ(peer.Ask("items"), "ok 0");
  EXPECT_EQ(peer.Ask("choose 127.0.0.1"), "ok 1");
  ASSERT_EQ(peer.Ask("join 1 guest"), "ok 1");
  const int32_t guest = PollFor(TakeNetPlayerJoined);
  ASSERT_GT(guest, 0);

  std::vector<uint8_t> bytes(5000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
  ASSERT_TRUE(memblock::MakeMemblockFromBytes(9, bytes.data(), static_cast<int32_t>(bytes.size())));
  SendNetMemblock(guest, 9, 1);
  EXPECT_EQ(peer.Ask("wait"), "msg 4 1 0 0 " + BlockSummary(9) + " 0");

  // A 2 x 2 image of depth 32 made from its layout.
  const uint32_t image[] = {2, 2, 32, 0xFF102030, 0xFF405060, 0x80708090, 0xFFA0B0C0};
  ASSERT_TRUE(memblock::MakeMemblockFromBytes(10, reinterpret_cast<const uint8_t*>(image), sizeof image));
  ASSERT_EQ(memblock::MakeImageFromMemblock(7, 10), 1);
  ASSERT_EQ(memblock::MakeMemblockFromImage(11, 7), 1);
  SendNetImage(guest, 7, 1);
  EXPECT_EQ(peer.Ask("wait"), "msg 5 1 0 0 " + BlockSummary(11) + " 0");

  // Bitmap 0 is the screen; the receiver makes a bitmap of its size.
  ASSERT_EQ(memblock::MakeMemblockFromBitmap(12, 0), 1);
  SendNetBitmap(guest, 0, 1);
  EXPECT_EQ(peer.Ask("wait"), "msg 6 1 0 0 " + BlockSummary(12) + " 0");

  // A one-second 8-bit mono sound at 11,025 Hz made from its layout.
  std::vector<uint8_t> sound(28 + 11025);
  const uint32_t header[] = {1, 1, 11025, 11025, 1, 8, 0};
  memcpy(sound.data(), header, sizeof header);
  for (size_t i = 28; i < sound.size(); ++i) sound[i] = static_cast<uint8_t>(128 + 100 * ((i / 25) % 2));
  ASSERT_TRUE(memblock::MakeMemblockFromBytes(13, sound.data(), static_cast<int32_t>(sound.size())));
  ASSERT_EQ(memblock::MakeSoundFromMemblock(2, 13), 1);
  ASSERT_EQ(memblock::MakeMemblockFromSound(14, 2), 1);
  SendNetSound(guest, 2, 1);
  EXPECT_EQ(peer.Ask("wait"), "msg 7 1 0 0 " + BlockSummary(14) + " 0");
  EXPECT_EQ(BlockSummary(14), BlockSummary(13));

  // A mesh by number of two coloured triangles (position and colour, 16
  // bytes a vertex) made from its layout; the peer makes mesh 4 of it.
  std::vector<uint8_t> mesh(12 + 6 * 16);
  const uint32_t meshHeader[] = {0x042, 16, 6};
  memcpy(mesh.data(), meshHeader, sizeof meshHeader);
  for (size_t i = 12; i < mesh.size(); i += 4) {
    const float value = static_cast<float>(i) * 0.25f;
    memcpy(&mesh[i], &value, 4);
  }
  ASSERT_TRUE(memblock::MakeMemblockFromBytes(15, mesh.data(), static_cast<int32_t>(mesh.size())));
  ASSERT_EQ(memblock::MakeMeshFromMemblock(1, 15), 1);
  ASSERT_EQ(memblock::MakeMemblockFromMesh(16, 1), 1);
  EXPECT_EQ(BlockSummary(16), BlockSummary(15));
  SendNetMesh(guest, 1, 1);
  EXPECT_EQ(TakeErrorNumber(), 0);
  EXPECT_EQ(peer.Ask("wait"), "msg 8 1 0 0 " + BlockSummary(15) + " 0");
  // A mesh number that holds nothing is not sent.
  SendNetMesh(guest, 2, 1);
  EXPECT_EQ(TakeErrorNumber(), 7003);
  peer.Crash();
}

TEST_F(MultiplayerTest, HostAndJoinerInTwoProcessesExchangeEveryMessageType) {
  HostNetSession("game", "hoster", 4, 1);
  ASSERT_EQ(NetSessionActive(), 1);
  Peer peer;
  ASSERT_TRUE(peer.Start(port_));
  EXPECT_EQ(peer.Ask("choose 127.0.0.1"), "ok 1");
  EXPECT_EQ(peer.Ask("sessions"), "ok game (1/4)|1|4");
  ASSERT_EQ(peer.Ask("join 1 guest"), "ok 1");

  const int32_t guest = PollFor(TakeNetPlayerJoined);
  ASSERT_GT(guest, 0);
  EXPECT_EQ(TakeNetPlayerJoined(), 0) << "once per player";

  ListNetPlayers();
  ASSERT_EQ(Core().checklistCount, 2);
  int32_t hoster = 0;
  for (int32_t row = 0; row < 2; ++row) {
    ChecklistItem* item = ChecklistRow(row);
    const bool me = ChecklistText(row) == "hoster";
    if (me) hoster = item->valueA;
    EXPECT_EQ(item->valueC, me ? 1 : 0) << "the local player";
    EXPECT_EQ(item->valueD, me ? 1 : 0) << "the server player";
    if (!me) {
      EXPECT_EQ(item->valueA, guest);
    }
  }
  // Numbers go by first meeting: the guest's join notice came before the
  // host met its own player, as the reference says.
  EXPECT_EQ(guest, 1);
  EXPECT_EQ(hoster, 2);

  // Host to joiner: every type.
  SendNetInteger(guest, 42);
  EXPECT_EQ(peer.Ask("wait"), "msg 1 1 42 0");
  SendNetFloat(guest, 2.5f);
  EXPECT_EQ(peer.Ask("wait"), "msg 2 1 0 2.5");
  SendNetText(guest, "hello there");
  EXPECT_EQ(peer.Ask("wait"), "msg 3 1 0 0 hello there");
  std::vector<uint8_t> block(100000);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i);
  g_blocks[5] = block;
  SendNetMemblock(guest, 5, 1);
  EXPECT_EQ(peer.Ask("wait"), "msg 4 1 0 0 100000");

  // Joiner to every player: the host takes each.
  EXPECT_EQ(peer.Ask("send int 0 7"), "ok");
  ASSERT_TRUE(WaitMessage());
  EXPECT_EQ(NetMessageKind(), kNetInteger);
  EXPECT_EQ(NetMessageIntegerValue(), 7);
  EXPECT_EQ(NetMessageSender(), guest);
  EXPECT_EQ(NetMessageReceiver(), hoster);
  EXPECT_EQ(Take(NetMessageText(nullptr)), "") << "not a text";
  EXPECT_EQ(NetMessageIntegerValue(), 7);

  EXPECT_EQ(peer.Ask("send text 0 " + std::string(300, 'x')), "ok");
  ASSERT_TRUE(WaitMessage());
  EXPECT_EQ(Take(NetMessageText(nullptr)), std::string(300, 'x')) << "whole";
  EXPECT_EQ(Take(NetMessageText(nullptr)), "") << "a text is given once";

  EXPECT_EQ(peer.Ask("send block 0 3000"), "ok");
  ASSERT_TRUE(WaitMessage());
  EXPECT_EQ(NetMessageKind(), kNetMemblock);
  NetMessageToMemblock(12);
  ASSERT_EQ(g_blocks[12].size(), 3000u);
  EXPECT_EQ(g_blocks[12][7], static_cast<uint8_t>(7 * 13));

  // Nothing waiting: kind 0, not waiting.
  TakeNetMessage();
  EXPECT_EQ(NetMessageKind(), 0);
  EXPECT_EQ(NetMessageWaiting(), 0);

  // The joiner's process dies: its player is destroyed after the time-out.
  peer.Crash();
  EXPECT_EQ(PollFor(TakeNetPlayerLeft), guest);
}

// Takes count notices with take, as a game loop does: its messages are taken
// between the questions. The numbers come back sorted.
std::vector<int32_t> TakeNotices(int32_t (*take)(), size_t count) {
  std::vector<int32_t> numbers;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(6);
  while (numbers.size() < count && std::chrono::steady_clock::now() < until) {
    TakeNetMessage();
    if (const int32_t number = take()) numbers.push_back(number);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

TEST_F(MultiplayerTest, EveryPlayerOfAMachineIsSeenJoiningAndLeavingOnce) {
  HostNetSession("game", "hoster", 8, 1);
  ASSERT_EQ(NetSessionActive(), 1);
  Peer peer;
  ASSERT_TRUE(peer.Start(port_));
  EXPECT_EQ(peer.Ask("choose 127.0.0.1"), "ok 1");
  ASSERT_EQ(peer.Ask("join 1 guest"), "ok 1");
  EXPECT_EQ(peer.Ask("add second").substr(0, 3), "ok ");
  EXPECT_EQ(peer.Ask("add third").substr(0, 3), "ok ");
  // The machine's three players may all arrive before the program asks.
  const std::vector<int32_t> joined = TakeNotices(TakeNetPlayerJoined, 3);
  ASSERT_EQ(joined.size(), 3u);
  ASSERT_EQ(std::adjacent_find(joined.begin(), joined.end()), joined.end());
  ASSERT_GT(joined.front(), 0);
  EXPECT_EQ(TakeNetPlayerJoined(), 0) << "each is seen joining once";

  // The machine leaves with its three players.
  ASSERT_TRUE(peer.process.WriteLine("quit"));
  peer.process.WaitForExit(5000);
  EXPECT_EQ(TakeNotices(TakeNetPlayerLeft, 3), joined);
  EXPECT_EQ(TakeNetPlayerLeft(), 0) << "each is seen leaving once";
}

TEST_F(MultiplayerTest, HostKilledMigratesToTheFirstJoinerOrLosesTheSession) {
  {
    Peer host, first;
    ASSERT_TRUE(host.Start(port_));
    ASSERT_TRUE(first.Start(port_));
    ASSERT_EQ(host.Ask("host game hoster 8 1"), "ok 1");
    ASSERT_EQ(first.Ask("choose 127.0.0.1"), "ok 1");
    ASSERT_EQ(first.Ask("join 1 first"), "ok 1");
    ChooseNetConnection(1, "127.0.0.1");
    JoinNetSession(1, "me");
    ASSERT_EQ(NetSessionActive(), 1);
    ListNetPlayers();
    ASSERT_EQ(Core().checklistCount, 3);

    host.Crash();
    EXPECT_EQ(first.Ask("migrated"), "ok 1");
    EXPECT_EQ(PollFor(TakeNetPlayerLeft), 1) << "the server player";
    EXPECT_EQ(TakeNetHostMigrated(), 0) << "the first joiner took over, not this one";
    EXPECT_EQ(NetSessionActive(), 1);
    SendNetInteger(0, 99);
    const std::string heard = first.Ask("wait");
    EXPECT_EQ(heard.rfind("msg 1 ", 0), 0u) << heard;
    EXPECT_NE(heard.find(" 99 0"), std::string::npos) << heard;

    // The new host dies too: this machine goes on alone as the host.
    first.Crash();
    EXPECT_EQ(PollFor(TakeNetHostMigrated), 1);
    EXPECT_EQ(NetSessionActive(), 1);
    CloseNetSession();
  }
  {
    FreeChecklist();
    StartModule(port_);
    Peer host;
    ASSERT_TRUE(host.Start(port_));
    ASSERT_EQ(host.Ask("host game hoster 8 0"), "ok 1");
    ChooseNetConnection(1, "");
    JoinNetSession(1, "me");
    ASSERT_EQ(NetSessionActive(), 1);
    host.Crash();
    EXPECT_EQ(PollFor(TakeNetSessionDropped), 1);
    EXPECT_EQ(NetSessionActive(), 0);
    EXPECT_EQ(TakeNetSessionDropped(), 0);
  }
}

// An address that names a port looks for sessions and hosts them there, so
// that two sessions run on one machine; a port that is no port finds
// nothing.
TEST_F(MultiplayerTest, AnAddressNamesThePortOfItsSessions) {
  uint16_t other = FreePort();
  for (int tries = 0; tries < 10 && other == port_; ++tries) other = FreePort();
  ASSERT_NE(other, 0);
  ASSERT_NE(other, port_);
  const std::string there = std::to_string(other);
  Peer elsewhere, here;
  ASSERT_TRUE(elsewhere.Start(port_));
  ASSERT_TRUE(here.Start(port_));
  ASSERT_EQ(elsewhere.Ask("choose 127.0.0.1:" + there), "ok 0");
  ASSERT_EQ(elsewhere.Ask("host elsewhere hoster 4 1"), "ok 1");
  ASSERT_EQ(here.Ask("host here hoster 4 1"), "ok 1") << "the default port is still free";

  for (const std::string& address : {"127.0.0.1:" + there, "[127.0.0.1]:" + there}) {
    ChooseNetConnection(1, address.c_str());
    ASSERT_EQ(State().sessions.size(), 1u) << address;
    EXPECT_EQ(State().sessions[0].info.name, "elsewhere") << address;
  }
  ChooseNetConnection(1, "127.0.0.1");
  ASSERT_EQ(State().sessions.size(), 1u) << "an address without a port: the default port again";
  EXPECT_EQ(State().sessions[0].info.name, "here");
  for (const char* address :
       {"127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1:", "127.0.0.1:4x", "[127.0.0.1", "[127.0.0.1]x"}) {
    ChooseNetConnection(1, address);
    EXPECT_EQ(State().sessions.size(), 0u) << address;
  }

  ChooseNetConnection(1, ("127.0.0.1:" + there).c_str());
  JoinNetSession(1, "me");
  ASSERT_EQ(NetSessionActive(), 1);
  SendNetInteger(0, 7);
  const std::string heard = elsewhere.Ask("wait");
  EXPECT_NE(heard.find(" 7 0"), std::string::npos) << heard;
  CloseNetSession();
}

// A player this machine removes is seen leaving here too, under the number
// it had, not under a number given afresh: on the host and on a joiner, and
// with another player taking the freed number before the notice is taken.
TEST_F(MultiplayerTest, RemovedLocalPlayersLeaveUnderTheirOwnNumbers) {
  HostNetSession("game", "hoster", 8, 1);
  const int32_t second = AddNetPlayerNumber("second");
  const int32_t third = AddNetPlayerNumber("third");
  ASSERT_GT(second, 0);
  ASSERT_GT(third, 0);
  RemoveNetPlayer(second);
  EXPECT_EQ(EngineErrorRecord().currentError, 0);
  const int32_t fourth = AddNetPlayerNumber("fourth");
  EXPECT_EQ(fourth, second) << "the freed number is the lowest free one";
  RemoveNetPlayer(third);
  EXPECT_EQ(PollFor(TakeNetPlayerLeft, 1000), second);
  EXPECT_EQ(TakeNetPlayerLeft(), third);
  EXPECT_EQ(TakeNetPlayerLeft(), 0) << "each is seen leaving once";

  // A joiner removes one of its own players: it sees it leave under the
  // number it had, the host sees it leave under the number it gave it.
  Peer peer;
  ASSERT_TRUE(peer.Start(port_));
  ASSERT_EQ(peer.Ask("choose 127.0.0.1"), "ok 1");
  ASSERT_EQ(peer.Ask("join 1 guest"), "ok 1");
  const std::string added = peer.Ask("add extra");
  ASSERT_EQ(added.substr(0, 3), "ok ");
  const std::vector<int32_t> joined = TakeNotices(TakeNetPlayerJoined, 2);
  ASSERT_EQ(joined.size(), 2u);
  EXPECT_EQ(peer.Ask("remove " + added.substr(3)), "ok");
  EXPECT_EQ(peer.Ask("left"), added);
  const int32_t left = PollFor(TakeNetPlayerLeft);
  EXPECT_TRUE(left == joined[0] || left == joined[1]) << left;
  peer.Crash();
}

// Every player a machine made is its own in ListNetPlayers (C 1), on the
// host and on the joiner alike; the other machine's are not.
TEST_F(MultiplayerTest, EveryPlayerAMachineMadeIsMarkedAsItsOwn) {
  HostNetSession("game", "hoster", 8, 1);
  ASSERT_GT(AddNetPlayerNumber("second"), 0);
  Peer peer;
  ASSERT_TRUE(peer.Start(port_));
  ASSERT_EQ(peer.Ask("choose 127.0.0.1"), "ok 1");
  ASSERT_EQ(peer.Ask("join 1 guest"), "ok 1");
  ASSERT_EQ(peer.Ask("add extra").substr(0, 3), "ok ");
  ASSERT_EQ(TakeNotices(TakeNetPlayerJoined, 2).size(), 2u);
  EXPECT_EQ(OwnPlayerNames(), (std::set<std::string>{"hoster", "second"})) << "the host's";
  ASSERT_EQ(Core().checklistCount, 4);
  EXPECT_EQ(peer.Ask("mine"), "ok extra guest") << "the joiner's";
  peer.Crash();
}

// A text of any length arrives whole, in both directions between two
// machines: the receiver gets every character the sender gave.
TEST_F(MultiplayerTest, TextsOfAnyLengthArriveWhole) {
  HostNetSession("game", "hoster", 4, 1);
  Peer peer;
  ASSERT_TRUE(peer.Start(port_));
  ASSERT_EQ(peer.Ask("choose 127.0.0.1"), "ok 1");
  ASSERT_EQ(peer.Ask("join 1 guest"), "ok 1");
  const int32_t guest = PollFor(TakeNetPlayerJoined);
  ASSERT_GT(guest, 0);
  for (const size_t length : {5u, 259u, 260u, 1000u, 4000u}) {
    std::string text(length, 'a');
    for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
    // From the joiner to the host.
    EXPECT_EQ(peer.Ask("send text 0 " + text), "ok");
    ASSERT_TRUE(WaitMessage()) << length;
    ASSERT_EQ(NetMessageKind(), kNetText);
    EXPECT_EQ(Take(NetMessageText(nullptr)), text) << length;
    // From the host to the joiner.
    SendNetText(guest, text.c_str());
    EXPECT_EQ(EngineErrorRecord().currentError, 0);
    const std::string got = peer.Ask("wait");
    EXPECT_EQ(got.size() >= length ? got.substr(got.size() - length) : got, text) << length;
  }
  peer.Crash();
}

// Notices of a session that was lost do not reach the next one, whether the
// program took them or not.
TEST_F(MultiplayerTest, NoticesOfALostSessionStayWithIt) {
  Peer host;
  ASSERT_TRUE(host.Start(port_));
  ASSERT_EQ(host.Ask("host game hoster 8 0"), "ok 1");
  ChooseNetConnection(1, "127.0.0.1");
  JoinNetSession(1, "me");
  ASSERT_EQ(NetSessionActive(), 1);
  ASSERT_EQ(host.Ask("add second").substr(0, 3), "ok ");
  ASSERT_EQ(host.Ask("send int 0 5"), "ok");
  // Both the new player and the message have come in.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(6);
  while ((State().created.empty() || State().queue.empty()) && std::chrono::steady_clock::now() < until) {
    ReceiveNetMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(State().created.empty());
  ASSERT_FALSE(State().queue.empty());
  host.Crash();
  const auto lost = std::chrono::steady_clock::now() + std::chrono::seconds(6);
  while (NetSessionActive() && std::chrono::steady_clock::now() < lost) {
    ReceiveNetMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(NetSessionActive(), 0);

  // A new game, without closing the lost one first.
  HostNetSession("again", "me", 4, 1);
  ASSERT_EQ(NetSessionActive(), 1);
  EXPECT_EQ(TakeNetPlayerJoined(), 0);
  EXPECT_EQ(TakeNetPlayerLeft(), 0);
  EXPECT_EQ(TakeNetSessionDropped(), 0);
  TakeNetMessage();
  EXPECT_EQ(NetMessageKind(), 0) << "the old game's message";

  // Closed with notices waiting: the next game starts without them too.
  RemoveNetPlayer(AddNetPlayerNumber("second"));
  CloseNetSession();
  HostNetSession("third", "me", 4, 1);
  EXPECT_EQ(TakeNetPlayerLeft(), 0);
}

TEST_F(MultiplayerTest, CommandErrorsAndLimits) {
  struct Case {
    const char* what;
    void (*run)();
    int32_t error;
  };
  const Case cases[] = {
      {"one player", [] { HostNetSession("game", "me", 1); }, 8507},
      {"256 players", [] { HostNetSession("game", "me", 256, 0); }, 8507},
      {"no session name", [] { HostNetSession("", "me", 4); }, 8509},
      {"no player name", [] { HostNetSession("game", "", 4); }, 8508},
      {"connection 0", [] { ChooseNetConnection(0); }, 8510},
      {"connection 65", [] { ChooseNetConnection(65); }, 8510},
      {"session 0", [] { JoinNetSession(0, "me"); }, 8511},
      {"session 257", [] { JoinNetSession(257, "me"); }, 8511},
      {"session -2^31", [] { JoinNetSession(INT32_MIN, "a"); }, 8511},
      {"session 2^31 - 1", [] { JoinNetSession(INT32_MAX, "a"); }, 8511},
      {"join without a name", [] { JoinNetSession(1, ""); }, 8508},
      {"block 0", [] { SendNetMemblock(0, 0); }, 5101},
      {"missing block", [] { SendNetMemblock(0, 44); }, 5103},
      {"image 0", [] { SendNetImage(0, 0); }, 501},
      {"missing image", [] { SendNetImage(0, 500); }, 502},
      {"bitmap -1", [] { SendNetBitmap(0, -1); }, 1001},
      {"missing bitmap", [] { SendNetBitmap(0, 500); }, 1002},
      {"sound 22000001", [] { SendNetSound(0, 22000001); }, 3001},
      {"bitmap 22000001", [] { SendNetBitmap(0, 22000001); }, 1001},
      {"mesh 22000001", [] { SendNetMesh(0, 22000001); }, 7001},
      {"missing sound", [] { SendNetSound(0, 500); }, 3004},
      {"mesh 0", [] { SendNetMesh(0, 0); }, 7001},
      {"meshes are not built", [] { SendNetMesh(0, 1); }, 7003},
  };
  ListNetConnections();  // makes the manager: joins below check their numbers
  ASSERT_EQ(Core().checklistCount, 1);
  EXPECT_EQ(ChecklistText(0), "TCP/IP");
  for (const Case& c : cases) {
    EngineErrorRecord().currentError = 0;
    c.run();
    EXPECT_EQ(EngineErrorRecord().currentError, c.error) << c.what;
    EXPECT_EQ(NetSessionActive(), 0) << c.what;
  }

  HostNetSession("game", "me", 4, 2);
  ASSERT_EQ(NetSessionActive(), 1);
  for (int32_t number : {0, 256}) {
    EngineErrorRecord().currentError = 0;
    RemoveNetPlayer(number);
    EXPECT_EQ(EngineErrorRecord().currentError, 8512);
  }
  // Hosting again while hosting changes nothing.
  HostNetSession("other", "me", 4);
  ListNetPlayers();
  EXPECT_EQ(Core().checklistCount, 1);
}

TEST_F(MultiplayerTest, MessagesBetweenLocalPlayers) {
  HostNetSession("game", "me", 4);
  // Numbers are given as ids are first seen: the new player's is the first.
  const int32_t second = AddNetPlayerNumber("second");
  ASSERT_EQ(second, 1);

  SendNetFloat(second, 2.5f);
  ASSERT_TRUE(WaitMessage());
  EXPECT_EQ(NetMessageKind(), kNetFloat);
  EXPECT_EQ(NetMessageFloatValue(), 2.5f);
  EXPECT_EQ(NetMessageIntegerValue(), 0);
  EXPECT_EQ(NetMessageReceiver(), second);

  // An image message converts through the scratch block, twice if asked.
  SendNetImage(second, 7, 1);
  ASSERT_TRUE(WaitMessage());
  EXPECT_EQ(NetMessageKind(), kNetImage);
  NetMessageToImage(30);
  NetMessageToImage(31);
  ASSERT_EQ(g_made.size(), 2u);
  EXPECT_EQ(g_made[0], std::make_pair(30, std::string("item 7")));
  EXPECT_EQ(g_made[1], std::make_pair(31, std::string("item 7")));
  NetMessageToSound(5);  // not a sound message: nothing
  EXPECT_EQ(g_made.size(), 2u);

  SendNetBitmap(second, 0);  // the screen is always there
  ASSERT_TRUE(WaitMessage());
  EXPECT_EQ(NetMessageKind(), kNetBitmap);

  // Several messages wait in order; the queue length does not poll.
  for (int32_t v = 1; v <= 3; ++v) SendNetInteger(second, v);
  TakeNetMessage();
  EXPECT_EQ(NetMessageIntegerValue(), 1);
  EXPECT_EQ(NetQueueLength(), 2);

  RemoveNetPlayer(second);
  SendNetInteger(second, 4);  // the number is free now: nothing is sent
  TakeNetMessage();
  TakeNetMessage();
  TakeNetMessage();
  EXPECT_EQ(NetMessageKind(), 0);
  CloseNetSession();
  EXPECT_EQ(NetQueueLength(), 0);
}

TEST_F(MultiplayerTest, MalformedPacketsFromAMemberAreRefused) {
  HostNetSession("game", "me", 4);
  auto raw = JoinRawMember();
  ASSERT_TRUE(raw);
  const uint32_t id = raw->CreatePlayer("raw", false);
  ASSERT_NE(id, 0u);

  auto packet = [](int32_t type, uint32_t sizeField, std::vector<uint8_t> payload) {
    std::vector<uint8_t> bytes(8 + payload.size());
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(type) >> (8 * i));
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<uint8_t>(sizeField >> (8 * i));
    std::copy(payload.begin(), payload.end(), bytes.begin() + 8);
    return bytes;
  };
  const std::vector<std::vector<uint8_t>> bad = {
      {1, 0, 0},                      // shorter than the header
      packet(9, 4, {1, 2, 3, 4}),     // unknown type
      packet(0, 4, {1, 2, 3, 4}),     // type 0
      packet(1, 3, {1, 2, 3}),        // integer of 3 bytes
      packet(2, 5, {1, 2, 3, 4, 5}),  // float of 5 bytes
      packet(1, 8, {1, 2, 3, 4}),     // size says more than came
      packet(4, 2, {1, 2, 3, 4}),     // size says less than came
      packet(4, 0xFFFFFFFFu, {1}),    // size from nowhere
      packet(3, 3, {'a', 'b', 'c'}),  // text without its zero
      packet(3, 0, {}),               // text without anything
  };
  for (const auto& bytes : bad) ASSERT_TRUE(raw->Send(id, 0, bytes.data(), bytes.size(), true));
  const auto good = packet(1, 4, {5, 0, 0, 0});
  ASSERT_TRUE(raw->Send(id, 0, good.data(), good.size(), true));
  ASSERT_TRUE(WaitMessage());
  EXPECT_EQ(NetMessageIntegerValue(), 5) << "the bad ones never queued";
  EXPECT_EQ(NetQueueLength(), 0);

  // A mesh message is taken, but no mesh can be made here: refused before
  // any block is touched.
  const auto mesh = packet(8, 4, {1, 2, 3, 4});
  ASSERT_TRUE(raw->Send(id, 0, mesh.data(), mesh.size(), true));
  ASSERT_TRUE(WaitMessage());
  EXPECT_EQ(NetMessageKind(), kNetMesh);
  EngineErrorRecord().currentError = 0;
  NetMessageToMesh(3);
  EXPECT_EQ(TakeErrorNumber(), 7000);
  EXPECT_EQ(g_blocks.count(257), 0u);
  TakeNetPlayerJoined();
}

// A member floods the host, which takes nothing for a while: its queue holds
// at most the cap, the messages behind wait in the session up to the cap
// there, and the rest are dropped; what waits is taken whole and in order.
TEST_F(MultiplayerTest, AFloodingMemberCannotGrowTheQueuesPastTheirCap) {
  constexpr uint32_t kCap = 50;
  State().settings.maxHeldMessages = kCap;
  HostNetSession("game", "me", 4);
  auto raw = JoinRawMember();
  ASSERT_TRUE(raw);
  const uint32_t id = raw->CreatePlayer("raw", false);
  ASSERT_NE(id, 0u);
  TakeNetPlayerJoined();

  auto flood = [&](int32_t first, int32_t count) {
    for (int32_t v = first; v < first + count; ++v) {
      const std::vector<uint8_t> packet = EncodeNetPacket(kNetInteger, &v, 4);
      ASSERT_TRUE(raw->Send(id, 0, packet.data(), packet.size(), true));
    }
  };
  auto droppedReaches = [&](uint64_t count) {
    for (int i = 0; i < 4000 && State().session->dropped() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return State().session->dropped() == count;
  };
  const uint64_t before = State().session->dropped();
  flood(0, 200);
  ASSERT_TRUE(droppedReaches(before + 200 - kCap));
  TakeNetMessage();
  EXPECT_EQ(NetMessageIntegerValue(), 0);
  EXPECT_EQ(NetQueueLength(), static_cast<int32_t>(kCap - 1));
  // While the queue is nearly full, the session holds its own share.
  flood(1000, 200);
  ASSERT_TRUE(droppedReaches(before + 400 - 2 * kCap));
  std::vector<int32_t> taken;
  for (TakeNetMessage(); NetMessageKind() == kNetInteger; TakeNetMessage()) {
    EXPECT_LE(NetQueueLength(), static_cast<int32_t>(kCap));
    taken.push_back(NetMessageIntegerValue());
  }
  std::vector<int32_t> expected;
  for (int32_t v = 1; v < static_cast<int32_t>(kCap); ++v) expected.push_back(v);
  for (int32_t v = 1000; v < 1000 + static_cast<int32_t>(kCap); ++v) expected.push_back(v);
  EXPECT_EQ(taken, expected);
  raw.reset();
}

// 300 players of another machine join, each sends a message and leaves, ten
// at a time, at a host that never lists its players: each is seen joining
// and leaving under one number, and its message comes from that number. The
// numbers of players gone are given back once nothing waiting names them.
TEST_F(MultiplayerTest, NumbersOfPlayersThatLeftAreGivenBack) {
  HostNetSession("game", "me", 16);
  auto raw = JoinRawMember();
  ASSERT_TRUE(raw);
  // Polls take until it gives a number, for up to 6 s.
  auto next = [](int32_t (*take)()) { return PollFor(take); };
  for (int32_t round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    std::vector<uint32_t> ids;
    for (int32_t i = 0; i < 10; ++i) {
      const uint32_t id = raw->CreatePlayer("visitor", false);
      ASSERT_NE(id, 0u);
      const int32_t value = round * 10 + i;
      const std::vector<uint8_t> packet = EncodeNetPacket(kNetInteger, &value, 4);
      ASSERT_TRUE(raw->Send(id, 0, packet.data(), packet.size(), true));
      ids.push_back(id);
    }
    for (uint32_t id : ids) ASSERT_TRUE(raw->DestroyPlayer(id));
    std::vector<int32_t> joined, senders, left;
    for (int32_t i = 0; i < 10; ++i) joined.push_back(next(TakeNetPlayerJoined));
    for (int32_t i = 0; i < 10; ++i) {
      ASSERT_TRUE(WaitMessage());
      EXPECT_EQ(NetMessageIntegerValue(), round * 10 + i);
      senders.push_back(NetMessageSender());
    }
    for (int32_t i = 0; i < 10; ++i) left.push_back(next(TakeNetPlayerLeft));
    for (int32_t number : joined) ASSERT_GT(number, 0);
    EXPECT_EQ(std::set<int32_t>(joined.begin(), joined.end()).size(), 10u) << "ten players, ten numbers";
    EXPECT_EQ(senders, joined);
    EXPECT_EQ(left, joined);
  }
}

// The largest number of each kind of item (22,000,000) is sent and made
// from its message; one past it is refused both ways with the kind's number
// error.
TEST_F(MultiplayerTest, TheLargestItemNumberOfEachKindTravels) {
  constexpr int32_t kLargest = 22000000;
  auto exists = [](int32_t n) { return n == kLargest || n < 100 ? 1 : 0; };
  NetItemOperations& ops = State().items;
  ops.imageExist = ops.bitmapExist = ops.soundExist = ops.meshExist = exists;
  ops.memblockFromMesh = FakeToBlock;
  ops.meshFromMemblock = FakeFromBlock;
  HostNetSession("game", "me", 4);
  const int32_t second = AddNetPlayerNumber("second");
  ASSERT_GT(second, 0);
  const struct {
    const char* what;
    void (*send)(int32_t, int32_t, int32_t);
    void (*make)(int32_t);
    int32_t type, illegal;
  } kinds[] = {
      {"image", SendNetImage, NetMessageToImage, kNetImage, 501},
      {"bitmap", SendNetBitmap, NetMessageToBitmap, kNetBitmap, 1001},
      {"sound", SendNetSound, NetMessageToSound, kNetSound, 3001},
      {"mesh", SendNetMesh, NetMessageToMesh, kNetMesh, 7001},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.what);
    EngineErrorRecord().currentError = 0;
    kind.send(second, kLargest, 1);
    EXPECT_EQ(TakeErrorNumber(), 0);
    ASSERT_TRUE(WaitMessage());
    EXPECT_EQ(NetMessageKind(), kind.type);
    g_made.clear();
    kind.make(kLargest);
    EXPECT_EQ(TakeErrorNumber(), 0);
    ASSERT_EQ(g_made.size(), 1u);
    EXPECT_EQ(g_made[0], std::make_pair(kLargest, std::string("item 22000000")));
    kind.make(kLargest + 1);
    EXPECT_EQ(TakeErrorNumber(), kind.illegal);
    kind.send(second, kLargest + 1, 1);
    EXPECT_EQ(TakeErrorNumber(), kind.illegal);
  }
}

TEST(NetPacket, EncodesAndChecks) {
  // A text of 5 characters travels as 8 + 6 bytes.
  std::vector<uint8_t> text = EncodeNetPacket(kNetText, "hello", 6);
  EXPECT_EQ(text.size(), 14u);
  NetPacketView view;
  ASSERT_TRUE(DecodeNetPacket(text, &view));
  EXPECT_EQ(view.type, kNetText);
  EXPECT_EQ(view.payload.size(), 6u);
  // Memory-block types carry any size, even none.
  for (int32_t type = kNetMemblock; type <= kNetMesh; ++type) {
    EXPECT_TRUE(DecodeNetPacket(EncodeNetPacket(type, nullptr, 0), &view));
  }
}

}  // namespace
