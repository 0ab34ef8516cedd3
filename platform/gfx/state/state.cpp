// Defaults of every state, and the matrix arithmetic the draw path needs.
#include "platform/gfx/state/state.h"

#include <cmath>

namespace platform::gfx::detail {

// Writes only the diagonal, so it relies on a new Matrix being all zeros.
Matrix Identity() {
  Matrix m;
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

// Rows of a by columns of b, so with row vectors a is applied first and b second. The result is
// built in a local, so it may be assigned back to either input.
Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  }
  return r;
}

// The inverse transpose of the upper 3x3 keeps normals perpendicular to their surfaces under
// uneven scaling. A scale of (2, 1, 1) gives (0.5, 1, 1), so results are not of unit length in
// general.
void NormalMatrix(const Matrix& m, float out[9]) {
  const float a = m.m[0][0], b = m.m[0][1], c = m.m[0][2];
  const float d = m.m[1][0], e = m.m[1][1], f = m.m[1][2];
  const float g = m.m[2][0], h = m.m[2][1], i = m.m[2][2];
  const float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  // A matrix that cannot be inverted gives the identity instead of infinities. A uniform scale of
  // 1e-7 already falls here, with a determinant of about 1e-21.
  if (std::fabs(det) < 1e-20f) {
    const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int k = 0; k < 9; ++k) out[k] = id[k];
    return;
  }
  const float s = 1.0f / det;
  // The inverse, transposed: row r of the result is column r of the inverse.
  const float inv[9] = {(e * i - f * h) * s, (c * h - b * i) * s, (b * f - c * e) * s,
                        (f * g - d * i) * s, (a * i - c * g) * s, (c * d - a * f) * s,
                        (d * h - e * g) * s, (b * g - a * h) * s, (a * e - b * d) * s};
  for (int r = 0; r < 3; ++r) {
    // Swapping the indices does the transpose: out[1] takes inv[3].
    for (int col = 0; col < 3; ++col) out[r * 3 + col] = inv[col * 3 + r];
  }
}

// Returns a pointer into the state itself, so writing through it changes the device's matrix. Null
// means there is no slot for this transform.
Matrix* TransformSlot(DeviceState* s, uint32_t transform) {
  if (transform == D3DTS_WORLD) return &s->world;
  if (transform > D3DTS_WORLD && transform < D3DTS_WORLDMATRIX(kBlendMatrices)) {
    // World matrix 0 is kept in world, so the blend array starts at matrix 1: number 1 is element
    // 0, and number kBlendMatrices is already out of range.
    return &s->blendWorld[transform - D3DTS_WORLDMATRIX(1)];
  }
  if (transform == D3DTS_VIEW) return &s->view;
  if (transform == D3DTS_PROJECTION) return &s->projection;
  if (transform >= D3DTS_TEXTURE0 && transform <= D3DTS_TEXTURE7) return &s->textureMatrix[transform - D3DTS_TEXTURE0];
  return nullptr;
}

// Count is the answer for a state in none of the groups, so it must be tested for before being
// used as an index of a group.
StateGroup GroupOfRenderState(uint32_t state) {
  switch (state) {
    case D3DRS_AMBIENT: return StateGroup::Lights;
    case D3DRS_FOGCOLOR:
    case D3DRS_FOGSTART:
    case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY: return StateGroup::Fog;
    case D3DRS_TEXTUREFACTOR:
    case D3DRS_ALPHAREF: return StateGroup::Factor;
    case D3DRS_POINTSIZE:
    case D3DRS_POINTSIZE_MIN:
    case D3DRS_POINTSIZE_MAX:
    case D3DRS_POINTSCALE_A:
    case D3DRS_POINTSCALE_B:
    case D3DRS_POINTSCALE_C: return StateGroup::Points;
    default: return StateGroup::Count;
  }
}

