// The camera module's part of every frame: the steps of the core's camera
// loop (point the device at each camera's target, send its view,
// projection, viewport and clip plane, clear what its backdrop asks for),
// cameras that draw into images, and the main render target.
#include <algorithm>
#include <cstdint>

#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/numbered_table.h"
#include "engine/display/display_setup.h"
#include "engine/display/display_setup_module.h"
#include "engine/graphics2d/image.h"
#include "engine/scene/camera.h"
#include "engine/scene/camera_internal.h"
#include "engine/scene/camera_module.h"
#include "platform/gfx/gfx.h"
#include "platform/gfxutil/maths.h"

namespace engine::camera {

namespace gu = platform::gfxutil;

namespace {

CameraData* MainCamera() {
  auto found = State().cameras.find(0);
  return found != State().cameras.end() ? found->second.get() : nullptr;
}

gfx::Surface* BackBuffer() { return State().core != nullptr ? State().core->backBufferSurface : nullptr; }
gfx::Surface* CoreDepth() { return State().core != nullptr ? State().core->depthSurface : nullptr; }

// Render target 0 and the depth surface back to the core's.
void RestoreBackBuffer() {
  gfx::Device* device = State().device;
  if (gfx::Surface* back = BackBuffer()) device->SetRenderTarget(0, back);
  device->SetDepthStencilSurface(CoreDepth());
}

// Sets the viewport with its size lowered to the surface's where larger.
void SetViewportClamped(gfx::Surface* surface, gfx::Viewport viewport) {
  gfx::SurfaceDesc desc;
  if (surface != nullptr && gfx::Succeeded(surface->GetDesc(&desc))) {
    viewport.width = std::min(viewport.width, desc.width);
    viewport.height = std::min(viewport.height, desc.height);
  }
  State().device->SetViewport(&viewport);
}

gfx::Surface* TargetOf(const CameraData& camera) {
  return camera.targetImage > 0 && camera.targetSurface != nullptr ? camera.targetSurface : BackBuffer();
}

void DisableClipPlane() {
  CameraState& s = State();
  if (s.appliedClipMode <= 0) return;
  s.device->SetRenderState(gfx::D3DRS_CLIPPLANEENABLE, 0);
  s.appliedClipMode = 0;
}

bool SamePlane(const gu::Plane& a, const gu::Plane& b) { return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d; }

// Sends the camera's clip plane when its mode or its plane differ from what
// the device has (modes 3 and 4 give the plane in clip space).
void ApplyClipPlane(const CameraData& camera) {
  CameraState& s = State();
  if (camera.clipMode == 0) return DisableClipPlane();
  if (camera.clipMode == s.appliedClipMode && SamePlane(camera.clipPlane, s.appliedClipPlane)) return;
  gu::Plane plane = camera.clipPlane;
  if (camera.clipMode == 3 || camera.clipMode == 4) {
    plane = gu::PlaneNormalize(plane);
    gfx::Matrix inverse = gu::MatrixIdentity();
    gu::MatrixInverse(&inverse, nullptr, camera.view);
    plane = gu::PlaneTransform(plane, gu::MatrixTranspose(inverse));
    inverse = gu::MatrixIdentity();
    gu::MatrixInverse(&inverse, nullptr, camera.projection);
    plane = gu::PlaneTransform(plane, gu::MatrixTranspose(inverse));
  }
  const float values[4] = {plane.a, plane.b, plane.c, plane.d};
  s.device->SetClipPlane(0, values);
  s.device->SetRenderState(gfx::D3DRS_CLIPPLANEENABLE, 1);
  s.appliedClipMode = camera.clipMode;
  s.appliedClipPlane = camera.clipPlane;
}

bool Is32Bit(gfx::Format format) { return format == gfx::D3DFMT_A8R8G8B8 || format == gfx::D3DFMT_X8R8G8B8; }

// Copies what the camera drew into its plain image; opaque black becomes
// transparent black (the image is pasted and textured with that as its
// colour key).
void CopyTargetIntoImage(gfx::Surface* target, gfx::Surface* image) {
  gfx::Device* device = State().device;
  gfx::SurfaceDesc from, to;
  if (gfx::Failed(target->GetDesc(&from)) || gfx::Failed(image->GetDesc(&to)) || !Is32Bit(from.format) ||
      !Is32Bit(to.format))
    return;
  gfx::Surface* copy = nullptr;
  if (gfx::Failed(
          device->CreateOffscreenPlainSurface(from.width, from.height, from.format, gfx::D3DPOOL_SYSTEMMEM, &copy)))
    return;
  gfx::LockedRect source, destination;
  if (gfx::Succeeded(device->GetRenderTargetData(target, copy)) &&
      gfx::Succeeded(copy->LockRect(&source, nullptr, gfx::D3DLOCK_READONLY))) {
    if (gfx::Succeeded(image->LockRect(&destination, nullptr, 0))) {
      const uint32_t opaque = from.format == gfx::D3DFMT_X8R8G8B8 ? 0xff000000u : 0u;
      const uint32_t width = std::min(from.width, to.width), height = std::min(from.height, to.height);
      for (uint32_t y = 0; y < height; ++y) {
        const auto* in = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(source.bits) + y * source.pitch);
        auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(destination.bits) + y * destination.pitch);
        for (uint32_t x = 0; x < width; ++x) {
          const uint32_t pixel = in[x] | opaque;
          out[x] = pixel == 0xff000000u ? 0u : pixel;
        }
      }
      image->UnlockRect();
    }
    copy->UnlockRect();
  }
  copy->Release();
}

