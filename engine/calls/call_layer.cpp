#include "engine/calls/call_layer.h"

#include "platform/os/os.h"
#include "platform/os/process.h"
#include "platform/window/window.h"

namespace engine {

void DebugOutput(std::string_view text) { platform::os::DebugOutput(text); }

bool OpenWithDesktop(std::string_view target) { return platform::os::OpenWithDesktop(target); }

intptr_t GetForegroundWindow() { return platform::window::GetForegroundWindow(); }

}  // namespace engine
