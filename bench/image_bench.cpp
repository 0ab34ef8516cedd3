// Loading a 4096 x 2048 PNG into an image on the real device (headless
// unless a display is there): mode 0 builds the full mip chain (13 levels),
// mode 1 loads the top level alone. The file is decoded on every load; the
// difference between the two modes is what the chain costs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "bench/engine_scene.h"
#include "engine/graphics2d/image.h"
#include "platform/imagefile/imagefile.h"
#include "platform/os/os.h"

namespace {

namespace imf = platform::imagefile;

constexpr uint32_t kWidth = 4096, kHeight = 2048;

// A smooth picture (so the file stays small and quick to decode), once per
// process; empty when it cannot be written.
const std::string& PicturePath() {
  static const std::string path = [] {
    imf::DecodedImage picture;
    picture.width = kWidth;
    picture.height = kHeight;
    picture.pixels.resize(static_cast<size_t>(kWidth) * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x)
        picture.pixels[static_cast<size_t>(y) * kWidth + x] = 0xFF000000u | (x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x ^ y) & 0xFF);
    const std::string folder = platform::os::PrivateTempFolder();
    if (folder.empty()) return std::string();
    std::string file = folder + "image_bench_" + std::to_string(getpid()) + ".png";
    return imf::WriteImageFile(file, imf::FileType::Png, picture) ? file : std::string();
  }();
  return path;
}

void BM_LoadImage4096x2048(benchmark::State& state) {
  const auto mode = static_cast<int32_t>(state.range(0));
  if (!benchscene::StartEngineScene("image bench")) return state.SkipWithError("no device");
  const std::string& path = PicturePath();
  if (path.empty()) return state.SkipWithError("no picture file");
  for (auto _ : state) {
    engine::image::LoadImage(path.c_str(), 1, mode);
    state.PauseTiming();
    if (engine::image::GetImageTexture(1) == nullptr) state.SkipWithError("not loaded");
    engine::image::DeleteImage(1);
    state.ResumeTiming();
  }
  state.SetLabel(mode == 0 ? "mode 0: full mip chain" : "mode 1: top level only");
}
BENCHMARK(BM_LoadImage4096x2048)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The file, once the runs are over.
const struct RemovePicture {
  ~RemovePicture() {
    if (!PicturePath().empty()) unlink(PicturePath().c_str());
  }
} kRemovePicture;

}  // namespace
