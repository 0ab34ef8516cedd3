/*
 * Carries out file and folder commands with Linux system calls. A path from the engine goes
 * through NativePath before it reaches a call. Opening a file ends in KeepRegular, which hands
 * back a blocking descriptor of a regular file, and File then owns that descriptor. Walks over
 * folders hold each folder open and reach its entries relative to that descriptor through NamesIn,
 * InfoAt and OpenFolder, so a rename higher up does not divert them. PathCaseResolver is the one
 * part that keeps results between calls.
 */
#include "platform/os/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/os/files_internal.h"
#include "platform/os/os.h"

namespace platform::os {

bool HasDriveLetter(std::string_view path) {
  // The size is tested before path[1] is read, and just the ASCII letters count, whatever the
  // locale.
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

std::string NativePath(std::string_view path) {
  std::string out;
  // "C:\a\b" loses "C:", starts out as "/", drops the separators in front and ends as "/a/b". An
  // empty path stays empty, which callers test for.
  if (HasDriveLetter(path)) {
    path.remove_prefix(2);
    out.assign(1, '/');
    while (!path.empty() && (path.front() == '\\' || path.front() == '/')) path.remove_prefix(1);
  }
  out.reserve(out.size() + path.size());
  for (char c : path) out += c == '\\' ? '/' : c;
  return out;
}

// ---- Names in any letter case ------------------------------------------------------

const std::vector<std::string>& PathCaseResolver::Entries(const std::string& folder) {
  // A listing is kept as first read: a folder that could not be opened stays an empty list, and
  // names created later are not seen.
  auto found = folders_.find(folder);
  if (found != folders_.end()) return found->second;
  ++reads_;
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    closedir(dir);
  }
  // One order whatever the folder's: of several names differing only in
  // case, the first in byte order is taken.
  std::sort(names.begin(), names.end());
  // References to the elements of an unordered_map survive later insertions, so the caller's list
  // stays good while other folders are added.
  return folders_.emplace(folder, std::move(names)).first->second;
}

// With data/tex.bmp on disk, "Data\Tex.BMP" goes like this: "Data" is missing, the listing of "."
// gives "data"; "data/Tex.BMP" is missing, the listing of "data" gives "data/tex.bmp".
std::string PathCaseResolver::Resolve(std::string_view path) {
  const std::string native = NativePath(path);
  if (native.empty() || PathExists(native)) return native;
  std::string resolved = native.front() == '/' ? "/" : "";
  size_t start = 0;
  while (start <= native.size()) {
    size_t end = native.find('/', start);
    // The last component ends at the string's size, which puts start one past it and ends the
    // loop.
    if (end == std::string::npos) end = native.size();
    const std::string_view part = std::string_view(native).substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    // No separator is added at the start of a relative path or after the root, so "/" and "x" join
    // as "/x".
    const bool slash = resolved.empty() || resolved.back() == '/';
    std::string exact = resolved + (slash ? "" : "/") + std::string(part);
    // The dot names are taken as written because Entries leaves them out and could not match them.
    if (part == "." || part == ".." || PathExists(exact)) {
      resolved = std::move(exact);
      continue;
    }
    const std::vector<std::string>& names = Entries(resolved.empty() ? std::string(".") : resolved);
    const auto match = std::find_if(names.begin(), names.end(),
                                    [&](const std::string& name) {
                                      // Equal sizes are required first, or a longer name beginning
                                      // with the same letters would match.
                                      return name.size() == part.size() &&
                                             CompareNoCase(name.c_str(), part.data(), part.size()) == 0;
                                    });
    if (match == names.end()) return native;
    resolved += (slash ? "" : "/") + *match;
  }
  return resolved;
}

// ---- File ---------------------------------------------------------------------

File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  // Without this test a move onto itself would close the descriptor and lose it.
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

File::~File() { Close(); }

namespace {

// Keeps fd only when it is a regular file, and makes it block as usual.
int KeepRegular(int fd) {
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // The reason is chosen before close, which may change errno, and put back after it: EISDIR for
    // a folder, EINVAL for other kinds.
    const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    close(fd);
    errno = error;
    return -1;
  }
  // O_NONBLOCK was there for the open, so that a FIFO could not hold it up; reads and writes on
  // the kept file go without it.
  const int status = fcntl(fd, F_GETFL);
  if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Repeats an open that a signal interrupted, and marks each descriptor close-on-exec so that a
// program started later does not inherit it.
int OpenAt(int dirfd, const char* name, int flags, mode_t mode) {
  int fd = -1;
  do {
    fd = openat(dirfd, name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

int OpenRegularFile(const std::string& path, int flags, mode_t mode) {
  // When the open fails, KeepRegular passes the -1 on and leaves errno as the open set it.
  return KeepRegular(OpenAt(AT_FDCWD, path.c_str(), flags | O_NONBLOCK, mode));
}

int OpenThroughOwnLinks(const std::string& path, int flags, bool* followed) {
  // Invariant: every name is opened with O_NOFOLLOW, and a link is followed
  // only through the descriptor its owner was checked on.
  // One step per link: the link is opened itself, its owner checked and its
  // text read through that descriptor, and the next name opened with
  // O_NOFOLLOW in the folder held open, so that whatever is swapped in at a
  // name between two steps is met by the next step, never followed unseen.
  if (followed != nullptr) *followed = false;
  const size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // "a/b.txt" splits into folder "a" and name "b.txt", "b.txt" into "." and "b.txt", "/b.txt" into
  // "/" and "b.txt". The temporary from substr lives until OpenAt returns, so its c_str stays good
  // for the call.
  int dirfd = OpenAt(AT_FDCWD, slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash).c_str()),
                     O_PATH | O_DIRECTORY, 0);
  if (dirfd < 0) return -1;
  // Takes dirfd by reference because each link followed replaces it. The error arrives by value,
  // so close cannot overwrite it.
  const auto fail = [&dirfd](int error) {
    close(dirfd);
    errno = error;
    return -1;
  };
  // The limit ends a circle of links with ELOOP. A name that has to be opened again uses up a
  // round too.
  for (int hops = 0; hops < 40; ++hops) {
    // A path or link text that ends in '/' leaves no name to open: "dir/" gives EISDIR.
    if (name.empty()) return fail(EISDIR);
    int fd = OpenAt(dirfd, name.c_str(), flags | O_NOFOLLOW, 0);
    struct stat st {};
    // Without O_PATH, O_NOFOLLOW makes the open of a link fail, so a descriptor is already proof
    // of no link. With O_PATH the link itself opens, and fstat has to tell.
    if (fd >= 0 && ((flags & O_PATH) == 0 || (fstat(fd, &st) == 0 && !S_ISLNK(st.st_mode)))) {
      close(dirfd);
      return fd;
    }
    if (fd < 0 && errno != ELOOP) return fail(errno);
    // A link at the name (an O_PATH open gives the link itself).
    if (fd < 0) fd = OpenAt(dirfd, name.c_str(), O_PATH | O_NOFOLLOW, 0);
    if (fd < 0) return fail(errno);
    struct stat folder {};
    if (fstat(fd, &st) != 0 || fstat(dirfd, &folder) != 0) {
      const int error = errno;
      close(fd);
      return fail(error);
    }
    if (!S_ISLNK(st.st_mode)) {  // no link any more: the name is opened again
      close(fd);
      continue;
    }
    // The kernel's rule for links in shared folders (fs.protected_symlinks),
    // held here in every folder and whatever the machine's setting: a link
    // is followed only when it is the user's own or its folder's owner's.
    if (st.st_uid != geteuid() && st.st_uid != folder.st_uid) {
      close(fd);
      return fail(EACCES);
    }
    std::array<char, 4096> text{};
    // The empty name makes readlinkat read the link that fd holds, the same one whose owner was
    // just checked. The text comes without a terminator, so n gives its length.
    const ssize_t n = readlinkat(fd, "", text.data(), text.size() - 1);
    close(fd);
    if (n <= 0) return fail(n == 0 ? ENOENT : errno);
    const std::string next(text.data(), static_cast<size_t>(n));
    const size_t cut = next.find_last_of('/');
    const std::string nextFolder = cut == std::string::npos ? "." : (cut == 0 ? "/" : next.substr(0, cut));
    // Relative link text counts from the folder that holds the link. For a link in /a with the
    // text "../b/f", the folder "../b" is opened from /a and "f" is the next name.
    const int nextDir = OpenAt(next.front() == '/' ? AT_FDCWD : dirfd, nextFolder.c_str(), O_PATH | O_DIRECTORY, 0);
    if (nextDir < 0) return fail(errno);
    // The old folder is closed after the new one is open, since a relative text is looked up from
    // it.
    close(dirfd);
    dirfd = nextDir;
    name = cut == std::string::npos ? next : next.substr(cut + 1);
    if (followed != nullptr) *followed = true;
  }
  return fail(ELOOP);
}

int OpenRegularFileThroughOwnLinks(const std::string& path, int flags) {
  return KeepRegular(OpenThroughOwnLinks(path, flags | O_NONBLOCK));
}

File File::Open(std::string_view path, Mode mode) {
  const std::string native = NativePath(path);
  if (native.empty()) return File();
  int flags = 0;
  switch (mode) {
    case Mode::kRead: flags = O_RDONLY; break;
    case Mode::kWriteInPlace: flags = O_WRONLY; break;
    case Mode::kCreateNew: flags = O_WRONLY | O_CREAT | O_EXCL; break;
  }
  // A write in place goes through a link only as a replacement would, the
  // check and the open one step.
  const int fd =
      mode == Mode::kWriteInPlace ? OpenRegularFileThroughOwnLinks(native, flags) : OpenRegularFile(native, flags);
  if (fd < 0) return File();
  // From here file owns fd, so the early return below closes it as well.
  File file(fd);
  // The read-only mark holds for every user, as it does on Windows.
  struct stat st {};
  if (mode == Mode::kWriteInPlace && (fstat(fd, &st) != 0 || (st.st_mode & S_IWUSR) == 0)) return File();
  return file;
}

namespace {

// Reads until size bytes came or the file ended, through readSome(buffer,
// count, bytes done so far); -1 on an error other than an interruption.
template <typename ReadSome>
int64_t ReadFully(void* data, size_t size, ReadSome readSome) {
  auto* p = static_cast<uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    // The third argument is for readers that give their own offset, as ReadAt does; Read ignores
    // it because read moves the position itself.
    ssize_t n = readSome(p + done, size - done, done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // An error after some bytes came still gives -1, and the count so far is lost to the caller.
      return -1;
    }
    // A short read is not taken for the end: for size 10, reads of 4 and 6 give 10, while reads of
    // 4 and 0 give 4.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

}  // namespace

int64_t File::Read(void* data, size_t size) {
  if (fd_ < 0) return -1;
  return ReadFully(data, size, [this](uint8_t* to, size_t count, size_t) { return read(fd_, to, count); });
}

int64_t File::Peek(void* data, size_t size) const {
  if (fd_ < 0) return -1;
  // On a pipe lseek fails, which gives the -1 that sends the caller to Read. Otherwise ReadAt
  // reads from this position without moving it.
  const off_t at = lseek(fd_, 0, SEEK_CUR);
  if (at < 0) return -1;
  return ReadAt(at, data, size);
}

// lseek accepts a place beyond the end, so true does not mean that count more bytes exist. A
// negative count moves back.
bool File::Skip(int64_t count) { return fd_ >= 0 && lseek(fd_, static_cast<off_t>(count), SEEK_CUR) >= 0; }

bool File::Write(const void* data, size_t size) {
  if (fd_ < 0) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t n = write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take just part of the bytes; the loop goes on with the rest. On a later failure
    // the part already written stays in the file.
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool File::WriteAt(int64_t offset, const void* data, size_t size) {
  if (fd_ < 0 || offset < 0) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = pwrite(fd_, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // A call that writes nothing counts as a failure, so the loop cannot spin without progress.
    if (n <= 0) return false;
    p += n;
    offset += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int64_t File::ReadAt(int64_t offset, void* data, size_t size) const {
  if (fd_ < 0 || offset < 0) return -1;
  return ReadFully(data, size, [this, offset](uint8_t* to, size_t count, size_t done) {
    // pread leaves the position alone, so the offset must grow by what is done: from offset 100,
    // after 4 bytes, the next read starts at 104.
    return pread(fd_, to, count, static_cast<off_t>(offset) + static_cast<off_t>(done));
  });
}

int64_t File::Size() const {
  struct stat st {};
  if (fd_ < 0 || fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int64_t File::Position() const {
  if (fd_ < 0) return -1;
  const off_t at = lseek(fd_, 0, SEEK_CUR);
  return at < 0 ? -1 : static_cast<int64_t>(at);
}

int64_t File::Remaining() const {
  if (fd_ < 0) return 0;
  const off_t at = lseek(fd_, 0, SEEK_CUR);
  const int64_t size = Size();
  // Skip can leave the position beyond the end; at 12 in a file of 10 bytes the answer is 0, not
  // -2.
  if (at < 0 || size < 0 || size < at) return 0;
  return size - at;
}

void File::Close() {
  if (fd_ >= 0) close(fd_);
  // Marking the descriptor as gone lets Close run again, as the destructor does, without closing a
  // number that may by then belong to another file.
  fd_ = -1;
}

// ---- Paths and folders -----------------------------------------------------------

namespace {

// By default describes a link itself rather than its target; the folder walks rely on this to tell
// links from folders.
std::optional<PathInfo> InfoAt(int dirfd, const char* name, int flags = AT_SYMLINK_NOFOLLOW) {
  struct statx sx {};
  if (statx(dirfd, name, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return std::nullopt;
  PathInfo info;
  info.isDirectory = S_ISDIR(sx.stx_mode);
  info.isRegular = S_ISREG(sx.stx_mode);
  info.isSymlink = S_ISLNK(sx.stx_mode);
  info.ownerWritable = (sx.stx_mode & S_IWUSR) != 0;
  info.permissions = sx.stx_mode & 07777;
  info.size = static_cast<int64_t>(sx.stx_size);
  info.accessTime = sx.stx_atime.tv_sec;
  info.writeTime = sx.stx_mtime.tv_sec;
  info.writeTimeNanoseconds = static_cast<int32_t>(sx.stx_mtime.tv_nsec);
  // stx_mask tells which fields were filled in; without the STATX_BTIME bit, stx_btime holds no
  // usable time.
  info.creationTime = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : info.writeTime;
  return info;
}

}  // namespace

std::optional<PathInfo> File::Info() const {
  if (fd_ < 0) return std::nullopt;
  // With AT_EMPTY_PATH and an empty name statx describes the descriptor itself, so the answer
  // holds even after the file was renamed or deleted.
  return InfoAt(fd_, "", AT_EMPTY_PATH);
}

namespace {

bool IsDotName(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

// The names in an open folder (without "." and ".."), sorted; the descriptor
// stays open and owned by the caller.
std::optional<std::vector<std::string>> NamesIn(int dirfd) {
  // closedir closes the descriptor it was given, so it gets a copy. The copy shares its read
  // position with dirfd: a second listing through the same dirfd would start where this one ended.
  int copy = dup(dirfd);
  if (copy < 0) return std::nullopt;
  DIR* dir = fdopendir(copy);
  if (dir == nullptr) {
    close(copy);
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir))
    if (!IsDotName(entry->d_name)) names.emplace_back(entry->d_name);
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

int OpenFolder(int dirfd, const char* name) {
  // O_NOFOLLOW makes the open fail on a link, even one put in the folder's place after InfoAt
  // looked at it.
  return openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Deep trees end here rather than in a stack overflow.
constexpr int kMaxTreeDepth = 256;

// The prefix grows with the depth: folder "a" is entered with prefix "a/", and its file "b.txt" is
// added as "a/b.txt". Each level keeps a descriptor open until its subfolders are done.
void CollectTree(int dirfd, const std::string& prefix, int depth, std::vector<std::string>& out) {
  if (depth > kMaxTreeDepth) return;
  auto names = NamesIn(dirfd);
  if (!names) return;
  for (const std::string& name : *names) {
    auto info = InfoAt(dirfd, name.c_str());
    if (!info) continue;
    if (info->isRegular) {
      out.push_back(prefix + name);
    } else if (info->isDirectory) {
      int sub = OpenFolder(dirfd, name.c_str());
      if (sub < 0) continue;
      CollectTree(sub, prefix + name + "/", depth + 1, out);
      close(sub);
    }
  }
}

// Deletes what the folder holds; true when it is empty afterwards.
bool DeleteContents(int dirfd, int depth) {
  if (depth > kMaxTreeDepth) return false;
  // The names are gathered in full before anything is deleted, so the deletions cannot disturb the
  // reading of the folder.
  auto names = NamesIn(dirfd);
  if (!names) return false;
  bool all = true;
  for (const std::string& name : *names) {
    auto info = InfoAt(dirfd, name.c_str());
    // An entry without info is most often gone already. If it is still there, removing this folder
    // fails later and tells the caller.
    if (!info) continue;
    if (info->isDirectory) {
      int sub = OpenFolder(dirfd, name.c_str());
      bool emptied = sub >= 0 && DeleteContents(sub, depth + 1);
      if (sub >= 0) close(sub);
      // The folder must be empty before AT_REMOVEDIR takes it. A failure here marks the result but
      // the remaining entries are still deleted.
      if (!emptied || unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) != 0) all = false;
    } else if (info->isRegular && !info->ownerWritable) {
      all = false;  // read-only files stay
    } else if (unlinkat(dirfd, name.c_str(), 0) != 0) {
      all = false;
    }
  }
  return all;
}

}  // namespace

std::optional<PathInfo> GetPathInfo(std::string_view path) {
  const std::string native = NativePath(path);
  if (native.empty()) return std::nullopt;
  return InfoAt(AT_FDCWD, native.c_str());
}

// A link counts as existing even when its target is gone, since the link itself is looked at.
bool PathExists(std::string_view path) { return GetPathInfo(path).has_value(); }

std::optional<std::vector<DirectoryEntry>> ListDirectory(std::string_view path) {
  const std::string native = NativePath(path);
  int fd = OpenFolder(AT_FDCWD, native.empty() ? "." : native.c_str());
  if (fd < 0) return std::nullopt;
  auto names = NamesIn(fd);
  std::optional<std::vector<DirectoryEntry>> out;
  if (names) {
    out.emplace();
    // NamesIn leaves these two out, so they are added by hand, ahead of the sorted names.
    for (const char* dot : {".", ".."}) {
      if (auto info = InfoAt(fd, dot)) out->push_back({dot, *info});
    }
    for (const std::string& name : *names) {
      // An entry deleted since the names were read is left out instead of failing the whole
      // listing.
      if (auto info = InfoAt(fd, name.c_str())) out->push_back({name, *info});
    }
  }
  close(fd);
  return out;
}

std::vector<std::string> ListTreeFiles(std::string_view folder) {
  std::vector<std::string> out;
  const std::string native = NativePath(folder);
  int fd = OpenFolder(AT_FDCWD, native.empty() ? "." : native.c_str());
  if (fd < 0) return out;
  CollectTree(fd, "", 0, out);
  close(fd);
  return out;
}

// For folder "/g" and relative "a/b" this looks at "/g/a", then at "/g/a/b". Folder itself is not
// tested for links.
bool PathHasLink(std::string_view folder, std::string_view relative) {
  std::string path = NativePath(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  const std::string rest = NativePath(relative);
  size_t start = 0;
  while (start < rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    path.append(rest, start, end - start);
    auto info = InfoAt(AT_FDCWD, path.c_str());
    if (!info) return false;  // nothing further exists yet
    if (info->isSymlink) return true;
    path += '/';
    start = end + 1;
  }
  return false;
}

bool MakeDirectory(std::string_view path) {
  const std::string native = NativePath(path);
  return !native.empty() && mkdir(native.c_str(), 0777) == 0;
}

bool RemoveDirectory(std::string_view path) {
  const std::string native = NativePath(path);
  return !native.empty() && rmdir(native.c_str()) == 0;
}

bool DeleteTree(std::string_view path) {
  const std::string native = NativePath(path);
  // An empty path is refused here, while the listing functions take it as the current folder.
  if (native.empty()) return false;
  int fd = OpenFolder(AT_FDCWD, native.c_str());
  if (fd >= 0) {
    // The result is not needed: rmdir refuses a folder that still holds something, and so gives
    // the answer.
    DeleteContents(fd, 0);
    close(fd);
  }
  return rmdir(native.c_str()) == 0;
}

bool RenameNoReplace(std::string_view from, std::string_view to) {
  const std::string a = NativePath(from), b = NativePath(to);
  if (a.empty() || b.empty()) return false;
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0) return true;
  // These two errors mean that the flag is not supported. Others, such as EEXIST, are the final
  // answer.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without RENAME_NOREPLACE: a hard link fails on an existing
  // name just the same (files only).
  if (link(a.c_str(), b.c_str()) != 0) return false;
  // For a moment the file has both names. When the old one cannot be removed, the new one is taken
  // back so that a failed rename leaves no second name.
  if (unlink(a.c_str()) != 0) {
    unlink(b.c_str());
    return false;
  }
  return true;
}

bool CopyFileNoReplace(std::string_view from, std::string_view to) {
  File source = File::Open(from, File::Mode::kRead);
  // A source that did not open has no info either, so this one test covers both failures.
  const auto info = source.Info();
  if (!info) return false;
  // Written as every file is: beside the name, which it takes only whole.
  // The copy is as open as its source and no more (less the umask, as cp
  // makes it): a private file's copy is private.
  ReplaceOptions options;
  options.newNameOnly = true;
  options.mode = info->permissions & 0777;
  FileReplacement target(NativePath(to), options);
  if (!target.IsOpen()) return false;
  std::array<uint8_t, 65536> chunk{};
  for (;;) {
    const int64_t n = source.Read(chunk.data(), chunk.size());
    if (n < 0) return false;
    if (n > 0) target.Write(chunk.data(), static_cast<size_t>(n));  // a failed write fails the commit
    // Read gives less than a full chunk just at the end of the file. A file of 100000 bytes comes
    // as 65536 and 34464; one of exactly 65536 needs a second read that gives 0.
    if (n < static_cast<int64_t>(chunk.size())) break;
  }
  return target.Commit();
}

std::string CurrentDirectory() {
  std::array<char, 4096> buffer{};
  // getcwd fails when the path and its terminator do not fit, so a longer path gives an empty
  // string and not a cut one.
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return "";
  return buffer.data();
}

bool ChangeDirectory(std::string_view path) {
  const std::string native = NativePath(path);
  // The current folder belongs to the whole process: relative paths in every thread change their
  // meaning with it.
  return !native.empty() && chdir(native.c_str()) == 0;
}

std::string ProgramPath() {
  std::array<char, 4096> buffer{};
  // readlink writes no terminator, so the string is built from the length it returns.
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return "";
  return std::string(buffer.data(), static_cast<size_t>(n));
}

std::string FormatTimeText(int64_t seconds) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const time_t t = static_cast<time_t>(seconds);
  struct tm local {};
  // The weekday and month index the tables below, so values outside them give an empty text.
  if (localtime_r(&t, &local) == nullptr || local.tm_wday < 0 || local.tm_wday > 6 || local.tm_mon < 0 ||
      local.tm_mon > 11)
    return "";
  char text[64];
  // The day is padded with a space, as in "Jun  5", which keeps the columns fixed: 20 characters
  // come before the year, and a four-digit year makes 24.
  snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays[local.tm_wday], kMonths[local.tm_mon],
           local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, local.tm_year + 1900);
  return std::string(text).substr(0, 24);
}

}  // namespace platform::os
