// The steps of the platform's file writers, for the tests of the commands
// that write through them: a hook called at each step ("flushed", "written",
// "set", "placed"; see platform/os/files_internal.h), where a test kills the
// writer or plays another program.
#pragma once

#include <cstddef>

namespace testsupport {

using FileStepHook = void (*)(const char* step, size_t index);
// Null for none.
void SetFileStepHook(FileStepHook hook);

}  // namespace testsupport
