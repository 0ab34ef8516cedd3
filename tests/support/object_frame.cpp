/*
 * Draws frames of 3D objects outside the engine's own loop and reads the picture back for pixel
 * checks. The two frame runners clear the device and call the same six passes in the same order,
 * one through the object module's functions, the other on the object manager itself. Neither
 * presents, so the picture is still in the back buffer for ReadBackBuffer, and the pixel helpers
 * then sample that image.
 */
#include "tests/support/object_frame.h"

#include "engine/core/core_data.h"
#include "engine/display/display_setup.h"
#include "engine/model/mesh_render.h"
#include "engine/model/object_manager.h"
#include "engine/scene/camera_internal.h"
#include "engine/scene/camera_module.h"
#include "engine/scene/objects_module.h"
#include "platform/gfxutil/maths.h"

namespace testsupport {

namespace gfx = platform::gfx;
namespace obj = engine::objects;
using platform::gfxutil::operator*;

SurfaceImage RunObjectFrames(int frames, uint32_t clearColour) {
  gfx::Device* device = engine::display::GetDirect3DDevice();
  engine::CoreData& core = engine::Core();
  core.cameraBeingRendered = 0;
  for (int i = 0; i < frames; ++i) {
    device->Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER | gfx::D3DCLEAR_STENCIL, clearColour, 1.0f,
                  0);
    device->BeginScene();
    for (core.passIndex = 0; core.passIndex < core.passesPerCamera; ++core.passIndex) {
      obj::PrepareObjectsForCamera();
      obj::BeginStencilPass();
      obj::DrawObjectsMainPass();
      obj::DrawObjectsPass3();
      obj::EndStencilPass();
      obj::DrawObjectsPass4();
    }
    // The loop counts in the core record itself, which leaves passIndex equal to passesPerCamera;
    // this puts it back to the first pass.
    core.passIndex = 0;
    device->EndScene();
  }
  return ReadBackBuffer();
}

SurfaceImage ReadBackBuffer() {
  gfx::Surface* surface = nullptr;
  engine::display::GetDirect3DDevice()->GetBackBuffer(0, 0, 0, &surface);
  SurfaceImage image = ReadSurface(surface);
  if (surface) surface->Release();
  return image;
}

void RunManagerFrame() {
  gfx::Device* device = engine::display::GetDirect3DDevice();
  engine::model::ObjectManager& manager = engine::model::TheObjectManager;
  device->Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER | gfx::D3DCLEAR_STENCIL, 0xFF000000u, 1.0f,
                0);
  device->BeginScene();
  manager.PrepareObjectsForCamera();
  manager.BeginStencilPass();
  manager.DrawObjectsMainPass();
  manager.DrawObjectsPass3();
  manager.EndStencilPass();
  manager.DrawObjectsPass4();
  device->EndScene();
}

uint32_t PixelAtClip(const SurfaceImage& image, float x, float y) {
  const int px = static_cast<int>((x + 1) / 2 * static_cast<float>(image.width));
  // Clip y points up while image rows run down, hence 1 - y: in a 640 x 480 image (0, 0.5) gives
  // column 320, row 120. Nothing is clamped, so x must stay below 1 and y above -1.
  const int py = static_cast<int>((1 - y) / 2 * static_cast<float>(image.height));
  return image.at(px, py) & 0xFFFFFFu;
}

uint32_t PixelOfPoint(const SurfaceImage& image, engine::model::Vector3 p) {
  const engine::camera::CameraData* c = engine::camera::GetCameraData(0);
  const gfx::Vector4 clip = platform::gfxutil::Vec3Transform(p, c->view * c->projection);
  const int x = static_cast<int>((clip.x / clip.w + 1) / 2 * static_cast<float>(image.width));
  const int y = static_cast<int>((1 - clip.y / clip.w) / 2 * static_cast<float>(image.height));
  // A point outside the image gives 0xFFFFFFFF, which no pixel can equal because the mask below
  // clears the top byte.
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return 0xFFFFFFFFu;
  return image.at(x, y) & 0xFFFFFFu;
}

void PaintObject(int32_t object, uint32_t colour) {
  engine::model::ObjectData* o = obj::FindObject(object);
  if (o == nullptr) return;
  for (int32_t m = 0; m < o->meshCount; ++m) {
    engine::model::SetMeshMaterialDiffuse(o->meshList[m], 0xFF000000u);
    engine::model::SetMeshMaterialAmbient(o->meshList[m], 0xFF000000u);
    // The OR makes the colour opaque, so callers can pass plain 0x00RRGGBB.
    engine::model::SetMeshMaterialEmissive(o->meshList[m], 0xFF000000u | colour);
  }
}

}  // namespace testsupport
