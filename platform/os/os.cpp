#include "platform/os/os.h"

#include "platform/os/files.h"
#include "platform/os/files_internal.h"
#include "platform/os/package_folder.h"
#include "platform/os/trace.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace platform::os {

uint32_t GetTimeMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

namespace {

std::chrono::steady_clock::time_point ProgramStart() {
  static const auto start = std::chrono::steady_clock::now();
  return start;
}
// Read while the program starts, so that the clock counts from then.
const auto g_programStartRead = ProgramStart();

std::atomic<bool> g_clockHeld{false};
std::atomic<double> g_heldClock{0.0};

}  // namespace

double SecondsSinceStart() {
  if (g_clockHeld.load(std::memory_order_acquire)) return g_heldClock.load(std::memory_order_relaxed);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - ProgramStart()).count();
}

void SetClockForTesting(std::optional<double> seconds) {
  if (seconds) g_heldClock.store(*seconds, std::memory_order_relaxed);
  g_clockHeld.store(seconds.has_value(), std::memory_order_release);
}

void SleepMs(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void DebugOutput(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  std::string line(text);
  line += '\n';
  fwrite(line.data(), 1, line.size(), stderr);
  fflush(stderr);
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

int CompareNoCase(const char* a, const char* b, size_t count) {
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
  for (size_t i = 0; i < count; ++i) {
    const int ca = lower(static_cast<unsigned char>(a[i])), cb = lower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
  return 0;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return access(path.c_str(), R_OK) == 0;
}

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path, uint64_t maxSize) {
  // Invariant: the buffer holds the file's size and a little more, never a
  // multiple of it: the size it has when opened and one byte (to see the
  // end), and only a file that grows meanwhile (or one whose size is not
  // known, as in /proc) gets more, in steps of kGrowth past what it has.
  constexpr uint64_t kGrowth = 65536;
  const int fd = OpenRegularFile(path, O_RDONLY);
  if (fd < 0) return std::nullopt;
  const auto fail = [fd](int error) -> std::optional<std::vector<uint8_t>> {
    close(fd);
    errno = error;
    return std::nullopt;
  };
  struct stat st {};
  if (fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) > maxSize) return fail(EFBIG);
  std::vector<uint8_t> data;
  // One byte past the bound says that the file is past it.
  const auto grow = [&data, maxSize](uint64_t to) {
    to = std::min<uint64_t>(to, maxSize == UINT64_MAX ? maxSize : maxSize + 1);
    try {
      data.reserve(static_cast<size_t>(to));  // exactly this much: a resize alone may double
      data.resize(static_cast<size_t>(to));
    } catch (const std::bad_alloc&) {
      return false;
    } catch (const std::length_error&) {
      return false;
    }
    return true;
  };
  if (!grow(static_cast<uint64_t>(st.st_size) + 1)) return fail(ENOMEM);
  size_t done = 0;
  for (;;) {
    if (done == data.size()) {
      if (done > maxSize) return fail(EFBIG);
      // The file grew while it was read: as far as it now reaches.
      const uint64_t now = fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
      if (!grow(std::max<uint64_t>(now, done) + kGrowth)) return fail(ENOMEM);
    }
    const ssize_t n = read(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  if (done > maxSize) return fail(EFBIG);
  close(fd);
  data.resize(done);
  return data;
}

namespace {

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name unlikely to be taken; O_EXCL makes a clash fail rather than overwrite.
std::string UniqueSuffix() {
  static uint32_t counter = 0;
  return std::to_string(getpid()) + "." + std::to_string(GetTimeMs()) + "." + std::to_string(++counter);
}

// Letters and digits that differ between processes, calls and moments, so
// that two writers of one file never pick the same side file.
std::string ShortUniqueSuffix(size_t letters) {
  static uint64_t counter = 0;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t mix = (static_cast<uint64_t>(getpid()) << 40) ^ (++counter << 20) ^ static_cast<uint64_t>(now.tv_nsec) ^
                 (static_cast<uint64_t>(now.tv_sec) << 30);
  // A 64-bit mixer (splitmix64's finaliser) spreads every bit of the inputs.
  mix = (mix ^ (mix >> 30)) * 0xBF58476D1CE4E5B9ull;
  mix = (mix ^ (mix >> 27)) * 0x94D049BB133111EBull;
  mix ^= mix >> 31;
  static constexpr char kLetters[] = "0123456789abcdefghijklmnopqrstuv";
  std::string out(letters, '0');
  for (size_t i = 0; i < letters; ++i) {
    out[i] = kLetters[mix & 31];
    mix = i % 12 == 11 ? mix * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(now.tv_nsec) : mix >> 5;
  }
  return out;
}

FileStepHook g_stepHook = nullptr;
void Step(const char* step, size_t index = 0) {
  if (g_stepHook != nullptr) g_stepHook(step, index);
}

// The start of the name of every side file of path: "." + the file's name +
// ".", so that its writers (and people) can tell whose it is. A name too long
// to take that and the letters after it (the file system allows 255 bytes)
// has a digest of itself in its place.
std::string SidePrefix(const std::string& path) {
  const std::string name = BaseName(path);
  // Room for the letters, and for the set file of a save of several files.
  if (name.size() + 2 + kReplacementLetters + 4 <= 255) return "." + name + ".";
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
  char digest[17];
  std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(hash));
  return std::string(".vt") + digest + ".";
}

// The name of the set file of a save of several files whose first file is
// path: beside it, named as its side files are, with "set" after.
std::string SetFileOf(const std::string& path) { return FolderOf(path) + SidePrefix(path) + "set"; }

// The side files of a save of several files: as a single file's, with more
// letters, so that no sweep of a single file's stale side files takes them.
constexpr size_t kSetSideLetters = 12;

// True when entry is a side file named by prefix and that many letters (or,
// when olderLetters is not 0, that many).
bool IsSideName(std::string_view entry, std::string_view prefix, size_t wanted, size_t olderLetters = 0) {
  if (entry.size() <= prefix.size() || entry.substr(0, prefix.size()) != prefix) return false;
  const size_t letters = entry.size() - prefix.size();
  if (letters != wanted && (olderLetters == 0 || letters != olderLetters)) return false;
  for (const char c : entry.substr(prefix.size()))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// Takes the lock on a side file without waiting: 0, EWOULDBLOCK when a live
// writer holds it, or the error of a file system that keeps no locks.
int TryLock(int fd) {
  int result = 0;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the name when it still names the file open on fd (and not one
// another program put there since).
void RemoveIfStillOurs(int fd, const std::string& path) {
  struct stat mine {};
  struct stat now {};
  if (fstat(fd, &mine) == 0 && lstat(path.c_str(), &now) == 0 && SameFile(mine, now)) unlink(path.c_str());
}

// How long a set file held by a live writer is waited for: far longer than
// the renames it covers take.
constexpr uint32_t kHeldWaitMs = 5000;

// Opens a file a writer left: a regular file of this user's (never a link)
// whose lock no live writer holds, and that still has the name. The lock is
// held on the descriptor returned; -1 otherwise. With wait, a live writer's
// lock is waited for (up to kHeldWaitMs).
int OpenUnheld(const std::string& path, bool wait) {
  const int fd = OpenRegularFile(path, O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return -1;
  struct stat st {};
  struct stat now {};
  bool ok = fstat(fd, &st) == 0 && st.st_uid == geteuid();
  if (ok) {
    int locked = TryLock(fd);
    if (wait && locked == EWOULDBLOCK) Step("waiting");
    for (uint32_t waited = 0; wait && locked == EWOULDBLOCK && waited < kHeldWaitMs; waited += 10) {
      SleepMs(10);
      locked = TryLock(fd);
    }
    ok = locked == 0;
  }
  ok = ok && lstat(path.c_str(), &now) == 0 && SameFile(st, now);
  if (!ok) {
    close(fd);
    errno = EBUSY;
    return -1;
  }
  return fd;
}

// Removes the side files of the targets that no live writer holds: what
// writers killed before they renamed left. Each writer holds a lock on its
// side file for as long as it writes it, so a file whose lock can be had is
// no one's. Each folder is listed once, however many targets are in it.
// Invariant: a sweep removes only unlocked side files of a single file
// (kReplacementLetters, or olderLetters), never one of a set.
void SweepSideFiles(const std::vector<std::string>& targets, size_t olderLetters) {
  const int error = errno;
  std::unordered_map<std::string, std::unordered_set<std::string>> prefixes;  // folder -> side prefixes
  for (const std::string& target : targets) prefixes[FolderOf(target)].insert(SidePrefix(target));
  for (const auto& [folder, inFolder] : prefixes) {
    std::vector<std::string> found;
    if (DIR* dir = opendir(folder.empty() ? "." : folder.c_str())) {
      while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        for (const size_t letters : {kReplacementLetters, olderLetters}) {
          if (letters == 0 || name.size() <= letters) continue;
          const std::string prefix(name.substr(0, name.size() - letters));
          if (inFolder.count(prefix) != 0 && IsSideName(name, prefix, letters)) {
            found.push_back(folder + entry->d_name);
            break;
          }
        }
      }
      closedir(dir);
      Step("listed");
    }
    for (const std::string& path : found) {
      const int fd = OpenUnheld(path, false);
      if (fd < 0) continue;
      unlink(path.c_str());
      close(fd);
    }
  }
  errno = error;
}

// A new file beside path (same folder, so that it can be renamed onto path),
// named by SidePrefix and letters, opened for writing and locked; its
// descriptor (-1, errno set, when none could be made) and its name.
int MakeFileBeside(const std::string& path, mode_t mode, std::string* temp, size_t letters,
                   bool (*announce)(void* context, const std::string& side), void* context) {
  const std::string start = FolderOf(path) + SidePrefix(path);
  for (int attempt = 0; attempt < 16; ++attempt) {
    *temp = start + ShortUniqueSuffix(letters);
    if (announce != nullptr && !announce(context, *temp)) return -1;
    const int fd = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    // The lock says that a live writer writes this file; it goes with the
    // descriptor, however the writer ends. A sweeper that took it first (in
    // the moment after the file was made) removes the file: another name.
    const int locked = TryLock(fd);
    struct stat st {};
    struct stat now {};
    if (locked != EWOULDBLOCK && fstat(fd, &st) == 0 && lstat(temp->c_str(), &now) == 0 && SameFile(st, now)) return fd;
    close(fd);
  }
  errno = EEXIST;
  return -1;
}

// Flushes the new file to the disk; on failure (or an earlier write's error)
// removes it and closes it. True when it is whole on the disk.
bool FlushBeside(int fd, const std::string& temp, int error) {
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (error == 0) return true;
  unlink(temp.c_str());
  close(fd);
  errno = error;
  return false;
}

// Makes the renames in the folder durable; the new file is in place either way.
void SyncFolder(const std::string& path) {
  const std::string folder = FolderOf(path);
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
  Step("synced");
}

// SyncFolder for the folder of each path, once for each folder: a save of
// many files in one folder syncs it once.
void SyncFolders(const std::vector<std::string>& paths) {
  std::vector<std::string> synced;
  for (const std::string& path : paths) {
    std::string folder = FolderOf(path);
    if (std::find(synced.begin(), synced.end(), folder) != synced.end()) continue;
    SyncFolder(path);
    synced.push_back(std::move(folder));
  }
}

// The file a replacement of path replaces and what it is, or the name itself
// when nothing is there (exists false). False, errno set, when the name
// cannot be replaced.
bool ReplaceableTarget(const std::string& path, std::string* target, struct stat* st, bool* exists) {
  struct stat link {};
  if (path.empty() || lstat(path.c_str(), &link) != 0) {
    if (path.empty()) errno = ENOENT;
    if (errno != ENOENT) return false;
    *target = path;
    *exists = false;
    return true;
  }
  *exists = true;
  // The object the name leads to, reached through the user's own links only
  // and checked on the descriptor (O_PATH opens nothing: a FIFO does not
  // wait for a writer).
  bool followed = false;
  const int fd = OpenThroughOwnLinks(path, O_PATH, &followed);
  if (fd < 0) return false;  // a link that leads nowhere, or one that may not be followed
  bool ok = fstat(fd, st) == 0;
  if (ok && !S_ISREG(st->st_mode)) {
    errno = S_ISDIR(st->st_mode) ? EISDIR : EINVAL;
    ok = false;
  }
  const std::string opened = "/proc/self/fd/" + std::to_string(fd);
  // Without /proc the write permission is left to the rename's own checks.
  if (ok && ((st->st_mode & S_IWUSR) == 0 ||
             (faccessat(AT_FDCWD, opened.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT))) {
    errno = EACCES;
    ok = false;
  }
  *target = path;
  if (ok && followed) {
    std::array<char, 4096> buffer{};
    const ssize_t n = readlink(opened.c_str(), buffer.data(), buffer.size() - 1);
    if (n > 0 && buffer[0] == '/') {
      target->assign(buffer.data(), static_cast<size_t>(n));
    } else {
      errno = ENOENT;
      ok = false;
    }
  }
  const int error = errno;
  close(fd);
  errno = error;
  return ok;
}

// The one line a failed replacement leaves on the trace; errno is kept.
void TraceNotReplaced(const std::string& path) {
  const int error = errno;
  if (TraceEnabled(TraceArea::kOs))
    Trace(TraceArea::kOs, "cannot write " + path + ": " + std::strerror(error) + "; the old file is unchanged");
  errno = error;
}

}  // namespace

void SetFileStepHook(FileStepHook hook) { g_stepHook = hook; }

FileReplacement::FileReplacement(const std::string& path, const ReplaceOptions& options) {
  if (!Resolve(path, options)) return;
  SweepSideFiles({target_}, options.olderLetters);
  Make(options, kReplacementLetters, nullptr, nullptr);
}

bool FileReplacement::Resolve(const std::string& path, const ReplaceOptions& options) {
  struct stat st {};
  newNameOnly_ = options.newNameOnly;
  if (newNameOnly_ && !path.empty() && lstat(path.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  if (!ReplaceableTarget(path, &target_, &st, &exists_)) {
    TraceNotReplaced(path);
    return false;
  }
  oldMode_ = static_cast<uint32_t>(st.st_mode & 07777);
  oldOwner_ = static_cast<uint32_t>(st.st_uid);
  oldGroup_ = static_cast<uint32_t>(st.st_gid);
  return true;
}

bool FileReplacement::Make(const ReplaceOptions& options, size_t letters,
                           bool (*announce)(void* context, const std::string& side), void* context) {
  const mode_t mode = static_cast<mode_t>(options.mode & 07777);
  fd_ = MakeFileBeside(target_, exists_ || options.exactMode ? 0600 : mode, &temp_, letters, announce, context);
  if (fd_ < 0) {
    TraceNotReplaced(target_);
    return false;
  }
  if (exists_ && !options.exactMode) {
    // The owner and group first: changing them clears set-id bits.
    if (oldOwner_ != geteuid() || oldGroup_ != getegid()) (void)!fchown(fd_, oldOwner_, oldGroup_);
    (void)!fchmod(fd_, oldMode_);
  } else if (options.exactMode) {
    (void)!fchmod(fd_, mode);
  }
  return true;
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : fd_(other.fd_),
      error_(other.error_),
      newNameOnly_(other.newNameOnly_),
      placed_(other.placed_),
      exists_(other.exists_),
      oldMode_(other.oldMode_),
      oldOwner_(other.oldOwner_),
      oldGroup_(other.oldGroup_),
      target_(std::move(other.target_)),
      temp_(std::move(other.temp_)) {
  other.fd_ = -1;
}

FileReplacement& FileReplacement::operator=(FileReplacement&& other) noexcept {
  if (this != &other) {
    Abandon();
    fd_ = other.fd_;
    error_ = other.error_;
    newNameOnly_ = other.newNameOnly_;
    placed_ = other.placed_;
    exists_ = other.exists_;
    oldMode_ = other.oldMode_;
    oldOwner_ = other.oldOwner_;
    oldGroup_ = other.oldGroup_;
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
    other.fd_ = -1;
  }
  return *this;
}

FileReplacement::~FileReplacement() { Abandon(); }

bool FileReplacement::Write(const void* data, size_t size) {
  if (fd_ < 0) return false;
  if (error_ == 0 && !WriteAll(fd_, data, size)) error_ = errno != 0 ? errno : EIO;
  return error_ == 0;
}

bool FileReplacement::Flush() {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  if (FlushBeside(fd_, temp_, error_)) return true;
  fd_ = -1;
  return false;
}

bool FileReplacement::Place() {
  // A save that may only create takes the name with a rename that fails
  // when the name is taken, so of two programs saving one new name one wins.
  if (newNameOnly_ ? RenameNoReplace(temp_, target_) : rename(temp_.c_str(), target_.c_str()) == 0) {
    placed_ = true;
    return true;
  }
  return false;
}

void FileReplacement::Release() {
  if (fd_ >= 0) close(fd_);  // the lock goes with the descriptor
  fd_ = -1;
}

bool FileReplacement::Commit() {
  if (!Flush()) {
    TraceNotReplaced(target_);
    return false;
  }
  Step("flushed");
  if (!Place()) {
    const int error = errno;
    Abandon();
    errno = error;
    TraceNotReplaced(target_);
    return false;
  }
  SyncFolder(target_);
  Release();
  return true;
}

void FileReplacement::Abandon() {
  if (fd_ < 0) return;
  const int error = errno;
  // Removed while it is still locked: no sweeper can take it for its own.
  if (!placed_) unlink(temp_.c_str());
  Release();
  errno = error;
}

bool WriteWholeFile(const std::string& path, const void* data, size_t size, const ReplaceOptions& options) {
  FileReplacement replacement(path, options);
  if (!replacement.IsOpen()) return false;
  replacement.Write(data, size);  // a failed write fails the commit
  return replacement.Commit();
}

namespace {

// The set file of a save of several files is the set's lock and its list:
// after a header, one line for each file, written before that file's side
// file is made ('c' create-only or 'r' replace, then the length and the full
// path of the file and the length and the name of its side file, every
// piece after a blank), and then the line "place" once every side file is
// whole on the disk. Version 1 files (a list made whole and then renamed
// into place, side files of ten letters) are read as lists to be placed.
constexpr std::string_view kSetHeader = "vantrel files together 2\n";
constexpr std::string_view kOldSetHeader = "vantrel files together 1\n";
constexpr std::string_view kPlaceLine = "place\n";

std::string FullPath(const std::string& path) { return path.front() == '/' ? path : CurrentDirectory() + "/" + path; }

void AppendPiece(std::string& out, const std::string& piece) {
  out += ' ';
  out += std::to_string(piece.size());
  out += ' ';
  out += piece;
}

struct SetEntry {
  bool createOnly = false;
  std::string target, side;
};

struct SetList {
  std::vector<SetEntry> entries;
  bool place = false;  // every side file was whole: the files go into place
  size_t letters = 0;  // the side files' letters
};

// The list of a set file. A line cut short (its writer was killed while
// writing it) ends the list; so does anything that is no line of a list.
SetList ParseSetFile(std::string_view text) {
  SetList list;
  const bool old = text.substr(0, kOldSetHeader.size()) == kOldSetHeader;
  if (!old && text.substr(0, kSetHeader.size()) != kSetHeader) return list;
  text.remove_prefix(kSetHeader.size());
  list.place = old;
  list.letters = old ? kReplacementLetters : kSetSideLetters;
  const auto piece = [&text](std::string* out) {
    if (text.size() < 2 || text[0] != ' ') return false;
    text.remove_prefix(1);
    size_t length = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (error != std::errc() || end == text.data() || end == text.data() + text.size() || *end != ' ') return false;
    text.remove_prefix(static_cast<size_t>(end - text.data()) + 1);
    if (length == 0 || length > text.size()) return false;
    out->assign(text.substr(0, length));
    text.remove_prefix(length);
    return true;
  };
  while (!text.empty()) {
    if (!old && text.substr(0, kPlaceLine.size()) == kPlaceLine) {
      list.place = true;
      break;
    }
    SetEntry entry;
    if (text[0] != 'c' && text[0] != 'r') break;
    entry.createOnly = text[0] == 'c';
    text.remove_prefix(1);
    if (!piece(&entry.target) || !piece(&entry.side) || text.empty() || text[0] != '\n') break;
    text.remove_prefix(1);
    list.entries.push_back(std::move(entry));
  }
  return list;
}

// Writes the bytes at the end of the set file.
bool AppendToSetFile(int fd, std::string_view bytes) {
  if (WriteAll(fd, bytes.data(), bytes.size())) return true;
  if (errno == 0) errno = EIO;
  return false;
}

// Finishes what the set file on fd (whose lock is held) lists: a list to be
// placed has each side file still there renamed into place, any other has
// its side files removed. Then the list is emptied. True when nothing is
// left half done.
bool FinishHeldSet(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  if (st.st_size == 0) return true;
  std::string text;
  std::array<char, 65536> chunk{};
  for (int64_t at = 0; text.size() <= kMaxSetList;) {
    const ssize_t n = pread(fd, chunk.data(), chunk.size(), static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    text.append(chunk.data(), static_cast<size_t>(n));
    at += n;
  }
  const SetList list = ParseSetFile(std::string_view(text).substr(0, kMaxSetList));
  std::vector<std::string> placedTargets;
  for (const SetEntry& entry : list.entries) {
    // Only a side file of the entry's own file is put in its place or removed.
    if (entry.target.front() != '/' || !IsSideName(entry.side, SidePrefix(entry.target), list.letters)) continue;
    const std::string side = FolderOf(entry.target) + entry.side;
    const int sideFd = OpenUnheld(side, false);
    if (sideFd < 0) continue;  // placed already, or never made
    bool placed = false;
    if (list.place)
      placed = entry.createOnly ? RenameNoReplace(side, entry.target) : rename(side.c_str(), entry.target.c_str()) == 0;
    if (placed) placedTargets.push_back(entry.target);
    if (!placed) unlink(side.c_str());
    close(sideFd);
    if (placed) Step("finished", placedTargets.size() - 1);
  }
  SyncFolders(placedTargets);
  return ftruncate(fd, 0) == 0;
}

}  // namespace

FileSetLock::FileSetLock(const std::string& setName, Use use) {
  // Invariant: at most one program holds a set's lock, and its holder has
  // finished whatever a killed holder left before it returns from here.
  if (setName.empty()) {
    errno = ENOENT;
    return;
  }
  const std::string path = SetFileOf(setName);
  const int error = errno;
  uint32_t waited = 0;
  for (int turn = 0; turn < 64; ++turn) {
    // The lock is the set file itself; its holder removes it when it lets
    // go, so one that finds a lock whose name has gone takes a new one.
    int fd = OpenRegularFile(path, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW, 0600);
    if (fd < 0) {
      // A folder where no set file can be made holds no save to finish.
      if (use == Use::kRead && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        struct stat st {};
        whole_ = lstat(path.c_str(), &st) != 0;
        errno = error;
      }
      return;
    }
    struct stat st {};
    struct stat now {};
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {  // a set file planted by another user is not ours
      close(fd);
      errno = EBUSY;
      return;
    }
    int locked = TryLock(fd);
    if (locked == EWOULDBLOCK) Step("waiting");
    for (; locked == EWOULDBLOCK && waited < kHeldWaitMs; waited += 10) {
      SleepMs(10);
      locked = TryLock(fd);
    }
    if (locked != 0) {
      close(fd);
      errno = locked == EWOULDBLOCK ? EBUSY : locked;
      return;
    }
    if (lstat(path.c_str(), &now) != 0 || !SameFile(st, now)) {
      close(fd);
      continue;
    }
    fd_ = fd;
    path_ = path;
    Step("locked");
    whole_ = FinishHeldSet(fd_);
    errno = error;
    return;
  }
  errno = EBUSY;
}

FileSetLock::~FileSetLock() {
  if (fd_ < 0) return;
  const int error = errno;
  RemoveIfStillOurs(fd_, path_);
  close(fd_);  // the lock goes with the descriptor
  errno = error;
}

struct FilesTogether {
  // Invariant: a set's files are renamed into place only by the holder of
  // the set's lock, only after its set file lists every one of their side
  // files and says they are to be placed; and a side file a set file lists
  // is removed only by a holder of that set's lock.
  static bool Write(const std::vector<NewFile>& files, bool createOnly, bool* taken, const std::string& setName) {
    if (taken != nullptr) *taken = false;
    if (files.empty()) return true;
    const FileSetLock lock(setName.empty() ? files.front().path : setName, FileSetLock::Use::kSave);
    if (!lock.held()) return false;
    if (!lock.whole()) {
      errno = EIO;
      return false;
    }
    ReplaceOptions options;
    options.newNameOnly = createOnly;
    if (createOnly) options.mode = 0644;
    // Every name first: a name taken or one that cannot be replaced fails
    // the save before anything is made.
    std::vector<FileReplacement> written(files.size());
    std::vector<std::string> targets;
    targets.reserve(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
      if (!written[i].Resolve(files[i].path, options)) {
        if (taken != nullptr) *taken = createOnly && errno == EEXIST;
        return false;
      }
      targets.push_back(written[i].target_);
    }
    SweepSideFiles(targets, 0);
    Announcer announcer{lock.fd_, 0, 0, createOnly, {}};
    for (size_t i = 0; i < files.size(); ++i) {
      FileReplacement& r = written[i];
      announcer.index = i;
      announcer.target = FullPath(r.target_);
      if (!r.Make(options, kSetSideLetters, Announce, &announcer)) return false;
      r.Write(files[i].data, files[i].size);
      if (!r.Flush()) return false;
      Step("flushed", i);
    }
    Step("written");
    // Every file is whole beside its name. The line that says so is the
    // moment the save is made: from then on a save killed part-way is
    // finished by the next holder of the lock; before it, what it made is
    // removed by that holder.
    if (!AppendToSetFile(lock.fd_, kPlaceLine) || fsync(lock.fd_) != 0) return false;
    SyncFolder(lock.path_);
    Step("set");
    bool ok = true;
    size_t placed = 0;
    for (; placed < written.size(); ++placed) {
      if (!written[placed].Place()) {
        ok = false;
        break;
      }
      Step("placed", placed);
    }
    if (!ok && taken != nullptr) *taken = createOnly && errno == EEXIST;
    const int error = errno;
    if (!ok && createOnly) {
      // None of the names was taken before: taking back the files placed
      // restores what was there (only files that are still these).
      for (size_t i = 0; i < placed; ++i) RemoveIfStillOurs(written[i].fd_, written[i].target_);
    } else if (!ok) {
      // A replaced file cannot be had back: the others are put in place too.
      for (size_t i = placed + 1; i < written.size(); ++i) written[i].Place();
    }
    SyncFolders(targets);
    errno = error;
    return ok;  // the files not placed are removed as they go, and the set file with the lock
  }

  // Lists each side file in the set file before it is made.
  struct Announcer {
    int fd;
    size_t index, listed;
    bool createOnly;
    std::string target;
  };
  static bool Announce(void* context, const std::string& side) {
    auto* a = static_cast<Announcer*>(context);
    std::string line(1, a->createOnly ? 'c' : 'r');
    AppendPiece(line, a->target);
    AppendPiece(line, BaseName(side));
    line += '\n';
    // The list never grows past what its reader reads.
    if (a->listed + line.size() + kSetHeader.size() + kPlaceLine.size() > kMaxSetList) {
      errno = E2BIG;
      return false;
    }
    if (a->listed == 0 && !AppendToSetFile(a->fd, kSetHeader)) return false;
    if (!AppendToSetFile(a->fd, line)) return false;
    a->listed += line.size();
    Step("announced", a->index);
    return true;
  }
};

bool CreateFilesTogether(const std::vector<NewFile>& files, bool* taken, const std::string& setName) {
  return FilesTogether::Write(files, true, taken, setName);
}

bool ReplaceFilesTogether(const std::vector<NewFile>& files, const std::string& setName) {
  return FilesTogether::Write(files, false, nullptr, setName);
}

bool FinishFilesTogether(const std::string& setName) {
  if (setName.empty()) return true;
  // No set file: no save of the set is live or left half done.
  struct stat st {};
  if (lstat(SetFileOf(setName).c_str(), &st) != 0) return true;
  const FileSetLock lock(setName, FileSetLock::Use::kRead);
  return lock.whole();
}

namespace {

// This user's own folder, open to no one else.
bool IsPrivateFolder(const std::string& folder) {
  struct stat st {};
  return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// The folder under its own name, made when it is not there; false when the
// name is taken by anything but a private folder of this user's.
bool UsablePrivateFolder(const std::string& folder) {
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return IsPrivateFolder(folder);
}

}  // namespace

std::string PrivateTempFolder() {
  // One folder for each place it may be made in, kept for the process: a
  // folder made under a name of its own is found again only here.
  static std::vector<std::pair<std::string, std::string>> made;  // (name wanted, folder)
  std::string folder;
  if (const char* run = getenv("XDG_RUNTIME_DIR"); run && *run == '/') {
    folder = std::string(run) + "/zrbdata";
  } else {
    const char* tmp = getenv("TMPDIR");
    folder = std::string((tmp && *tmp == '/') ? tmp : "/tmp") + "/zrbdata-" + std::to_string(geteuid());
  }
  for (const auto& [wanted, kept] : made)
    if (wanted == folder && IsPrivateFolder(kept)) return kept + "/";
  if (UsablePrivateFolder(folder)) return folder + "/";
  // The name is taken (another user made it first, or it is no private
  // folder): a private folder under a name of its own.
  std::string pattern = folder + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr || !IsPrivateFolder(pattern)) return "";
  made.emplace_back(folder, pattern);
  return pattern + "/";
}

std::string CreatePrivateTempFile(std::string_view stem, const void* data, size_t size) {
  std::string folder = PrivateTempFolder();
  if (folder.empty()) return "";
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string path = folder + std::string(stem) + "." + UniqueSuffix();
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return "";
    }
    bool ok = WriteAll(fd, data, size);
    ok = (close(fd) == 0) && ok;
    if (ok) return path;
    unlink(path.c_str());
    return "";
  }
  return "";
}

int64_t ProcessId() { return static_cast<int64_t>(getpid()); }

std::string ProgramFolder() {
  const std::string path = ProgramPath();
  return path.empty() ? "./" : FolderOf(path);
}

namespace {

std::string& PackageFolder() {
  static std::string folder;
  return folder;
}

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

bool UsePackageFolder(const char* headerPath, const char* headerName, const char* fromHeaders) {
  if (headerPath == nullptr || headerName == nullptr || fromHeaders == nullptr) return false;
  const std::string_view path = headerPath, name = headerName;
  // A header read through a relative folder names no place the program can
  // find again from wherever it is started.
  if (path.empty() || path[0] != '/' || path.size() <= name.size() || !path.ends_with(name) ||
      path[path.size() - name.size() - 1] != '/')
    return false;
  std::string folder = std::string(path.substr(0, path.size() - name.size())) + fromHeaders;
  // The folder as the system resolves it (links and ".." included), when it
  // is there; as the headers gave it otherwise.
  if (char* real = realpath(folder.c_str(), nullptr)) {
    folder = real;
    free(real);
  }
  PackageFolder() = WithSlash(folder);
  return true;
}

std::vector<std::string> EngineFolders() {
  std::vector<std::string> folders = {ProgramFolder()};
  for (const std::string& folder : {PackageFolder(), WithSlash(VANTREL_INSTALLED_HOME)})
    if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(folder);
  return folders;
}

namespace {
uint32_t g_random_state = 1;
}

void SeedRandom(uint32_t seed) { g_random_state = seed; }

int Random() {
  g_random_state = g_random_state * 214013u + 2531011u;
  return static_cast<int>((g_random_state >> 16) & 0x7FFFu);
}

void* OpenLibrary(const char* path) { return path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr; }
void* LibrarySymbol(void* library, const char* name) { return library && name ? dlsym(library, name) : nullptr; }
void CloseLibrary(void* library) {
  if (library) dlclose(library);
}

std::string FormatInt64(int64_t value) {
  std::array<char, 24> buffer{};
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

std::string FormatUInt64(uint64_t value) {
  std::array<char, 24> buffer{};
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

int32_t TruncateToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

int64_t TruncateToInt64(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775807.0) return INT64_MAX;
  if (value <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(value);
}

}  // namespace platform::os
