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

// Opens the path with the flags given (O_NOFOLLOW and O_CLOEXEC added),
// following a symbolic link at the name, and each link it leads to, only
// when the link is the user's own or its folder's owner's (EACCES
// otherwise; ELOOP for a chain that does not end). Each link is checked and
// read through a descriptor of its own and the next name opened in the
// folder held open, so that the check and the open are one step. With
// O_PATH the descriptor is of the file the chain ends at. followed, when
// given, tells whether a link was followed.
int OpenThroughOwnLinks(const std::string& path, int flags, bool* followed = nullptr);
// OpenRegularFile through OpenThroughOwnLinks.
int OpenRegularFileThroughOwnLinks(const std::string& path, int flags);

// Called at the steps of the writers (tests kill a writer there): "locked"
// when a program holds a set's lock; "listed" when a writer has listed a
// folder to sweep it; "announced" when a save of several files has listed
// its file number index in its set file, "flushed" when a replacement's new
// file (a save of several files: its file number index) is on the disk and
// not yet renamed; "written" when a save of several files has all its new
// files on the disk, "set" when its set file says they are to be put in
// place, "placed" after it renamed its file number index into place;
// "waiting" when a program finds a set's lock held and waits for it;
// "finished" when the lock's next holder renamed file number index of a
// killed save into place; "synced" when a writer has made the renames in a
// folder durable.
using FileStepHook = void (*)(const char* step, size_t index);
void SetFileStepHook(FileStepHook hook);

}  // namespace platform::os
