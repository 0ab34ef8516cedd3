// What a long-running program makes and deletes is given back. Every kind
// of resource is made, used once and deleted (or made again over a number
// in use), cycle after cycle, through the call layer as a program does it:
// the device's live objects and the players stay as a few cycles left them
// and the heap does not grow with the cycles. A stop frees what every
// module holds, so a start begins with nothing and rounds of start and stop
// stay flat; a window opened over the open one keeps one device.
#include "engine/calls/call_layer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/startup.h"
#include "platform/gfx/gfx.h"
#include "platform/mediaplayer/mediaplayer.h"
#include "platform/os/os.h"
#include "tests/support/green_shaders.h"
#include "tests/support/heap_count.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wave_file.h"

namespace {

namespace gfx = platform::gfx;
namespace mp = platform::mediaplayer;
using namespace engine;

using testsupport::kGreenEffect;
using testsupport::kGreenPixelShader;
using testsupport::kPassVertexShader;

struct Files {
  testsupport::TempFolder folder{"cycles"};
  std::string effect = folder.File("green.fx"), pixel = folder.File("green.psh"), vertex = folder.File("pass.vsh"),
              wave = folder.File("blip.wav");
  Files() {
    const auto write = [](const std::string& path, std::string_view text) {
      EXPECT_TRUE(platform::os::WriteWholeFile(path, text.data(), text.size())) << path;
    };
    write(effect, kGreenEffect);
    write(pixel, kGreenPixelShader);
    write(vertex, kPassVertexShader);
    testsupport::WriteSineWave(wave, 0.2);
  }
};

// The objects the kinds draw with, in front of camera 0.
constexpr int32_t kEffectObject = 1, kReplacedEffectObject = 2, kPixelObject = 3, kPixelOverObject = 4,
                  kVertexObject = 5, kLimbObject = 6, kSourceObject = 7;
constexpr int32_t kSpriteImage = 2, kLimbMesh = 2;

void MakeScene() {
  for (int32_t n = kEffectObject; n <= kSourceObject; ++n) {
    MakeObjectBox(n, 1.0f, 1.0f, 1.0f);
    PositionObject(n, static_cast<float>(n - 4), 0.0f, 10.0f);
  }
  MakeMeshFromObjectNumber(kLimbMesh, kSourceObject);
  MakeImage(kSpriteImage, 8, 8);
}

// One kind of resource: what makes it, uses it once and deletes it. A kind
// without a delete is made again over the number in use each cycle.
struct Kind {
  const char* name;
  std::function<void()> make, use, remove;
  bool compiles = false;  // its use links GL programs of its own
};

std::vector<Kind> Kinds(const Files& f) {
  return {
      {"effect number", [&f] { LoadEffectNumber(f.effect.c_str(), 1, 0); },
       [] {
         SetObjectEffect(kEffectObject, 1);
         Sync();
       },
       [] { DeleteEffectNumber(1); }, true},
      {"object effect replaced", [&f] { LoadObjectEffect(kReplacedEffectObject, f.effect.c_str(), 0); }, [] { Sync(); },
       nullptr, true},
      {"pixel shader", [&f] { LoadPixelShader(1, f.pixel.c_str()); },
       [] {
         SetObjectPixelShader(kPixelObject, 1);
         Sync();
       },
       [] { DeletePixelShader(1); }, true},
      {"pixel shader over a slot in use", [&f] { LoadPixelShader(2, f.pixel.c_str()); },
       [] {
         SetObjectPixelShader(kPixelOverObject, 2);
         Sync();
       },
       nullptr, true},
      {"vertex shader",
       [&f] {
         MakeVertexShaderDeclaration(3, 1);
         SetVertexShaderElement(3, 1, gfx::D3DDECLUSAGE_POSITION, gfx::D3DDECLTYPE_FLOAT3);
         LoadVertexShader(3, f.vertex.c_str());
       },
       [] {
         SetObjectVertexShader(kVertexObject, 3);
         Sync();
       },
       [] { DeleteVertexShader(3); }, true},
      {"music", [&f] { LoadMusic(f.wave.c_str(), 1); },
       [] {
         PlayMusic(1);
         StopMusic(1);
       },
       [] { DeleteMusic(1); }},
      {"sound", [&f] { LoadSound(f.wave.c_str(), 1); }, [] { PlaySound(1); }, [] { DeleteSound(1); }},
      {"image", [] { MakeImage(1, 16, 16); },
       [] {
         PasteImage(1, 0, 0);
         Sync();
       },
       [] { DeleteImage(1); }},
      {"grabbed image", [] { GetImageFromScreen(3, 0, 0, 16, 16); }, [] { Sync(); }, [] { DeleteImage(3); }},
      {"sprite", [] { DrawSprite(1, 0, 0, kSpriteImage); }, [] { Sync(); }, [] { DeleteSprite(1); }},
      {"bitmap", [] { CreateBitmap(1, 16, 16); }, [] { SetCurrentBitmap(0); }, [] { DeleteBitmap(1); }},
      {"object", [] { MakeObjectBox(20, 1.0f, 1.0f, 1.0f); }, [] { Sync(); }, [] { DeleteObject(20); }},
      {"clone", [] { CloneObject(21, kSourceObject); }, [] { Sync(); }, [] { DeleteObject(21); }},
      {"instance", [] { InstanceObject(22, kSourceObject); }, [] { Sync(); }, [] { DeleteObject(22); }},
      {"mesh", [] { MakeMeshFromObjectNumber(1, kSourceObject); }, [] {}, [] { DeleteMesh(1); }},
      {"limb", [] { AddLimb(kLimbObject, 1, kLimbMesh); }, [] { Sync(); }, [] { RemoveLimb(kLimbObject, 1); }},
      {"memory block", [] { CreateMemblock(1, 4096); }, [] {}, [] { DeleteMemblock(1); }},
      {"camera", [] { MakeCamera(1); }, [] { Sync(); }, [] { DeleteCamera(1); }},
      {"light", [] { MakeLight(1); }, [] { Sync(); }, [] { DeleteLight(1); }},
      {"terrain", [] { MakeMatrix(1, 10.0f, 10.0f, 2, 2); }, [] { Sync(); }, [] { DestroyMatrix(1); }},
      {"particles", [] { MakeParticles(1, kSpriteImage, 10, 1.0f); }, [] { Sync(); }, [] { DeleteParticles(1); }},
      {"vector", [] { CreateVector3(1); }, [] {}, [] { DeleteVector3(1); }},
      {"file handle", [&f] { OpenToRead(1, f.wave.c_str()); }, [] {}, [] { CloseFile(1); }},
  };
}

// What is alive: the device's objects, the players, the process's threads
// and the heap's bytes.
struct Alive {
  gfx::LiveObjects device;
  int32_t players = 0;
  int32_t threads = 0;
  size_t heap = 0;
};

int32_t ThreadCount() {
  std::error_code error;
  int32_t n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error))
    ++n;
  return n;
}

