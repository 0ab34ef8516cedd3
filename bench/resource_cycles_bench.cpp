// What a long-running program makes and deletes, cycle after cycle, through
// the call layer: an effect number loaded, drawn with and deleted; a pixel
// shader and a vertex shader loaded into a slot, drawn with and deleted; a
// piece of music loaded, played, stopped and deleted; a limb added to an
// object and removed. Each runs after a history of cycles (the argument,
// plus the first cycle, whose one-time costs are not counted) and reports
// per cycle what the heap kept ("heap_per_cycle", bytes), the GL programs
// and device buffers left ("programs_per_cycle", "buffers_per_cycle"), and
// its time; "growth" is the time of a cycle after the longer history over
// the time after the shorter one (near 1 when a cycle costs what is alive
// now, not what was made before).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/engine_scene.h"
#include "bench/growth.h"
#include "platform/audio/audio.h"
#include "platform/gfx/gfx.h"
#include "platform/os/os.h"
#include "tests/support/green_shaders.h"
#include "tests/support/heap_count.h"

namespace {

namespace gfx = platform::gfx;
using namespace engine;

using testsupport::kGreenEffect;
using testsupport::kGreenPixelShader;
using testsupport::kPassVertexShader;

constexpr int32_t kObject = 1, kLimbMesh = 1;

// A fifth of a second of a 440 Hz tone, mono 16-bit PCM at 22,050 Hz.
void WriteTone(const std::string& path) {
  platform::audio::WaveFormat format;
  format.formatTag = platform::audio::kFormatPcm;
  format.channels = 1;
  format.samplesPerSec = 22050;
  format.bitsPerSample = 16;
  format.blockAlign = 2;
  format.avgBytesPerSec = 44100;
  std::vector<uint8_t> samples;
  for (int i = 0; i < 22050 / 5; ++i) {
    const auto v = static_cast<int16_t>(8000 * std::sin(i * 2 * 3.14159265 * 440 / 22050));
    samples.push_back(static_cast<uint8_t>(v & 0xFF));
    samples.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  const std::vector<uint8_t> file = platform::audio::BuildWaveFile(format, samples.data(), samples.size());
  platform::os::WriteWholeFile(path, file.data(), file.size());
}

// The files the cycles load, in a folder of their own; the object they draw
// with in front of the camera. Once per process.
struct Scene {
  std::string effect, pixel, vertex, wave;
};
const Scene* StartScene(benchmark::State& state) {
  if (!benchscene::StartEngineSceneOrSkip(state, "resource cycles bench")) return nullptr;
  static const Scene scene = [] {
    char pattern[] = "/tmp/vantrel-cycles-XXXXXX";
    const std::string folder = mkdtemp(pattern) ? pattern : "/tmp";
    Scene s{folder + "/green.fx", folder + "/green.psh", folder + "/pass.vsh", folder + "/blip.wav"};
    platform::os::WriteWholeFile(s.effect, kGreenEffect.data(), kGreenEffect.size());
    platform::os::WriteWholeFile(s.pixel, kGreenPixelShader.data(), kGreenPixelShader.size());
    platform::os::WriteWholeFile(s.vertex, kPassVertexShader.data(), kPassVertexShader.size());
    WriteTone(s.wave);
    MakeObjectBox(kObject, 1.0f, 1.0f, 1.0f);
    MakeMeshFromObjectNumber(kLimbMesh, kObject);
    return s;
  }();
  return &scene;
}

void RunCycles(benchmark::State& state, const std::string& family, const std::function<void()>& cycle) {
  // One cycle more than the history: what the first use starts once (the
  // player's output, the first programs of the scene) is not counted.
  const auto history = static_cast<int64_t>(state.range(0)) + 1;
  for (int64_t i = 0; i < history; ++i) cycle();
  const gfx::LiveObjects before = gfx::CountLiveObjects();
  const size_t heap = testsupport::HeapBytesInUse();
  double total = 0;
  for (auto _ : state) benchgrowth::TimeIteration(state, &total, cycle);
  const gfx::LiveObjects after = gfx::CountLiveObjects();
  const auto perCycle = [&state](double change) { return change / static_cast<double>(state.iterations()); };
  state.counters["heap_per_cycle"] = perCycle(static_cast<double>(testsupport::HeapBytesInUse()) - heap);
  state.counters["programs_per_cycle"] = perCycle(static_cast<double>(after.programs) - before.programs);
  state.counters["buffers_per_cycle"] = perCycle(static_cast<double>(after.buffers) - before.buffers);
  benchgrowth::Report(state, family, static_cast<double>(history), total);
  SetRunTimeError(0);
}

// One kind of cycle: its family (the benchmark's name), what a cycle does
// with the scene's files, what puts the object back once the runs are over,
// and the longer history it runs after (as well as after none).
struct Cycle {
  const char* family;
  void (*run)(const Scene& s);
  void (*after)();
  int64_t history, iterations;
};

constexpr Cycle kCycles[] = {
    {"BM_EffectNumber",
     [](const Scene& s) {
       LoadEffectNumber(s.effect.c_str(), 1, 0);
       SetObjectEffect(kObject, 1);
       Sync();
       DeleteEffectNumber(1);
     },
     nullptr, 200, 50},
    {"BM_PixelShader",
     [](const Scene& s) {
       LoadPixelShader(1, s.pixel.c_str());
       SetObjectPixelShader(kObject, 1);
       Sync();
       DeletePixelShader(1);
     },
     [] { ClearObjectPixelShader(kObject); }, 200, 50},
    {"BM_VertexShader",
     [](const Scene& s) {
       MakeVertexShaderDeclaration(2, 1);
       SetVertexShaderElement(2, 1, gfx::D3DDECLUSAGE_POSITION, gfx::D3DDECLTYPE_FLOAT3);
       LoadVertexShader(2, s.vertex.c_str());
       SetObjectVertexShader(kObject, 2);
       Sync();
       DeleteVertexShader(2);
     },
     [] { ClearObjectShaders(kObject); }, 200, 50},
    {"BM_Music",
     [](const Scene& s) {
       LoadMusic(s.wave.c_str(), 1);
       PlayMusic(1);
       StopMusic(1);
       DeleteMusic(1);
     },
     nullptr, 200, 50},
    {"BM_Limb",
     [](const Scene&) {
       AddLimb(kObject, 1, kLimbMesh);
       Sync();
       RemoveLimb(kObject, 1);
     },
     nullptr, 2000, 200},
};

void RunCycleKind(benchmark::State& state, const Cycle* kind) {
  const Scene* s = StartScene(state);
  if (s == nullptr) return;
  RunCycles(state, kind->family, [&] { kind->run(*s); });
  if (kind->after != nullptr) kind->after();
}
// <family>/0 and <family>/<history>, one pair per kind.
const bool kCyclesRegistered = [] {
  for (const Cycle& kind : kCycles)
    benchmark::RegisterBenchmark(kind.family, RunCycleKind, &kind)
        ->Arg(0)
        ->Arg(kind.history)
        ->Iterations(kind.iterations)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
  return true;
}();

// Limbs added to an object of its own, a Sync after each, after a history
// of add-and-remove cycles on it: the same adds cost the same after 0 and
// after 2,000 cycles ("growth" of the second family near 1), while the cost
// of a Sync follows the limbs the object has now (each is drawn).
void BM_LimbAddsAfterCycles(benchmark::State& state) {
  if (StartScene(state) == nullptr) return;
  static int32_t nextObject = 10;
  const int32_t object = nextObject++;
  MakeObjectBox(object, 1.0f, 1.0f, 1.0f);
  PositionObject(object, 0, 0, 10);
  const int64_t history = state.range(0), adds = state.range(1);
  for (int64_t i = 0; i < history; ++i) {
    AddLimb(object, 1, kLimbMesh);
    Sync();
    RemoveLimb(object, 1);
  }
  double total = 0;
  for (auto _ : state) {
    benchgrowth::TimeIteration(state, &total, [&] {
      for (int64_t i = 0; i < adds; ++i) {
        AddLimb(object, -1, kLimbMesh);
        Sync();
      }
    });
  }
  benchgrowth::Report(state, "limb adds after " + std::to_string(adds) + " adds", static_cast<double>(history + 1),
                      total);
  DeleteObject(object);
  SetRunTimeError(0);
}
BENCHMARK(BM_LimbAddsAfterCycles)
    ->Args({0, 300})
    ->Args({0, 600})
    ->Args({2000, 600})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
