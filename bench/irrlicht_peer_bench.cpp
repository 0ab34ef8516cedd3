// The scene of gfx3d_bench drawn by the peer engine Irrlicht (its OpenGL
// driver) at 640 x 480: N lit, textured meshes of the same 500-triangle
// grid, each turned every frame, under one directional light, the camera 12
// units back. N = 0 is the empty frame. Run it beside gfx3d_bench, under the
// same X server and with the same LP_NUM_THREADS, for the two engines'
// frame times from one run. Built only where Irrlicht is installed.
#include <benchmark/benchmark.h>
#include <irrlicht.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/grid_mesh.h"
#include "bench/irrlicht_device.h"

namespace {

using namespace irr;

// Squares are 8 texels wide: the parity of the two square indices picks the colour, so texel (8,
// 0) gives 1 and is blue, and (8, 8) gives 2 and is light.
video::ITexture* CheckerTexture(video::IVideoDriver* driver) {
  video::IImage* image = driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(64, 64));
  for (u32 y = 0; y < 64; ++y) {
    for (u32 x = 0; x < 64; ++x) {
      const bool light = ((x / 8) + (y / 8)) % 2 == 0;
      image->setPixel(x, y, light ? video::SColor(255, 230, 230, 230) : video::SColor(255, 40, 40, 160));
    }
  }
  video::ITexture* texture = driver->addTexture("checker", image);
  // The image was made by createImage, so this reference is ours to release; the texture belongs
  // to the driver and must not be dropped by the caller.
  image->drop();
  return texture;
}

// The caller owns one reference to the returned mesh and must drop it.
scene::SMesh* GridMesh(video::ITexture* texture) {
  std::vector<benchsetup::Vertex> vertices(benchsetup::kGridVertices);
  std::vector<uint16_t> indices(benchsetup::kGridIndices);
  benchsetup::WriteGrid(vertices.data(), indices.data());
  auto* buffer = new scene::SMeshBuffer();
  for (const benchsetup::Vertex& v : vertices) {
    buffer->Vertices.push_back(
        video::S3DVertex(v.x, v.y, v.z, v.nx, v.ny, v.nz, video::SColor(255, 255, 255, 255), v.u, v.v));
  }
  for (uint16_t i : indices) buffer->Indices.push_back(i);
  // The buffer's box has to be right first, because the mesh's box below is built from the boxes
  // of its buffers.
  buffer->recalculateBoundingBox();
  buffer->Material.setTexture(0, texture);
  buffer->Material.Lighting = true;
  buffer->Material.TextureLayer[0].TrilinearFilter = true;
  auto* mesh = new scene::SMesh();
  mesh->addMeshBuffer(buffer);
  // The mesh holds its own reference to the buffer by now.
  buffer->drop();
  mesh->recalculateBoundingBox();
  // The vertices never change, since the nodes turn by their transforms alone, so the driver may
  // keep them in hardware buffers.
  mesh->setHardwareMappingHint(scene::EHM_STATIC);
  return mesh;
}

void PeerScene(benchmark::State& state) {
  const int meshes = static_cast<int>(state.range(0));
  IrrlichtDevice* device = benchpeer::CreatePeerDevice();
  if (device == nullptr) {
    state.SkipWithError("no Irrlicht device");
    return;
  }
  video::IVideoDriver* driver = device->getVideoDriver();
  scene::ISceneManager* scene = device->getSceneManager();
  scene::SMesh* mesh = GridMesh(CheckerTexture(driver));
  std::vector<scene::IMeshSceneNode*> nodes;
  for (int i = 0; i < meshes; ++i) {
    // Ten to a row, ten rows to a layer, layers 2 units apart in depth: i = 237 lands at (2.5,
    // -1.6, 4).
    const core::vector3df place(static_cast<f32>(i % 10) - 4.5f, static_cast<f32>((i / 10) % 10) * 0.8f - 4.0f,
                                static_cast<f32>(i / 100) * 2.0f);
    nodes.push_back(scene->addMeshSceneNode(mesh, nullptr, -1, place));
  }
  scene::ILightSceneNode* light = scene->addLightSceneNode();
  light->getLightData().Type = video::ELT_DIRECTIONAL;
  light->getLightData().DiffuseColor = video::SColorf(1, 1, 1, 1);
  // A directional light shines along its node's +z axis, so the direction is turned into the
  // rotation that points +z that way.
  light->setRotation(core::vector3df(0.3f, -0.5f, 0.8f).getHorizontalAngle());
  scene->setAmbientLight(video::SColorf(0.125f, 0.125f, 0.125f));
  scene::ICameraSceneNode* camera = scene->addCameraSceneNode(nullptr, core::vector3df(0, 0, -12));
  camera->setTarget(core::vector3df(0, 0, 0));
  camera->setFOV(1.0f);
  camera->setAspectRatio(640.0f / 480.0f);
  camera->setNearValue(1.0f);
  camera->setFarValue(100.0f);

  int frame = 0;
  for (auto _ : state) {
    if (!device->run()) break;
    for (int i = 0; i < meshes; ++i) {
      // Radians: 0.01 a frame, plus one per mesh index so that neighbours face different ways.
      // setRotation takes degrees, hence the conversion.
      const float a = 0.01f * static_cast<float>(frame) + static_cast<float>(i);
      nodes[static_cast<size_t>(i)]->setRotation(core::vector3df(0, a * core::RADTODEG, 0));
    }
    driver->beginScene(true, true, video::SColor(255, 0, 0, 0));
    scene->drawAll();
    driver->endScene();
    ++frame;
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  mesh->drop();
  // After closeDevice, one more run lets the device handle the close before the last reference
  // goes.
  device->closeDevice();
  device->run();
  device->drop();
}

BENCHMARK(PeerScene)->Arg(0)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