// The players' streaming threads may let go of their last element, and end
// (giving back what they kept for themselves), a moment after the close:
// the players and the threads are waited for (bounded) down to the counts
// given, so that the heap is read with nothing still on its way out.
Alive Now(int32_t players = -1, int32_t threads = -1) {
  const auto settling = [&] {
    return (players >= 0 && mp::CountLivePlayerObjects() > players) || (threads >= 0 && ThreadCount() > threads);
  };
  for (int waited = 0; settling() && waited < 3000; waited += 20) WaitMilliseconds(20);
  return {gfx::CountLiveObjects(), mp::CountLivePlayerObjects(), ThreadCount(), testsupport::HeapBytesInUse()};
}

// The device's counts that differ, as text ("" when none does).
std::string DeviceChanges(const gfx::LiveObjects& a, const gfx::LiveObjects& b) {
  std::string changes;
  const auto compare = [&](const char* what, uint32_t x, uint32_t y) {
    if (x != y) changes += std::string(what) + " " + std::to_string(x) + " -> " + std::to_string(y) + "; ";
  };
  compare("graphics objects", a.direct3d, b.direct3d);
  compare("devices", a.devices, b.devices);
  compare("GL programs", a.programs, b.programs);
  compare("shaders", a.shaders, b.shaders);
  compare("textures", a.textures, b.textures);
  compare("surfaces", a.surfaces, b.surfaces);
  compare("buffers", a.buffers, b.buffers);
  compare("declarations", a.declarations, b.declarations);
  return changes;
}

