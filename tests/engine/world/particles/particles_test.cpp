// The particles module on the real device, frames run by the core: making
// emitters and their settings, the simulation step by step (emission
// counts, trails by speed, the floor and its sparks, fading, the snowstorm
// warm-up), the states of the hook through the device trace, a deleted
// image, and the points of a seeded emitter read back where the
// simulation's own positions project.
#include "engine/world/particles/particles.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/core/errors.h"
#include "engine/core/maths.h"
#include "engine/core/startup.h"
#include "engine/core/sync.h"
#include "engine/display/display_setup.h"
#include "engine/display/display_setup_module.h"
#include "engine/graphics2d/image.h"
#include "engine/graphics2d/image_module.h"
#include "engine/scene/camera.h"
#include "engine/scene/camera_module.h"
#include "engine/data/vectors.h"
#include "engine/world/particles/particles_internal.h"
#include "engine/world/particles/particles_module.h"
#include "engine/world/terrain/matrix.h"
#include "engine/world/terrain/matrix_module.h"
#include "platform/gfx/gfx.h"
#include "platform/gfxutil/maths.h"
#include "platform/os/os.h"
#include "platform/window/window.h"
#include "tests/support/display_fixture.h"
#include "tests/support/module_start.h"
#include "tests/support/vector_kinds.h"

namespace {

using namespace engine;
namespace gfx = platform::gfx;
namespace pt = engine::particles;
namespace cam = engine::camera;

constexpr int kWidth = 320, kHeight = 240;
constexpr int32_t kImage = 1;

gfx::Device* Device() { return display::GetDirect3DDevice(); }

class ParticlesTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    window_ = testsupport::StartDisplayOnOwnWindow(kWidth, kHeight);
    ASSERT_NE(window_, 0);
    testsupport::StartModules({"image", "vectors", "camera", "particles", "matrix"});
    // The frame runs the display's scene steps and the camera loop with the
    // particles' per-camera hook; an image resized in place tells its holders.
    ModuleFunctionTable& t = Modules();
    ModuleFunctionTable only{};
    only.setup = t.setup;
    only.camera = t.camera;
    only.particles = t.particles;
    only.image.MoveTextureHolders = t.image.MoveTextureHolders;
    t = only;
    SetEngineStarted(true);
  }

  static void TearDownTestSuite() {
    SetEngineStarted(false);
    matrix::Destructor();
    pt::Destructor();
    cam::Destructor();
    image::Destructor();
    display::Destructor();
    platform::window::DestroyWindow(window_);
  }

  // Camera 0 at (0, 5, -20) looking along +z over a black backdrop.
  void SetUp() override {
    ASSERT_NE(Device(), nullptr);
    pt::Destructor();
    pt::Constructor(nullptr, nullptr);
    cam::AutomaticCameraPlacementOff();
    cam::ResetCamera(0);
    cam::CameraBackdropOn(0);
    cam::SetMainCameraBackdropColour(0xFF000000u);
    cam::PositionCamera(0, 0, 5, -20);
    cam::RotateCamera(0, 0, 0, 0);
    Core().fogOn = 0;
    SetRunTimeError(0);
  }
  void TearDown() override { Device()->SetTraceRecorder(nullptr); }

  static pt::ParticlesData& Emitter(int32_t id) { return *pt::State().emitters.Find(id)->get(); }

  static void Frames(int n) {
    for (int i = 0; i < n; ++i) FastSync();
    EXPECT_EQ(GetRunTimeError(), 0);
  }

  // The points each draw of a frame put on the screen.
  static std::vector<uint32_t> PointDraws() {
    std::vector<uint32_t> draws;
    Device()->SetTraceRecorder([&](const gfx::TraceRecord& r) {
      if (r.call == gfx::TraceCall::DrawPrimitive && r.state == gfx::D3DPT_POINTLIST) draws.push_back(r.value);
    });
    FastSync();
    Device()->SetTraceRecorder(nullptr);
    return draws;
  }

  // One particle of the emitter's own, standing still unless given a speed.
  static void OnlyParticle(pt::ParticlesData& e, gfx::Vector3 velocity, float y) {
    e.emissions = 0;
    e.gravity = 0;
    pt::PointParticleData p;
    p.startPosition = p.position = {0, y, 0};
    p.startVelocity = p.velocity = velocity;
    p.diffuse = p.fadeColour = {1, 1, 1, 1};
    p.fade = 1;
    p.startTime = e.time;
    e.active.push_front(p);
    e.liveCount = 1;
  }

  static platform::window::Handle window_;
};
platform::window::Handle ParticlesTest::window_ = 0;

