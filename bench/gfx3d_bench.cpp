// A scene of N lit, textured meshes of 500 triangles each, every one with a
// world transform that changes every frame, at 640 x 480: the cost of a draw
// through the fixed-function pipeline (state cache, program cache, shared
// buffers). Time is the frame's wall time, CPU the process's CPU time per
// frame; frames per second is 1 / Time.
//
// llvmpipe's frame times depend on glibc's allocator thresholds (see the
// platform notes): run it once as it is and once with
//   GLIBC_TUNABLES=glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=268435456
// to compare.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/window/window.h"

namespace gfx = platform::gfx;
namespace win = platform::window;

namespace {

const bool kHeadless = [] {
  if (getenv("DISPLAY") == nullptr && getenv("WAYLAND_DISPLAY") == nullptr) setenv("SDL_VIDEODRIVER", "offscreen", 0);
  return true;
}();

struct Vertex {
  float x, y, z, nx, ny, nz, u, v;
};
constexpr uint32_t kFvf = gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL | gfx::D3DFVF_TEX1;
constexpr int kColumns = 25, kRows = 10;  // 250 quads: 500 triangles

gfx::Matrix Identity() {
  gfx::Matrix m;
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

void Scene(benchmark::State& state) {
  const int meshes = static_cast<int>(state.range(0));
  win::WindowDesc desc;
  desc.style = win::WS_POPUP;
  desc.width = 640;
  desc.height = 480;
  const win::Handle window = win::CreateWindow(desc);
  gfx::Direct3D* d3d = gfx::CreateDirect3D();
  gfx::Device* device = nullptr;
  gfx::PresentParameters pp;
  pp.backBufferFormat = gfx::D3DFMT_X8R8G8B8;
  pp.enableAutoDepthStencil = 1;
  pp.autoDepthStencilFormat = gfx::D3DFMT_D24S8;
  pp.presentationInterval = gfx::D3DPRESENT_INTERVAL_IMMEDIATE;
  if (window == 0 || d3d == nullptr ||
      d3d->CreateDevice(0, gfx::D3DDEVTYPE_HAL, window, gfx::D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device) !=
          gfx::D3D_OK) {
    state.SkipWithError("no device");
    return;
  }
  // One shared vertex and index buffer, as the engine's pools hold meshes.
  std::vector<Vertex> vertices;
  for (int r = 0; r <= kRows; ++r) {
    for (int c = 0; c <= kColumns; ++c) {
      const float u = static_cast<float>(c) / kColumns, v = static_cast<float>(r) / kRows;
      const float angle = u * 3.14159f;
      vertices.push_back(
          {std::cos(angle) * 0.5f, v - 0.5f, std::sin(angle) * 0.5f, std::cos(angle), 0, std::sin(angle), u, v});
    }
  }
  std::vector<uint16_t> indices;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      const uint16_t a = static_cast<uint16_t>(r * (kColumns + 1) + c), b = static_cast<uint16_t>(a + 1),
                     d = static_cast<uint16_t>(a + kColumns + 1), e = static_cast<uint16_t>(d + 1);
      indices.insert(indices.end(), {a, d, b, b, d, e});
    }
  }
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
  gfx::Texture* tex = nullptr;
  device->CreateTexture(64, 64, 0, 0, gfx::D3DFMT_X8R8G8B8, gfx::D3DPOOL_MANAGED, &tex);
  gfx::LockedRect lr;
  tex->LockRect(0, &lr, nullptr, 0);
  for (int y = 0; y < 64; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch);
    for (int x = 0; x < 64; ++x) row[x] = ((x / 8 + y / 8) & 1) ? 0xFFE0A040 : 0xFF4060C0;
  }
  tex->UnlockRect(0);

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
                                   kColumns * kRows * 2);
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
  device->Release();
  d3d->Release();
  win::DestroyWindow(window);
}

BENCHMARK(Scene)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
