// The level frame of world_bench drawn by the peer engine Irrlicht (its
// OpenGL driver): the levels of bench/level_views.h from the OpenArena maps archive
// (scripts/fetch-level-fixtures.sh; skipped without it) through Irrlicht's
// own level loader, the game data's archives added to its file system, the
// level's mesh in an octree node, the camera at the first deathmatch spawn
// point looking along +z, at 640 x 480 and 1024 x 768. Run it beside
// world_bench, under the same X server and with the same LP_NUM_THREADS, for
// the two engines' frame times from one run. Built only where Irrlicht is
// installed. Irrlicht does not always make a second device on one X display
// in one process: a size of its own per run (--benchmark_filter) is safest.
#include <benchmark/benchmark.h>
#include <irrlicht.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/level_views.h"

namespace {

using namespace irr;
namespace fs = std::filesystem;

fs::path Fixtures() {
  const char* source = std::getenv("VANTREL_SOURCE_DIR");
  return fs::path(source ? source : ".") / "build-fixtures" / "levels";
}

// The spawn point of world_bench's view, in level units (Irrlicht's level
// axes: y up).
core::vector3df SpawnPoint(io::IFileSystem* files, const std::string& level) {
  io::IReadFile* file = files->createAndOpenFile(level.c_str());
  if (file == nullptr) return {};
  std::string bytes(static_cast<size_t>(file->getSize()), '\0');
  file->read(bytes.data(), static_cast<u32>(bytes.size()));
  file->drop();
  const auto p = benchlevels::SpawnOrigin(bytes);
  return {p[0], p[2] + 40, p[1]};
}

void PeerLevelFrame(benchmark::State& state, const char* member, bool trilinear) {
  const fs::path folder = Fixtures();
  if (!fs::exists(folder / "pak1-maps.pk3")) return state.SkipWithError("no level fixtures");
  const auto width = static_cast<u32>(state.range(0)), height = static_cast<u32>(state.range(1));
  SIrrlichtCreationParameters parameters;
  parameters.DriverType = video::EDT_OPENGL;
  parameters.WindowSize = core::dimension2d<u32>(width, height);
  parameters.Bits = 24;
  parameters.ZBufferBits = 24;
  parameters.Vsync = false;
  parameters.LoggingLevel = ELL_NONE;
  IrrlichtDevice* device = createDeviceEx(parameters);
  if (device == nullptr) return state.SkipWithError("no Irrlicht device");
  video::IVideoDriver* driver = device->getVideoDriver();
  scene::ISceneManager* scene = device->getSceneManager();
  io::IFileSystem* files = device->getFileSystem();
  for (const char* pak : {"pak0.pk3", "pak1-maps.pk3", "pak4-textures.pk3"})
    files->addFileArchive((folder / pak).c_str(), true, false, io::EFAT_ZIP);
  const std::string level = member;
  scene::IAnimatedMesh* mesh = scene->getMesh(level.c_str());
  if (mesh == nullptr) {
    device->drop();
    return state.SkipWithError("the level did not load");
  }
  scene::ISceneNode* node = scene->addOctreeSceneNode(mesh->getMesh(0), nullptr, -1, 1024);
  if (trilinear) node->setMaterialFlag(video::EMF_TRILINEAR_FILTER, true);
  const core::vector3df eye = SpawnPoint(files, level);
  scene::ICameraSceneNode* camera = scene->addCameraSceneNode(nullptr, eye, eye + core::vector3df(0, 0, 100));
  camera->setAspectRatio(static_cast<f32>(width) / static_cast<f32>(height));

  for (int i = 0; i < 5 && device->run(); ++i) {
    driver->beginScene(true, true, video::SColor(255, 0, 0, 0));
    scene->drawAll();
    driver->endScene();
  }
  for (auto _ : state) {
    if (!device->run()) break;
    driver->beginScene(true, true, video::SColor(255, 0, 0, 0));
    scene->drawAll();
    driver->endScene();
  }
  state.counters["triangles"] = static_cast<double>(driver->getPrimitiveCountDrawn());
  device->closeDevice();
  device->run();
  device->drop();
}

// PeerLevelFrame/<level>/<width>/<height>, as world_bench names its frames,
// with Irrlicht's own filtering (bilinear from the nearest mip level), and
// PeerLevelTrilinear/... with the engine's (trilinear: between mip levels).
const bool kFramesRegistered = [] {
  for (const bool trilinear : {false, true})
    for (const char* member : benchlevels::kLevels)
      benchmark::RegisterBenchmark(
          ((trilinear ? "PeerLevelTrilinear/" : "PeerLevelFrame/") + benchlevels::LevelName(member)).c_str(),
          PeerLevelFrame, member, trilinear)
          ->Args({640, 480})
          ->Args({1024, 768})
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
  return true;
}();

}  // namespace
