#include "engine/world/particles/snowstorm.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "platform/os/memory.h"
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
// stop (a half-line of values: y <= limit, or y >= limit). Within one
// binade (one float spacing u) and away from its edges, each sum is rounded
// at the same u, so after two such moves every further one adds the same
// amount (a tie between two neighbours is settled towards the even one, and
// from an even one alike every time): those moves are taken at once,
// exactly, in double arithmetic. Moves near an edge, across zero or among
// subnormal numbers are made one by one; infinite and NaN values end the
// walk where they stay.
struct FloatWalk {
  float value;
  int64_t moves;  // moves made, the last one meeting stop when met
  bool met;
};

struct HalfLine {
  bool any = false;  // false: nothing stops the walk
  bool below = true;
  float limit = 0.0f;
  bool Meets(float y) const { return any && (below ? y <= limit : y >= limit); }
};

// Sign and exponent bits: equal for two finite floats of one binade.
uint32_t BinadeOf(float v) { return std::bit_cast<uint32_t>(v) >> 23; }
bool Normal(uint32_t binade) {
  const uint32_t exponent = binade & 0xFF;
  return exponent != 0 && exponent != 0xFF;
}

// 2 to the power e, for the exponents of normal floats.
double PowerOfTwo(int e) { return std::bit_cast<double>(static_cast<uint64_t>(e + 1023) << 52); }

