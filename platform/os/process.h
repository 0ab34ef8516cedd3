// Starting other programs: directly, without a shell, so that no argument is
// ever read as shell syntax.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::os {

// Starts argv[0] (looked up on PATH) with the arguments as given and the
// process's environment; does not wait for it (it is reaped in the
// background). False when it could not be started.
bool StartProcess(const std::vector<std::string>& argv);

// Opens a document or web address with the desktop's default application
// ("xdg-open" with target as its one argument).
bool OpenWithDesktop(std::string_view target);

}  // namespace platform::os
