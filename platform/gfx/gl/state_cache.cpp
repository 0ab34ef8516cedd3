/*
 * Filters GL state calls by keeping the last value sent for each piece of state in 32-bit slots.
 * Single values go through Differs, which records the new value and counts the call before the
 * setter forwards it to GL; state that GL sets as a group is compared and stored as a group.
 * Floats and signed numbers are kept as bit patterns so that they fit the same slots. The slots
 * are right only while GL is changed through this object or Invalidate is called after other
 * changes. Calls act on the current context, which must be the one the slots describe.
 */
#include "platform/gfx/gl/state_cache.h"

#include <cstring>

namespace platform::gfx::detail {

namespace {

// Gives the bit pattern of a float, 1.0f becoming 0x3F800000, so it can be compared as an integer.
// Unlike a float comparison, this treats 0.0f and -0.0f as different and a NaN as equal to itself.
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// The position in this list is the index into caps_, so GL_DEPTH_TEST uses slot 1. CapIndex reads
// kCaps entries, so the list, the assertion below and kCaps must change together.
constexpr GLenum kCapList[] = {GL_BLEND,           GL_DEPTH_TEST,        GL_STENCIL_TEST,      GL_CULL_FACE,
                               GL_SCISSOR_TEST,    GL_POLYGON_OFFSET_FILL, GL_POLYGON_OFFSET_LINE,
                               GL_POLYGON_OFFSET_POINT, GL_CLIP_DISTANCE0, GL_CLIP_DISTANCE1, GL_CLIP_DISTANCE2,
                               GL_CLIP_DISTANCE3,  GL_CLIP_DISTANCE4,    GL_CLIP_DISTANCE5,    GL_CLIP_DISTANCE6,
                               GL_CLIP_DISTANCE7,  GL_DEPTH_CLAMP};
static_assert(std::size(kCapList) == 17);

}  // namespace

// Sends nothing to GL; it only marks the slots with kUnknown. The constructor relies on it to give
// the slots without an initialiser their first value.
void GlStateCache::Invalidate() {
  caps_.fill(kUnknown);
  depthFunc_ = depthMask_ = blendColour_ = colourMask_ = cullFace_ = frontFace_ = polygonMode_ = stencilMask_ =
      program_ = vao_ = kUnknown;
  for (auto& v : blend_) v = kUnknown;
  for (auto& v : blendEq_) v = kUnknown;
  for (auto& face : stencilFunc_) for (auto& v : face) v = kUnknown;
  for (auto& face : stencilOp_) for (auto& v : face) v = kUnknown;
  for (auto& v : viewport_) v = kUnknown;
  for (auto& v : depthRange_) v = kUnknown;
  for (auto& v : offset_) v = kUnknown;
  textures_.fill(kUnknown);
  samplers_.fill(kUnknown);
}

int GlStateCache::CapIndex(GLenum cap) const {
  for (int i = 0; i < static_cast<int>(kCaps); ++i) {
    if (kCapList[i] == cap) return i;
  }
  return -1;
}

void GlStateCache::Enable(GLenum cap, bool on) {
  const int i = CapIndex(cap);
  // A capability outside the list has no slot to compare with, so it goes to GL on each call.
  if (i < 0) {
    on ? gl_->Enable(cap) : gl_->Disable(cap);
    return;
  }
  if (Differs(caps_[static_cast<size_t>(i)], on ? 1 : 0)) on ? gl_->Enable(cap) : gl_->Disable(cap);
}

void GlStateCache::DepthFunc(GLenum f) {
  if (Differs(depthFunc_, f)) gl_->DepthFunc(f);
}

void GlStateCache::DepthMask(bool on) {
  if (Differs(depthMask_, on ? 1 : 0)) gl_->DepthMask(on ? GL_TRUE : GL_FALSE);
}

void GlStateCache::BlendFunc(GLenum cs, GLenum cd, GLenum as, GLenum ad) {
  // One GL call sets all four factors, so a change in any one of them sends the whole group again.
  if (blend_[0] == cs && blend_[1] == cd && blend_[2] == as && blend_[3] == ad) return;
  blend_[0] = cs, blend_[1] = cd, blend_[2] = as, blend_[3] = ad;
  ++calls_;
  gl_->BlendFuncSeparate(cs, cd, as, ad);
}

void GlStateCache::BlendEquation(GLenum c, GLenum a) {
  if (blendEq_[0] == c && blendEq_[1] == a) return;
  blendEq_[0] = c, blendEq_[1] = a;
  ++calls_;
  gl_->BlendEquationSeparate(c, a);
}

// Takes the colour as ARGB, while GL wants red, green, blue, alpha as floats. 0x80FF4000 gives red
// 255/255 = 1.0, green 64/255 = 0.251, blue 0 and alpha 128/255 = 0.502.
void GlStateCache::BlendColour(uint32_t f) {
  if (!Differs(blendColour_, f)) return;
  gl_->BlendColor(static_cast<float>((f >> 16) & 0xFF) / 255.0f, static_cast<float>((f >> 8) & 0xFF) / 255.0f,
                  static_cast<float>(f & 0xFF) / 255.0f, static_cast<float>(f >> 24) / 255.0f);
}

void GlStateCache::ColourMask(uint32_t m) {
  // Masking first keeps higher bits from causing a needless call: 0x17 is stored as 7, which
  // writes red, green and blue but not alpha.
  if (Differs(colourMask_, m & 0xF)) gl_->ColorMask((m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0);
}

void GlStateCache::CullFace(GLenum face) {
  if (Differs(cullFace_, face)) gl_->CullFace(face);
}

void GlStateCache::FrontFace(GLenum face) {
  if (Differs(frontFace_, face)) gl_->FrontFace(face);
}

void GlStateCache::PolygonMode(GLenum mode) {
  if (Differs(polygonMode_, mode)) gl_->PolygonMode(GL_FRONT_AND_BACK, mode);
}

void GlStateCache::StencilFunc(GLenum face, GLenum func, GLint ref, GLuint mask) {
  // GL_BACK has its own slot, so changing the back face leaves what is remembered for the front
  // face intact.
  auto& s = stencilFunc_[face == GL_BACK ? 1 : 0];
  if (s[0] == func && s[1] == static_cast<uint32_t>(ref) && s[2] == mask) return;
  s[0] = func, s[1] = static_cast<uint32_t>(ref), s[2] = mask;
  ++calls_;
  gl_->StencilFuncSeparate(face, func, ref, mask);
}

void GlStateCache::StencilOp(GLenum face, GLenum fail, GLenum zfail, GLenum pass) {
  auto& s = stencilOp_[face == GL_BACK ? 1 : 0];
  if (s[0] == fail && s[1] == zfail && s[2] == pass) return;
  s[0] = fail, s[1] = zfail, s[2] = pass;
  ++calls_;
  gl_->StencilOpSeparate(face, fail, zfail, pass);
}

void GlStateCache::StencilMask(GLuint mask) {
  if (Differs(stencilMask_, mask)) gl_->StencilMask(mask);
}

void GlStateCache::Viewport(GLint x, GLint y, GLsizei w, GLsizei h) {
  // Converting to unsigned keeps a negative origin as a fixed bit pattern, so the four values can
  // be compared and copied as one block.
  const uint32_t v[4] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(w),
                         static_cast<uint32_t>(h)};
  if (std::memcmp(v, viewport_, sizeof v) == 0) return;
  std::memcpy(viewport_, v, sizeof v);
  ++calls_;
  gl_->Viewport(x, y, w, h);
}

void GlStateCache::DepthRange(float n, float f) {
  if (depthRange_[0] == Bits(n) && depthRange_[1] == Bits(f)) return;
  depthRange_[0] = Bits(n), depthRange_[1] = Bits(f);
  ++calls_;
  gl_->DepthRange(n, f);
}

void GlStateCache::PolygonOffset(float factor, float units) {
  if (offset_[0] == Bits(factor) && offset_[1] == Bits(units)) return;
  offset_[0] = Bits(factor), offset_[1] = Bits(units);
  ++calls_;
  gl_->PolygonOffset(factor, units);
}

void GlStateCache::UseProgram(GLuint p) {
  if (Differs(program_, p)) gl_->UseProgram(p);
}

void GlStateCache::BindVertexArray(GLuint v) {
  if (Differs(vao_, v)) gl_->BindVertexArray(v);
}

void GlStateCache::BindTexture(uint32_t unit, GLuint texture) {
  // The unit is tested first because it indexes the array; a unit of 16 or more is ignored without
  // reaching GL. glBindTextureUnit takes the unit directly, so the active texture unit is not
  // disturbed.
  if (unit < kUnits && Differs(textures_[unit], texture)) gl_->BindTextureUnit(unit, texture);
}

void GlStateCache::BindSampler(uint32_t unit, GLuint sampler) {
  if (unit < kUnits && Differs(samplers_[unit], sampler)) gl_->BindSampler(unit, sampler);
}

}  // namespace platform::gfx::detail