// The cube face the image is registered as (a reference for the caller), or
// null.
gfx::Surface* CubeFaceOf(int32_t image) {
  const CameraState& s = State();
  const auto found = s.cubeFaces.find(image);
  if (found == s.cubeFaces.end() || found->second.cube == nullptr) return nullptr;
  int32_t tag = 0, face = -1;
  image::GetImageUserData(image, &tag, &face);
  if (tag != found->second.tag || face != static_cast<int32_t>(found->second.face)) return nullptr;
  gfx::Surface* surface = nullptr;
  if (gfx::Failed(found->second.cube->GetCubeMapSurface(found->second.face, 0, &surface))) return nullptr;
  return surface;
}

// Points the device at the camera's image; false when the camera draws on
// the back buffer (the caller sees to that).
bool SetCameraRenderTarget(CameraData& camera) {
  CameraState& s = State();
  if (camera.targetImage < 1 || camera.targetSurface == nullptr) return true;
  if (gfx::Surface* face = CubeFaceOf(camera.targetImage)) {
    s.device->SetRenderTarget(0, face);
    face->Release();
    s.device->SetDepthStencilSurface(s.sharedDepthSurface);
  } else {
    s.device->SetRenderTarget(0, camera.targetSurface);
    s.device->SetDepthStencilSurface(s.sharedDepthSurface);
    // Made as the camera is set up: the image shows the previous frame.
    if (camera.imageSurface != nullptr) CopyTargetIntoImage(camera.targetSurface, camera.imageSurface);
  }
  s.imageTargetUsed = 1;
  if (camera.stereoMode > 0) s.pendingStereo = &camera;
  return false;
}

void SetUpCamera(CameraData& camera, bool clear) {
  CameraState& s = State();
  s.working = &camera;
  UpdateCameraView();
  SetViewportClamped(TargetOf(camera), camera.viewViewport);
  ApplyClipPlane(camera);
  if (!clear) return;
  // With the backdrop off only depth is cleared: what was drawn before
  // (the 2D commands on the back buffer) stays.
  const uint32_t flags = camera.backdropOn == 1 ? gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER : gfx::D3DCLEAR_ZBUFFER;
  s.device->Clear(0, nullptr, flags, camera.backdropColour, 1.0f, 0);
}