bool Nothing(const gfx::LiveObjects& live) { return DeviceChanges(gfx::LiveObjects{}, live).empty(); }

// Growth the heap may show over a span of cycles without it counting as
// held: a few kilobytes a cycle (a table that doubled once shows in one
// span, not in both). What was held grows every span: 20 KB a cycle and
// more for the players, about a megabyte for a compiled program.
constexpr size_t kHeapSlackPerCycle = 4096;

// Whether the heap grew past the slack in every span between the readings
// (cycles apart): what was held grows in each, while a one-time cost or one
// still on its way out shows in one span, not in all.
bool HeapGrows(std::initializer_list<Alive> readings, size_t cycles, size_t slack) {
  const Alive* last = nullptr;
  for (const Alive& now : readings) {
    if (last != nullptr && now.heap <= last->heap + cycles * slack) return false;
    last = &now;
  }
  return true;
}

// The growth a cycle of each span between the readings, as text.
std::string HeapGrowth(std::initializer_list<Alive> readings, size_t cycles) {
  std::string text;
  const Alive* last = nullptr;
  for (const Alive& now : readings) {
    if (last != nullptr)
      text += std::to_string((static_cast<long long>(now.heap) - static_cast<long long>(last->heap)) /
                             static_cast<long long>(cycles)) +
              " bytes a cycle (" + std::to_string(now.threads) + " threads); ";
    last = &now;
  }
  return text;
}

class ResourceCycles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files_ = new Files;
    InitialiseCoreData();
    SetErrorHandler(&EngineErrorRecord());
    ASSERT_EQ(OpenDisplayWindow(1, 160, 120, 32, nullptr, "resource cycles", 0, 0, 0), 0);
    MakeScene();
    ASSERT_EQ(GetRunTimeError(), 0);
  }
  static void TearDownTestSuite() {
    CloseDisplayWindow();
    delete files_;
    files_ = nullptr;
  }
  static Files* files_;
};
Files* ResourceCycles::files_ = nullptr;

TEST_F(ResourceCycles, EveryKindGivesBackWhatItMade) {
  constexpr int kWarm = 2, kSpan = 4;
  for (const Kind& kind : Kinds(*files_)) {
    SCOPED_TRACE(kind.name);
    const auto cycle = [&] {
      kind.make();
      kind.use();
      if (kind.remove) kind.remove();
    };
    // The first use of a kind of shaders links programs of its own (later
    // cycles give back as many as they make).
    const uint32_t before = gfx::CountLiveObjects().programs;
    kind.make();
    kind.use();
    const uint32_t programsMade = gfx::CountLiveObjects().programs - before;
    if (kind.remove) kind.remove();
    for (int i = 1; i < kWarm; ++i) cycle();
    const Alive a = Now();
    for (int i = 0; i < kSpan; ++i) cycle();
    const Alive b = Now(a.players, a.threads);
    for (int i = 0; i < kSpan; ++i) cycle();
    const Alive c = Now(a.players, a.threads);
    for (int i = 0; i < kSpan; ++i) cycle();
    const Alive d = Now(a.players, a.threads);
    EXPECT_EQ(GetRunTimeError(), 0);
    SetRunTimeError(0);
    EXPECT_EQ(DeviceChanges(a.device, b.device) + DeviceChanges(b.device, c.device) +
                  DeviceChanges(c.device, d.device),
              "");
    EXPECT_EQ(d.players, a.players) << "objects the players left";
    EXPECT_FALSE(HeapGrows({a, b, c, d}, kSpan, kHeapSlackPerCycle))
        << "the heap grew " << HeapGrowth({a, b, c, d}, kSpan);
    // A kind of shaders drew with them: the programs it made are its own.
    if (kind.compiles) {
      EXPECT_GT(programsMade, 0u);
    }
  }
}

