// Operating-system services the engine needs: time, sleep, debug output,
// whole files, the private temporary folder, program location, the engine's
// random generator and a few C-runtime helpers with defined behaviour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::os {

// Milliseconds on a monotonic clock, wrapping like a 32-bit counter.
uint32_t GetTimeMs();

// The engine's clock of seconds: seconds since the program started, on the
// monotonic clock, as a double, whose step stays below a microsecond however
// long the program runs. (Float seconds since boot step by 1/16 s after 12
// days of uptime and by 2 s after 194: every clock that measures or hands
// out time in seconds reads this one.)
double SecondsSinceStart();
// Tests: holds that clock at the given reading (a program running for days,
// a time stepped exactly); nullopt gives the real clock back.
void SetClockForTesting(std::optional<double> seconds);
void SleepMs(uint32_t milliseconds);

// One line on standard error (a trailing newline in text is not doubled).
void DebugOutput(std::string_view text);

// True when path names a regular file that can be opened for reading.
bool FileExists(const std::string& path);

// ---- Reading and writing whole files -------------------------------------------
// Every file the engine reads whole or replaces goes through these, so one
// rule holds for all:
// - A path is opened without blocking and only a regular file is taken: a
//   folder, FIFO, device or socket in the file's place is refused at once.
// - A whole-file read is bounded by what the file's format allows: a file
//   larger than that is refused before anything is allocated for it.
// - A file's contents are replaced by writing the new bytes to a new file
//   beside it, flushing them to the disk and renaming the new file over the
//   old one only when every byte was written. Whatever fails (a full disk, a
//   name that cannot be replaced) the old file stays whole, no new file is
//   left behind, and the call says so.
// - A name that is a symbolic link is written through: its target's contents
//   are replaced and the link stays a link. A link is followed only when it
//   is the user's own or its folder's owner's (the kernel's rule for shared
//   folders, held here in every folder whatever the machine's setting):
//   another user's link at the name is refused (EACCES). A link that leads
//   nowhere is not followed and not replaced.
// - A file without its owner's write bit (read-only) is never emptied or
//   replaced, for any user, root included; nor is one this process may not
//   write.
// - The new file is a side file named "." + the file's name + "." and ten
//   letters, locked for as long as its writer writes it. A writer first
//   removes the side files of its file that no live writer holds (left by
//   writers that were killed), so kills cost at most one file's size; it
//   lists the folder once for that, however many files it writes.
// - A save that may only create takes the name with a rename that fails
//   when the name is taken (RENAME_NOREPLACE): of two programs saving one
//   new name, one wins and the other is refused (EEXIST).
// - A save of several files puts all of them in place or none (see
//   CreateFilesTogether).
// - A link at the name is checked and followed in one step: each link of
//   the way is opened itself (O_PATH | O_NOFOLLOW), checked through that
//   descriptor and read through it, and the file is opened with O_NOFOLLOW
//   in the folder the last link leads to, so that no link swapped in
//   between can send the write elsewhere.

// The largest file any of the engine's formats holds: the sizes in its
// files, and those its commands report, are 32-bit.
inline constexpr uint64_t kMaxEngineFileSize = UINT32_MAX;

// The whole content of a regular file of at most maxSize bytes; nothing when
// it cannot be opened or read, is no regular file or is larger (errno EFBIG).
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path, uint64_t maxSize = kMaxEngineFileSize);

// How a replacement makes its new file.
struct ReplaceOptions {
  // The new file's mode: a file that replaces another keeps the other's
  // mode (and, where this process may give it, its owner and group); a file
  // under a new name gets this mode less the process's umask.
  uint32_t mode = 0666;
  // The mode as given, with no umask, for a new name and a replaced file
  // alike (settings files that must stay private).
  bool exactMode = false;
  // Only a name no file has is written (EEXIST otherwise, also for one made
  // meanwhile): nothing is replaced.
  bool newNameOnly = false;
  // Side files with this many letters after the file's name (those of an older
  // writer) count as the file's side files too; 0 for none.
  size_t olderLetters = 0;
};
inline constexpr size_t kReplacementLetters = 10;

// A file's new contents on their way in: written beside the file by Write,
// put in its place by Commit. Until Commit succeeds the old file is as it
// was; a replacement that is dropped, abandoned or fails leaves no file.
class FileReplacement {
 public:
  FileReplacement() = default;
  // Starts replacing the file at path (made when there is none). IsOpen is
  // false, with errno set, when the name cannot be replaced (see above) or
  // the new file cannot be made.
  explicit FileReplacement(const std::string& path, const ReplaceOptions& options = {});
  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&& other) noexcept;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  ~FileReplacement();

  bool IsOpen() const { return fd_ >= 0; }
  // Appends the bytes; false when any could not be written (the
  // replacement has failed then, and Commit will not put it in place).
  bool Write(const void* data, size_t size);
  // Flushes the new file and renames it over the old one: true when the new
  // contents are in place. Otherwise the new file is removed, errno says why
  // and the old file is whole.
  bool Commit();
  // Removes the new file; the old one stays.
  void Abandon();
  // The file being replaced (a link's target).
  const std::string& target() const { return target_; }

 private:
  friend struct FilesTogether;
  // The two halves of the constructor: the file the name leads to, then
  // its side file (named with that many letters; announce, when given, is
  // told each name before the file is made, and a false answer fails it).
  bool Resolve(const std::string& path, const ReplaceOptions& options);
  bool Make(const ReplaceOptions& options, size_t letters, bool (*announce)(void* context, const std::string& side),
            void* context);
  // Flushes the new file (removing it on failure), then renames it into
  // place; the lock on it is held until Release.
  bool Flush();
  bool Place();
  void Release();
  int fd_ = -1;
  int error_ = 0;  // the first write's failure
  bool newNameOnly_ = false;
  bool placed_ = false;
  // What the replaced file was (for the new file's owner and mode).
  bool exists_ = false;
  uint32_t oldMode_ = 0, oldOwner_ = 0, oldGroup_ = 0;
  std::string target_;
  std::string temp_;
};

