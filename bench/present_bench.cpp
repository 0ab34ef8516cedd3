// The processor cost of one saver frame: one dot written through a lock of
// the 640 x 480 back buffer (one the surface watches for writes, or one that
// names the dot it writes, as the 2D commands' own locks do), then a present
// stretched over a window that fills the screen. Run under an X server of each screen size
// (bench/present_cost.sh does), once with the partial present and once with
// every present drawing and showing the whole window. The partial one must
// not grow with the window's size.
//
// The "CPU" column is the time of every thread of the process per frame.
// The paced run waits on the window system for a saver's frame (15 ms)
// after each present, as the saver does: the frame's code and data are then
// out of the processor's caches when the next frame starts, which costs far
// more than frames back to back.
// A second benchmark presents frames the GPU draws whole.
// When VANTREL_X_SERVER_PID names the X server, the counter server_cpu_us
// gives the server's own processor time per frame (it copies the images
// into the screen).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "bench/bench_setup.h"
#include "platform/gfx/device/present_region.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"

namespace gfx = platform::gfx;
namespace win = platform::window;

namespace {

// Processor seconds (user + system) a process has used so far; 0 when unknown.
double ProcessorSeconds(const char* pid) {
  if (pid == nullptr) return 0;
  std::ifstream in(std::string("/proc/") + pid + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; fields >> field && i <= 15; ++i) {
    if (i >= 14) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The saver's screen: a window over the whole desktop, a 640 x 480 back
// buffer stretched over it.
struct Screen : benchsetup::Screen {
  int width = 0, height = 0;

  Screen() {
    // The rasteriser draws on this thread alone, as the saver asks.
    win::SetRendererThreads(false);
    d3d = gfx::CreateDirect3D();
    if (d3d == nullptr) return;
    gfx::DisplayMode desktop;
    d3d->GetAdapterDisplayMode(0, &desktop);
    width = static_cast<int>(desktop.width);
    height = static_cast<int>(desktop.height);
    win::WindowDesc desc = benchsetup::PopupWindow(width, height);
    desc.style |= win::WS_VISIBLE;
    gfx::PresentParameters pp = benchsetup::FrameParameters(gfx::D3DFMT_X8R8G8B8, true);
    pp.backBufferWidth = 640;
    pp.backBufferHeight = 480;
    pp.windowed = 1;
    pp.swapEffect = gfx::D3DSWAPEFFECT_COPY;
    Open(desc, pp);
  }
};

void BM_OneDotFrame(benchmark::State& state) {
  const bool partial = state.range(0) != 0;
  const bool reported = state.range(1) != 0;
  const bool paced = state.range(2) != 0;
  gfx::detail::SetPresentWhole(!partial);
  Screen screen;
  if (screen.device == nullptr) {
    state.SkipWithError("no device");
    return;
  }
  // The first present draws and shows the whole window: not a one-dot frame.
  screen.device->Present(nullptr, nullptr, 0, nullptr);
  const char* server = getenv("VANTREL_X_SERVER_PID");
  const double serverBefore = ProcessorSeconds(server);
  uint32_t i = 0;
  for (auto _ : state) {
    gfx::LockedRect lr;
    screen.backBuffer->LockRect(&lr, nullptr, reported ? gfx::kLockWritesReported : 0);
    const uint32_t x = (i * 7919u) % 640u, y = (i * 104729u) % 480u;
    *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * 4) =
        0xFF000000u | (i * 2654435761u);
    if (reported) {
      const auto left = static_cast<int32_t>(x), top = static_cast<int32_t>(y);
      screen.backBuffer->ReportWrittenRect({left, top, left + 1, top + 1});
    }
    screen.backBuffer->UnlockRect();
    screen.device->Present(nullptr, nullptr, 0, nullptr);
    ++i;
    if (paced) {
      win::Message m;
      while (win::PeekMessage(&m, 0, 0, 0, win::PM_REMOVE)) win::DispatchMessage(m);
      win::WaitMessageTimeout(15);
    }
  }
  if (server != nullptr) {
    state.counters["server_cpu_us"] =
        benchmark::Counter((ProcessorSeconds(server) - serverBefore) * 1e6 / static_cast<double>(state.iterations()));
  }
  state.SetLabel(std::to_string(screen.width) + "x" + std::to_string(screen.height) +
                 (partial ? " partial" : " whole") + (reported ? ", reported" : ", watched") + (paced ? ", paced" : ""));
  gfx::detail::SetPresentWhole(false);
}
BENCHMARK(BM_OneDotFrame)
    ->ArgNames({"partial", "reported", "paced"})
    ->Args({1, 0, 0})
    ->Args({1, 1, 0})
    ->Args({1, 1, 1})
    ->Args({0, 0, 0})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// A frame the GPU draws whole (a clear of the back buffer to a new colour),
// stretched over the window: what a program that draws in 3D every frame at
// a display size below its window's pays to present.
void BM_GpuFrame(benchmark::State& state) {
  Screen screen;
  if (screen.device == nullptr) {
    state.SkipWithError("no device");
    return;
  }
  uint32_t i = 0;
  for (auto _ : state) {
    screen.device->Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0xFF000000u | (i++ * 2654435761u), 1.0f, 0);
    screen.device->Present(nullptr, nullptr, 0, nullptr);
  }
  state.SetLabel(std::to_string(screen.width) + "x" + std::to_string(screen.height));
}
BENCHMARK(BM_GpuFrame)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
