// What files.cpp and os.cpp share: the one way a path is opened as a file.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform::os {

// Opens the path with the open flags given (O_CLOEXEC added) and keeps it
// only when it is a regular file: a FIFO, device, socket or folder in the
// file's place is closed again and refused (-1, errno EISDIR for a folder,
// else EINVAL). The open itself is non-blocking, so that a FIFO without a
// writer (or, opened to write, without a reader) cannot hang it; the
// descriptor returned blocks as usual.
int OpenRegularFile(const std::string& path, int flags, mode_t mode = 0666);

}  // namespace platform::os
