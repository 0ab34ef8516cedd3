/*
 * Translates Direct3D state into OpenGL for a draw. The small mapping functions turn single enum
 * values into GL ones, and each has a fallback for values it does not list. ApplyRenderStates uses
 * them to push blending, depth, stencil and face state through the shared GlStateCache, while
 * SamplerBank and AttributeBinder call GL directly and keep their own record of what they last
 * sent. Those records are only right while nothing else alters the same GL objects, so Create must
 * run before the first Apply, and a binder whose attribute pointers were changed elsewhere needs
 * Invalidate.
 */
#include "platform/gfx/device/draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::gfx::detail {

GLenum CompareFunc(uint32_t v) {
  switch (v) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    // Covers D3DCMP_ALWAYS as well as values outside the enum, such as 0, so an odd value lets
    // every fragment pass.
    default: return GL_ALWAYS;
  }
}

namespace {

// Handles one factor at a time. The BOTH* values set source and destination together, so
// BlendFactors must catch them first; here they would fall through to GL_ONE.
GLenum BlendFactor(uint32_t v) {
  switch (v) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    // The constant colour is the one ApplyRenderStates sends with BlendColour whenever blending is
    // on.
    case D3DBLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
  }
}

GLenum BlendOp(uint32_t v) {
  switch (v) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

GLenum StencilOp(uint32_t v) {
  switch (v) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    // The names cross over: Direct3D's plain INCR wraps while GL's plain GL_INCR saturates. With 8
    // bits, 255 stays 255 under INCRSAT but becomes 0 under INCR.
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
  }
}

GLenum AddressMode(uint32_t v) {
  switch (v) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    // Mirrors once around zero and then clamps: -0.3 reads the texel at 0.3, and -1.7 reads the
    // edge.
    case D3DTADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
  }
}

void BlendFactors(uint32_t src, uint32_t dst, GLenum* s, GLenum* d) {
  // The BOTH* values count only as a source factor, and they override whatever dst holds.
  if (src == D3DBLEND_BOTHSRCALPHA) {
    *s = GL_SRC_ALPHA;
    *d = GL_ONE_MINUS_SRC_ALPHA;
  } else if (src == D3DBLEND_BOTHINVSRCALPHA) {
    *s = GL_ONE_MINUS_SRC_ALPHA;
    *d = GL_SRC_ALPHA;
  } else {
    *s = BlendFactor(src);
    *d = BlendFactor(dst);
  }
}

}  // namespace

// Relies on the primitive types being consecutive enum values from point list to triangle fan; 0
// is rejected.
bool IsPrimitiveType(uint32_t type) { return type >= D3DPT_POINTLIST && type <= D3DPT_TRIANGLEFAN; }

// Widened to 64 bits before multiplying, so a huge count cannot wrap: 0x60000000 triangles give
// 0x120000000 vertices, which 32 bits would cut to 0x20000000.
uint64_t VertexCount(uint32_t type, uint32_t count) {
  switch (type) {
    case D3DPT_POINTLIST: return count;
    case D3DPT_LINELIST: return uint64_t{count} * 2;
    case D3DPT_LINESTRIP: return uint64_t{count} + 1;
    case D3DPT_TRIANGLELIST: return uint64_t{count} * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return uint64_t{count} + 2;
    default: return 0;
  }
}

GLenum PrimitiveMode(uint32_t type) {
  switch (type) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLELIST: return GL_TRIANGLES;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    // Any unknown type also ends up as a fan, so check with IsPrimitiveType beforehand.
    default: return GL_TRIANGLE_FAN;
  }
}