TEST_F(ParticlesTest, MakingEmittersAndTheirSettings) {
  image::MakeImage(kImage, 8, 8);
  pt::MakeParticles(1, kImage, 100, 2.0f);
  ASSERT_EQ(GetRunTimeError(), 0);
  pt::ParticlesData& e = Emitter(1);
  EXPECT_EQ(e.discardSize, 500u);
  EXPECT_EQ(e.flushSize, 100u);
  EXPECT_EQ(e.bufferBase, 500u);
  EXPECT_EQ(e.position.scale[0], 2.0f);
  EXPECT_EQ(e.emissions, 4);
  EXPECT_EQ(e.particleLimit, 2048u);
  EXPECT_NE(e.texture, nullptr);
  EXPECT_EQ(pt::ParticlesExist(1), 1);
  pt::MakeParticles(1, kImage, 10, 1.0f);
  EXPECT_EQ(GetRunTimeError(), 7101);
  SetRunTimeError(0);

  pt::SetParticlesColorPercent(9, 50, 50, 50);  // missing: nothing at all
  EXPECT_EQ(GetRunTimeError(), 0);
  pt::ColorParticles(9, 1, 2, 3);
  EXPECT_EQ(GetRunTimeError(), 7102);
  pt::ColorParticles(0, 1, 2, 3);
  EXPECT_EQ(GetRunTimeError(), 7104);
  SetRunTimeError(0);
  pt::SetParticlesTime(0, 1);  // no range test: merely missing
  EXPECT_EQ(GetRunTimeError(), 7102);
  SetRunTimeError(0);
  pt::SetParticlesColorPercent(1, 50, 25, 100);
  EXPECT_FLOAT_EQ(e.colour.g, 0.25f);
  pt::ColorParticles(1, 255, 0, 51);
  EXPECT_FLOAT_EQ(e.colour.b, 0.2f);

  pt::GhostParticlesOn(1, 3, 150);  // out of range: nothing
  EXPECT_EQ(e.blendMode, -1);
  EXPECT_EQ(e.transparency, -1.0f);
  pt::GhostParticlesOn(1, 3, 0);
  EXPECT_EQ(e.blendMode, 3);
  EXPECT_EQ(e.transparency, 0.0f);
  pt::GhostParticlesOff(1);
  EXPECT_EQ(e.blend, 0);
  EXPECT_EQ(e.transparency, -1.0f);

  pt::SetParticlesEmissionPosition(1, 2, 4, 6);
  EXPECT_EQ(e.emissionPosition.x, 1.0f);
  EXPECT_EQ(e.emissionPosition.y, 2.0f);
  EXPECT_EQ(e.emissionPosition.z, 3.0f);
  pt::SetParticlesJitter(1, 5);
  EXPECT_FLOAT_EQ(e.jitter, 0.005f);
  pt::SetParticlesGravity(0, 1);
  EXPECT_EQ(GetRunTimeError(), 7104);
  SetRunTimeError(0);

  // Sizes the device cannot take, or windows larger than the buffer, make
  // nothing.
  for (int32_t count : {0, -3, 1000000000}) {
    pt::MakeParticles(2, kImage, count, 1.0f);
    EXPECT_EQ(GetRunTimeError(), 7105) << count;
    EXPECT_EQ(pt::ParticlesExist(2), 0);
    SetRunTimeError(0);
  }
  pt::MakeParticlesWithBuffer(2, 200, 100, 1.0f, kImage);
  EXPECT_EQ(GetRunTimeError(), 7105);
  SetRunTimeError(0);

  // The position commands of the emitters.
  pt::PositionParticles(1, 1, 2, 3);
  EXPECT_EQ(pt::GetParticlesPositionY(1), 2.0f);
  EXPECT_EQ(pt::ParticlesPositionVector().z, 3.0f);
  pt::PositionParticles(22000001, 1, 2, 3);
  EXPECT_EQ(GetRunTimeError(), 7102);
  SetRunTimeError(0);
  pt::SetParticlesRotation(0, 1, 2, 3);
  EXPECT_EQ(GetRunTimeError(), 7104);
  SetRunTimeError(0);
  vectors::CreateVector3(4);
  vectors::SetVector3(4, 10, 20, 30);
  pt::RotateParticlesAtVector(1, 4);
  EXPECT_EQ(pt::ParticlesAngleY(1), 20.0f);
  pt::PositionParticlesAtVector(1, 4);
  pt::SetVectorToParticlesAngles(4, 1);
  EXPECT_EQ(vectors::GetVector3(4).z, 30.0f);
  pt::SetVectorToParticlesPosition(5, 1);
  EXPECT_EQ(GetRunTimeError(), 7801);
  SetRunTimeError(0);
  EXPECT_EQ(pt::ParticlesPositionX(7), 0.0f);
  EXPECT_EQ(GetRunTimeError(), 7008);
  SetRunTimeError(0);
  vectors::DeleteVector3(4);
  // No vector, or one of another kind, is refused and the emitter stays
  // where it was.
  for (const testsupport::OtherVectorKind& c : testsupport::kNotA3DVector) {
    c.make(4);
    pt::PositionParticlesAtVector(1, 4);
    EXPECT_EQ(GetRunTimeError(), 7801) << c.what;
    SetRunTimeError(0);
    pt::RotateParticlesAtVector(1, 4);
    EXPECT_EQ(GetRunTimeError(), 7801) << c.what;
    SetRunTimeError(0);
    EXPECT_EQ(pt::GetParticlesPositionY(1), 20.0f) << c.what;
    EXPECT_EQ(pt::ParticlesAngleY(1), 20.0f) << c.what;
    vectors::DeleteVector2(4);
    SetRunTimeError(0);
  }

  pt::DeleteParticles(3);
  EXPECT_EQ(GetRunTimeError(), 7102);
  EXPECT_EQ(pt::DeleteParticlesQuiet(1), 1);
  EXPECT_EQ(pt::DeleteParticlesQuiet(1), 0);
  pt::MakeParticles(1, kImage, 10, 1.0f);
  pt::RefreshD3D(0);
  pt::RefreshD3D(1);
  EXPECT_EQ(pt::ParticlesExist(1), 0);
  image::DeleteImage(kImage);
}

