// The 3D device scene of gfx3d_bench drawn the engine's way: N objects of
// one lit, textured mesh of 500 triangles each, placed in the object
// manager's shared buffers and drawn through its per-camera update, passes
// and render-state cache, at 640 x 480, every object turning every frame.
// Time is the frame's wall time; "state calls per object" counts the state,
// texture, stream, format, shader, material and transform calls the device
// received in one frame, divided by N.
//
// Mesa's rasteriser threads: a 3D program of the engine gets them by default
// (the saver asks for none). Beside irrlicht_peer_bench on one Xvfb
// (1024 x 768), both pinned to the same four cores, pairs run in turn, three
// rounds, on a machine shared with other builds (load average about 20 on 8
// cores: the figures are noisy, the ratios within a round are the figures to
// read). ms a frame, N = 1 / 100 / 1000:
//   LP_NUM_THREADS unset: here 1.09-1.23 / 12.3-18.3 / 63.8-87.0;
//                         Irrlicht 1.83-2.42 / 106-139 / 516-888
//   LP_NUM_THREADS=0:     here 0.58-1.00 / 12.7-17.3 / 82.3-122;
//                         Irrlicht 0.57-0.66 / 126-203 / 1079-1581
// (Irrlicht's frames here are far slower than on a quiet machine; its
// figures of the same benchmark on one were 0.95 / 6.5 / 35 with threads.)
//
// N = 1000 on one rasteriser thread (LP_NUM_THREADS=1) beside Irrlicht
// (with the allocator thresholds the device sets for itself, GLIBC_TUNABLES
// as in gfx3d_bench), both pinned to the same two cores of a loaded
// machine, in turn three rounds: here 42.1-54.4 ms a frame, Irrlicht
// 63.9-69.1; before the device stopped sending unchanged camera matrices,
// lights and materials, scanning index ranges it had seen and holding the
// whole frame back from the rasteriser: 49.5-69.3. With LP_NUM_THREADS=0
// (everything on one thread, the work itself): here 71.4-72.2, before
// 80.5-81.3.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bench/bench_setup.h"
#include "engine/core/startup.h"
#include "engine/display/display_setup.h"
#include "engine/display/display_setup_module.h"
#include "engine/model/frames.h"
#include "engine/model/mesh_data.h"
#include "engine/model/object_manager.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"

namespace gfx = platform::gfx;
namespace win = platform::window;
namespace model = engine::model;

