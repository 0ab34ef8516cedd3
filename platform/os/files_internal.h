// What files.cpp and os.cpp share: the one way a path is opened as a file.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include <string>

namespace platform::os {

// Opens the path with the open flags given (O_CLOEXEC added) and keeps it
// only when it is a regular file: a FIFO, device, socket or folder in the
// file's place is closed again and refused (-1, errno EISDIR for a folder,
// else EINVAL). The open itself is non-blocking, so that a FIFO without a
// writer (or, opened to write, without a reader) cannot hang it; the
// descriptor returned blocks as usual.
int OpenRegularFile(const std::string& path, int flags, mode_t mode = 0666);

// True when every symbolic link on the way from the name (the name itself
// and the links it leads to) is the user's own or its folder's owner's;
// false with errno EACCES otherwise (ELOOP for a chain that does not end).
bool LinksMayBeFollowed(const std::string& path);

// Called at the steps of the writers (tests kill a writer there): "flushed"
// when a replacement's new file is on the disk and not yet renamed;
// "written" when a save of several files has all its new files on the disk,
// "set" when it made its set file, "placed" after it renamed its file number
// index into place; "waiting" when a finisher of a save of several files
// finds that save live and waits for it to end; "finished" when a finisher
// of a killed save renamed its file number index into place; "synced" when
// a writer has made the renames in a folder durable.
using FileStepHook = void (*)(const char* step, size_t index);
void SetFileStepHook(FileStepHook hook);

}  // namespace platform::os