TEST_F(ParticlesTest, EmissionTrailsFloorAndFade) {
  pt::MakeParticles(1, 0, 100, 1.0f);
  pt::SetParticlesFloor(1, 0);  // a slow particle could reach the floor in three updates
  pt::ParticlesData& e = Emitter(1);
  for (uint32_t expected : {4u, 8u, 12u}) {
    Frames(1);
    EXPECT_EQ(e.liveCount, expected);
    EXPECT_EQ(e.active.size(), expected);
  }

  // Trails: 2 points when still, 8 at a squared speed of exactly 20.25.
  pt::DeleteParticles(1);
  pt::MakeParticles(1, 0, 100, 1.0f);
  OnlyParticle(Emitter(1), {0, 0, 0}, 1);
  EXPECT_EQ(PointDraws(), (std::vector<uint32_t>{2}));
  pt::DeleteParticles(1);
  pt::MakeParticles(1, 0, 100, 1.0f);
  OnlyParticle(Emitter(1), {4.5f, 0, 0}, 1);
  EXPECT_EQ(PointDraws(), (std::vector<uint32_t>{8}));
  OnlyParticle(Emitter(1), {0, 0, 1.5f}, 1);  // 3 more: 11, in windows of 100
  EXPECT_EQ(PointDraws(), (std::vector<uint32_t>{11}));

  // Below the floor: four sparks in its place, which never burst again and
  // do not count as live particles.
  pt::DeleteParticles(1);
  pt::MakeParticles(1, 0, 100, 1.0f);
  OnlyParticle(Emitter(1), {0, 0, 0}, -1);
  Frames(1);
  pt::ParticlesData& f = Emitter(1);
  ASSERT_EQ(f.active.size(), 4u);
  EXPECT_EQ(f.liveCount, 0u);
  for (const pt::PointParticleData& s : f.active) {
    EXPECT_EQ(s.spark, 1);
    EXPECT_EQ(s.startPosition.y, 0.0f);
  }
  f.gravity = 1000;  // they fall below the floor at once
  Frames(2);
  EXPECT_TRUE(f.active.empty());
  EXPECT_EQ(f.unused.size(), 5u);  // kept for reuse

  // Without the floor a particle falls on and dies only when faded out:
  // 0.25 x 0.005 of fade per update.
  pt::SetParticlesFloor(1, 0);
  OnlyParticle(f, {0, 0, 0}, -1);
  f.gravity = 5;
  int updates = 0;
  while (!f.active.empty() && updates < 2000) {
    Frames(1);
    ++updates;
  }
  EXPECT_NEAR(updates, 800, 2);
  EXPECT_EQ(f.unused.size(), 6u);
}