namespace {

using benchsetup::kFvf;
using benchsetup::Vertex;

model::CameraView gCamera;
const model::CameraView* GetCamera(int32_t) { return &gCamera; }

// The display set-up module on a window of its own, once per process.
bool StartDisplay() {
  static const bool started = [] {
    engine::InitialiseCoreData();
    engine::CoreData& core = engine::Core();
    if (!win::Initialise()) return false;
    const win::Handle window = win::CreateWindow(benchsetup::PopupWindow(640, 480));
    if (window == 0) return false;
    core.window = window;
    core.windowMode = 1;
    core.windowWidth = core.displayWidth = 640;
    core.windowHeight = core.displayHeight = 480;
    if (engine::display::Constructor() != 1) return false;
    engine::display::PassCoreData(&core, 0);
    engine::display::OverrideHWND(window);
    if (engine::display::SetDisplayMode(640, 480, 0, 1, 0, 0) != 1) return false;
    engine::display::PassCoreData(&core, 1);
    return engine::display::GetDirect3DDevice() != nullptr;
  }();
  return started;
}

bool FillMesh(model::MeshData* mesh, gfx::Texture* texture) {
  if (!model::SetupMeshData(mesh, kFvf, benchsetup::kGridVertices, benchsetup::kGridIndices)) return false;
  benchsetup::WriteGrid(reinterpret_cast<Vertex*>(mesh->vertices), mesh->indices);
  mesh->primitiveType = gfx::D3DPT_TRIANGLELIST;
  mesh->drawVertexCount = mesh->vertexCount;
  mesh->drawPrimitiveCount = benchsetup::kGridTriangles;
  mesh->stages = new model::TextureStageData[1];
  mesh->stageCount = 1;
  mesh->stages[0].imageNumber = 1;
  mesh->stages[0].texture = texture;
  mesh->stages[0].colourOp = static_cast<int32_t>(gfx::D3DTOP_MODULATE);
  mesh->stages[0].colourArg1 = static_cast<int32_t>(gfx::D3DTA_TEXTURE);
  return true;
}

void ManagerScene(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  if (!StartDisplay()) {
    state.SkipWithError("no device");
    return;
  }
  gfx::Device* device = engine::display::GetDirect3DDevice();
  engine::CoreData& core = engine::Core();
  model::ObjectManager& manager = model::TheObjectManager;
  std::vector<model::ObjectData*> objects(static_cast<size_t>(count) + 1, nullptr);
  std::vector<int32_t> inUse;
  model::ObjectList list;
  manager.links = model::ObjectManagerLinks();
  manager.links.core = &core;
  manager.links.objects = &list;
  manager.links.getCamera = GetCamera;
  manager.InitObjectManager();
  manager.AllocateDrawLists(count + 1);
  model::SetObjectBufferMode(1);

  gfx::Texture* texture = benchsetup::MakeCheckerTexture(device);
  for (int i = 1; i <= count; ++i) {
    model::ObjectData* object = nullptr;
    model::CreateObject(&object, "bench");
    FillMesh(object->rootFrame->mesh, texture);
    model::SetupObject(object);
    object->objectNumber = i;
    object->bufferMode = 0;
    object->bounds.cullingRadius = 0;
    object->transform.position = {static_cast<float>((i - 1) % 10) - 4.5f,
                                  static_cast<float>(((i - 1) / 10) % 10) * 0.8f - 4.0f,
                                  static_cast<float>((i - 1) / 100) * 2.0f};
    objects[static_cast<size_t>(i)] = object;
    inUse.push_back(i);
    manager.FlagObjectForRebuild(object);
  }
  list.objects = objects.data();
  list.arraySize = count + 1;
  list.inUse = inUse.data();
  list.inUseCount = count;

  gfx::Light light;
  light.type = gfx::D3DLIGHT_DIRECTIONAL;
  light.diffuse = {1, 1, 1, 1};
  light.direction = {0.3f, -0.5f, 0.8f};
  device->SetLight(0, &light);
  device->LightEnable(0, true);
  device->SetRenderState(gfx::D3DRS_AMBIENT, 0x00202020);
  gCamera.view = platform::gfxutil::MatrixIdentity();
  gCamera.view.m[3][2] = 12.0f;
  gCamera.projection = platform::gfxutil::MatrixPerspectiveFovLH(1.0f, 640.0f / 480.0f, 1.0f, 100.0f);
  gCamera.farDistance = 100.0f;

  int frame = 0;
  const auto drawFrame = [&] {
    for (int i = 1; i <= count; ++i) objects[static_cast<size_t>(i)]->transform.angles.y = 0.6f * frame + 57.3f * i;
    device->Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->BeginScene();
    manager.PrepareObjectsForCamera();
    manager.BeginStencilPass();
    manager.DrawObjectsMainPass();
    manager.DrawObjectsPass3();
    manager.EndStencilPass();
    manager.DrawObjectsPass4();
    device->EndScene();
    device->Present(nullptr, nullptr, 0, nullptr);
    ++frame;
  };
  for (auto _ : state) drawFrame();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);

  // One more frame, traced: the state calls the manager sent per object.
  int64_t stateCalls = 0, draws = 0;
  device->SetTraceRecorder([&](const gfx::TraceRecord& r) {
    using gfx::TraceCall;
    switch (r.call) {
      case TraceCall::SetRenderState:
      case TraceCall::SetSamplerState:
      case TraceCall::SetTextureStageState:
      case TraceCall::SetTexture:
      case TraceCall::SetFVF:
      case TraceCall::SetStreamSource:
      case TraceCall::SetVertexShader:
      case TraceCall::SetPixelShader:
      case TraceCall::SetIndices:
      case TraceCall::SetVertexDeclaration:
      case TraceCall::SetMaterial:
      case TraceCall::SetTransform: ++stateCalls; break;
      case TraceCall::DrawIndexedPrimitive: ++draws; break;
      default: break;
    }
  });
  drawFrame();
  device->SetTraceRecorder(nullptr);
  state.counters["state calls per object"] = static_cast<double>(stateCalls) / count;
  state.counters["draws"] = static_cast<double>(draws);

  for (int32_t number : inUse) manager.RemoveObjectFromBuffers(objects[static_cast<size_t>(number)]);
  manager.FreeObjectManager();
  for (model::ObjectData*& object : objects) model::FreeObjectData(&object);
  texture->Release();
}

BENCHMARK(ManagerScene)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
