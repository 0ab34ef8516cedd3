// Loading model files: an MD2 model, an MD3 model folder, an MDL studio
// model and a 3DS scene of roughly 1 MB each, converted to ZMX blocks (the
// 3DS scene to its X text, which is then read by the X file reader, until
// the dispatch has an X converter). The rate printed is bytes of model file
// per second, so the time per MB is 1 / rate.
//
// Then animated models loaded whole through the object loader (conversion,
// the dispatch's copy of the block, the object read from it): an MD2 of 372
// frames of 1,200 triangles, the real MD2 models of Debian's
// assimp-testmodels and the real MD3 characters the tests fetch
// (scripts/fetch-model-fixtures.sh) when they are there, and a generated
// three-part MD3 character. "per_frame" is the time per frame of animation
// (over all surfaces), "per_MB" the time per MB of model file. Last, the
// engine's load command on the MD3 character with the engine running, its
// first load of the process beside later ones.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/model/3ds_converter.h"
#include "engine/model/md2_converter.h"
#include "engine/model/md3_converter.h"
#include "engine/model/mdl_converter.h"
#include "engine/model/object_files.h"
#include "engine/scene/object_loading.h"
#include "platform/os/os.h"
#include "platform/xfile/xfile.h"
#include "bench/engine_scene.h"
#include "tests/support/model_files.h"

namespace {

namespace fs = std::filesystem;
using namespace engine::model;

std::string Folder() {
  static const std::string folder = [] {
    const std::string path = platform::os::PrivateTempFolder() + "model-bench/";
    fs::create_directories(path);
    return path;
  }();
  return folder;
}

size_t Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return bytes.size();
}