// What a started engine makes goes with its stop: an effect and shaders
// made before the stop and the close are gone after the next start (their
// numbers free again, nothing drawn with the freed device), and the close
// leaves no device object behind.
TEST(EngineRestart, EffectsAndShadersGoWithTheStop) {
  const Files files;
  ASSERT_EQ(EngineStart(), 1);
  MakeObjectBox(1, 1.0f, 1.0f, 1.0f);
  PositionObject(1, 0.0f, 0.0f, 10.0f);
  LoadEffectNumber(files.effect.c_str(), 1, 0);
  SetObjectEffect(1, 1);
  LoadPixelShader(1, files.pixel.c_str());
  Sync();
  ASSERT_EQ(GetRunTimeError(), 0);
  ASSERT_EQ(EffectExist(1), 1);
  StopEngineModules();
  CloseDisplayWindow();
  EXPECT_TRUE(Nothing(gfx::CountLiveObjects())) << DeviceChanges(gfx::LiveObjects{}, gfx::CountLiveObjects());

  ASSERT_EQ(EngineStart(), 1);
  EXPECT_EQ(EffectExist(1), 0);
  EXPECT_EQ(PixelShaderExist(1), 0);
  SetRunTimeError(0);
  LoadEffectNumber(files.effect.c_str(), 1, 0);
  EXPECT_EQ(GetRunTimeError(), 0) << "the number is free again";
  MakeObjectBox(1, 1.0f, 1.0f, 1.0f);
  PositionObject(1, 0.0f, 0.0f, 10.0f);
  SetObjectEffect(1, 1);
  Sync();
  EXPECT_EQ(GetRunTimeError(), 0);
  CloseDisplayWindow();
  EXPECT_TRUE(Nothing(gfx::CountLiveObjects())) << DeviceChanges(gfx::LiveObjects{}, gfx::CountLiveObjects());
}

// One maker of every kind, with the query that tells whether what it made
// is there.
struct Made {
  const char* name;
  std::function<void()> make;
  std::function<int32_t()> exists;
};

// A mesh of one triangle (positions only), made from a memory block of the
// mesh layout.
void MakeTriangleMesh(int32_t mesh) {
  constexpr int32_t kBlock = 200, kFvfXyz = 0x002, kVertexBytes = 12;
  CreateMemblock(kBlock, 12 + 3 * kVertexBytes);
  WriteMemblockDword(kBlock, 0, kFvfXyz);
  WriteMemblockDword(kBlock, 4, kVertexBytes);
  WriteMemblockDword(kBlock, 8, 3);
  const float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  for (int i = 0; i < 9; ++i) WriteMemblockFloat(kBlock, 12 + 4 * i, corners[i]);
  MakeMeshFromMemblock(mesh, kBlock);
  DeleteMemblock(kBlock);
}

std::vector<Made> MadeKinds(const Files& files) {
  return {
      {"effect number", [&] { LoadEffectNumber(files.effect.c_str(), 1, 0); }, [] { return EffectExist(1); }},
      {"pixel shader", [&] { LoadPixelShader(1, files.pixel.c_str()); }, [] { return PixelShaderExist(1); }},
      {"vertex shader", [&] { LoadVertexShader(1, files.vertex.c_str()); }, [] { return VertexShaderExist(1); }},
      {"music", [&] { LoadMusic(files.wave.c_str(), 1); }, [] { return MusicExist(1); }},
      {"sound", [&] { LoadSound(files.wave.c_str(), 1); }, [] { return SoundExist(1); }},
      {"image", [] { MakeImage(1, 16, 16); }, [] { return ImageExist(1); }},
      {"sprite", [] { DrawSprite(1, 0, 0, 1); }, [] { return SpriteExist(1); }},
      {"bitmap", [] { CreateBitmap(1, 16, 16); }, [] { return BitmapExist(1); }},
      {"object", [] { MakeObjectBox(20, 1.0f, 1.0f, 1.0f); }, [] { return ObjectExist(20); }},
      {"mesh", [] { MakeTriangleMesh(1); }, [] { return MeshExist(1); }},
      {"camera", [] { MakeCamera(3); }, [] { return CameraExist(3); }},
      {"light", [] { MakeLight(1); }, [] { return LightExist(1); }},
      {"terrain", [] { MakeMatrix(1, 10.0f, 10.0f, 2, 2); }, [] { return MatrixExist(1); }},
      {"particles", [] { MakeParticles(1, 1, 10, 1.0f); }, [] { return ParticlesExist(1); }},
      {"memory block", [] { CreateMemblock(1, 64); }, [] { return MemblockExist(1); }},
      {"file handle", [&] { OpenToRead(1, files.wave.c_str()); }, [] { return FileOpen(1); }},
  };
}

