// A cache of the GL state the draw path sets: every setter compares with
// what GL was last given and calls GL only on a change. Code that changes GL
// state behind the cache (present, clears, copies, uploads) calls
// Invalidate, after which every value is sent again once. Internal.
#pragma once

#include <array>
#include <cstdint>

#include "platform/gfx/gl/gl_api.h"

namespace platform::gfx::detail {

class GlStateCache {
 public:
  explicit GlStateCache(GlApi* gl) : gl_(gl) { Invalidate(); }
  void Invalidate();

  // Capabilities the cache knows: blend, depth and stencil tests, culling,
  // scissor, polygon offset (fill, line, point), clip distances 0..7,
  // depth clamp.
  void Enable(GLenum cap, bool on);
  void DepthFunc(GLenum f);
  void DepthMask(bool on);
  void BlendFunc(GLenum cs, GLenum cd, GLenum as, GLenum ad);
  void BlendEquation(GLenum c, GLenum a);
  void BlendColour(uint32_t argb);
  void ColourMask(uint32_t mask);  // bit 0 red .. bit 3 alpha
  void CullFace(GLenum face);
  void FrontFace(GLenum face);
  void PolygonMode(GLenum mode);
  void StencilFunc(GLenum face, GLenum func, GLint ref, GLuint mask);
  void StencilOp(GLenum face, GLenum fail, GLenum zfail, GLenum pass);
  void StencilMask(GLuint mask);
  void Viewport(GLint x, GLint y, GLsizei w, GLsizei h);
  void DepthRange(float n, float f);
  void PolygonOffset(float factor, float units);
  void UseProgram(GLuint p);
  void BindVertexArray(GLuint v);
  void BindTexture(uint32_t unit, GLuint texture);
  void BindSampler(uint32_t unit, GLuint sampler);

  // GL calls the cache made since start (for tests of the cost per draw).
  uint64_t calls() const { return calls_; }

 private:
  static constexpr uint32_t kUnknown = 0xFFFFFFFFu;
  static constexpr uint32_t kCaps = 17;
  static constexpr uint32_t kUnits = 16;
  int CapIndex(GLenum cap) const;
  bool Differs(uint32_t& slot, uint32_t value) {
    if (slot == value) return false;
    slot = value;
    ++calls_;
    return true;
  }

  GlApi* gl_;
  uint64_t calls_ = 0;
  std::array<uint32_t, kCaps> caps_{};
  uint32_t depthFunc_, depthMask_, blend_[4], blendEq_[2], blendColour_, colourMask_, cullFace_, frontFace_,
      polygonMode_, stencilFunc_[2][3], stencilOp_[2][3], stencilMask_, viewport_[4], depthRange_[2], offset_[2],
      program_, vao_;
  std::array<uint32_t, kUnits> textures_{}, samplers_{};
};

}  // namespace platform::gfx::detail