TEST_F(ParticlesTest, LimitWithoutSparksAndSeededRuns) {
  pt::MakeParticles(1, 0, 500, 1.0f);
  pt::SetParticlesEmissions(1, 1000);
  pt::SetParticlesFloor(1, 0);
  Frames(3);
  EXPECT_EQ(Emitter(1).liveCount, 2048u);
  EXPECT_EQ(Emitter(1).active.size(), 2048u);

  // The same seed, the same particles.
  const auto run = [] {
    pt::DeleteParticlesQuiet(2);
    pt::MakeParticles(2, 0, 100, 1.0f);
    pt::SetParticlesJitter(2, 10);
    pt::SetParticlesFloor(2, 0);
    Randomize(77);
    for (int i = 0; i < 5; ++i) pt::StepPointEmitter(Emitter(2));
    std::vector<float> out;
    for (const pt::PointParticleData& p : Emitter(2).active) {
      out.push_back(p.position.x);
      out.push_back(p.position.y);
    }
    return out;
  };
  const std::vector<float> first = run();
  EXPECT_EQ(first.size(), 40u);
  EXPECT_EQ(run(), first);
}

TEST_F(ParticlesTest, SnowstormStartsFullAndDrawsItsFlakes) {
  pt::MakeSnowParticles(1, 0, 100, 0, 10, 0, 20, 20, 20);
  ASSERT_EQ(GetRunTimeError(), 0);
  pt::ParticlesData& e = Emitter(1);
  ASSERT_NE(e.system, nullptr);
  EXPECT_EQ(e.system->LiveCount(), 100);
  EXPECT_EQ(pt::ParticlesPositionY(1), 5.0f);  // y - height / 4
  EXPECT_EQ(e.emissions, 4000);
  Frames(1);
  EXPECT_EQ(Core().frameStatistics[0], 200);  // two triangles a flake
  for (const auto& p : e.system->Particles()) {
    EXPECT_GT(p.position.y, -5.0f);  // flakes below -5 are gone
    EXPECT_LE(p.position.y, 10.0f);  // from the top at half the height
  }
  pt::MakeRisingSnowParticles(1, 0, 10, 0, 0, 0, 1, 1, 1);
  EXPECT_EQ(GetRunTimeError(), 7101);
}

