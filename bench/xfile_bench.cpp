// Reading X files: a grid mesh of about 1 MB and 8 MB of X text (positions,
// normals, texture coordinates and colours) read into a document, and then
// gathered into one mesh. The rate printed is bytes of file per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "platform/xfile/xfile.h"
#include "platform/xfile/xmesh.h"

namespace {

namespace xf = platform::xfile;

std::string GridMeshText(uint32_t side) {
  xf::XMeshData mesh;
  mesh.hasNormals = mesh.hasTextureCoords = mesh.hasColors = true;
  for (uint32_t y = 0; y < side; ++y) {
    for (uint32_t x = 0; x < side; ++x) {
      mesh.positions.insert(mesh.positions.end(), {x * 0.37f, y * 0.53f, (x ^ y) * 0.01f});
      mesh.normals.insert(mesh.normals.end(), {0.0f, 0.0f, 1.0f});
      mesh.textureCoords.insert(mesh.textureCoords.end(), {x / float(side), y / float(side)});
      mesh.colors.push_back(0xFF000000u | (x * 2654435761u >> 8));
      if (x + 1 < side && y + 1 < side) {
        const uint32_t v = y * side + x;
        mesh.indices.insert(mesh.indices.end(), {v, v + 1, v + side, v + 1, v + side + 1, v + side});
      }
    }
  }
  return xf::WriteXMeshText(mesh);
}

void ReadText(benchmark::State& state) {
  const std::string text = GridMeshText(static_cast<uint32_t>(state.range(0)));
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
