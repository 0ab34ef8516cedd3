// Starting other programs: directly, without a shell, so that no argument is
// ever read as shell syntax.
//
// How it differs from what it replaces: a process is known by its id alone
// (there are no process handles to close); a child is reaped when it is
// polled or let go, so an ended child never counts as running; "closing a
// program's windows" asks the program to end with SIGTERM, and only programs
// this process started can be asked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/trace.h"

namespace platform::os {

// Opens a document or web address with the desktop's default application
// ("xdg-open" with target as its one argument). What the opener writes
// (standard output and error) goes to the trace under area, line by line,
// never to the terminal. Waits up to waitMs for the opener to end: false
// when it cannot be started or ends with a failure (no program to open the
// target with) within that time. An opener still running then has started
// what opens the target (a browser it waits for) and counts as opened.
bool OpenWithDesktop(std::string_view target, TraceArea area = TraceArea::kOs, int waitMs = 5000);

// A command line split into arguments by the Windows rules: blanks and tabs
// separate arguments outside double quotes; 2n backslashes before a quote
// give n backslashes and the quote opens or closes a quoted part, 2n + 1 give
// n backslashes and a literal quote; two quotes inside a quoted part give one
// literal quote; other backslashes are literal.
std::vector<std::string> SplitCommandLine(std::string_view line);

// Starts argv[0] (a path with a '/' is taken as it is, a bare name is looked
// up on PATH) in the working folder (empty: this process's own), at a raised
// priority when asked and allowed. The caller polls it with ProcessRunning
// and lets it go with ReleaseProcess. Returns its id, or 0.
int32_t SpawnProcess(const std::vector<std::string>& argv, const std::string& workingFolder, bool highPriority);

// True while the process runs. A child of SpawnProcess that has ended is
// reaped here; another process counts while /proc shows it alive.
bool ProcessRunning(int32_t pid);

// Asks a running child of SpawnProcess to end (SIGTERM). False for any other
// id.
bool AskProcessToEnd(int32_t pid);

// Stops tracking a child of SpawnProcess: if it still runs it is reaped in
// the background when it ends.
void ReleaseProcess(int32_t pid);

// True when the path names a regular file that may be executed.
bool IsExecutableFile(std::string_view path);

}  // namespace platform::os