// A snowstorm's maximum is a program's number: one whose flakes the
// machine cannot hold is refused (ParticlesNotCreated) before its array is
// asked for, by both forms, and no emitter is left behind.
TEST_F(ParticlesTest, ASnowstormTooLargeForMemoryIsRefused) {
  for (auto make : {pt::MakeSnowParticles, pt::MakeRisingSnowParticles}) {
    SetRunTimeError(0);
    make(2, 0, INT32_MAX, 0, 10, 0, 20, 20, 20);
    EXPECT_EQ(GetRunTimeError(), 7105);
    EXPECT_EQ(pt::ParticlesExist(2), 0);
  }
}

// The run-ahead's work at two sizes (a storm of N flakes run N updates
// ahead) beside the plain loop of updates: for tall storms it follows the
// flakes made, never steps times the flakes alive. In a storm so tall that
// none of its flakes dies within the run, the flakes made are the storm's
// count, and doubling it at most doubles the work; where flakes die and are
// made again it grows with the flakes made, and stays far below the plain
// loop's, which quadruples.
TEST(SnowstormRunAhead, WorkFollowsTheFlakesMade) {
  const auto workOf = [](int32_t count, float height, bool plainLoop) {
    pt::CSnowstorm storm(count, 0, 0, 0, height, 20, 20, 0);
    EXPECT_TRUE(storm.ResetParticles());
    platform::os::SeedRandom(3);
    pt::g_snowstormWork = 0;
    if (plainLoop) {
      for (int32_t i = 0; i < count; ++i) storm.Update(0.1f, 4000.0f);
    } else {
      storm.RunAhead(count, 0.1f, 4000.0f);
    }
    return static_cast<double>(pt::g_snowstormWork);
  };
  constexpr int32_t kSmall = 1500, kLarge = 3000;
  const struct {
    float height;
    double growth;  // the most the run-ahead's work may grow from kSmall to kLarge
  } cases[] = {{2000, 2.5}, {200, 4.0}};
  for (const auto& c : cases) {
    const double small = workOf(kSmall, c.height, false), large = workOf(kLarge, c.height, false);
    const double plainSmall = workOf(kSmall, c.height, true), plainLarge = workOf(kLarge, c.height, true);
    EXPECT_LE(large, c.growth * small) << "height " << c.height << ": from " << small << " to " << large;
    EXPECT_LE(small, plainSmall / 8) << "height " << c.height;
    EXPECT_LE(large, plainLarge / 8) << "height " << c.height;
    EXPECT_GE(plainLarge, 3.9 * plainSmall) << "height " << c.height;
  }
}

