// Reading X files: a grid mesh of about 1 MB and 8 MB of X text (positions,
// normals, texture coordinates and colours) read into a document, and then
// gathered into one mesh. The rate printed is bytes of file per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/bench_setup.h"
#include "platform/xfile/xfile.h"
#include "platform/xfile/xmesh.h"

namespace {

namespace xf = platform::xfile;

void ReadText(benchmark::State& state) {
  const std::string text = benchsetup::GridMeshText(static_cast<uint32_t>(state.range(0)));
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (auto _ : state) {
    xf::XDocument doc;
    xf::XMeshData mesh;
    std::string error;
    if (!xf::ReadXFile(xf::StandardTemplates(), bytes, text.size(), &doc, &error) ||
        !xf::ReadXMeshData(doc, &mesh, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    benchmark::DoNotOptimize(mesh.positions.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(ReadText)->Arg(64)->Arg(180)->Unit(benchmark::kMillisecond);

}  // namespace
