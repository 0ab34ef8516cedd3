// The draw path's GL side: the render states applied through the GL state
// cache, sampler objects per stage, vertex attributes from a layout, and the
// Direct3D-to-GL numbers. Internal.
#pragma once

#include <array>
#include <cstdint>

#include "platform/gfx/ffp/ffp.h"
#include "platform/gfx/gl/state_cache.h"
#include "platform/gfx/resources/resources.h"
#include "platform/gfx/state/state.h"

namespace platform::gfx::detail {

// The texture unit uploads and read-backs bind on, which no stage uses.
inline constexpr uint32_t kScratchUnit = 15;

GLenum CompareFunc(uint32_t v);
GLenum PrimitiveMode(uint32_t type);
// Vertices a primitive count stands for (0 for an unknown type).
uint64_t VertexCount(uint32_t type, uint32_t count);
bool IsPrimitiveType(uint32_t type);

// Depth, blending, faces, fill, colour mask, stencil, depth bias, viewport
// and clip distances for a draw into target (with depth, or none).
void ApplyRenderStates(GlStateCache& cache, const DeviceState& s, const SurfaceImpl& target,
                       const SurfaceImpl* depth, const Viewport& viewport, const FfpKey& key);

// One GL sampler object per stage, its parameters sent only on change.
class SamplerBank {
 public:
  void Create(GlApi& gl);
  void Destroy(GlApi& gl);
  void Apply(GlApi& gl, GlStateCache& cache, uint32_t stage, const std::array<uint32_t, kSamplerStateCount>& ss,
             bool mipmapped);

 private:
  std::array<GLuint, kTextureStageCount> samplers_{};
  std::array<std::array<uint32_t, 10>, kTextureStageCount> applied_{};
  std::array<bool, kTextureStageCount> known_{};
};

// Points the attribute locations at the elements of a layout in the bound
// array buffer; repeated calls with the same buffer, base, stride and layout
// do nothing.
class AttributeBinder {
 public:
  void Invalidate() { known_ = false; }
  void Bind(GlApi& gl, GLuint buffer, uintptr_t base, uint32_t stride, const InputLayout& layout);

 private:
  bool known_ = false;
  GLuint buffer_ = 0;
  uintptr_t base_ = 0;
  uint32_t stride_ = 0;
  InputLayout layout_;
  uint32_t enabled_ = 0;  // mask of enabled locations
};

}  // namespace platform::gfx::detail