// After the last camera: compose a pending stereoscopic pair, and put the
// back buffer, camera 0's screen viewport and the clip plane back.
void FinishCameraLoop() {
  CameraState& s = State();
  if (CameraData* pending = s.pendingStereo) {
    s.pendingStereo = nullptr;
    ComposeStereoscopicCamera(*pending);
    // The composition drew into the pair's surfaces, whichever target the
    // last camera had.
    s.imageTargetUsed = 1;
  }
  if (s.imageTargetUsed == 1) {
    RestoreBackBuffer();
    s.imageTargetUsed = 0;
  }
  CameraData* main = MainCamera();
  s.working = main;
  if (main != nullptr) SetViewportClamped(BackBuffer(), main->screenViewport);
  DisableClipPlane();
}

}  // namespace

void CameraRenderHook() {}

void StartCameraPass(int32_t noClear) {
  CameraState& s = State();
  CameraData* main = MainCamera();
  s.renderedIndex = main != nullptr ? 0 : -1;
  s.working = main;
  if (main != nullptr && s.device != nullptr) {
    SetCameraRenderTarget(*main);
    SetUpCamera(*main, noClear == 0);
  }
  if (s.core != nullptr) s.core->cameraBeingRendered = s.renderedIndex;
}

void StartCameraPassDropStereo() {
  StartCameraPass(0);
  State().pendingStereo = nullptr;
}

int32_t NextCameraPass(int32_t setUp) {
  CameraState& s = State();
  // The camera after the rendered number, looked up afresh: a camera deleted
  // during its own pass is never read again.
  int32_t next = -1;
  if (s.renderedIndex >= 0) {
    auto found = s.cameras.upper_bound(s.renderedIndex);
    if (found != s.cameras.end()) next = found->first;
  }
  s.renderedIndex = next;
  if (s.core != nullptr) s.core->cameraBeingRendered = next;
  if (next == -1) {
    if (s.device != nullptr) FinishCameraLoop();
    return 1;
  }
  CameraData& camera = *s.cameras[next];
  s.working = &camera;
  if (setUp != 1 || s.device == nullptr) return 0;
  if (SetCameraRenderTarget(camera)) {
    RestoreBackBuffer();
    s.imageTargetUsed = 0;
  }
  SetUpCamera(camera, true);
  return 0;
}

int32_t GetRenderCameraIndex() { return State().renderedIndex; }

void SetMainRenderTarget(int32_t mode) {
  CameraState& s = State();
  CameraData* main = MainCamera();
  if (s.device == nullptr || main == nullptr) return;
  if (mode == 0) {
    RestoreBackBuffer();
    SetViewportClamped(BackBuffer(), main->screenViewport);
  } else if (mode == 1 && main->targetSurface != nullptr) {
    s.device->SetRenderTarget(0, main->targetSurface);
    s.device->SetDepthStencilSurface(CoreDepth());
    SetViewportClamped(main->targetSurface, main->screenViewport);
  }
}

