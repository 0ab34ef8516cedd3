// The steps of the platform's file writers, for the tests of the commands
// that write through them: a hook called at each step ("flushed", "written",
// "set", "placed", "waiting", "finished", "synced"; see
// platform/os/files_internal.h), where a test kills the writer or plays
// another program.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <functional>
#include <random>

namespace testsupport {

using FileStepHook = void (*)(const char* step, size_t index);
// Null for none.
void SetFileStepHook(FileStepHook hook);

// Two programs (children of this one) each run save(i), i = 0 or 1, held at
// their writer's "flushed" step until both have come to it and then let go
// together, so that both are past any check that a name is free before
// either renames. Gives each child's exit status (what save returned), or -1
// for a child that did not come to the step or did not exit.
std::array<int, 2> RaceTwoPrograms(const std::function<int(int i)>& save);

// Runs body in a child process (which does nothing else) that is killed
// when its writer comes to the step with the index; true when it was killed
// there.
bool KilledAt(const char* step, size_t index, const std::function<void()>& body);

// Starts body in a child process (which does nothing else; what body
// returns is its exit status) that is killed at its writers' step number
// `step`, counting every step of every writer from 0; never for -1. The
// child's process id, or -1.
pid_t StartKilledAtStep(int step, const std::function<int()>& body);
// A step to kill a program at that takes about `steps` steps of its writers,
// drawn from random: each of them alike, and one draw in four none (-1).
int DrawKillStep(std::mt19937& random, int steps);
// Waits for a child that StartKilledAtStep started: its exit status, or -1
// when it was killed.
int WaitForChild(pid_t child);

}  // namespace testsupport
