#include "tests/support/file_steps.h"

#include "platform/os/files_internal.h"

namespace testsupport {

void SetFileStepHook(FileStepHook hook) { platform::os::SetFileStepHook(hook); }

}  // namespace testsupport