// The run-ahead of a snowstorm leaves it as that many updates do: every
// slot bit for bit, the live count, the generator where the updates leave
// it, and the emission time (the updates after it agree too). Storms of
// short-lived flakes, that stay full, tall ones whose flakes cross many
// float spacings, ones so tall that flakes cannot move, rising ones, ones
// that lose more flakes than they make, and storms already running.
TEST(SnowstormRunAhead, LeavesTheStormAsItsUpdatesDo) {
  constexpr float kInf = std::numeric_limits<float>::infinity(), kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    int32_t count;
    float height, width, depth;
    int32_t reversed;
    int32_t steps;
    int32_t updatesBefore;
    float rate = 4000.0f;  // of the run-ahead
  };
  std::vector<Case> cases = {
      {100, 10, 10, 10, 0, 100, 0},     {1500, 40, 20, 20, 0, 1500, 0},     {1000, 100, 50, 50, 0, 1000, 0},
      {1000, 100, 50, 50, 1, 1000, 0},  {1500, 10, 20, 20, 0, 1500, 0},     {300, -20, 1, 1, 0, 300, 0},
      {500, 1e6f, 1e5f, 1e5f, 0, 500, 0}, {200, 1e8f, 3e7f, 1, 0, 200, 0},  {300, 45, 5, 5, 0, 900, 0},
      {800, 50, 5, 5, 0, 500, 40},      {0, 100, 1, 1, 0, 0, 0},            {-1, 100, 1, 1, 0, -1, 0},
      // Fewer flakes made than die: slots past the live ones keep the last.
      {800, 60, 5, 5, 0, 300, 40, 0.0f}, {600, 45, 5, 5, 1, 400, 30, 20.0f},
      // Infinite and NaN sizes: flakes that never move or never land.
      {300, kInf, kInf, kInf, 0, 300, 0}, {300, kInf, 1, 1, 1, 300, 0},    {300, kNaN, kNaN, 1, 0, 300, 0},
      {300, 40, kInf, kInf, 0, 300, 0},   {300, -kInf, 1, 1, 0, 300, 0},
  };
  // And storms of heights and widths across the float range.
  platform::os::SeedRandom(99);
  for (int i = 0; i < 12; ++i) {
    const float height = std::ldexp(1.0f + static_cast<float>(platform::os::Random()) / 32767, platform::os::Random() % 40 - 12);
    const float width = std::ldexp(1.0f, platform::os::Random() % 40 - 12);
    cases.push_back({100 + platform::os::Random() % 200, height, width, width * 0.5f, i % 2, 200 + i * 20, i % 3});
  }
  // Through the run-ahead, and through its following of flake after flake
  // whatever their lives' lengths.
  for (const Case& c : cases)
    for (const bool follow : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.count << " flakes, height " << c.height << ", " << c.steps << " steps"
                                      << (follow ? ", followed" : ""));
      pt::CSnowstorm updated(c.count, 0, 0, 0, c.height, c.width, c.depth, c.reversed);
      pt::CSnowstorm ranAhead(c.count, 0, 0, 0, c.height, c.width, c.depth, c.reversed);
      ASSERT_TRUE(updated.ResetParticles());
      ASSERT_TRUE(ranAhead.ResetParticles());
      platform::os::SeedRandom(7);
      for (int32_t i = 0; i < c.updatesBefore + c.steps; ++i)
        updated.Update(0.1f, i < c.updatesBefore ? 4000.0f : c.rate);
      const int nextAfterUpdates = platform::os::Random();
      platform::os::SeedRandom(7);
      for (int32_t i = 0; i < c.updatesBefore; ++i) ranAhead.Update(0.1f, 4000.0f);
      if (follow) {
        ranAhead.FollowFlakesAhead(c.steps, 0.1f, c.rate);
      } else {
        ranAhead.RunAhead(c.steps, 0.1f, c.rate);
      }
      EXPECT_EQ(platform::os::Random(), nextAfterUpdates) << "the generator was called as often";
      for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(ranAhead.LiveCount(), updated.LiveCount());
        ASSERT_EQ(ranAhead.Particles().size(), updated.Particles().size());
        size_t differ = 0;
        for (size_t i = 0; i < updated.Particles().size(); ++i) {
          const pt::SnowParticleData& a = updated.Particles()[i];
          const pt::SnowParticleData& b = ranAhead.Particles()[i];
          const float fa[] = {a.position.x, a.position.y, a.position.z, a.velocity.x,
                              a.velocity.y, a.velocity.z, a.size};
          const float fb[] = {b.position.x, b.position.y, b.position.z, b.velocity.x,
                              b.velocity.y, b.velocity.z, b.size};
          for (int k = 0; k < 7; ++k) differ += std::bit_cast<uint32_t>(fa[k]) != std::bit_cast<uint32_t>(fb[k]);
          if (differ && differ < 2) ADD_FAILURE() << "slot " << i << " differs first";
        }
        EXPECT_EQ(differ, 0u);
        // Then on as a frame runs it.
        platform::os::SeedRandom(11);
        for (int i = 0; i < 5; ++i) updated.Update(0.005f, 4000.0f);
        platform::os::SeedRandom(11);
        for (int i = 0; i < 5; ++i) ranAhead.Update(0.005f, 4000.0f);
      }
    }
}

