// The files a process has mapped (its program, its libraries, the modules it
// loaded), from /proc/PID/maps.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>

namespace testsupport {

// The names (without their folders) of every file the process maps; the
// process itself when pid is 0.
std::set<std::string> MappedFileNames(pid_t pid = 0);

// The mapped names that begin with one of the prefixes ("libgtk-3" finds
// "libgtk-3.so.0"), in order.
std::set<std::string> MappedWithPrefix(const std::set<std::string>& mapped, const std::set<std::string>& prefixes);

// Which of the program's own modules (vantrel-audio.so, vantrel-media.so,
// vantrel-dialog.so, vantrel-fonts.so) this process has loaded.
std::set<std::string> OwnModulesLoaded();

}  // namespace testsupport