// Everything the modules made before a stop and a close is gone when the
// engine starts again: the numbers of every kind are free.
TEST(EngineRestart, AStartBeginsWithNoneOfWhatTheStopFound) {
  const Files files;
  const std::vector<Made> kinds = MadeKinds(files);
  ASSERT_EQ(EngineStart(), 1);
  for (const auto& kind : kinds) kind.make();
  for (const auto& kind : kinds) EXPECT_EQ(kind.exists(), 1) << kind.name << " was made";
  SetRunTimeError(0);
  StopEngineModules();
  CloseDisplayWindow();
  ASSERT_EQ(EngineStart(), 1);
  for (const auto& kind : kinds) EXPECT_EQ(kind.exists(), 0) << kind.name << " outlived the stop";
  CloseDisplayWindow();
}

// What is made while the engine is stopped (after StopEngineModules, or
// after CloseDisplayWindow) is gone after the next start (EngineStart, or
// OpenDisplayWindow), whatever of it the makers could make without a
// device: the start begins with none of it. (Vectors are kept by their own
// store for the life of the program.)
TEST(EngineRestart, WhatIsMadeWhileStoppedGoesWithTheNextStart) {
  const Files files;
  const std::vector<Made> kinds = MadeKinds(files);
  const struct {
    const char* name;
    std::function<void()> stop;
    std::function<void()> start;
  } ways[] = {
      {"stopped, then started", [] { StopEngineModules(); }, [] { ASSERT_EQ(EngineStart(), 1); }},
      {"closed, then opened", [] { CloseDisplayWindow(); },
       [] {
         InitialiseCoreData();
         SetErrorHandler(&EngineErrorRecord());
         ASSERT_EQ(OpenDisplayWindow(1, 160, 120, 32, nullptr, "made while stopped", 0, 0, 0), 0);
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    ASSERT_EQ(EngineStart(), 1);
    way.stop();
    std::string made;
    for (const auto& kind : kinds) {
      kind.make();
      if (kind.exists() == 1) made += std::string(kind.name) + "; ";
    }
    SetRunTimeError(0);
    way.start();
    for (const auto& kind : kinds) EXPECT_EQ(kind.exists(), 0) << kind.name << " made while stopped (" << made << ")";
    SetRunTimeError(0);
    CloseDisplayWindow();
  }
}

// The start's invariant, over whatever a program does: every start that
// starts the engine (EngineStart on a stopped one, OpenDisplayWindow on a
// stopped or running one, with an error pending or not) finds none of what
// was made before it. A walk of makes, stops, closes, starts and opens from
// a fixed seed.
TEST(EngineRestart, EveryStartOfAWalkBeginsWithNothing) {
  const Files files;
  const std::vector<Made> kinds = MadeKinds(files);
  std::mt19937 random(81);
  ASSERT_EQ(EngineStart(), 1);
  bool running = true;
  int starts = 0;
  for (int step = 0; step < 80; ++step) {
    const uint32_t what = random() % 9;
    bool started = false;
    if (what < 5) {
      kinds[random() % kinds.size()].make();
    } else if (what == 5) {
      StopEngineModules();
      running = false;
    } else if (what == 6) {
      CloseDisplayWindow();
      running = false;
    } else if (what == 7) {
      started = !running;
      ASSERT_EQ(EngineStart(), 1);
      running = true;
    } else {
      if (random() % 2 == 0) SetRunTimeError(errors::kObjectNotExist);
      ASSERT_EQ(OpenDisplayWindow(1, 160, 120, 32, nullptr, "walk", 0, 0, 0), 0) << "step " << step;
      started = running = true;
    }
    if (!started) continue;
    ++starts;
    for (const auto& kind : kinds) EXPECT_EQ(kind.exists(), 0) << "step " << step << ": " << kind.name;
    SetRunTimeError(0);
  }
  EXPECT_GE(starts, 5);
  SetRunTimeError(0);
  CloseDisplayWindow();
}

// An open over a running engine with an error pending starts the engine
// afresh all the same: each round's object (rebuilt from a mesh of itself,
// with a limb of that mesh) is gone at the next open, and the heap does not
// grow with the rounds.
TEST(EngineWindow, OpeningWithAnErrorPendingStartsAfresh) {
  InitialiseCoreData();
  SetErrorHandler(&EngineErrorRecord());
  ASSERT_EQ(OpenDisplayWindow(1, 160, 120, 32, nullptr, "error pending", 0, 0, 0), 0);
  std::vector<Alive> after;
  for (int round = 0; round < 12; ++round) {
    SetRunTimeError(errors::kObjectNotExist);
    EXPECT_EQ(OpenDisplayWindow(1, 160, 120, 32, nullptr, "error pending", 0, 0, 0), 0) << "round " << round;
    EXPECT_EQ(ObjectExist(1), 0) << "round " << round << ": the object outlived the open";
    if (ObjectExist(1) == 0) MakeObjectBox(1, 1.0f, 1.0f, 1.0f);
    MakeMeshFromObjectNumber(1, 1);
    DeleteObject(1);
    MakeObjectFromMesh(1, 1, 0);
    AddLimb(1, 1, 1);
    after.push_back(Now());
  }
  SetRunTimeError(0);
  CloseDisplayWindow();
  // Rounds 3, 7 and 11: two spans of 4 rounds.
  EXPECT_FALSE(HeapGrows({after[3], after[7], after[11]}, 4, 4 * kHeapSlackPerCycle))
      << "the heap grew " << HeapGrowth({after[3], after[7], after[11]}, 4);
}

// Rounds of start, one resource of every kind, stop and close: each close
// leaves no device object and no player, and the heap does not grow with
// the rounds.
TEST(EngineRestart, RoundsOfStartAndStopStayFlat) {
  const Files files;
  const std::vector<Kind> kinds = Kinds(files);
  // Rounds 0 and 10 draw what they made, so that the stop also finds what
  // drawing made (programs, uploaded buffers); the others only make.
  const auto round = [&](int index) {
    ASSERT_EQ(EngineStart(), 1);
    MakeScene();
    for (const Kind& kind : kinds) kind.make();
    if (index % 10 == 0) Sync();
    SetRunTimeError(0);
    CloseDisplayWindow();
  };
  round(0);
  const int32_t players = mp::CountLivePlayerObjects();
  std::vector<Alive> after;
  for (int i = 1; i < 20; ++i) {
    round(i);
    const Alive now = Now(players);
    EXPECT_TRUE(Nothing(now.device)) << "round " << i << ": " << DeviceChanges(gfx::LiveObjects{}, now.device);
    EXPECT_EQ(now.players, players) << "round " << i;
    after.push_back(now);
  }
  // Rounds 3, 11 and 19: two spans of 8 rounds.
  EXPECT_FALSE(HeapGrows({after[2], after[10], after[18]}, 8, 4 * kHeapSlackPerCycle))
      << "the heap grew " << HeapGrowth({after[2], after[10], after[18]}, 8);
}

// Opening the window over the open one starts the engine afresh on it,
// with the one graphics object and device of the new start.
TEST(EngineWindow, OpeningOverAnOpenWindowKeepsOneDevice) {
  InitialiseCoreData();
  SetErrorHandler(&EngineErrorRecord());
  ASSERT_EQ(OpenDisplayWindow(1, 160, 120, 32, nullptr, "reopened", 0, 0, 0), 0);
  for (int i = 0; i < 4; ++i) {
    MakeObjectBox(1, 1.0f, 1.0f, 1.0f);
    const int32_t opened = i % 2 == 0 ? OpenDisplayWindow(1, 160, 120, 32, nullptr, "reopened", 0, 0, 0)
                                      : OpenDisplayWindowDefault(1, 160, 120, 32, nullptr, "reopened");
    ASSERT_EQ(opened, 0);
    const gfx::LiveObjects live = gfx::CountLiveObjects();
    EXPECT_EQ(live.direct3d, 1u) << "open " << i;
    EXPECT_EQ(live.devices, 1u) << "open " << i;
    Sync();
  }
  EXPECT_EQ(GetRunTimeError(), 0);
  CloseDisplayWindow();
  EXPECT_TRUE(Nothing(gfx::CountLiveObjects())) << DeviceChanges(gfx::LiveObjects{}, gfx::CountLiveObjects());
}

}  // namespace