TEST_F(ParticlesTest, HookStatesThroughTheTraceAndADeletedImage) {
  image::MakeImage(kImage, 8, 8);
  pt::MakeParticles(1, kImage, 100, 1.0f);
  pt::GhostParticlesOn(1, 0, 50);
  Device()->SetRenderState(gfx::D3DRS_FOGCOLOR, 0xFF445566u);
  std::vector<gfx::TraceRecord> calls;
  Device()->SetTraceRecorder([&](const gfx::TraceRecord& r) { calls.push_back(r); });
  Frames(1);
  Device()->SetTraceRecorder(nullptr);
  const auto lastState = [&](uint32_t state) {
    int64_t value = -1;
    for (const gfx::TraceRecord& r : calls)
      if (r.call == gfx::TraceCall::SetRenderState && r.state == state) value = r.value;
    return value;
  };
  EXPECT_EQ(lastState(gfx::D3DRS_TEXTUREFACTOR), 127ll << 24);  // transparency 50: alpha 127, no colour
  EXPECT_EQ(lastState(gfx::D3DRS_FOGCOLOR), 0xFF445566);        // black while drawing, then put back
  EXPECT_EQ(lastState(gfx::D3DRS_ZWRITEENABLE), 1);
  EXPECT_EQ(lastState(gfx::D3DRS_ALPHABLENDENABLE), 0);
  EXPECT_EQ(lastState(gfx::D3DRS_POINTSPRITEENABLE), 0);
  EXPECT_EQ(lastState(gfx::D3DRS_FOGENABLE), 0);  // the core's fog is off
  bool textured = false;
  for (const gfx::TraceRecord& r : calls)
    if (r.call == gfx::TraceCall::SetTexture && r.stage == 0 && r.object == Emitter(1).texture) textured = true;
  EXPECT_TRUE(textured);

  // The image goes: the emitter draws untextured from then on.
  image::DeleteImage(kImage);
  calls.clear();
  Device()->SetTraceRecorder([&](const gfx::TraceRecord& r) { calls.push_back(r); });
  Frames(1);
  Device()->SetTraceRecorder(nullptr);
  EXPECT_EQ(Emitter(1).texture, nullptr);
  bool untextured = false;
  for (const gfx::TraceRecord& r : calls)
    if (r.call == gfx::TraceCall::SetTexture && r.stage == 0 && r.object == nullptr) untextured = true;
  EXPECT_TRUE(untextured);
  EXPECT_EQ(lastState(gfx::D3DRS_POINTSPRITEENABLE), 0);
}

// A seeded fountain seen from the side: every particle's first point shows
// where its position projects through the emitter's world matrix and the
// camera, and nothing shows far from every particle.
TEST_F(ParticlesTest, PointsLandWhereTheSimulationPutsThem) {
  Randomize(2026);
  pt::MakeParticles(1, 0, 50, 2.0f);
  pt::PositionParticles(1, 0, 2, 0);
  Frames(12);
  Core().passIndex = 0;
  const pt::ParticlesData& e = Emitter(1);
  ASSERT_GE(e.liveCount, 40u);
  const testsupport::SurfaceImage frame = testsupport::ReadSurface(Core().backBufferSurface);
  gfx::Matrix view, projection;
  Device()->GetTransform(gfx::D3DTS_VIEW, &view);
  Device()->GetTransform(gfx::D3DTS_PROJECTION, &projection);
  const gfx::Matrix all = platform::gfxutil::MatrixMultiply(
      platform::gfxutil::MatrixMultiply(position::WorldMatrix(e.position), view), projection);
  std::vector<std::pair<int, int>> points;
  for (const pt::PointParticleData& p : e.active) {
    const gfx::Vector4 clip = platform::gfxutil::Vec3Transform(p.position, all);
    const int x = static_cast<int>((clip.x / clip.w + 1) / 2 * kWidth);
    const int y = static_cast<int>((1 - clip.y / clip.w) / 2 * kHeight);
    if (x < 1 || y < 1 || x >= kWidth - 1 || y >= kHeight - 1) continue;
    points.push_back({x, y});
    uint32_t brightest = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) brightest = std::max(brightest, frame.at(x + dx, y + dy) & 0xFFu);
    EXPECT_GT(brightest, 0x80u) << "particle at " << x << "," << y;
  }
  EXPECT_GT(points.size(), 30u);
  int strays = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      if ((frame.at(x, y) & 0xFFFFFFu) == 0) continue;
      bool near = false;
      for (const auto& [px, py] : points) near = near || (std::abs(px - x) <= 8 && std::abs(py - y) <= 8);
      strays += !near;
    }
  EXPECT_EQ(strays, 0);
}