void Convert(benchmark::State& state, bool (*convert)(const char*, uint8_t**, size_t*), void (*release)(uint8_t*),
             const std::string& name, size_t bytes) {
  for (auto _ : state) {
    uint8_t* block = nullptr;
    size_t size = 0;
    if (!convert(name.c_str(), &block, &size)) state.SkipWithError("conversion failed");
    release(block);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void Md2(benchmark::State& state) {
  testsupport::Md2Fixture model;  // 100 frames of 2,000 vertices, 2,000 triangles
  model.frames = 100;
  model.vertices = model.coords = model.triangles = 2000;
  const std::string path = Folder() + "bench.md2";
  Convert(state, ConvertMD2Model, FreeMD2ModelBlock, path, Write(path, testsupport::MakeMd2(model)));
}

void Md3(benchmark::State& state) {
  // Three parts of four surfaces, 40 frames of 400 vertices each.
  size_t bytes = 0;
  std::vector<testsupport::Md3SurfaceFixture> surfaces;
  for (int s = 0; s < 4; ++s) surfaces.push_back({std::string(1, 's').append(std::to_string(s)), "skin.tga", 40, 400, 700});
  for (const char* part : {"lower", "upper", "head"})
    bytes += Write(Folder() + "bench/" + part + ".md3", testsupport::MakeMd3Part(40, 2, surfaces));
  Convert(state, ConvertMD3Model, FreeMD3ModelBlock, Folder() + "bench.md3", bytes);
}

void Mdl(benchmark::State& state) {
  testsupport::MdlFixture model;  // a 1024 x 1000 skin, 100 strips of 200 vertices, 40 frames
  model.textures = {{"bench.bmp", 1024, 1000}};
  model.commands.assign(100, 200);
  model.vertices = 4000;
  model.sequenceFrames = 40;
  model.parents = {-1, 0, 1, 2, 3, 4, 5, 6};
  PassMDLCoreData(nullptr);
  const std::string path = Folder() + "bench.mdl";
  Convert(state, ConvertMDLModel, FreeMDLModelBlock, path, Write(path, testsupport::MakeMdl(model)));
  // Its skin file, named for this program, goes with it.
  const std::string skin = "bench." + std::to_string(platform::os::ProcessId()) + ".";
  std::vector<fs::path> made;
  for (const fs::directory_entry& e : fs::directory_iterator(EngineTempFolder))
    if (e.path().filename().string().rfind(skin, 0) == 0) made.push_back(e.path());
  for (const fs::path& p : made) fs::remove(p);
}

void ThreeDs(benchmark::State& state) {
  // Eight objects of 5,000 vertices and 3,000 faces with mapping.
  using testsupport::Bytes;
  using testsupport::Chunk3ds;
  using testsupport::Join;
  Bytes vertices, faces, mapping;
  vertices.U16(5000);
  mapping.U16(5000);
  for (int i = 0; i < 5000; ++i) {
    vertices.F32(i * 0.5f).F32(i * 0.25f).F32(i * 0.125f);
    mapping.F32(i / 5000.0f).F32(1 - i / 5000.0f);
  }
  faces.U16(3000);
  for (int f = 0; f < 3000; ++f)
    faces.U16(static_cast<uint16_t>(f)).U16(static_cast<uint16_t>(f + 1)).U16(static_cast<uint16_t>(f + 2)).U16(0);
  const auto mesh = Chunk3ds(
      0x4100, Join({Chunk3ds(0x4110, vertices.data), Chunk3ds(0x4120, faces.data), Chunk3ds(0x4140, mapping.data)}));
  std::vector<uint8_t> editor;
  for (int o = 0; o < 8; ++o)
    editor = Join({editor, Chunk3ds(0x4000, Join({Bytes{}.CText("obj" + std::to_string(o)).data, mesh}))});
  const std::string path = Folder() + "bench.3ds";
  const size_t bytes = Write(path, Chunk3ds(0x4D4D, Chunk3ds(0x3D3D, editor)));
  for (auto _ : state) {
    std::string text;
    if (!Convert3DSToXText(path.c_str(), &text)) state.SkipWithError("conversion failed");
    platform::xfile::XDocument document;
    std::string error;
    if (!platform::xfile::ReadXFile(platform::xfile::StandardTemplates(), reinterpret_cast<const uint8_t*>(text.data()),
                                    text.size(), &document, &error))
      state.SkipWithError(error.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// Loads the model through the object loader; frames is its frames of
// animation, bytes the size of its files.
void LoadAnimated(benchmark::State& state, const std::string& path, int64_t frames, int64_t bytes) {
  for (auto _ : state) {
    ObjectData* object = nullptr;
    if (!LoadObjectFile(path.c_str(), &object)) {
      state.SkipWithError("load failed");
      break;
    }
    FreeObjectData(&object);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["per_frame"] =
      benchmark::Counter(runs * static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["per_MB"] =
      benchmark::Counter(runs * static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Md2Animated372(benchmark::State& state) {
  testsupport::Md2Fixture model;  // a body of a few hundred frames, as game characters have
  model.frames = 372;
  model.vertices = model.coords = 640;
  model.triangles = 1200;
  const std::string path = Folder() + "animated.md2";
  LoadAnimated(state, path, model.frames, static_cast<int64_t>(Write(path, testsupport::MakeMd2(model))));
}

void Md2Real(benchmark::State& state, const char* file) {
  const fs::path path = fs::path("/usr/share/assimp/models/MD2") / file;
  std::error_code error;
  const auto bytes = fs::file_size(path, error);
  if (error) {
    state.SkipWithError("assimp-testmodels is not installed");
    return;
  }
  std::ifstream in(path, std::ios::binary);
  uint8_t header[44] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  int32_t frames;
  std::memcpy(&frames, header + 40, 4);
  LoadAnimated(state, path.string(), frames, static_cast<int64_t>(bytes));
}

// Frames of animation of one MD3 part: the sum of its surfaces' frames.
int64_t Md3PartFrames(const fs::path& part) {
  std::ifstream in(part, std::ios::binary);
  std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto i32 = [&](size_t at) {
    int32_t v = 0;
    if (at + 4 <= data.size()) std::memcpy(&v, data.data() + at, 4);
    return v;
  };
  int64_t frames = 0;
  size_t at = static_cast<size_t>(i32(100));
  for (int32_t s = 0; s < i32(84) && at + 108 <= data.size(); ++s) {
    frames += i32(at + 72);
    const int32_t end = i32(at + 104);
    if (end <= 0) break;
    at += static_cast<size_t>(end);
  }
  return frames;
}

void Md3Character(benchmark::State& state, const char* name) {
  const char* source = std::getenv("VANTREL_SOURCE_DIR");
  const fs::path folder = fs::path(source ? source : ".") / "build-fixtures" / "md3" / name;
  if (!fs::is_directory(folder)) {
    state.SkipWithError("no model fixtures (scripts/fetch-model-fixtures.sh; run from the source folder)");
    return;
  }
  int64_t frames = 0, bytes = 0;
  for (const char* part : {"lower.md3", "upper.md3", "head.md3"}) {
    if (!fs::exists(folder / part)) continue;
    frames += Md3PartFrames(folder / part);
    bytes += static_cast<int64_t>(fs::file_size(folder / part));
  }
  LoadAnimated(state, (folder.string() + ".md3"), frames, bytes);
}

void Md3GeneratedCharacter(benchmark::State& state) {
  // Three parts of two surfaces, 200 frames of 500 vertices and 800 triangles.
  int64_t bytes = 0, frames = 0;
  std::vector<testsupport::Md3SurfaceFixture> surfaces;
  for (int s = 0; s < 2; ++s) surfaces.push_back({std::string(1, 's').append(std::to_string(s)), "skin.tga", 200, 500, 800});
  for (const char* part : {"lower", "upper", "head"}) {
    bytes += static_cast<int64_t>(Write(Folder() + "character/" + part + ".md3", testsupport::MakeMd3Part(200, 2, surfaces)));
    frames += 2 * 200;
  }
  LoadAnimated(state, Folder() + "character.md3", frames, bytes);
}

// The engine's load command on an MD3 character with the engine running (its
// device, textures and object set-up included): "first_load" is the first
// load of the process, the time per iteration a later one.
void Md3CharacterCommand(benchmark::State& state, const char* name) {
  const char* source = std::getenv("VANTREL_SOURCE_DIR");
  const fs::path folder = fs::path(source ? source : ".") / "build-fixtures" / "md3" / name;
  if (!fs::is_directory(folder)) {
    state.SkipWithError("no model fixtures (scripts/fetch-model-fixtures.sh; run from the source folder)");
    return;
  }
  if (!benchscene::StartEngineScene("model load")) {
    state.SkipWithError("the engine did not start");
    return;
  }
  const std::string path = folder.string() + ".md3";
  static double first = [&] {
    const auto start = std::chrono::steady_clock::now();
    engine::objects::LoadObject(path.c_str(), 1);
    const auto end = std::chrono::steady_clock::now();
    engine::objects::DeleteObject(1);
    return std::chrono::duration<double, std::milli>(end - start).count();
  }();
  for (auto _ : state) {
    engine::objects::LoadObject(path.c_str(), 1);
    engine::objects::DeleteObject(1);
  }
  state.counters["first_load_ms"] = first;
}

BENCHMARK(Md2)->Unit(benchmark::kMillisecond);
BENCHMARK(Md2Animated372)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Md2Real, faerie, "faerie.md2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Md2Real, sydney, "sydney.md2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Md3Character, sarge, "sarge")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Md3Character, sorceress, "sorceress")->Unit(benchmark::kMillisecond);
BENCHMARK(Md3GeneratedCharacter)->Unit(benchmark::kMillisecond);
BENCHMARK(Md3)->Unit(benchmark::kMillisecond);
BENCHMARK(Mdl)->Unit(benchmark::kMillisecond);
BENCHMARK(ThreeDs)->Unit(benchmark::kMillisecond);
// Last: it starts the engine, whose device changes the allocator's settings.
// Run alone (--benchmark_filter=Command) for a first load in a fresh process.
BENCHMARK_CAPTURE(Md3CharacterCommand, sarge, "sarge")->Unit(benchmark::kMillisecond);

}  // namespace
