// Loading X models: a grid mesh of X text (positions, normals, texture
// coordinates, colours) converted to a ZMX block, and loaded as an object
// through the object loader from a file. The rate printed is bytes of X
// file per second. The converter is run without a display: it only asks
// whether a device is there.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "bench/bench_setup.h"
#include "engine/model/object_files.h"
#include "engine/model/x_converter.h"
#include "platform/os/os.h"
#include "platform/xfile/xmesh.h"

namespace {

namespace xf = platform::xfile;
using namespace engine::model;

alignas(16) unsigned char presentDevice[16];
platform::gfx::Device* PresentDevice() { return reinterpret_cast<platform::gfx::Device*>(presentDevice); }

// Side 100 stays within 16-bit indices; side 300 is drawn unindexed.
void ConvertFromMemory(benchmark::State& state) {
  SetXConverterDevice(PresentDevice);
  const std::string text = benchsetup::GridMeshText(static_cast<uint32_t>(state.range(0)));
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (auto _ : state) {
    uint8_t* block = nullptr;
    size_t size = 0;
    if (!ConvertXModelFromMemory(bytes, text.size(), &block, &size)) state.SkipWithError("not converted");
    benchmark::DoNotOptimize(block);
    FreeXModelBlock(block);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(ConvertFromMemory)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

void LoadObjectFromFile(benchmark::State& state) {
  SetXConverterDevice(PresentDevice);
  const std::string text = benchsetup::GridMeshText(static_cast<uint32_t>(state.range(0)));
  const std::string path = platform::os::PrivateTempFolder() + "x_converter_bench.x";
  if (!platform::os::WriteWholeFile(path, text.data(), text.size())) {
    state.SkipWithError("cannot write the model file");
    return;
  }
  for (auto _ : state) {
    ObjectData* object = nullptr;
    if (!LoadObjectFile(path.c_str(), &object)) state.SkipWithError("not loaded");
    FreeObjectData(&object);
  }
  platform::os::RemoveFile(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(LoadObjectFromFile)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace
