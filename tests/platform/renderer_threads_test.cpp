// How many threads Mesa's software rasteriser runs beside the program's own:
// its own count (one per processor) unless the program asked to draw on its
// own thread alone; a count in LP_NUM_THREADS wins either way. The count is
// fixed when the GL library opens its first screen, so each case starts the
// window system in a fresh process of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/gfx/gfx.h"
#include "platform/window/window.h"

namespace {

namespace gfx = platform::gfx;
namespace win = platform::window;

// Threads of this process whose name is the rasteriser's.
int RasteriserThreads() {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind("llvmpipe-", 0) == 0) ++count;
  }
  return count;
}

// In a child process: LP_NUM_THREADS as given (nullopt: unset), the
// program's ask, then a window with a device on it. The child's exit code
// is its rasteriser thread count (100 when it made no device).
int RasteriserThreadsOfAFreshProgram(const std::optional<std::string>& environment, bool ownThreads) {
  const pid_t child = fork();
  if (child == 0) {
    if (environment) {
      setenv("LP_NUM_THREADS", environment->c_str(), 1);
    } else {
      unsetenv("LP_NUM_THREADS");
    }
    win::SetRendererThreads(ownThreads);
    if (!win::Initialise()) _exit(100);
    win::WindowDesc desc;
    desc.title = "threads";
    desc.style = win::WS_POPUP;
    desc.width = 64;
    desc.height = 64;
    const win::Handle window = win::CreateWindow(desc);
    gfx::Direct3D* d3d = gfx::CreateDirect3D();
    if (window == 0 || d3d == nullptr) _exit(100);
    gfx::PresentParameters pp;
    pp.backBufferFormat = gfx::D3DFMT_X8R8G8B8;
    pp.swapEffect = gfx::D3DSWAPEFFECT_COPY;
    pp.windowed = 1;
    gfx::Device* device = nullptr;
    if (d3d->CreateDevice(0, gfx::D3DDEVTYPE_HAL, window, gfx::D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device) !=
        gfx::D3D_OK) {
      _exit(100);
    }
    device->Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0);
    device->Present(nullptr, nullptr, 0, nullptr);
    // No clean-up: the count is the answer, and _exit skips the leak check
    // of a child that shares the parent's memory.
    _exit(RasteriserThreads());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(RendererThreads, TheProgramsAskAndTheEnvironmentDecideTheRasterisersThreads) {
  // llvmpipe runs one thread per processor, none on a machine of one.
  const bool severalProcessors = sysconf(_SC_NPROCESSORS_ONLN) > 1;
  struct Case {
    const char* what;
    std::optional<std::string> environment;
    bool ownThreads;
    int expected;  // -1: some (as many as the rasteriser chooses)
  };
  const Case cases[] = {
      {"a 3D program, nothing set", std::nullopt, true, severalProcessors ? -1 : 0},
      {"a program that draws on its own thread", std::nullopt, false, 0},
      {"an empty value counts as none", std::string(""), false, 0},
      {"the environment's count wins", std::string("2"), false, 2},
      {"the environment's none wins", std::string("0"), true, 0},
  };
  for (const Case& c : cases) {
    const int threads = RasteriserThreadsOfAFreshProgram(c.environment, c.ownThreads);
    ASSERT_NE(threads, 100) << c.what << ": no device";
    ASSERT_GE(threads, 0) << c.what << ": the child did not end";
    if (c.expected < 0) {
      EXPECT_GT(threads, 0) << c.what;
    } else {
      EXPECT_EQ(threads, c.expected) << c.what;
    }
  }
}

}  // namespace
