/*
 * Gives tests a tmpfs of limited size and the means to act as a second user. SmallDisk first moves
 * the program into its own mount namespace, then mounts on a fresh temporary folder; path_ is set
 * last, so an empty path_ marks every failed step. The other-user helpers fork, drop to the given
 * id in the child and report through its exit code.
 */
#include "tests/support/small_disk.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace testsupport {

namespace {

// The program's own mount namespace, made once: what is mounted in it stays
// out of every other program's view.
bool OwnMountNamespace(std::string* why) {
  // -1 means not tried yet, 0 failed and 1 ready; a failure and its reason are kept for later
  // calls instead of being tried again.
  static int result = -1;
  static std::string reason;
  if (result < 0) {
    result = 0;
    if (geteuid() != 0) {
      reason = "a small disk needs root (a tmpfs in the test's own mount namespace)";
    } else if (unshare(CLONE_NEWNS) != 0) {
      reason = std::string("cannot make a mount namespace: ") + std::strerror(errno);
    } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      // Without private propagation, a mount made in the new namespace could still spread back to
      // the one it was copied from.
      reason = std::string("cannot make the mounts private: ") + std::strerror(errno);
    } else {
      result = 1;
    }
  }
  *why = reason;
  return result == 1;
}

std::string FillerPath(const std::string& folder) { return folder + "/.filler"; }

}  // namespace

SmallDisk::SmallDisk(uint64_t bytes) {
  if (!OwnMountNamespace(&why_)) return;
  std::string pattern = (std::filesystem::temp_directory_path() / "small-disk.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    why_ = std::string("cannot make a mount point: ") + std::strerror(errno);
    return;
  }
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (mount("tmpfs", pattern.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    why_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    rmdir(pattern.c_str());
    return;
  }
  path_ = pattern;
}

SmallDisk::~SmallDisk() {
  if (path_.empty()) return;
  // A lazy unmount succeeds even while a file on the disk is still open, and the mount point can
  // then be removed.
  umount2(path_.c_str(), MNT_DETACH);
  rmdir(path_.c_str());
}

uint64_t SmallDisk::FreeBytes() const {
  struct statvfs info {};
  if (statvfs(path_.c_str(), &info) != 0) return 0;
  return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

// Drops an earlier filler first, since O_EXCL refuses an existing one. With 1048576 bytes free and
// 4096 to leave, the filler takes 1044480. When no more than bytes is free already, it makes no
// filler and succeeds unless nothing is free.
bool SmallDisk::FillLeaving(uint64_t bytes) {
  Free();
  const uint64_t available = FreeBytes();
  if (available <= bytes) return available > 0;
  const int fd = open(FillerPath(path_).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // posix_fallocate reserves real blocks, where a plain truncate would leave a sparse file that
  // takes no space.
  const bool filled = posix_fallocate(fd, 0, static_cast<off_t>(available - bytes)) == 0;
  close(fd);
  return filled;
}

void SmallDisk::Free() {
  if (!path_.empty()) unlink(FillerPath(path_).c_str());
}

bool OtherUserAvailable(std::string* why) {
  if (geteuid() == 0) return true;
  *why = "another user's processes need root (setuid in a child)";
  return false;
}

int RunAsOtherUser(uid_t uid, int (*body)(void* context), void* context) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // The groups go first and the user id last, because after setuid the child no longer has the
    // right to change the others.
    if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) _exit(125);
    // _exit keeps the child from running the parent's exit handlers or flushing its copied stdio
    // buffers.
    _exit(body(context));
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool PlantLinkAsOtherUser(const std::string& link, const std::string& target) {
  struct Plant {
    const std::string &link, &target;
  } plant{link, target};
  return RunAsOtherUser(
             kOtherUser,
             [](void* p) {
               const auto* plant = static_cast<Plant*>(p);
               return symlink(plant->target.c_str(), plant->link.c_str()) == 0 ? 0 : 1;
             },
             &plant) == 0;
}

std::string MakeSecretFile(const std::string& folder, const std::string& name) {
  const std::string path = folder + "/" + name;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return {};
  const bool written = write(fd, "secret", 6) == 6;
  const bool closed = close(fd) == 0;
  if (!written || !closed || chmod(path.c_str(), 0600) != 0 || chmod(folder.c_str(), 0711) != 0) return {};
  return path;
}

bool MakeSharedFolder(const std::string& path, mode_t mode, uid_t owner) {
  // mkdir's mode is cut by the umask, so chmod sets the exact one afterwards.
  return mkdir(path.c_str(), 0700) == 0 && chmod(path.c_str(), mode) == 0 &&
         (owner == geteuid() || chown(path.c_str(), owner, owner) == 0);
}

}  // namespace testsupport