// The emitter's colour reaches the screen, blended as blend mode -1 has it
// (source plus destination times one minus source, per channel): over
// black the points show the colour; over grey a full red stays full and the
// grey shows through where the colour has no green, however often the
// points of the trails overlap, so that a light backdrop pales the colour.
TEST_F(ParticlesTest, ColouredPointsBlendOverTheBackdrop) {
  const struct {
    uint32_t backdrop, green;
  } cases[] = {{0xFF000000u, 0x00}, {0xFF808080u, 0x80}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.backdrop);
    pt::Destructor();
    pt::Constructor(nullptr, nullptr);
    Randomize(2026);
    pt::MakeParticles(1, 0, 50, 2.0f);
    pt::PositionParticles(1, 0, 2, 0);
    pt::ColorParticles(1, 255, 0, 51);
    cam::SetMainCameraBackdropColour(c.backdrop);
    Frames(12);
    const testsupport::SurfaceImage frame = testsupport::ReadSurface(Core().backBufferSurface);
    int lit = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const uint32_t p = frame.at(x, y) & 0xFFFFFFu;
        if (p == (c.backdrop & 0xFFFFFFu)) continue;
        ++lit;
        EXPECT_EQ(p >> 16, 0xFFu) << x << "," << y;
        EXPECT_EQ((p >> 8) & 0xFF, c.green) << x << "," << y;
      }
    EXPECT_GT(lit, 10);
  }
}

// An image that texturing a terrain grid resizes in place stays the image
// its emitters draw: emitters of both kinds take its new texture (and still
// let it go with the image).
TEST_F(ParticlesTest, AnImageResizedInPlaceKeepsTheEmittersThatDrawIt) {
  image::MakeImage(kImage, 20, 12);
  pt::MakeParticles(1, kImage, 10, 1.0f);
  pt::MakeSnowParticles(2, kImage, 10, 0, 0, 0, 10, 10, 10);
  matrix::MakeMatrix(1, 10, 10, 2, 2);
  matrix::PrepareMatrixTexture(1, kImage, 1, 1);
  ASSERT_EQ(GetRunTimeError(), 0);
  EXPECT_EQ(matrix::GetMatrixTextured(1), 1);
  gfx::Texture* resized = image::GetImageTexture(kImage);
  gfx::SurfaceDesc desc;
  ASSERT_TRUE(gfx::Succeeded(resized->GetLevelDesc(0, &desc)));
  EXPECT_EQ(desc.width, 32u);
  EXPECT_EQ(desc.height, 16u);
  for (int32_t id : {1, 2}) EXPECT_EQ(pt::CurrentTexture(*pt::State().emitters.Find(id)->get()), resized) << id;
  image::DeleteImage(kImage);
  for (int32_t id : {1, 2}) EXPECT_EQ(pt::CurrentTexture(*pt::State().emitters.Find(id)->get()), nullptr) << id;
  matrix::DestroyMatrix(1);
}

}  // namespace
