// Particle systems that simulate and draw their particles themselves, for
// the emitters that hand both over (snowstorms). A system keeps up to a
// maximum of particles in one array; the live ones are the first live
// count entries.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/core_data.h"
#include "platform/gfx/gfx.h"

namespace engine::particles {

namespace gfx = platform::gfx;

struct SnowParticleData {
  gfx::Vector3 position;
  gfx::Vector3 velocity;
  float size = 0.0f;
};

class CParticleSystem {
 public:
  CParticleSystem(int32_t maximum, float x, float y, float z);
  virtual ~CParticleSystem() = default;
  CParticleSystem(const CParticleSystem&) = delete;
  CParticleSystem& operator=(const CParticleSystem&) = delete;

  virtual void Update(float timeStep, float rate) = 0;
  virtual void Render() = 0;
  // Makes up to n particles (n compared unsigned) while below the maximum;
  // n minus the particles made.
  virtual int32_t Emit(int32_t n);
  // A fresh array of the maximum, none alive. False when it cannot be had.
  virtual bool ResetParticles();
  virtual void Destroy();
  virtual void NewParticle(int32_t index) = 0;

  int32_t LiveCount() const { return live_; }
  const std::vector<SnowParticleData>& Particles() const { return particles_; }

 protected:
  std::vector<SnowParticleData> particles_;
  int32_t maximum_ = 0;
  int32_t live_ = 0;
  float originX_ = 0.0f, originY_ = 0.0f, originZ_ = 0.0f;
  float accumulator_ = 0.0f;
};

// The work of moving snowstorms' flakes, for the tests that bound it: each
// flake an update moves, each move or jump a flake's walk takes, each entry
// of the run-ahead's lists of deaths looked at.
inline uint64_t g_snowstormWork = 0;

// Flakes appear at the top of a box of the given half extents (at the
// bottom when reversed) and drift down (up) until they leave it; drawn as
// textured quads with alpha blending, states left as they are drawn.
class CSnowstorm : public CParticleSystem {
 public:
  CSnowstorm(int32_t maximum, float x, float y, float z, float height, float width, float depth, int32_t reversed);

  void Update(float timeStep, float rate) override;
  void Render() override;
  void Destroy() override;
  void NewParticle(int32_t index) override;
  // The storm as steps calls of Update would leave it (every slot bit for
  // bit, the live count, the emission time, and the engine's generator
  // called in the same order). Flakes of a tall storm live long: there each
  // flake is followed alone from its birth (FollowFlakesAhead), so the time
  // follows the flakes made rather than steps times the flakes alive.
  // Flakes of shorter lives are moved update by update, which is then the
  // quicker. Either way a storm that stays full makes about steps times its
  // flakes over their mean life, so a storm run as many updates ahead as it
  // has flakes costs the square of its count.
  void RunAhead(int32_t steps, float timeStep, float rate);
  // RunAhead by following each flake from its birth, its moves within one
  // float spacing taken at once, however long the flakes live (RunAhead
  // chooses it for tall storms; the tests hold it to the updates on any).
  void FollowFlakesAhead(int32_t steps, float timeStep, float rate);

  // Drawing goes to this device, with this texture (the emitter's, which
  // it keeps), and counts its triangles in the core's frame statistics.
  void SetDrawing(gfx::Device* device, gfx::Texture* texture, CoreData* core);

 private:
  bool Gone(float y) const { return reversed_ ? y >= height_ : y <= -5.0f; }
  // The flakes of the time step at the rate, after the moves.
  void EmitFor(float timeStep, float rate);

  float height_, width_, depth_;
  int32_t reversed_;
  gfx::Device* device_ = nullptr;
  gfx::Texture* texture_ = nullptr;
  CoreData* core_ = nullptr;
};

}  // namespace engine::particles
