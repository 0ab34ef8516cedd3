#include "engine/core/window.h"

#include "engine/core/startup.h"

namespace engine {

int32_t OpenDisplayWindow(int32_t mode, int32_t width, int32_t height, int32_t depth, InstanceHandle instance,
                          const char* title, int32_t, int32_t, int32_t) {
  CoreData& core = Core();
  core.windowWidth = width;
  core.windowHeight = height;
  core.displayWidth = width;
  core.displayHeight = height;
  core.displayDepth = depth;
  core.windowMode = mode;
  core.instance = instance;
  if (!StartDisplayAndModules(core.window, instance)) return 1;
  SetEngineStarted(true);
  return 0;
}

void CloseDisplayWindow() { StopEngineModules(); }

int32_t PumpMessages() { return 0; }
void SelectCursor(uint32_t) {}

}  // namespace engine
