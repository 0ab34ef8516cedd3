#include "engine/world/particles/snowstorm.h"

#include <algorithm>
#include <new>

#include "platform/os/os.h"

namespace engine::particles {

namespace {

// (rand() - rand()) / 32767: -1..1.
float Spread() {
  const int first = platform::os::Random();
  const int second = platform::os::Random();
  return static_cast<float>(first - second) / 32767.0f;
}

struct SnowVertex {
  float x, y, z;
  float u, v;
};
static_assert(sizeof(SnowVertex) == 20);

// Quads drawn per call from memory; each quad is two triangles of a list.
constexpr size_t kQuadsPerDraw = 16384;

}  // namespace

CParticleSystem::CParticleSystem(int32_t maximum, float x, float y, float z)
    : maximum_(maximum), originX_(x), originY_(y), originZ_(z) {}

int32_t CParticleSystem::Emit(int32_t n) {
  const uint32_t wanted = static_cast<uint32_t>(n);
  uint32_t made = 0;
  for (; made < wanted; ++made) {
    if (live_ >= maximum_ || static_cast<size_t>(live_) >= particles_.size()) break;
    ++live_;
    NewParticle(live_ - 1);
  }
  return static_cast<int32_t>(wanted - made);
}

bool CParticleSystem::ResetParticles() {
  particles_.clear();
  accumulator_ = 0.0f;
  live_ = 0;
  try {
    particles_.assign(static_cast<size_t>(std::max(maximum_, 0)), SnowParticleData{});
  } catch (const std::bad_alloc&) {
    particles_.clear();
    particles_.shrink_to_fit();
    return false;
  }
  return true;
}

void CParticleSystem::Destroy() {
  particles_.clear();
  particles_.shrink_to_fit();
  live_ = 0;
}

CSnowstorm::CSnowstorm(int32_t maximum, float x, float y, float z, float height, float width, float depth,
                       int32_t reversed)
    : CParticleSystem(maximum, x, y, z), height_(height), width_(width), depth_(depth), reversed_(reversed) {}

void CSnowstorm::SetDrawing(gfx::Device* device, gfx::Texture* texture, CoreData* core) {
  device_ = device;
  texture_ = texture;
  core_ = core;
}

void CSnowstorm::NewParticle(int32_t index) {
  SnowParticleData& p = particles_[static_cast<size_t>(index)];
  p.position.y = reversed_ ? -height_ : height_;
  p.position.x = Spread() * width_ + originX_;
  p.position.z = Spread() * depth_ + originZ_;
  p.size = 0.08f;
  p.velocity.x = Spread() * 1.2f;
  p.velocity.y = Spread() * 1.5f - 3.0f;
  p.velocity.z = Spread() * 1.2f;
  if (reversed_) p.velocity.y = -p.velocity.y;
}

void CSnowstorm::Update(float timeStep, float rate) {
  for (int32_t i = 0; i < live_;) {
    SnowParticleData& p = particles_[static_cast<size_t>(i)];
    p.position.x += p.velocity.x * timeStep;
    p.position.y += p.velocity.y * timeStep;
    p.position.z += p.velocity.z * timeStep;
    const bool gone = reversed_ ? p.position.y >= height_ : p.position.y <= -5.0f;
    if (!gone) {
      ++i;
      continue;
    }
    // The last particle takes the slot and moves in its turn.
    --live_;
    p = particles_[static_cast<size_t>(live_)];
  }
  accumulator_ += timeStep;
  const int32_t n = platform::os::TruncateToInt32(accumulator_ * rate);
  accumulator_ = rate <= 0.0f ? 0.0f : accumulator_ - static_cast<float>(n) / rate;
  Emit(n);
}

void CSnowstorm::Render() {
  gfx::Device* d = device_;
  if (d == nullptr) return;
  using namespace platform::gfx;
  d->SetVertexShader(nullptr);
  d->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
  d->SetTexture(0, texture_);
  d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  d->SetRenderState(D3DRS_DITHERENABLE, 0);
  d->SetRenderState(D3DRS_LIGHTING, 0);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_FOGENABLE, 0);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  d->SetRenderState(D3DRS_ZENABLE, 0);
  d->SetRenderState(D3DRS_COLORVERTEX, 1);
  d->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
  d->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
  d->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
  d->SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);
  d->SetRenderState(D3DRS_SPECULARENABLE, 0);
  d->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, 0);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  // Each flake is a quad; they go to the device in long triangle lists
  // rather than one strip each, in the same order, to the same pixels.
  std::vector<SnowVertex> vertices;
  const size_t live = static_cast<size_t>(live_);
  for (size_t first = 0; first < live; first += kQuadsPerDraw) {
    const size_t quads = std::min(kQuadsPerDraw, live - first);
    vertices.clear();
    for (size_t i = first; i < first + quads; ++i) {
      const SnowParticleData& p = particles_[i];
      const float x = p.position.x, y = p.position.y, z = p.position.z, s = p.size;
      const SnowVertex corners[4] = {
          {x, y, z, 0, 1}, {x + s, y, z, 0, 0}, {x, y - s, z, 1, 1}, {x + s, y - s, z, 1, 0}};
      for (int k : {0, 1, 2, 2, 1, 3}) vertices.push_back(corners[k]);
    }
    d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<uint32_t>(quads * 2), vertices.data(), sizeof(SnowVertex));
    if (core_ != nullptr) core_->frameStatistics[0] += static_cast<int32_t>(quads * 2);
  }
}

void CSnowstorm::Destroy() { CParticleSystem::Destroy(); }

}  // namespace engine::particles
