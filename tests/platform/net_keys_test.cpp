// No copy of a session's secret keys stays in the memory it gives back. The
// program's own operator new and delete look through every block given back
// while a session ends for each key the session held: the cookies' key, its
// secret key and the pair keys of each link and each member. The session's
// other memory is its own business; what it frees is what another part of
// the program may be handed next.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/net/net_wire.h"
#include "platform/net/session.h"

namespace {

std::atomic<bool> g_looking{false};
// The keys looked for, and the blocks given back that held one of them.
std::vector<std::vector<uint8_t>>* g_keys = nullptr;
std::atomic<size_t> g_found{0}, g_blocks{0};

void Look(void* block) {
  if (!block || !g_looking.load() || !g_keys) return;
  ++g_blocks;
  const size_t size = malloc_usable_size(block);
  for (const std::vector<uint8_t>& key : *g_keys) {
    if (memmem(block, size, key.data(), key.size())) ++g_found;
  }
}

}  // namespace

void* operator new(size_t size) {
  if (void* p = malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  Look(p);
  free(p);
}
void operator delete(void* p, size_t) noexcept {
  Look(p);
  free(p);
}

namespace {

using namespace platform::net;

const Guid kApp = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};

// A machine joins the probe's host as a real one does: the cookie, then the
// join under its public key.
bool JoinProbe(HostProbe& probe, uint32_t address, uint16_t port, uint32_t now) {
  KeyPair pair;
  if (!MakeKeyPair(&pair)) return false;
  Datagram join;
  join.kind = Kind::kJoin;
  join.app = kApp;
  join.instance = probe.instance();
  join.token = 5;
  join.key = pair.publicKey;
  for (int round = 0; round < 2; ++round) {
    probe.Receive(EncodeDatagram(join), address, port, now);
    for (const HostProbe::Sent& sent : probe.TakeSent()) {
      Datagram d;
      if (!DecodeDatagram(sent.bytes, &d)) continue;
      if (d.kind == Kind::kCookie) join.cookie = d.cookie;
      if (d.kind == Kind::kJoinAccept) return true;
    }
  }
  return false;
}

TEST(NetKeys, NoCopyOfASessionsKeysStaysInTheMemoryItGivesBack) {
  auto probe = HostProbe::Make(kApp, 8, kSessionMigrateHost, SessionSettings{}, 1000);
  ASSERT_TRUE(probe);
  ASSERT_EQ(probe->session().CreatePlayer("hoster", true), kServerPlayerId);
  for (uint16_t port = 40000; port < 40003; ++port) ASSERT_TRUE(JoinProbe(*probe, 0x7F000002u, port, 1000));
  // A machine that goes takes its keys with it too.
  probe->Tick(1000 + SessionSettings{}.joinTimeoutMs + 100);
  ASSERT_TRUE(JoinProbe(*probe, 0x7F000003u, 40000, 5000));
  std::vector<std::vector<uint8_t>> keys;
  for (std::span<const uint8_t> key : probe->KeysHeld()) keys.emplace_back(key.begin(), key.end());
  ASSERT_EQ(keys.size(), 2u + 2 * 2) << "the cookies' key, the secret key, a link's and a member's pair keys";
  g_keys = &keys;
  g_looking = true;
  probe.reset();
  g_looking = false;
  g_keys = nullptr;
  EXPECT_GT(g_blocks.load(), 3u) << "the session's blocks were looked through";
  EXPECT_EQ(g_found.load(), 0u);
}

}  // namespace
