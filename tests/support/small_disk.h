// A small file system of the test's own that can be filled, for the writers'
// full-disk cases: a tmpfs of a given size mounted in a mount namespace of
// the test program's own, so that no other program sees it. Only root may
// mount one (as CI runs the tests); otherwise the disk is not there and
// says why in one line.
#pragma once

#include <sys/types.h>
#include <unistd.h>
#include <cstdint>
#include <string>

namespace testsupport {

class SmallDisk {
 public:
  explicit SmallDisk(uint64_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool ok() const { return !path_.empty(); }
  // Why there is no disk (for the test's skip line).
  const std::string& why() const { return why_; }
  // The folder the file system is mounted on.
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

  // Takes all the space but about bytes (whole pages) with a filler file.
  bool FillLeaving(uint64_t bytes);
  // Gives the filler's space back.
  void Free();
  // The bytes still free.
  uint64_t FreeBytes() const;

 private:
  std::string path_;
  std::string why_;
};

// Whether this test may act as a second user on the machine (only root may
// take another user id); why not, when it may not.
// RunAsOtherUser runs body in a child process with that user's user and
// group id (and no other groups): its exit code, or -1 when it could not run.
bool OtherUserAvailable(std::string* why);
int RunAsOtherUser(uid_t uid, int (*body)(void* context), void* context);
inline constexpr uid_t kOtherUser = 65534;  // nobody
// The other user makes a symbolic link at link that names target, as
// another user sharing a folder with the program may: whether it could.
bool PlantLinkAsOtherUser(const std::string& link, const std::string& target);

// The fixture of the tests of such links: in folder (which the other user
// may then pass through, not list), the user's private file (mode 0600)
// named name and holding "secret", that the planted links lead to. Its path,
// or empty when it could not be made.
std::string MakeSecretFile(const std::string& folder, const std::string& name);
// A folder at path with exactly the mode (no umask), owned by owner: a
// folder another user shares with the program. Whether it could be made.
bool MakeSharedFolder(const std::string& path, mode_t mode, uid_t owner = geteuid());
// The shared folders where a link another user planted is never followed.
struct SharedFolderKind {
  const char* what;
  mode_t mode;
};
inline constexpr SharedFolderKind kSharedFolders[] = {{"a sticky world-writable folder", 01777},
                                                      {"a folder open to all", 0777}};

}  // namespace testsupport
