// Files and folders as the engine's file commands need them, in place of the
// Windows file, folder and search calls.
//
// How it differs from what it replaces:
// - Paths may separate names with '\' or '/'. A drive letter and colon at the
//   start of a path stand for the root folder: "C:" is "/", "C:\x", "C:/x" and
//   "C:x" are all "/x". There are no other drives.
// - Letter case is the file system's own: "A.TXT" and "a.txt" are two files.
//   Names that files made on Windows give (textures of models, files of
//   effects) go through PathCaseResolver, which finds them in any case.
// - Walks over folders never follow symbolic links: a link is listed (and
//   deleted) as a link, never entered, so a tree delete stays inside its tree.
// - Creation times come from the file system where it keeps them (statx);
//   elsewhere the last write time stands in.
// - A file opened to read does not lock others out of it: Linux has no
//   sharing violations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::os {

// The longest file or path name the engine's file commands take (characters,
// without the terminator). Longer names are refused, never cut.
inline constexpr size_t kMaxPathLength = 259;

// A path as the engine writes it, turned into a Linux path: separators become
// '/', a leading drive piece becomes the root.
std::string NativePath(std::string_view path);
// True when the path starts with a letter and a colon.
bool HasDriveLetter(std::string_view path);

struct PathInfo;

// Finds names written on Windows, in any letter case and with '\', as
// Windows would: a path that does not exist as written has each of its
// components matched without regard to letter case in its folder. Each
// folder is read once per resolver (keep one for one load).
class PathCaseResolver {
 public:
  // The path as it is on disk; the native path when it exists as written or
  // when some component matches no entry of its folder.
  std::string Resolve(std::string_view path);
  // How many folders were read (for tests).
  size_t FolderReads() const { return reads_; }

 private:
  const std::vector<std::string>& Entries(const std::string& folder);
  std::unordered_map<std::string, std::vector<std::string>> folders_;
  size_t reads_ = 0;
};

// An open file; closed when it goes out of scope.
class File {
 public:
  enum class Mode {
    kRead,          // an existing file, for reading
    kWriteInPlace,  // an existing file, for writing where it is (never one without its owner's write bit)
    kCreateNew,     // a new file for writing; fails when the name exists (O_CREAT | O_EXCL)
  };
  // (A file's contents are replaced only through FileReplacement, os.h.)
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  ~File();

  // The path is taken through NativePath. Only a regular file opens: a
  // folder, FIFO or device does not, and never blocks the open.
  static File Open(std::string_view path, Mode mode);

  bool IsOpen() const { return fd_ >= 0; }
  // The open descriptor (-1 when none), for a library that opens the file
  // again through /proc/self/fd: it then reads the file this one opened.
  int Descriptor() const { return fd_; }
  // Reads up to size bytes (fewer only at the end of the file). The bytes
  // read, or -1 when the read call failed.
  int64_t Read(void* data, size_t size);
  // Reads up to size bytes at the current position without moving it (fewer
  // only at the end of the file). -1 when the read failed or the file has no
  // position to read at (a pipe): Read then still reads it.
  int64_t Peek(void* data, size_t size) const;
  // Moves the position on by count bytes; false when it cannot be moved.
  bool Skip(int64_t count);
  // Reads up to size bytes starting at offset, leaving the file position as
  // it was (fewer only at the end of the file). The bytes read, or -1.
  int64_t ReadAt(int64_t offset, void* data, size_t size) const;
  // Writes all size bytes; false when any could not be written.
  bool Write(const void* data, size_t size);
  // Writes all size bytes at offset, leaving the file position as it was.
  bool WriteAt(int64_t offset, const void* data, size_t size);
  // Size of the whole file, or -1.
  int64_t Size() const;
  // What the open file is (size and times of the file itself, so a reader can
  // tell whether it changed since it last looked); nothing when none is open.
  std::optional<PathInfo> Info() const;
  // The current position, or -1 when the file has none (a pipe).
  int64_t Position() const;
  // Bytes between the current position and the end (0 when unknown).
  int64_t Remaining() const;
  void Close();

 private:
  explicit File(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Times are seconds since 1970 (UTC).
struct PathInfo {
  bool isDirectory = false;
  bool isRegular = false;
  bool isSymlink = false;
  bool ownerWritable = false;
  // The permission bits (07777).
  uint32_t permissions = 0;
  int64_t size = 0;
  int64_t creationTime = 0;
  int64_t accessTime = 0;
  int64_t writeTime = 0;
  // The part of the last write time below the second.
  int32_t writeTimeNanoseconds = 0;
};

// What the path names, the link itself when it is a symbolic link; nothing
// when it does not exist.
std::optional<PathInfo> GetPathInfo(std::string_view path);
bool PathExists(std::string_view path);

struct DirectoryEntry {
  std::string name;
  PathInfo info;
};

// The entries of a folder: "." and ".." first, then the others by name (byte
// order). Nothing when the folder cannot be read.
std::optional<std::vector<DirectoryEntry>> ListDirectory(std::string_view path);

// Every regular file below the folder, depth first in ListDirectory's order,
// as paths relative to it joined with '/'. Links, devices and folders that
// cannot be read contribute nothing.
std::vector<std::string> ListTreeFiles(std::string_view folder);

// True when any existing piece of relative, taken below folder, is a
// symbolic link (so a path built from outside names could lead elsewhere).
bool PathHasLink(std::string_view folder, std::string_view relative);

bool MakeDirectory(std::string_view path);
// Removes an empty folder (never a link to one).
bool RemoveDirectory(std::string_view path);
// Deletes everything inside the folder, depth first, then the folder itself.
// Links are removed as links; files without write permission for their owner
// are kept, and so are the folders that hold them. A path that is a link or
// not a folder has nothing inside deleted. True when the folder itself went.
bool DeleteTree(std::string_view path);

// Renames or moves; fails when the new name exists (renameat2 with
// RENAME_NOREPLACE).
bool RenameNoReplace(std::string_view from, std::string_view to);
// Copies a regular file to a new name; fails when the destination exists.
// The copy has its source's permission bits less the umask, never more.
bool CopyFileNoReplace(std::string_view from, std::string_view to);

std::string CurrentDirectory();
bool ChangeDirectory(std::string_view path);

// The full path of the running program (from /proc/self/exe).
std::string ProgramPath();

// The first 24 characters of the C library's time text for a local time, as
// "Wed Jun 30 21:49:08 1993", in English whatever the locale.
std::string FormatTimeText(int64_t seconds);

}  // namespace platform::os
