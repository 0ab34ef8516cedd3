// The CPU model of every state the device keeps under its numbers: render,
// sampler and texture-stage states, transforms, lights, the material and the
// clip planes. Get* gives back exactly what Set* was given; drawing reads
// them from here. Each group of values carries a change counter, so that
// programs and the GL state cache upload only what changed. Internal.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>

#include "platform/gfx/gfx_types.h"

namespace platform::gfx::detail {

// Groups whose change counters the draw path watches.
enum class StateGroup : uint8_t {
  Transforms,   // world (and the blended ones)
  Camera,       // view, projection
  TextureTransforms,
  Lights,       // lights, light enables, ambient
  Material,
  Fog,          // colour, start, end, density
  Factor,       // texture factor, alpha reference, stage constants
  ClipPlanes,
  Points,       // point size, its limits and scale
  VertexConstants,
  PixelConstants,
  Count,
};

inline constexpr uint32_t kTransformCount = 3 + 8;  // world, view, projection, texture 0..7
// World matrices vertex blending mixes (the world matrix and three more).
inline constexpr uint32_t kBlendMatrices = 4;

struct DeviceState {
  std::array<uint32_t, kRenderStateCount> rs{};
  std::array<std::array<uint32_t, kSamplerStateCount>, kSamplerCount> ss{};
  std::array<std::array<uint32_t, kTextureStageStateCount>, kTextureStageCount> tss{};
  Matrix world, view, projection;
  std::array<Matrix, kBlendMatrices - 1> blendWorld{};  // world matrices 1..3
  std::array<Matrix, kTextureStageCount> textureMatrix{};
  // Lights go by any number, as in Direct3D: every light set is kept by
  // its number, and any number of them can be on. Drawing reads the active
  // slots, which hold the kMaxLights lowest-numbered lights that are on
  // (slot s holds light number slotLight[s] while lightOn[s]).
  std::map<uint32_t, Light> lightsByNumber;
  std::set<uint32_t> lightsEnabled;
  std::array<Light, kMaxLights> lights{};
  std::array<bool, kMaxLights> lightOn{};
  std::array<uint32_t, kMaxLights> slotLight{};
  Material material;
  std::array<std::array<float, 4>, kMaxClipPlanes> clipPlanes{};
  // Shader constants: float4, int4, bool registers.
  std::array<float, 256 * 4> vsFloat{};
  std::array<int32_t, 16 * 4> vsInt{};
  std::array<int32_t, 16> vsBool{};
  std::array<float, 224 * 4> psFloat{};
  std::array<int32_t, 16 * 4> psInt{};
  std::array<int32_t, 16> psBool{};
  std::array<uint32_t, static_cast<size_t>(StateGroup::Count)> changes{};

  void Changed(StateGroup g) { ++changes[static_cast<size_t>(g)]; }
  uint32_t Changes(StateGroup g) const { return changes[static_cast<size_t>(g)]; }
};

// Direct3D's defaults for every state; the back-buffer format decides
// nothing, whether an automatic depth surface exists decides D3DRS_ZENABLE.
void ResetDeviceState(DeviceState* state, bool autoDepth);

// The group a render state belongs to (Count for none).
StateGroup GroupOfRenderState(uint32_t state);

// The matrix a transform number names (null for an unknown number).
Matrix* TransformSlot(DeviceState* state, uint32_t transform);

Matrix Identity();
Matrix Multiply(const Matrix& a, const Matrix& b);  // a * b, row vectors
// The inverse of the upper 3 x 3, transposed (for normals); identity when
// singular.
void NormalMatrix(const Matrix& m, float out[9]);

inline uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

inline float BitsFloat(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

}  // namespace platform::gfx::detail