// Replaces the file's contents with data, as FileReplacement does. False on
// any failure, with the old file whole and errno set.
bool WriteWholeFile(const std::string& path, const void* data, size_t size, const ReplaceOptions& options = {});

// Saves of several files: all are put in place or none, and saves of one
// set are one at a time. A save holds the set's lock (FileSetLock) from
// before it sweeps or writes until its files are in place. Under it, the
// set file beside the first file (".<name>.set", the lock's own file) lists
// each file's side file before that side file is made; once every side file
// is whole on the disk the list is marked to be put in place, and only then
// are the files renamed into place. Whoever takes the lock next (a save or
// a load of the set) finishes what a killed holder left: a marked list is
// put in place, an unmarked one has its side files removed; then the set
// file goes. The side files of a set have twelve letters, so that no sweep
// of a single file's stale side files takes one a set file lists: only the
// holder of the set's lock removes them. A lock held by a live program is
// waited for (a few seconds at most, then the save fails with EBUSY).
struct NewFile {
  std::string path;
  const void* data = nullptr;
  size_t size = 0;
};
// The longest list a set file holds (the reader reads as much, and a save
// whose list would be longer is refused with E2BIG before it writes).
inline constexpr size_t kMaxSetList = size_t{64} << 20;

// The lock of one set of files, named by its first file (or the name its
// savers give it): held from the constructor until destruction, after it has
// finished a save of the set that was killed. A lock for a save must be had
// (held() false otherwise, errno set); one for a read is taken where the
// folder lets it be made, and where it does not there is no save to finish.
class FileSetLock {
 public:
  enum class Use { kSave, kRead };
  explicit FileSetLock(const std::string& setName, Use use = Use::kRead);
  FileSetLock(const FileSetLock&) = delete;
  FileSetLock& operator=(const FileSetLock&) = delete;
  ~FileSetLock();
  bool held() const { return fd_ >= 0; }
  // True when no save of the set is left half done.
  bool whole() const { return whole_; }

 private:
  friend struct FilesTogether;
  int fd_ = -1;
  bool whole_ = false;
  std::string path_;
};

// Creates the files together, none over a name that is taken. False (no
// file made, nothing replaced) when one of the names exists or any step
// fails; `taken`, when given, tells whether a name was taken (by a file, a
// folder or a link, even one that leads nowhere). The set is named by its
// first file unless setName is given.
bool CreateFilesTogether(const std::vector<NewFile>& files, bool* taken = nullptr, const std::string& setName = "");
// Replaces the files together, each as FileReplacement does: a name that
// cannot be replaced (a read-only file) fails the save before any is.
bool ReplaceFilesTogether(const std::vector<NewFile>& files, const std::string& setName = "");
// Finishes a save of the set named setName that was killed (a live one is
// waited for, a few seconds at most); true when none is left half done. A
// reader that needs the set to stay as it is while it reads holds a
// FileSetLock instead.
bool FinishFilesTogether(const std::string& setName);

// Removes the file (not a folder); false when it could not be removed.
bool RemoveFile(const std::string& path);

// Compares at most count characters of a and b (both ending at their
// terminator) with ASCII letters folded to lower case, whatever the locale:
// below 0, 0 or above 0, as strncasecmp in the C locale.
int CompareNoCase(const char* a, const char* b, size_t count = SIZE_MAX);

// The engine's private temporary folder ("zrbdata"), created with mode 0700
// under $XDG_RUNTIME_DIR, else $TMPDIR or /tmp with the user id in its name.
// Its owner and mode are checked: when the name is taken by anything but
// this user's own 0700 folder (another user may have made it first), a
// private folder is made under a name of its own beside it (mkdtemp) and
// kept for the process. Empty when no safe folder can be had. The path ends
// with '/'.
std::string PrivateTempFolder();

// Creates a new file in the private temporary folder (O_CREAT | O_EXCL |
// O_NOFOLLOW, mode 0600) holding data. Returns its path, or empty on failure.
std::string CreatePrivateTempFile(std::string_view stem, const void* data, size_t size);

// The running program's process id: no two running programs share it, so it
// keeps per-program names in the shared private folder apart.
int64_t ProcessId();

// The folder holding the running program, ending with '/'.
std::string ProgramFolder();

// The folders where the engine's modules and media are looked for, in that
// order, each ending with '/' and each once: the running program's own
// folder; the folder of the installed package the program was built
// against, when its headers named one (platform/os/package_folder.h); the
// folder the engine was configured to be installed to (fixed when the
// engine is built). Never one the environment names.
std::vector<std::string> EngineFolders();

// The engine's random generator: state = state * 214013 + 2531011, each draw
// (state >> 16) & 0x7FFF, so draws lie in 0..32767; the seed is 1 until the
// first SeedRandom. The C library's rand is never used.
inline constexpr int kRandomMax = 32767;
void SeedRandom(uint32_t seed);
int Random();

// Shared libraries: open (null on failure), look up a symbol, close.
void* OpenLibrary(const char* path);
void* LibrarySymbol(void* library, const char* name);
void CloseLibrary(void* library);

// Decimal text of a 64-bit number, in the C locale.
std::string FormatInt64(int64_t value);
std::string FormatUInt64(uint64_t value);

// Float-to-integer conversion that truncates toward zero like a cast, but
// saturates out-of-range values and gives 0 for NaN instead of undefined
// behaviour.
int32_t TruncateToInt32(double value);
int64_t TruncateToInt64(double value);

}  // namespace platform::os
