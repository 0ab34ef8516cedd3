// Stereoscopic cameras: after the last camera of a frame, the two eyes'
// pictures are composed into the pair's output surfaces by a small pixel
// shader drawn over a quad that covers the whole output.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/scene/camera.h"
#include "engine/scene/camera_internal.h"
#include "engine/scene/camera_module.h"
#include "platform/gfx/gfx.h"
#include "platform/os/trace.h"

namespace engine::camera {

namespace {

// Mode 1, the anaglyph: (A.red, B.green, B.blue, A.alpha).
constexpr const char kAnaglyphShader[] =
    "ps_2_0\tdcl t0.xy\tdcl_2d s0\tdcl_2d s1\ttexld r0, t0, s0\ttexld r1, t0, s1\tmov r2.x, r0.x\t"
    "mov r2.y, r1.y\tmov r2.z, r1.z\tmov r2.w, r0.w\tmov oC0, r2";
// Mode 2: output 0 the average of A and B; output 1 the share of B in the
// sum of the colour channels of A + B, or 0.5 where that sum is 0.
constexpr const char kPairShader[] =
    "ps_2_0\tdef c0, 0.5, 1, -1.00000001e-010, 0\tdcl t0.xy\tdcl_2d s0\tdcl_2d s1\ttexld r0, t0, s0\t"
    "texld r1, t0, s1\tadd r0, r0, r1\tdp3 r1.x, r1, c0.y\tmul r2, r0, c0.x\tdp3 r0.x, r0, c0.y\tmov oC0, r2\t"
    "rcp r0.y, r0.x\tadd r0.x, r0.x, c0.z\tmul r0.y, r1.x, r0.y\tcmp r0, r0.x, r0.y, c0.x\tmov oC1, r0";
// Mode 3: A's alpha as grey.
constexpr const char kGreyShader[] =
    "ps_2_0\tdcl t0.xy\tdcl_2d s0\ttexld r0, t0, s0\tmov r2.x, r0.w\tmov r2.y, r0.w\tmov r2.z, r0.w\t"
    "mov r2.w, r0.w\tmov oC0, r2";

constexpr uint32_t kQuadFvf = gfx::D3DFVF_XYZRHW | gfx::D3DFVF_TEX1;

struct QuadVertex {
  float x, y, z, rhw, u, v;
};

// The composition shader of the mode, assembled once. Each mode has its
// own: a pair composed after another of a different mode still gets its
// own formula.
gfx::PixelShader* ShaderFor(int32_t mode) {
  CameraState& s = State();
  gfx::PixelShader*& cached = s.stereoShaders[mode - 1];
  if (cached != nullptr) return cached;
  const char* text = mode == 1 ? kAnaglyphShader : mode == 2 ? kPairShader : kGreyShader;
  std::vector<uint32_t> tokens;
  std::string errors;
  if (!gfx::AssembleShader(text, std::strlen(text), &tokens, &errors)) {
    platform::os::Trace(platform::os::TraceArea::kEngine, "stereoscopic shader: " + errors);
    return nullptr;
  }
  if (gfx::Failed(s.device->CreatePixelShader(tokens.data(), tokens.size(), &cached))) cached = nullptr;
  return cached;
}

// Draws the mode's shader over the whole of the first output (and the
// second for mode 2) after clearing it to the colour; texture coordinates
// map each texel onto its pixel.
bool DrawComposition(int32_t mode, gfx::Texture* a, gfx::Texture* b, gfx::Surface* first, gfx::Surface* second,
                     uint32_t clearColour, uint32_t* width, uint32_t* height) {
  CameraState& s = State();
  gfx::Device* device = s.device;
  gfx::PixelShader* shader = ShaderFor(mode);
  gfx::SurfaceDesc desc;
  if (shader == nullptr || gfx::Failed(first->GetDesc(&desc))) return false;
  *width = desc.width;
  *height = desc.height;
  const float w = static_cast<float>(desc.width) - 0.5f, h = static_cast<float>(desc.height) - 0.5f;
  const QuadVertex quad[4] = {
      {-0.5f, -0.5f, 0, 1, 0, 0}, {w, -0.5f, 0, 1, 1, 0}, {w, h, 0, 1, 1, 1}, {-0.5f, h, 0, 1, 0, 1}};
  device->SetTexture(0, a);
  device->SetSamplerState(0, gfx::D3DSAMP_SRGBTEXTURE, 1);
  if (b != nullptr) {
    device->SetTexture(1, b);
    device->SetSamplerState(1, gfx::D3DSAMP_SRGBTEXTURE, 1);
  }
  device->SetRenderState(gfx::D3DRS_SRGBWRITEENABLE, 1);
  device->SetPixelShader(shader);
  device->SetFVF(kQuadFvf);
  device->SetRenderTarget(0, first);
  if (second != nullptr) device->SetRenderTarget(1, second);
  device->SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 0);
  device->SetRenderState(gfx::D3DRS_ALPHATESTENABLE, 0);
  device->Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER, clearColour, 1.0f, 0);
  device->DrawPrimitiveUP(gfx::D3DPT_TRIANGLEFAN, 2, quad, sizeof(QuadVertex));
  return true;
}

