#include "engine/world/particles/snowstorm.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <new>
#include <queue>
#include <set>
#include <tuple>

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

// Where moves - one after the other p = p + step, each sum rounded to float
// as Update moves a flake - take p, or the first move whose result meets
// stop. Within one binade (one float spacing u) and away from its edges,
// each sum is rounded at the same u, so after two such moves every further
// one adds the same amount (a tie between two neighbours is settled
// towards the even one, and from an even one alike every time): those
// moves are taken at once, exactly, in double arithmetic. Moves near an
// edge, across zero or among subnormal numbers are made one by one.
struct FloatWalk {
  float value;
  int64_t moves;  // moves made, the last one meeting stop when met
  bool met;
};

FloatWalk WalkFloat(float p, float step, int64_t moves, const std::function<bool(float)>& stop) {
  int64_t done = 0;
  float before = p, older = p;
  int32_t inBinade = 0;  // moves in a row that began and ended in p's binade
  while (done < moves) {
    older = before;
    before = p;
    p = p + step;
    ++done;
    if (stop && stop(p)) return {p, done, true};
    if (!std::isfinite(p) || p == 0.0f || std::fpclassify(p) == FP_SUBNORMAL || (before < 0) != (p < 0) ||
        std::ilogb(before) != std::ilogb(p)) {
      inBinade = 0;
      continue;
    }
    if (++inBinade < 2 || std::ilogb(older) != std::ilogb(p) || (older < 0) != (p < 0)) continue;
    const double r = static_cast<double>(p) - static_cast<double>(before);
    if (r == 0.0) return {p, moves, false};  // p + step rounds back to p: it stays
    const int e = std::ilogb(p);
    const double u = std::ldexp(1.0, e - 23);
    const double magnitude = std::fabs(static_cast<double>(p));
    const bool outwards = (r > 0) == (p > 0);
    const double room = outwards ? std::ldexp(1.0, e + 1) - magnitude : magnitude - std::ldexp(1.0, e);
    const double margin = std::fabs(r) + std::fabs(static_cast<double>(step)) + u;
    if (room <= margin) continue;
    int64_t jump = static_cast<int64_t>(std::floor((room - margin) / std::fabs(r)));
    jump = std::min(jump, moves - done);
    if (jump <= 0) continue;
    auto at = [&](int64_t j) { return static_cast<float>(static_cast<double>(p) + static_cast<double>(j) * r); };
    // stop meets a half-line of values, so along a monotone walk the moves
    // that meet it, if any, come last.
    if (stop && stop(at(jump))) {
      int64_t lo = 1, hi = jump;
      while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (stop(at(mid))) hi = mid; else lo = mid + 1;
      }
      return {at(lo), done + lo, true};
    }
    before = at(jump - 1);
    p = at(jump);
    done += jump;
  }
  return {p, done, false};
}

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
    if (!Gone(p.position.y)) {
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

void CSnowstorm::RunAhead(int32_t steps, float timeStep, float rate) {
  if (steps <= 0) return;
  // Every flake's slot holds its state at its birth (the step after whose
  // moves it was made; 0 for flakes alive already), and its moves are
  // counted from there. A flake whose death falls within the run waits in
  // a queue of (step of death, serial, slot) entries; an entry whose slot
  // has since been given to another flake is stale. A slot past the live
  // ones keeps what Update would have left in it: the flake last there,
  // with as many moves as it had made by then.
  const size_t slots = particles_.size();
  constexpr int32_t kNever = INT32_MAX;
  std::vector<int32_t> born(slots, 0), deathAt(slots, kNever), leftMoves(slots, -1);
  std::vector<int64_t> serial(slots, -1);
  int64_t serials = 0;
  using Death = std::tuple<int32_t, int64_t, int32_t>;
  std::priority_queue<Death, std::vector<Death>, std::greater<Death>> deaths;
  const auto gone = [this](float y) { return Gone(y); };
  const auto follow = [&](int32_t slot, int32_t step) {
    const auto at = static_cast<size_t>(slot);
    born[at] = step;
    serial[at] = serials++;
    leftMoves[at] = -1;
    const SnowParticleData& p = particles_[at];
    const FloatWalk walk = WalkFloat(p.position.y, p.velocity.y * timeStep, steps - step, gone);
    deathAt[at] = walk.met ? step + static_cast<int32_t>(walk.moves) : kNever;
    if (walk.met) deaths.emplace(deathAt[at], serial[at], slot);
  };
  for (int32_t i = 0; i < live_; ++i) follow(i, 0);
  std::set<int32_t> dying;
  for (int32_t step = 1; step <= steps; ++step) {
    while (!deaths.empty() && std::get<0>(deaths.top()) == step) {
      const auto [when, id, slot] = deaths.top();
      deaths.pop();
      if (slot < live_ && serial[static_cast<size_t>(slot)] == id) dying.insert(slot);
    }
    // As Update goes through the slots: the last flake takes a dead one's
    // slot and moves in its turn (dying there too when its time has come).
    while (!dying.empty()) {
      const int32_t slot = *dying.begin();
      dying.erase(dying.begin());
      const auto to = static_cast<size_t>(slot);
      --live_;
      if (live_ == slot) {
        leftMoves[to] = step - born[to];  // moved, then gone
        continue;
      }
      const auto last = static_cast<size_t>(live_);
      particles_[to] = particles_[last];
      born[to] = born[last];
      serial[to] = serial[last];
      deathAt[to] = deathAt[last];
      leftMoves[last] = step - 1 - born[last];  // taken before its move
      if (dying.erase(live_)) {
        dying.insert(slot);
      } else if (deathAt[to] != kNever) {
        deaths.emplace(deathAt[to], serial[to], slot);
      }
    }
    accumulator_ += timeStep;
    const int32_t n = platform::os::TruncateToInt32(accumulator_ * rate);
    accumulator_ = rate <= 0.0f ? 0.0f : accumulator_ - static_cast<float>(n) / rate;
    const int32_t before = live_;
    Emit(n);
    for (int32_t i = before; i < live_; ++i) follow(i, step);
  }
  for (size_t i = 0; i < slots; ++i) {
    const int64_t moves = i < static_cast<size_t>(live_) ? steps - born[i] : leftMoves[i];
    if (moves <= 0) continue;
    SnowParticleData& p = particles_[i];
    p.position.x = WalkFloat(p.position.x, p.velocity.x * timeStep, moves, nullptr).value;
    p.position.y = WalkFloat(p.position.y, p.velocity.y * timeStep, moves, nullptr).value;
    p.position.z = WalkFloat(p.position.z, p.velocity.z * timeStep, moves, nullptr).value;
  }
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
