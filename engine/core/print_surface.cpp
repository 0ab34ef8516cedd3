#include "engine/core/print_surface.h"

#include "engine/core/core_data.h"
#include "engine/core/startup.h"

namespace engine {

void CreatePrintSurface(int32_t windowMode) {
  if (!DisplayReady()) return;
  CoreData& core = Core();
  auto& setup = Modules().setup;
  if (!setup.SetDisplayMode) return;
  if (windowMode == 3) setup.SetDisplayMode(core.windowWidth, core.windowHeight, core.displayDepth, 0, 0, 1);
  else setup.SetDisplayMode(core.windowWidth, core.windowHeight, 0, 1, 0, 1);
}

void ReleasePrintSurface() {}
void PrintEntry(const char*) {}

}  // namespace engine