// ---- Render to image ------------------------------------------------------------
namespace {

void RefuseTarget(CameraData& camera, const char* where = __builtin_FUNCTION()) {
  camera.targetImage = 0;
  SetRunTimeError(errors::kCameraTargetFailed, where);
}

// Undoes a target half made: the camera draws on the back buffer again and
// no image of that number is left.
void UndoTarget(CameraData& camera, int32_t image, const char* where = __builtin_FUNCTION()) {
  FreeCameraTargets(&camera);
  if (image::IsImagePresent(image)) image::DeleteImage(image);
  RefuseTarget(camera, where);
}

// The one depth surface of the image cameras only grows: a larger target
// gets a new one (made before the old is let go, so a failure keeps it).
bool EnsureSharedDepth(uint32_t width, uint32_t height, gfx::Format depthFormat) {
  CameraState& s = State();
  if (s.sharedDepthSurface != nullptr && width <= s.sharedDepthWidth && height <= s.sharedDepthHeight) return true;
  width = std::max(width, s.sharedDepthWidth);
  height = std::max(height, s.sharedDepthHeight);
  gfx::Surface* made = nullptr;
  if (gfx::Failed(
          s.device->CreateDepthStencilSurface(width, height, depthFormat, gfx::D3DMULTISAMPLE_NONE, 0, true, &made)))
    return false;
  ReleaseAndClear(s.sharedDepthSurface);
  s.sharedDepthSurface = made;
  s.sharedDepthWidth = width;
  s.sharedDepthHeight = height;
  return true;
}

void MakeImageTarget(int32_t camera, int32_t image, int32_t width, int32_t height, int32_t mode, gfx::Format format,
                     const char* where = __builtin_FUNCTION()) {
  CameraState& s = State();
  CameraData* record = CheckedCamera(camera, where);
  if (record == nullptr) return;
  if (image < 1 || image > kMaxResourceNumber) return SetRunTimeError(errors::kImageNumberIllegal, where);
  if (record->targetTexture != nullptr) return;
  // What would fail half-way is refused before anything changes.
  gfx::Format backFormat = gfx::D3DFMT_X8R8G8B8;
  gfx::SurfaceDesc desc;
  if (s.core != nullptr && s.core->renderTargetSurface != nullptr &&
      gfx::Succeeded(s.core->renderTargetSurface->GetDesc(&desc)))
    backFormat = desc.format;
  const gfx::Format depthFormat = display::FindDepthStencilFormat(display::GetDirect3D(), backFormat);
  if (s.device == nullptr || width <= 0 || height <= 0 || depthFormat == gfx::D3DFMT_UNKNOWN ||
      (mode == 3 && format == gfx::D3DFMT_UNKNOWN))
    return RefuseTarget(*record, where);

  record->targetImage = image;
  if (image::IsImagePresent(image)) image::DeleteImage(image);
  gfx::Texture* texture = nullptr;
  if (mode == 1) {
    if (gfx::Failed(s.device->CreateTexture(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 0,
                                            gfx::D3DUSAGE_RENDERTARGET, backFormat, gfx::D3DPOOL_DEFAULT, &texture)))
      texture = nullptr;
  } else {
    const gfx::Format made = mode == 2 ? gfx::D3DFMT_A8R8G8B8 : mode == 3 ? format : backFormat;
    texture = image::MakeRenderTargetImage(image, width, height, made);
  }
  if (texture == nullptr) return UndoTarget(*record, image, where);
  if (mode == 1) {
    // The camera owns the texture it draws into; the plain image, kept by
    // the image module, is held here as well while the camera copies into it.
    gfx::Texture* plain = image::MakeImageWithUsage(image, width, height, 0);
    if (plain == nullptr) {
      texture->Release();
      return UndoTarget(*record, image, where);
    }
    plain->AddRef();
    record->imageTexture = plain;
    if (gfx::Failed(plain->GetSurfaceLevel(0, &record->imageSurface))) record->imageSurface = nullptr;
  }
  record->targetTexture = texture;
  if (gfx::Failed(texture->GetSurfaceLevel(0, &record->targetSurface)) ||
      gfx::Failed(record->targetSurface->GetDesc(&desc))) {
    record->targetSurface = nullptr;
    return UndoTarget(*record, image, where);
  }
  if (!EnsureSharedDepth(desc.width, desc.height, depthFormat)) return UndoTarget(*record, image, where);
  SetCameraView(camera, 0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  record->askedTarget = {image, width, height, mode, format};
}

}  // namespace

void RemakeImageTargets() {
  for (auto& [number, record] : State().cameras) {
    const CameraData::ImageTarget asked = record->askedTarget;
    if (asked.image < 1 || record->targetTexture != nullptr) continue;
    // Making a target views the whole image; the remade one keeps the view
    // the program had given the camera.
    const gfx::Viewport view = record->viewViewport, screen = record->screenViewport;
    MakeImageTarget(number, asked.image, asked.width, asked.height, asked.mode, asked.format);
    if (record->targetTexture == nullptr) continue;
    record->viewViewport = view;
    record->screenViewport = screen;
  }
}

void SetCameraToImage(int32_t camera, int32_t image, int32_t width, int32_t height, int32_t mode) {
  // The format a mode-3 target takes is not given by this form.
  MakeImageTarget(camera, image, width, height, mode, gfx::D3DFMT_UNKNOWN);
}

void SetCameraToImage(int32_t camera, int32_t image, int32_t width, int32_t height) {
  SetCameraToImage(camera, image, width, height, 0);
}

}  // namespace engine::camera
