// A scene of N lit, textured meshes of 500 triangles each, every one with a
// world transform that changes every frame, at 640 x 480: the cost of a draw
// through the fixed-function pipeline (state cache, program cache, shared
// buffers). Time is the frame's wall time, CPU the process's CPU time per
// frame; frames per second is 1 / Time. N = 0 is the empty frame: a clear
// and a present.
//
// Beside irrlicht_peer_bench on one Xvfb, LP_NUM_THREADS=0 for both, three
// runs of each (ms per frame, N = 0 / 1 / 100 / 1000): here 0.32-0.40 /
// 0.59-0.65 / 8.4-9.9 / 54-57; Irrlicht 1.8.5 0.64-0.67 / 0.81-0.94 /
// 11.5-14.6 / 92-139. The frame is presented straight from the back buffer
// to the window (see the device's present).
//
// N = 1000 on one rasteriser thread (LP_NUM_THREADS=1), both pinned to the
// same two cores, Irrlicht with the allocator thresholds below (the device
// sets them itself), in turn three rounds on a machine shared with other
// builds (ms a frame; the main thread's and the rasteriser's processor time
// a frame in brackets): here 36.0-44.3 (21-39 / 24-31), Irrlicht 43.4-45.9
// (26-31 / -); before the device handed frames over in parts (and gave the
// GL its index ranges) here was 46.9-52.3 (24-27 / 28-33): the rasteriser
// then started on the frame only at its end. With LP_NUM_THREADS=0: here
// 39.6, before 44.6, Irrlicht 55.9.
//
// llvmpipe's frame times depend on glibc's allocator thresholds (see the
// platform notes): run it once as it is and once with
//   GLIBC_TUNABLES=glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=268435456
// to compare.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bench/bench_setup.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"

namespace gfx = platform::gfx;
namespace win = platform::window;

namespace {

using benchsetup::kFvf;
using benchsetup::Vertex;

gfx::Matrix Identity() {
  gfx::Matrix m;
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

void Scene(benchmark::State& state) {
  const int meshes = static_cast<int>(state.range(0));
  benchsetup::Screen screen(benchsetup::PopupWindow(640, 480),
                            benchsetup::FrameParameters(gfx::D3DFMT_X8R8G8B8, false));
  gfx::Device* device = screen.device;
  if (device == nullptr) {
    state.SkipWithError("no device");
    return;
  }
  // One shared vertex and index buffer, as the engine's pools hold meshes.
  std::vector<Vertex> vertices(benchsetup::kGridVertices);
  std::vector<uint16_t> indices(benchsetup::kGridIndices);
  benchsetup::WriteGrid(vertices.data(), indices.data());
  gfx::VertexBuffer* vb = nullptr;
  gfx::IndexBuffer* ib = nullptr;
  device->CreateVertexBuffer(static_cast<uint32_t>(vertices.size() * sizeof(Vertex)), gfx::D3DUSAGE_WRITEONLY, kFvf,
                             gfx::D3DPOOL_MANAGED, &vb);
  device->CreateIndexBuffer(static_cast<uint32_t>(indices.size() * 2), gfx::D3DUSAGE_WRITEONLY, gfx::D3DFMT_INDEX16,
                            gfx::D3DPOOL_MANAGED, &ib);
  void* p = nullptr;
  vb->Lock(0, 0, &p, 0);
  std::memcpy(p, vertices.data(), vertices.size() * sizeof(Vertex));
  vb->Unlock();
  ib->Lock(0, 0, &p, 0);
  std::memcpy(p, indices.data(), indices.size() * 2);
  ib->Unlock();
  gfx::Texture* tex = benchsetup::MakeCheckerTexture(device);

  gfx::Light light;
  light.type = gfx::D3DLIGHT_DIRECTIONAL;
  light.diffuse = {1, 1, 1, 1};
  light.direction = {0.3f, -0.5f, 0.8f};
  device->SetLight(0, &light);
  device->LightEnable(0, true);
  gfx::Material material;
  material.diffuse = {1, 1, 1, 1};
  material.ambient = {1, 1, 1, 1};
  device->SetMaterial(&material);
  device->SetRenderState(gfx::D3DRS_AMBIENT, 0x00202020);
  device->SetTexture(0, tex);
  device->SetSamplerState(0, gfx::D3DSAMP_MINFILTER, gfx::D3DTEXF_LINEAR);
  device->SetSamplerState(0, gfx::D3DSAMP_MAGFILTER, gfx::D3DTEXF_LINEAR);
  device->SetSamplerState(0, gfx::D3DSAMP_MIPFILTER, gfx::D3DTEXF_LINEAR);
  device->SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_MODULATE);
  device->SetTextureStageState(0, gfx::D3DTSS_COLORARG2, gfx::D3DTA_DIFFUSE);
  gfx::Matrix view = Identity();
  view.m[3][2] = 12.0f;  // the camera 12 units back
  device->SetTransform(gfx::D3DTS_VIEW, &view);
  gfx::Matrix proj;
  const float ys = 1.0f / std::tan(0.5f), xs = ys * 480.0f / 640.0f, zn = 1.0f, zf = 100.0f;
  proj.m[0][0] = xs;
  proj.m[1][1] = ys;
  proj.m[2][2] = zf / (zf - zn);
  proj.m[2][3] = 1.0f;
  proj.m[3][2] = -zn * zf / (zf - zn);
  device->SetTransform(gfx::D3DTS_PROJECTION, &proj);
  device->SetStreamSource(0, vb, 0, sizeof(Vertex));
  device->SetIndices(ib);
  device->SetFVF(kFvf);

  int frame = 0;
  for (auto _ : state) {
    device->Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->BeginScene();
    for (int i = 0; i < meshes; ++i) {
      const float a = 0.01f * static_cast<float>(frame) + static_cast<float>(i);
      gfx::Matrix world = Identity();
      world.m[0][0] = std::cos(a);
      world.m[0][2] = -std::sin(a);
      world.m[2][0] = std::sin(a);
      world.m[2][2] = std::cos(a);
      world.m[3][0] = static_cast<float>(i % 10) - 4.5f;
      world.m[3][1] = static_cast<float>((i / 10) % 10) * 0.8f - 4.0f;
      world.m[3][2] = static_cast<float>(i / 100) * 2.0f;
      device->SetTransform(gfx::D3DTS_WORLD, &world);
      device->DrawIndexedPrimitive(gfx::D3DPT_TRIANGLELIST, 0, 0, static_cast<uint32_t>(vertices.size()), 0,
                                   benchsetup::kGridTriangles);
    }
    device->EndScene();
    device->Present(nullptr, nullptr, 0, nullptr);
    ++frame;
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  device->SetTexture(0, nullptr);
  device->SetStreamSource(0, nullptr, 0, 0);
  device->SetIndices(nullptr);
  tex->Release();
  vb->Release();
  ib->Release();
}

BENCHMARK(Scene)->Arg(0)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