void ResetDeviceState(DeviceState* state, bool autoDepth) {
  auto& rs = state->rs;
  // Zero is the default of each render state not set below, such as fog start, where zero bits
  // also mean 0.0f.
  rs.fill(0);
  rs[D3DRS_ZENABLE] = autoDepth ? D3DZB_TRUE : D3DZB_FALSE;
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  rs[D3DRS_ZWRITEENABLE] = 1;
  rs[D3DRS_LASTPIXEL] = 1;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  // Render states are 32-bit integers, so float states hold the bits of the float: 1.0f is stored
  // as 0x3F800000, not as 1.
  rs[D3DRS_FOGEND] = FloatBits(1.0f);
  rs[D3DRS_FOGDENSITY] = FloatBits(1.0f);
  rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
  rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
  rs[D3DRS_CLIPPING] = 1;
  rs[D3DRS_LIGHTING] = 1;
  rs[D3DRS_COLORVERTEX] = 1;
  rs[D3DRS_LOCALVIEWER] = 1;
  rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  rs[D3DRS_POINTSIZE] = FloatBits(1.0f);
  rs[D3DRS_POINTSIZE_MIN] = FloatBits(1.0f);
  rs[D3DRS_POINTSCALE_A] = FloatBits(1.0f);
  rs[D3DRS_MULTISAMPLEANTIALIAS] = 1;
  rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFFu;
  rs[D3DRS_POINTSIZE_MAX] = FloatBits(64.0f);
  rs[D3DRS_COLORWRITEENABLE] = rs[D3DRS_COLORWRITEENABLE1] = rs[D3DRS_COLORWRITEENABLE2] =
      rs[D3DRS_COLORWRITEENABLE3] = 0xF;
  rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
  rs[D3DRS_POSITIONDEGREE] = 3;
  rs[D3DRS_NORMALDEGREE] = 1;
  rs[D3DRS_MINTESSELLATIONLEVEL] = FloatBits(1.0f);
  rs[D3DRS_MAXTESSELLATIONLEVEL] = FloatBits(1.0f);
  rs[D3DRS_ADAPTIVETESS_Z] = FloatBits(1.0f);
  rs[D3DRS_CCW_STENCILFAIL] = rs[D3DRS_CCW_STENCILZFAIL] = rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFFu;
  rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
  rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;

  for (auto& s : state->ss) {
    s.fill(0);
    s[D3DSAMP_ADDRESSU] = s[D3DSAMP_ADDRESSV] = s[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    s[D3DSAMP_MAGFILTER] = s[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    s[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    s[D3DSAMP_MAXANISOTROPY] = 1;
  }
  for (uint32_t i = 0; i < kTextureStageCount; ++i) {
    auto& t = state->tss[i];
    t.fill(0);
    // Only stage 0 starts active, multiplying texture and current colour. Its alpha comes from the
    // first argument, the texture.
    t[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    t[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    // Each stage starts with the coordinate set of its own number.
    t[D3DTSS_TEXCOORDINDEX] = i;
    t[D3DTSS_COLORARG0] = t[D3DTSS_ALPHAARG0] = t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
  }
  state->world = state->view = state->projection = Identity();
  for (auto& m : state->textureMatrix) m = Identity();
  for (auto& m : state->blendWorld) m = Identity();
  // A light that was never set is a white directional light down +z.
  for (auto& l : state->lights) {
    l = Light{};
    l.type = D3DLIGHT_DIRECTIONAL;
    l.diffuse = ColorValue{1, 1, 1, 0};
    l.direction = Vector3{0, 0, 1};
  }
  // Switches the lights off and drops the numbered ones, so that no light from before the reset
  // stays in use.
  state->lightOn.fill(false);
  state->slotLight.fill(0);
  state->lightsByNumber.clear();
  state->lightsEnabled.clear();
  state->material = Material{};
  state->material.diffuse = ColorValue{1, 1, 1, 1};
  for (auto& p : state->clipPlanes) p.fill(0.0f);
  state->vsFloat.fill(0.0f);
  state->vsInt.fill(0);
  state->vsBool.fill(0);
  state->psFloat.fill(0.0f);
  state->psInt.fill(0);
  state->psBool.fill(0);
  // The counts go up instead of back to zero, so a count remembered from before the reset no
  // longer matches and the group is seen as changed.
  for (auto& c : state->changes) ++c;
}

}  // namespace platform::gfx::detail