// A null depth switches off depth testing, bias and stencil whatever the render states say.
// Functions and factors of a disabled feature are not sent; they keep old values until a later
// draw enables the feature, and that draw sends them all again.
void ApplyRenderStates(GlStateCache& cache, const DeviceState& s, const SurfaceImpl& target,
                       const SurfaceImpl* depth, const Viewport& vp, const FfpKey& key) {
  const auto& rs = s.rs;
  // Pre-transformed vertices are in pixels of the whole target and keep their
  // z; the others go through the viewport and its depth range.
  if (key.pretransformed) {
    cache.Viewport(0, 0, static_cast<GLsizei>(target.desc().width), static_cast<GLsizei>(target.desc().height));
    cache.DepthRange(0.0f, 1.0f);
  } else {
    cache.Viewport(static_cast<GLint>(vp.x), static_cast<GLint>(vp.y), static_cast<GLsizei>(vp.width),
                   static_cast<GLsizei>(vp.height));
    cache.DepthRange(vp.minZ, vp.maxZ);
  }
  // Clears the scissor test left on by other users of the context, which would otherwise cut off
  // part of the draw.
  cache.Enable(GL_SCISSOR_TEST, false);
  // Pre-transformed depth is clamped; transformed primitives are clipped at
  // z = 0 and z = w.
  cache.Enable(GL_DEPTH_CLAMP, key.pretransformed != 0);

  // Depth
  const bool depthTest = depth != nullptr && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
  cache.Enable(GL_DEPTH_TEST, depthTest);
  if (depthTest) cache.DepthFunc(CompareFunc(rs[D3DRS_ZFUNC]));
  // Sent even with the test off, which is harmless because GL writes no depth while GL_DEPTH_TEST
  // is disabled.
  cache.DepthMask(rs[D3DRS_ZWRITEENABLE] != 0);
  // Depth bias: Direct3D's bias is in units of the depth range, GL's in
  // units of the smallest depth step.
  const float bias = BitsFloat(rs[D3DRS_DEPTHBIAS]), slope = BitsFloat(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
  // The check for depth also protects the format lookup below, which dereferences it.
  const bool biased = depth != nullptr && (bias != 0.0f || slope != 0.0f);
  // GL has a separate switch for each polygon mode, so all three follow the bias; otherwise it
  // would vanish in wireframe or point fill.
  cache.Enable(GL_POLYGON_OFFSET_FILL, biased);
  cache.Enable(GL_POLYGON_OFFSET_LINE, biased);
  cache.Enable(GL_POLYGON_OFFSET_POINT, biased);
  if (biased) {
    // These are the largest 16-bit and 24-bit depth values. A bias of 0.001 becomes about 65.5
    // units on D16 and about 16777 on the other formats. The slope factor needs no scaling.
    const float steps = depth->desc().format == D3DFMT_D16 ? 65535.0f : 16777215.0f;
    cache.PolygonOffset(slope, bias * steps);
  }

  // Blending. Source times one plus (or minus) the target times zero is the
  // source as it is: such a blend is drawn unblended, which spares the
  // rasteriser reading the target.
  const auto keepsSource = [&rs](uint32_t source, uint32_t destination, uint32_t op) {
    // REVSUBTRACT is left out because it would give the negated source, and MIN and MAX because GL
    // ignores the factors for them and still compares with the target.
    return rs[source] == D3DBLEND_ONE && rs[destination] == D3DBLEND_ZERO &&
           (rs[op] == D3DBLENDOP_ADD || rs[op] == D3DBLENDOP_SUBTRACT);
  };
  // Blending is skipped only if alpha is kept too. Without separate alpha the colour factors and
  // operation also apply to alpha, so the first check is enough.
  const bool blend = rs[D3DRS_ALPHABLENDENABLE] != 0 &&
                     !(keepsSource(D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_BLENDOP) &&
                       (rs[D3DRS_SEPARATEALPHABLENDENABLE] == 0 ||
                        keepsSource(D3DRS_SRCBLENDALPHA, D3DRS_DESTBLENDALPHA, D3DRS_BLENDOPALPHA)));
  cache.Enable(GL_BLEND, blend);
  if (blend) {
    GLenum cs, cd, as, ad;
    BlendFactors(rs[D3DRS_SRCBLEND], rs[D3DRS_DESTBLEND], &cs, &cd);
    const bool separate = rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
    if (separate) {
      BlendFactors(rs[D3DRS_SRCBLENDALPHA], rs[D3DRS_DESTBLENDALPHA], &as, &ad);
    } else {
      as = cs;
      ad = cd;
    }
    cache.BlendFunc(cs, cd, as, ad);
    const GLenum opColour = BlendOp(rs[D3DRS_BLENDOP]);
    cache.BlendEquation(opColour, separate ? BlendOp(rs[D3DRS_BLENDOPALPHA]) : opColour);
    cache.BlendColour(rs[D3DRS_BLENDFACTOR]);
  }

  // Faces: surfaces are stored top row first and transformed vertices are
  // flipped to match, so a triangle that is clockwise on the screen (y down)
  // is counter-clockwise in GL's window coordinates, for both kinds of
  // vertices.
  cache.FrontFace(GL_CCW);
  const uint32_t cull = rs[D3DRS_CULLMODE];
  // Every other value, D3DCULL_NONE included, draws both faces.
  cache.Enable(GL_CULL_FACE, cull == D3DCULL_CW || cull == D3DCULL_CCW);
  // Culling clockwise triangles means dropping GL's front faces, given the winding set above.
  if (cull == D3DCULL_CW) cache.CullFace(GL_FRONT);
  if (cull == D3DCULL_CCW) cache.CullFace(GL_BACK);
  switch (rs[D3DRS_FILLMODE]) {
    case D3DFILL_POINT: cache.PolygonMode(GL_POINT); break;
    case D3DFILL_WIREFRAME: cache.PolygonMode(GL_LINE); break;
    default: cache.PolygonMode(GL_FILL); break;
  }
  cache.ColourMask(rs[D3DRS_COLORWRITEENABLE]);

  // Stencil (clockwise faces are GL's front faces)
  const bool stencil = depth != nullptr && depth->fmt()->stencil && rs[D3DRS_STENCILENABLE] != 0;
  cache.Enable(GL_STENCIL_TEST, stencil);
  if (stencil) {
    // Reference and masks are cut to 8 bits. Both faces share one reference and one read mask,
    // even in two-sided mode.
    const GLint ref = static_cast<GLint>(rs[D3DRS_STENCILREF] & 0xFF);
    const GLuint mask = rs[D3DRS_STENCILMASK] & 0xFF;
    const bool twoSided = rs[D3DRS_TWOSIDEDSTENCILMODE] != 0;
    cache.StencilFunc(GL_FRONT, CompareFunc(rs[D3DRS_STENCILFUNC]), ref, mask);
    cache.StencilOp(GL_FRONT, StencilOp(rs[D3DRS_STENCILFAIL]), StencilOp(rs[D3DRS_STENCILZFAIL]),
                    StencilOp(rs[D3DRS_STENCILPASS]));
    // GL keeps separate state for back faces, so it is written in one-sided mode too, copied from
    // the front; otherwise counter-clockwise triangles would use settings from an earlier
    // two-sided draw.
    cache.StencilFunc(GL_BACK, CompareFunc(twoSided ? rs[D3DRS_CCW_STENCILFUNC] : rs[D3DRS_STENCILFUNC]), ref, mask);
    cache.StencilOp(GL_BACK, StencilOp(twoSided ? rs[D3DRS_CCW_STENCILFAIL] : rs[D3DRS_STENCILFAIL]),
                    StencilOp(twoSided ? rs[D3DRS_CCW_STENCILZFAIL] : rs[D3DRS_STENCILZFAIL]),
                    StencilOp(twoSided ? rs[D3DRS_CCW_STENCILPASS] : rs[D3DRS_STENCILPASS]));
    cache.StencilMask(rs[D3DRS_STENCILWRITEMASK] & 0xFF);
  }
  // Every plane is set on or off, so those of the previous draw do not linger: a mask of 5 enables
  // planes 0 and 2 and disables the rest.
  for (uint32_t i = 0; i < kMaxClipPlanes; ++i) cache.Enable(GL_CLIP_DISTANCE0 + i, (key.clipPlanes >> i) & 1);
}

// ---- Samplers -----------------------------------------------------------------------

void SamplerBank::Create(GlApi& gl) {
  gl.GenSamplers(static_cast<GLsizei>(samplers_.size()), samplers_.data());
  // New sampler objects start with GL's defaults, so the old records must not count as a match;
  // the first Apply for each stage then sends everything.
  known_.fill(false);
}

void SamplerBank::Destroy(GlApi& gl) {
  gl.DeleteSamplers(static_cast<GLsizei>(samplers_.size()), samplers_.data());
  // GL ignores the name 0 when deleting, so a second Destroy does nothing.
  samplers_.fill(0);
}

void SamplerBank::Apply(GlApi& gl, GlStateCache& cache, uint32_t stage,
                        const std::array<uint32_t, kSamplerStateCount>& s, bool mipmapped) {
  // Holds all that the GL parameters depend on. The mipmapped flag is part of it because the same
  // sampler states give another minification filter for a texture without mipmaps. A newly used
  // state must be added here, or changes to it go unnoticed.
  const std::array<uint32_t, 10> want = {s[D3DSAMP_MINFILTER], s[D3DSAMP_MAGFILTER],    s[D3DSAMP_MIPFILTER],
                                         s[D3DSAMP_ADDRESSU],  s[D3DSAMP_ADDRESSV],     s[D3DSAMP_ADDRESSW],
                                         s[D3DSAMP_BORDERCOLOR], s[D3DSAMP_MIPMAPLODBIAS], s[D3DSAMP_MAXANISOTROPY],
                                         mipmapped ? 1u : 0u};
  const GLuint sampler = samplers_[stage];
  if (!known_[stage] || applied_[stage] != want) {
    known_[stage] = true;
    applied_[stage] = want;
    // Anisotropic and the higher filter values count as linear too.
    const bool linearMin = s[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
    // Stays in force without mipmaps or with the mip filter off. A mipmap filter on a texture
    // lacking its full chain would make it incomplete in GL.
    GLenum minFilter = linearMin ? GL_LINEAR : GL_NEAREST;
    if (mipmapped && s[D3DSAMP_MIPFILTER] == D3DTEXF_POINT) {
      minFilter = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    } else if (mipmapped && s[D3DSAMP_MIPFILTER] >= D3DTEXF_LINEAR) {
      minFilter = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    }
    gl.SamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
    gl.SamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, s[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    gl.SamplerParameteri(sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(AddressMode(s[D3DSAMP_ADDRESSU])));
    gl.SamplerParameteri(sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(AddressMode(s[D3DSAMP_ADDRESSV])));
    gl.SamplerParameteri(sampler, GL_TEXTURE_WRAP_R, static_cast<GLint>(AddressMode(s[D3DSAMP_ADDRESSW])));
    // The colour is packed as ARGB while GL wants RGBA floats: 0x80FF0000 becomes 1, 0, 0 and
    // about 0.5.
    const uint32_t b = s[D3DSAMP_BORDERCOLOR];
    const float border[4] = {static_cast<float>((b >> 16) & 0xFF) / 255.0f, static_cast<float>((b >> 8) & 0xFF) / 255.0f,
                             static_cast<float>(b & 0xFF) / 255.0f, static_cast<float>(b >> 24) / 255.0f};
    gl.SamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
    gl.SamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, BitsFloat(s[D3DSAMP_MIPMAPLODBIAS]));
    // Reset to 1 for other filters so that an earlier anisotropic setting does not stick to the
    // object. A maximum of 0 is raised to 1.
    const float aniso = s[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC
                            ? static_cast<float>(std::clamp<uint32_t>(s[D3DSAMP_MAXANISOTROPY], 1, 16))
                            : 1.0f;
    gl.SamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, aniso);
  }
  // Done even if the parameters are unchanged, since the unit may have another sampler bound.
  cache.BindSampler(stage, sampler);
}

// ---- Attributes ---------------------------------------------------------------------

void AttributeBinder::Bind(GlApi& gl, GLuint buffer, uintptr_t base, uint32_t stride, const InputLayout& layout) {
  // Only the first count elements are compared, so leftovers beyond them do not matter. A match
  // returns without binding the buffer, so callers cannot count on GL_ARRAY_BUFFER afterwards.
  if (known_ && buffer == buffer_ && base == base_ && stride == stride_ && layout.count == layout_.count &&
      std::memcmp(layout.elements.data(), layout_.elements.data(), sizeof(InputElement) * layout.count) == 0) {
    return;
  }
  known_ = true;
  buffer_ = buffer;
  base_ = base;
  stride_ = stride;
  layout_ = layout;
  // Must precede the pointer calls: each of them captures the buffer bound at that moment and
  // takes its pointer argument as a byte offset into it.
  gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
  uint32_t enabled = 0;
  for (uint32_t i = 0; i < layout.count; ++i) {
    const InputElement& e = layout.elements[i];
    const int loc = AttributeLocation(e.usage, e.usageIndex);
    // Elements with no attribute location are skipped and their data is not read.
    if (loc < 0) continue;
    const AttributeFormat f = AttributeFormatOf(e.type);
    gl.VertexAttribPointer(static_cast<GLuint>(loc), f.components, f.type, f.normalised,
                           static_cast<GLsizei>(stride), reinterpret_cast<const void*>(base + e.offset));
    enabled |= 1u << loc;
  }
  // Switches only the locations that differ: going from mask 7 to 5 disables location 1 alone.
  // Since enabled_ survives Invalidate, the enable bits must not be changed elsewhere.
  for (GLuint loc = 0; loc < 16; ++loc) {
    const bool want = (enabled >> loc) & 1, had = (enabled_ >> loc) & 1;
    if (want && !had) gl.EnableVertexAttribArray(loc);
    if (!want && had) gl.DisableVertexAttribArray(loc);
  }
  enabled_ = enabled;
}

}  // namespace platform::gfx::detail