FloatWalk WalkFloat(float p, float step, int64_t moves, HalfLine stop) {
  int64_t done = 0;
  float before = p;
  int32_t inBinade = 0;  // moves in a row that began and ended in p's binade
  while (done < moves) {
    ++g_snowstormWork;
    before = p;
    p = p + step;
    ++done;
    if (stop.Meets(p)) return {p, done, true};
    // An infinite value that a move leaves as it is stays so, and NaN stays
    // NaN: the moves left change nothing (and meet nothing).
    if (std::isnan(p) || (std::isinf(p) && p + step == p)) return {p, moves, false};
    const uint32_t binade = BinadeOf(p);
    if (binade != BinadeOf(before) || !Normal(binade)) {
      inBinade = 0;
      continue;
    }
    if (++inBinade < 2) continue;
    const double r = static_cast<double>(p) - static_cast<double>(before);
    if (r == 0.0) return {p, moves, false};  // p + step rounds back to p: it stays
    const int e = static_cast<int>(binade & 0xFF) - 127;
    const double magnitude = std::fabs(static_cast<double>(p));
    const bool outwards = (r > 0) == (p > 0);
    const double room = outwards ? PowerOfTwo(e + 1) - magnitude : magnitude - PowerOfTwo(e);
    const double margin = std::fabs(r) + std::fabs(static_cast<double>(step)) + PowerOfTwo(e - 23);
    if (room <= margin) continue;
    const int64_t jump = std::min(static_cast<int64_t>((room - margin) / std::fabs(r)), moves - done);
    if (jump <= 0) continue;
    const auto at = [&](int64_t j) { return static_cast<float>(static_cast<double>(p) + static_cast<double>(j) * r); };
    // Along a monotone walk the moves that meet a half-line come last.
    if (stop.Meets(at(jump))) {
      int64_t lo = 1, hi = jump;
      while (lo < hi) {
        ++g_snowstormWork;
        const int64_t mid = lo + (hi - lo) / 2;
        if (stop.Meets(at(mid))) hi = mid; else lo = mid + 1;
      }
      return {at(lo), done + lo, true};
    }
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
  // The maximum is a program's number: an array the machine cannot hold is
  // refused before it is asked for.
  const size_t count = static_cast<size_t>(std::max(maximum_, 0));
  if (!platform::os::MemoryCanHold(uint64_t{count} * sizeof(SnowParticleData))) return false;
  try {
    particles_.assign(count, SnowParticleData{});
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
    ++g_snowstormWork;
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
  EmitFor(timeStep, rate);
}

void CSnowstorm::EmitFor(float timeStep, float rate) {
  accumulator_ += timeStep;
  const int32_t n = platform::os::TruncateToInt32(accumulator_ * rate);
  accumulator_ = rate <= 0.0f ? 0.0f : accumulator_ - static_cast<float>(n) / rate;
  Emit(n);
}

void CSnowstorm::RunAhead(int32_t steps, float timeStep, float rate) {
  if (steps <= 0) return;
  // A flake falls 1.5 to 4.5 units a time unit, 2.87 on the mean of its
  // life's length. Following one alone from its birth costs about as much
  // as some 220 updates of it (on one machine 360 ns, an update 1.6 ns):
  // flakes of a shorter mean life are moved update by update, and followed
  // only where they live well beyond that, so that the following is never
  // the slower.
  const double fall = reversed_ ? 2.0 * static_cast<double>(height_) : static_cast<double>(height_) + 5.0;
  const double meanLife = fall / (2.87 * static_cast<double>(timeStep));
  if (!(meanLife >= 512.0)) {
    for (int32_t i = 0; i < steps; ++i) Update(timeStep, rate);
    return;
  }
  FollowFlakesAhead(steps, timeStep, rate);
}

void CSnowstorm::FollowFlakesAhead(int32_t steps, float timeStep, float rate) {
  if (steps <= 0) return;
  // Every flake's slot holds its state at its birth (the step after whose
  // moves it was made; 0 for flakes alive already), and its moves are
  // counted from there. A flake whose death falls within the run is listed
  // under that step, as its slot; an entry whose slot now holds a flake
  // that does not die then is stale. The lists are a ring of a list per
  // step (a longer run shares a list between steps a ring apart, and a list
  // keeps the entries of later steps), their entries linked in one pool
  // whose entries are used again once their step has come. A slot past the
  // live ones keeps what Update would have left in it: the flake last
  // there, with as many moves as it had made by then.
  const size_t slots = particles_.size();
  constexpr int32_t kNever = INT32_MAX;
  std::vector<int32_t> born(slots, 0), deathAt(slots, kNever), leftMoves(slots, -1);
  struct Death {
    int32_t step, slot, next;
  };
  const size_t ring = std::bit_ceil(static_cast<size_t>(std::min<int64_t>(int64_t{steps} + 1, int64_t{1} << 16)));
  std::vector<int32_t> firstDeath(ring, -1);
  std::vector<Death> deaths;
  int32_t unused = -1;
  const auto queue = [&](int32_t step, int32_t slot) {
    int32_t& first = firstDeath[static_cast<size_t>(step) & (ring - 1)];
    int32_t entry = unused;
    if (entry >= 0) {
      unused = deaths[static_cast<size_t>(entry)].next;
      deaths[static_cast<size_t>(entry)] = {step, slot, first};
    } else {
      entry = static_cast<int32_t>(deaths.size());
      deaths.push_back({step, slot, first});
    }
    first = entry;
  };
  const HalfLine gone{true, !reversed_, reversed_ ? height_ : -5.0f};
  const auto follow = [&](int32_t slot, int32_t step) {
    const auto at = static_cast<size_t>(slot);
    born[at] = step;
    leftMoves[at] = -1;
    const SnowParticleData& p = particles_[at];
    const FloatWalk walk = WalkFloat(p.position.y, p.velocity.y * timeStep, steps - step, gone);
    deathAt[at] = walk.met ? step + static_cast<int32_t>(walk.moves) : kNever;
    if (walk.met) queue(deathAt[at], slot);
  };
  for (int32_t i = 0; i < live_; ++i) follow(i, 0);
  // The slots whose flakes die in this step, smallest first.
  std::vector<uint8_t> dying(slots, 0);
  std::vector<int32_t> dyingOrder;
  for (int32_t step = 1; step <= steps; ++step) {
    int32_t& first = firstDeath[static_cast<size_t>(step) & (ring - 1)];
    dyingOrder.clear();
    for (int32_t entry = std::exchange(first, -1); entry >= 0;) {
      ++g_snowstormWork;
      Death& d = deaths[static_cast<size_t>(entry)];
      const int32_t next = d.next;
      if (d.step != step) {
        d.next = first;
        first = entry;
      } else {
        const auto at = static_cast<size_t>(d.slot);
        if (d.slot < live_ && deathAt[at] == step && !dying[at]) {
          dying[at] = 1;
          dyingOrder.push_back(d.slot);
        }
        d.next = unused;
        unused = entry;
      }
      entry = next;
    }
    std::sort(dyingOrder.begin(), dyingOrder.end());
    // As Update goes through the slots: the last flake takes a dead one's
    // slot and moves in its turn (dying there too when its time has come).
    for (const int32_t slot : dyingOrder) {
      const auto to = static_cast<size_t>(slot);
      while (dying[to]) {  // else its flake was the last and has died in a lower slot
        dying[to] = 0;
        --live_;
        if (live_ == slot) {
          leftMoves[to] = step - born[to];  // moved, then gone
          break;
        }
        const auto last = static_cast<size_t>(live_);
        particles_[to] = particles_[last];
        born[to] = born[last];
        deathAt[to] = deathAt[last];
        leftMoves[last] = step - 1 - born[last];  // taken before its move
        if (dying[last]) {
          dying[last] = 0;
          dying[to] = 1;
        } else if (deathAt[to] != kNever) {
          queue(deathAt[to], slot);
        }
      }
    }
    const int32_t before = live_;
    EmitFor(timeStep, rate);
    for (int32_t i = before; i < live_; ++i) follow(i, step);
  }
  for (size_t i = 0; i < slots; ++i) {
    const int64_t moves = i < static_cast<size_t>(live_) ? steps - born[i] : leftMoves[i];
    if (moves <= 0) continue;
    SnowParticleData& p = particles_[i];
    p.position.x = WalkFloat(p.position.x, p.velocity.x * timeStep, moves, {}).value;
    p.position.y = WalkFloat(p.position.y, p.velocity.y * timeStep, moves, {}).value;
    p.position.z = WalkFloat(p.position.z, p.velocity.z * timeStep, moves, {}).value;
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
