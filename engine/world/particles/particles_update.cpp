// The per-camera hook of the particles module: every visible emitter moves
// on by one step and is drawn. Point-sprite emitters are simulated here and
// drawn as point sprites, in windows of the vertex buffer; snowstorms hand
// both to their particle system.
#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>

#include "engine/core/caller_numbers.h"
#include "engine/world/particles/particles.h"
#include "engine/world/particles/particles_internal.h"
#include "engine/world/particles/particles_module.h"
#include "engine/world/position/position.h"
#include "platform/os/os.h"

namespace engine::particles {

namespace {

using namespace platform::gfx;

// Drives point emitters and particle systems through one frame, with state kept in each emitter's
// ParticlesData. UpdateParticles saves the fog state, sets up the device, then gives each visible
// emitter its world matrix, texture stages and blending. For a point emitter, StepPointEmitter
// advances the clock, moves the old particles, emits new ones and draws the result, in that order.
// Particle nodes travel between the active and unused lists, so nodes that died are used again.
// PointWriter carries the emitter's buffer position from one frame to the next, so each window
// follows the last one written.
constexpr float kPi = 3.1415927f;

// Source and destination blend of blend modes 0..5 (-1 as 0).
constexpr uint32_t kBlendModes[6][2] = {
    {D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR},    {D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR},
    {D3DBLEND_SRCCOLOR, D3DBLEND_ONE},       {D3DBLEND_SRCALPHA, D3DBLEND_SRCALPHA},
    {D3DBLEND_SRCCOLOR, D3DBLEND_DESTCOLOR}, {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
};

// Both ends can be reached: a draw of 0 gives 0 and 32767 gives 1. Each call takes one number from
// the shared generator, so adding or reordering calls changes every later draw.
float Unit() { return static_cast<float>(platform::os::Random()) / 32767.0f; }

// Render states take a 32-bit integer, so a float setting has to be passed as its bit pattern, not
// converted to a whole number.
uint32_t FloatBits(float f) { return std::bit_cast<uint32_t>(f); }

uint32_t FadedColour(const PointParticleData& p) {
  const auto mix = [&](float to, float from) { return from + (to - from) * p.fade; };
  // Each component as a byte, the way the engine's colour conversion has
  // it: 1 or more is 255, 0 or less is 0, else rounded.
  return RoundedChannelOfLevel(mix(p.diffuse.a, p.fadeColour.a)) << 24 |
         RoundedChannelOfLevel(mix(p.diffuse.r, p.fadeColour.r)) << 16 |
         RoundedChannelOfLevel(mix(p.diffuse.g, p.fadeColour.g)) << 8 |
         RoundedChannelOfLevel(mix(p.diffuse.b, p.fadeColour.b));
}

// A particle node: from the free list when there is one.
std::list<PointParticleData>::iterator TakeParticle(ParticlesData& e, std::list<PointParticleData>::iterator before) {
  // Splicing moves the node without allocating, but it still holds the dead particle's values, so
  // callers assign a fresh PointParticleData before filling it in.
  if (!e.unused.empty()) {
    e.active.splice(before, e.unused, e.unused.begin());
    return std::prev(before);
  }
  return e.active.emplace(before);
}

// Four sparks where the particle hit the floor, each right after it.
void Burst(ParticlesData& e, std::list<PointParticleData>::iterator it) {
  const PointParticleData dying = *it;
  for (int i = 0; i < 4; ++i) {
    // The spark lands between the dying particle and whatever follows it, so AdvanceParticles,
    // still standing on the dying one, meets all four later in the same pass, at age 0.
    PointParticleData& s = *TakeParticle(e, std::next(it));
    s = PointParticleData{};
    s.spark = 1;
    s.startPosition = {dying.position.x, 0.0f, dying.position.z};
    // a turns fully round the vertical axis and b tilts up to 45 degrees from it, so sparks leave
    // upwards in a cone. A quarter of the dying particle's sideways velocity is added to carry its
    // motion on.
    const float a = Unit() * 2 * kPi;
    const float b = Unit() * kPi * 0.25f;
    const float x = std::cos(a) * std::sin(b) + dying.velocity.x * 0.25f;
    const float y = std::cos(b) * Unit() * 1.5f;
    const float z = std::sin(a) * std::sin(b) + dying.velocity.z * 0.25f;
    s.startVelocity = {x, y, z};
    s.position = s.startPosition;
    s.velocity = s.startVelocity;
    const auto mix = [&](float to, float from) { return from + (to - from) * dying.fade; };
    // The spark starts in the colour the dying particle was showing and moves towards the
    // emitter's current colour as its fade runs down.
    s.diffuse = {mix(dying.diffuse.r, dying.fadeColour.r), mix(dying.diffuse.g, dying.fadeColour.g),
                 mix(dying.diffuse.b, dying.fadeColour.b), mix(dying.diffuse.a, dying.fadeColour.a)};
    s.fadeColour = e.colour;
    s.fade = static_cast<float>(e.life) / 100.0f;
    s.startTime = e.time;
  }
}

// Fade doubles as remaining life. With a life of 100 it starts at 1.0, so an ordinary particle
// lasts about 4 time units (0.25 lost per unit) and a spark about 0.44 (2.25 per unit).
void AdvanceParticles(ParticlesData& e) {
  for (auto it = e.active.begin(); it != e.active.end();) {
    PointParticleData& p = *it;
    const float t = e.time - p.startTime;
    float g = 0.0f;
    if (p.spark) {
      g = -e.gravity;
      p.fade -= e.timeStep * 2.25f;
    } else {
      g = -2.0f * e.gravity;
      p.fade -= e.timeStep * 0.25f;
    }
    // Position is worked out afresh from the start values and the age, not added up step by step.
    // Rounding errors and the jitter below therefore do not build up. For an ordinary particle
    // with gravity 5 and age 2, g is -10 and the drop is 0.5 * 10 * 4 = 20.
    p.position = {p.startPosition.x + p.startVelocity.x * t, p.startPosition.y + p.startVelocity.y * t,
                  p.startPosition.z + p.startVelocity.z * t};
    p.position.y += 0.5f * g * t * t;
    p.velocity.y = p.startVelocity.y + g * t;
    if (e.jitter != 0.0f) {
      p.position.x += platform::os::Random() & 1 ? e.jitter : -e.jitter;
      p.position.y += platform::os::Random() & 1 ? e.jitter : -e.jitter;
      p.position.z += platform::os::Random() & 1 ? e.jitter : -e.jitter;
    }
    if (p.fade < 0.0f) p.fade = 0.0f;
    // The floor is the plane y = 0 in the emitter's own space, since the world matrix is applied
    // only when drawing.
    const bool onFloor = e.floor != 0 && p.position.y < 0.0f;
    if (!onFloor && p.fade > 0.0f) {
      ++it;
      continue;
    }
    // Sparks do not burst again, which keeps one impact from multiplying without end. They are
    // also left out of liveCount, so the active list can be longer than particleLimit.
    if (onFloor && !p.spark) Burst(e, it);
    if (!p.spark) --e.liveCount;
    // The successor is taken after Burst, so that new sparks are visited, and before the splice,
    // after which the iterator belongs to the unused list.
    const auto next = std::next(it);
    e.unused.splice(e.unused.begin(), e.active, it);
    it = next;
  }
}

void EmitParticles(ParticlesData& e) {
  // The target is fixed before the loop, in 64 bits so that the sum cannot wrap. With 95 live, a
  // limit of 100 and 10 emissions, until is 105 and the limit stops the loop after 5. Negative
  // emissions count as none.
  const uint64_t until = uint64_t{e.liveCount} + static_cast<uint64_t>(std::max(e.emissions, 0));
  while (e.liveCount < e.particleLimit && e.liveCount < until) {
    PointParticleData& p = *TakeParticle(e, e.active.begin());
    p = PointParticleData{};
    p.startPosition = e.emissionPosition;
    const float a = Unit() * 2 * kPi;
    const float b = Unit() * kPi * 0.25f;
    const float x = std::cos(a) * std::sin(b) * 2.5f;
    const float y = std::cos(b) * Unit() * e.velocity;
    const float z = std::sin(a) * std::sin(b) * 2.5f;
    p.startVelocity = {x, y, z};
    p.position = p.startPosition;
    p.velocity = p.startVelocity;
    // Both colours are equal here, so fading does not change the particle's colour; fade only
    // measures its life.
    p.diffuse = p.fadeColour = e.colour;
    p.fade = static_cast<float>(e.life) / 100.0f;
    p.startTime = e.time;
    ++e.liveCount;
  }
}

// Points per particle: more for faster ones, as a trail behind them.
int PointsFor(float squaredSpeed) {
  // The bounds are squares of the speeds 1, 2, 3, 3.5, 4 and 4.5, which saves a square root. A
  // speed of 3.2 squares to 10.24, passes three bounds and gives 5 points.
  constexpr float kBounds[6] = {1.0f, 4.0f, 9.0f, 12.25f, 16.0f, 20.25f};
  int steps = 2;
  for (float bound : kBounds) {
    if (squaredSpeed < bound) return steps;
    ++steps;
  }
  return 8;
}

// Writes the emitter's particles into windows of its vertex buffer, each
// drawn as soon as it is full. False when a lock failed.
class PointWriter {
 public:
  explicit PointWriter(ParticlesData& e) : e_(e) {}

  bool Open() {
    // Positions count vertices, not bytes. With a flushSize of 100 and a discardSize of 250,
    // windows start at 0, 100, then 0 again, because 200 + 100 would pass 250.
    e_.bufferBase += e_.flushSize;
    // The window starts over at the buffer's start where it would not fit.
    if (uint64_t{e_.bufferBase} + e_.flushSize > e_.discardSize) e_.bufferBase = 0;
    void* data = nullptr;
    // Discarding at the start lets the driver hand out new memory while the device still reads the
    // old. Later windows promise not to touch vertices already submitted, so neither lock has to
    // wait for drawing.
    const uint32_t flags = e_.bufferBase == 0 ? D3DLOCK_DISCARD : D3DLOCK_NOOVERWRITE;
    if (Failed(
            e_.vertices->Lock(e_.bufferBase * sizeof(PointVertex), e_.flushSize * sizeof(PointVertex), &data, flags)))
      return false;
    out_ = static_cast<PointVertex*>(data);
    written_ = 0;
    return true;
  }

  // Needs an open window, and leaves one open when it returns true. False means that the next lock
  // failed and nothing is locked, so Close must not follow.
  bool Put(const PointVertex& v) {
    out_[written_++] = v;
    if (written_ < e_.flushSize) return true;
    Draw();
    return Open();
  }

  void Close() { Draw(); }

 private:
  void Draw() {
    // The buffer has to be unlocked before it is drawn from. The count can be 0 when the last
    // vertex exactly filled the previous window, and then there is only the unlock.
    e_.vertices->Unlock();
    if (written_ > 0) e_.device->DrawPrimitive(D3DPT_POINTLIST, e_.bufferBase, written_);
    written_ = 0;
  }

  ParticlesData& e_;
  PointVertex* out_ = nullptr;
  uint32_t written_ = 0;
};

bool DrawPoints(ParticlesData& e) {
  Device* d = e.device;
  d->SetRenderState(D3DRS_POINTSPRITEENABLE, 1);
  d->SetRenderState(D3DRS_POINTSCALEENABLE, 1);
  d->SetRenderState(D3DRS_POINTSIZE, FloatBits(e.particleSize / 10.0f));
  d->SetRenderState(D3DRS_POINTSIZE_MIN, FloatBits(0.0f));
  d->SetRenderState(D3DRS_POINTSIZE_MAX, FloatBits(e.particleSize));
  // With factors 0, 0 and 1 the sprite's size on screen falls in proportion to its distance from
  // the camera, up to the maximum set above.
  d->SetRenderState(D3DRS_POINTSCALE_A, FloatBits(0.0f));
  d->SetRenderState(D3DRS_POINTSCALE_B, FloatBits(0.0f));
  d->SetRenderState(D3DRS_POINTSCALE_C, FloatBits(1.0f));
  d->SetStreamSource(0, e.vertices, 0, sizeof(PointVertex));
  d->SetVertexShader(nullptr);
  d->SetFVF(kPointFvf);
  PointWriter writer(e);
  if (!writer.Open()) return false;
  for (const PointParticleData& p : e.active) {
    const Vector3 v = p.velocity;
    const int steps = PointsFor(v.x * v.x + v.y * v.y + v.z * v.z);
    // The points trail back along the velocity, starting at the particle itself. With 5 points the
    // spacing is 0.008 time units of travel, so the last lies 0.032 behind.
    const float k = -0.04f / static_cast<float>(steps);
    const Vector3 delta{v.x * k, v.y * k, v.z * k};
    const uint32_t colour = FadedColour(p);
    Vector3 at = p.position;
    for (int i = 0; i < steps; ++i) {
      if (!writer.Put({at.x, at.y, at.z, colour})) return false;
      at = {at.x + delta.x, at.y + delta.y, at.z + delta.z};
    }
  }
  // Draws the last, partly filled window, so it has to come before point sprites are switched off.
  writer.Close();
  d->SetRenderState(D3DRS_POINTSPRITEENABLE, 0);
  d->SetRenderState(D3DRS_POINTSCALEENABLE, 0);
  return true;
}

void SetBlending(Device* d, const ParticlesData& e) {
  if (!e.blend) {
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    return;
  }
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  // A transparency of 0 or more takes precedence over blendMode: one constant alpha, from the
  // texture factor, serves the whole emitter. A negative value selects the blend table.
  if (e.transparency >= 0.0f) {
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    d->SetRenderState(D3DRS_TEXTUREFACTOR, ChannelOfPercent(e.transparency) << 24);
    return;
  }
  const int32_t mode = e.blendMode == -1 ? 0 : e.blendMode;
  // Keeps the index inside the table; blending stays on with the factors the device already has.
  if (mode < 0 || mode > 5) return;
  d->SetRenderState(D3DRS_SRCBLEND, kBlendModes[mode][0]);
  d->SetRenderState(D3DRS_DESTBLEND, kBlendModes[mode][1]);
}

}  // namespace

bool StepPointEmitter(ParticlesData& e) {
  // An emitter without a vertex buffer has nothing to step, and true lets the caller go on to the
  // next one.
  if (e.vertices == nullptr) return true;
  e.device->SetTexture(0, CurrentTexture(e));
  e.time = (e.time + 0.00003f) + e.timeStep;
  // Moving comes first, so places freed by dying particles can be filled in the same step, and new
  // particles are first drawn at their start position.
  AdvanceParticles(e);
  EmitParticles(e);
  return DrawPoints(e);
}

void UpdateParticles() {
  ParticlesState& s = State();
  Device* d = s.device;
  if (d == nullptr || s.emitters.Empty()) return;
  // Fog only while the core's fog is on, and black: particles fade into
  // the distance instead of taking the fog's colour.
  uint32_t fogColour = 0, fogOn = 0;
  d->GetRenderState(D3DRS_FOGCOLOR, &fogColour);
  d->GetRenderState(D3DRS_FOGENABLE, &fogOn);
  d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  d->SetRenderState(D3DRS_LIGHTING, 0);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_FOGENABLE, s.core != nullptr && s.core->fogOn == 1 ? 1 : 0);
  d->SetRenderState(D3DRS_ZENABLE, 1);
  // Particles are still hidden by nearer scenery, but write no depth, so they do not cut holes in
  // one another.
  d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
  d->SetRenderState(D3DRS_COLORVERTEX, 1);
  d->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
  d->SetRenderState(D3DRS_FOGCOLOR, 0);
  for (auto& entry : s.emitters) {
    ParticlesData& e = *entry.item;
    // A hidden emitter is skipped whole: its clock and particles stand still until it is shown
    // again.
    if (e.visible != 1) continue;
    const Matrix world = position::WorldMatrix(e.position);
    d->SetTransform(D3DTS_WORLD, &world);
    Texture* texture = CurrentTexture(e);
    if (texture != nullptr || e.usesParticleSystem) {
      d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
      d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    } else {
      // Without a texture the vertex colour is used alone.
      d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
      d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    }
    SetBlending(d, e);
    if (e.usesParticleSystem) {
      // The storm draws with the device and texture it was last given, so this has to come before
      // Render.
      if (auto* storm = dynamic_cast<CSnowstorm*>(e.system.get())) storm->SetDrawing(d, texture, s.core);
      e.system->Render();
      // Here emissions is a rate per time unit, not a count per step as for point emitters: 100
      // gives about one flake every second update. Updating after Render means that the new state
      // shows on the next call.
      e.system->Update(0.005f, static_cast<float>(e.emissions));
      continue;
    }
    if (!StepPointEmitter(e)) return;
  }
  d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(D3DRS_FOGCOLOR, fogColour);
  d->SetRenderState(D3DRS_FOGENABLE, fogOn);
}

}  // namespace engine::particles
