/*
 * Passes debug text, trace names, desktop opening and the focus query straight to the platform
 * layer, keeping no state of its own.
 */
#include "engine/calls/call_layer.h"

#include "platform/os/os.h"
#include "platform/os/process.h"
#include "platform/os/trace.h"
#include "platform/window/window.h"

namespace engine {

void DebugOutput(std::string_view text) { platform::os::DebugOutput(text); }

std::string TraceAreaList() { return platform::os::TraceAreaList(); }

bool OpenWithDesktop(std::string_view target) {
  // The trace area is fixed here, so callers never name a platform type.
  return platform::os::OpenWithDesktop(target, platform::os::TraceArea::kDialog);
}

intptr_t GetForegroundWindow() { return platform::window::GetForegroundWindow(); }

}  // namespace engine