void UnsetComposition() {
  gfx::Device* device = State().device;
  device->SetTexture(0, nullptr);
  device->SetTexture(1, nullptr);
  device->SetPixelShader(nullptr);
  device->SetRenderTarget(1, nullptr);
}

// Modes 1 and 2: A is the second eye's picture, B the camera's own.
void ComposeStereoscopicPair(int32_t mode, gfx::Texture* a, gfx::Texture* b, gfx::Surface* first,
                             gfx::Surface* second) {
  uint32_t width = 0, height = 0;
  DrawComposition(mode == 2 ? 2 : 1, a, b, first, mode == 2 ? second : nullptr, 0xffff0000u, &width, &height);
  UnsetComposition();
}

// Mode 3: the second output gets A's colour on its left half and A's alpha,
// as grey, on its right half.
void ComposeStereoscopicGrey(gfx::Texture* a, gfx::Surface* first, gfx::Surface* second) {
  gfx::Device* device = State().device;
  uint32_t width = 0, height = 0;
  if (DrawComposition(3, a, nullptr, first, nullptr, 0xff0000ffu, &width, &height)) {
    gfx::Surface* colour = nullptr;
    if (gfx::Succeeded(a->GetSurfaceLevel(0, &colour))) {
      const gfx::Rect left{0, 0, static_cast<int32_t>(width / 2), static_cast<int32_t>(height)};
      device->StretchRect(colour, nullptr, second, &left, gfx::D3DTEXF_NONE);
      colour->Release();
    }
    const gfx::Rect right{static_cast<int32_t>(width / 2), 0, static_cast<int32_t>(width),
                          static_cast<int32_t>(height)};
    device->StretchRect(first, nullptr, second, &right, gfx::D3DTEXF_NONE);
  }
  UnsetComposition();
}

}  // namespace

void ComposeStereoscopicCamera(CameraData& camera) {
  CameraState& s = State();
  const CameraData* eye = camera.secondEye;
  gfx::Surface* first = camera.compositionSurfaces[0];
  gfx::Surface* second = camera.compositionSurfaces[1];
  if (s.device == nullptr || eye == nullptr || eye->targetTexture == nullptr || camera.targetTexture == nullptr ||
      first == nullptr || second == nullptr)
    return;
  if (camera.stereoMode == 3) {
    ComposeStereoscopicGrey(eye->targetTexture, first, second);
    s.finalStereoTexture = camera.stereoTexture;
  } else if (camera.stereoMode == 1 || camera.stereoMode == 2) {
    ComposeStereoscopicPair(camera.stereoMode, eye->targetTexture, camera.targetTexture, first, second);
  }
}

void FreeStereoShaders() {
  for (gfx::PixelShader*& shader : State().stereoShaders) ReleaseAndClear(shader);
}

void ForgetRenderRecord(const CameraData* record) {
  CameraState& s = State();
  if (s.pendingStereo == record) s.pendingStereo = nullptr;
  if (record != nullptr && record->stereoTexture != nullptr && s.finalStereoTexture == record->stereoTexture)
    s.finalStereoTexture = nullptr;
}

gfx::Texture* GetStereoscopicFinalTexture() { return State().finalStereoTexture; }

void SetCameraStereoscopic(int32_t camera, int32_t secondEye, int32_t mode) {
  CameraState& s = State();
  CameraData* record = CheckedCamera(camera);
  if (record == nullptr) return;
  CameraData* eye = CheckedCamera(secondEye);
  if (eye == nullptr) return;
  FreeStereoTargets(*record);
  if (mode < 1 || mode > 3) return;
  // Both eyes draw into images of one size; the outputs have that size.
  gfx::SurfaceDesc own, other;
  if (eye == record || s.device == nullptr || record->targetSurface == nullptr || eye->targetSurface == nullptr ||
      gfx::Failed(record->targetSurface->GetDesc(&own)) || gfx::Failed(eye->targetSurface->GetDesc(&other)) ||
      own.width != other.width || own.height != other.height)
    return SetRunTimeError(errors::kCameraTargetFailed);
  gfx::Surface* first = nullptr;
  gfx::Texture* output = nullptr;
  gfx::Surface* second = nullptr;
  if (gfx::Failed(s.device->CreateRenderTarget(own.width, own.height, gfx::D3DFMT_A8R8G8B8, gfx::D3DMULTISAMPLE_NONE, 0,
                                               false, &first)) ||
      gfx::Failed(s.device->CreateTexture(own.width, own.height, 1, gfx::D3DUSAGE_RENDERTARGET, gfx::D3DFMT_A8R8G8B8,
                                          gfx::D3DPOOL_DEFAULT, &output)) ||
      gfx::Failed(output->GetSurfaceLevel(0, &second))) {
    ReleaseAndClear(first);
    ReleaseAndClear(output);
    return SetRunTimeError(errors::kCameraTargetFailed);
  }
  record->compositionSurfaces[0] = first;
  record->compositionSurfaces[1] = second;
  record->stereoTexture = output;
  record->secondEye = eye;
  record->stereoMode = mode;
}

}  // namespace engine::camera
