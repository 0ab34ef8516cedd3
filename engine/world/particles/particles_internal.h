// The particles module's records and state, for the module and its tests.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "engine/core/core_data.h"
#include "engine/core/numbered_table.h"
#include "engine/graphics2d/text.h"
#include "engine/world/particles/snowstorm.h"
#include "engine/world/position/position.h"
#include "platform/gfx/gfx.h"

namespace engine::particles {

// Point vertices: position and colour.
inline constexpr uint32_t kPointFvf = gfx::D3DFVF_XYZ | gfx::D3DFVF_DIFFUSE;
inline constexpr uint32_t kParticleLimit = 2048;

struct PointVertex {
  float x, y, z;
  uint32_t colour;
};
static_assert(sizeof(PointVertex) == 16);

struct PointParticleData {
  int32_t spark = 0;
  gfx::Vector3 position, velocity;
  gfx::Vector3 startPosition, startVelocity;
  float startTime = 0.0f;
  gfx::ColorValue diffuse, fadeColour;
  float fade = 0.0f;  // 1 at full colour
};

// One emitter: a point-sprite fountain simulated here, or a snowstorm that
// its particle system simulates and draws.
struct ParticlesData {
  text::PositionData position;
  gfx::Device* device = nullptr;
  float particleSize = 0.0f;
  uint32_t bufferBase = 0;   // first point of the window of the vertex buffer in use
  uint32_t flushSize = 0;    // points per draw
  uint32_t discardSize = 0;  // points the vertex buffer holds
  uint32_t liveCount = 0;    // sparks not counted
  uint32_t particleLimit = kParticleLimit;
  std::list<PointParticleData> active;  // newest first
  std::list<PointParticleData> unused;  // dead particles kept for reuse
  gfx::VertexBuffer* vertices = nullptr;
  // The image's texture, held with a reference of the emitter's own while
  // the image still shows it (deleting or replacing the image drops it).
  int32_t image = 0;
  gfx::Texture* texture = nullptr;
  float timeStep = 0.005f;
  int32_t emissions = 4;
  float velocity = 4.0f;
  gfx::Vector3 emissionPosition;  // in the emitter's frame, divided by the particle size
  gfx::ColorValue colour{1, 1, 1, 1};
  float time = 0.0f;
  uint8_t usesParticleSystem = 0;
  std::unique_ptr<CParticleSystem> system;
  uint8_t visible = 1;
  float gravity = 5.0f;
  int32_t life = 100;  // percent
  int32_t floor = 1;
  float jitter = 0.0f;
  uint8_t blend = 1;
  int32_t blendMode = -1;
  float transparency = -1.0f;  // off; 0..100 blends by the texture factor

  ParticlesData() = default;
  ParticlesData(const ParticlesData&) = delete;
  ParticlesData& operator=(const ParticlesData&) = delete;
  // The particle system destroys its particles; the buffer and the texture
  // are released.
  ~ParticlesData();
};

struct ParticlesState {
  CoreData* core = nullptr;
  gfx::Device* device = nullptr;
  NumberedTable<std::unique_ptr<ParticlesData>> emitters;
  ParticlesData* current = nullptr;
};

ParticlesState& State();

// Clears the current emitter and looks the number up; a found emitter
// becomes the current one.
ParticlesData* FindParticles(int32_t id);

// How the position family reaches the emitters.
extern const position::PositionFamily kEmitterFamily;

// The emitter's texture while its image still shows it; null (and the
// emitter's hold let go) once the image was deleted or replaced.
gfx::Texture* CurrentTexture(ParticlesData& emitter);

// The simulation and the draw of one emitter of points, as the per-camera
// hook runs them; false when the hook must end for this call.
bool StepPointEmitter(ParticlesData& emitter);

}  // namespace engine::particles
