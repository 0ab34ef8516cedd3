// The cost of pumping the window messages, as every frame and every wait
// of the engine does.
#include <benchmark/benchmark.h>
#include "bench/bench_setup.h"
#include "platform/window/window.h"

namespace win = platform::window;

namespace {

struct Window {
  win::Handle handle = 0;
  Window() {
    win::WindowDesc d;
    d.style = win::WS_POPUP;
    d.proc = [](win::Handle h, uint32_t m, std::uintptr_t wp, std::intptr_t lp) {
      return win::DefWindowProc(h, m, wp, lp);
    };
    handle = win::CreateWindow(d);
  }
  ~Window() { win::DestroyWindow(handle); }
};

// The pump with nothing to do.
void BM_PumpEmptyQueue(benchmark::State& state) {
  Window w;
  win::Message m;
  while (win::PeekMessage(&m)) {
  }
  for (auto _ : state) {
    while (win::PeekMessage(&m)) {
      win::TranslateMessage(m);
      win::DispatchMessage(m);
    }
  }
}
BENCHMARK(BM_PumpEmptyQueue);

// One posted message taken and dispatched per pump.
void BM_PumpOneMessage(benchmark::State& state) {
  Window w;
  win::Message m;
  while (win::PeekMessage(&m)) {
  }
  for (auto _ : state) {
    win::PostMessage(w.handle, win::WM_USER + 1, 0, 0);
    while (win::PeekMessage(&m)) {
      win::TranslateMessage(m);
      win::DispatchMessage(m);
    }
  }
}
BENCHMARK(BM_PumpOneMessage);

}  // namespace
