#include "platform/os/os.h"

#include "platform/os/files.h"
#include "platform/os/files_internal.h"
#include "platform/os/package_folder.h"
#include "platform/os/trace.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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

namespace platform::os {

uint32_t GetTimeMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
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
  const int fd = OpenRegularFile(path, O_RDONLY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) > maxSize) {
    close(fd);
    errno = EFBIG;
    return std::nullopt;
  }
  std::vector<uint8_t> data;
  try {
    data.resize(static_cast<size_t>(st.st_size));
  } catch (const std::bad_alloc&) {
    close(fd);
    errno = ENOMEM;
    return std::nullopt;
  }
  // The file may change while it is read: it is read to its end, never past
  // the bound.
  size_t done = 0;
  for (;;) {
    if (done == data.size()) {
      if (data.size() >= maxSize) {
        uint8_t more = 0;
        ssize_t n = 0;
        do {
          n = read(fd, &more, 1);
        } while (n < 0 && errno == EINTR);
        if (n == 0) break;
        close(fd);
        errno = n < 0 ? errno : EFBIG;
        return std::nullopt;
      }
      data.resize(static_cast<size_t>(std::min<uint64_t>(maxSize, std::max<size_t>(data.size() * 2, 65536))));
    }
    const ssize_t n = read(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      close(fd);
      errno = error;
      return std::nullopt;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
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

// A name unlikely to be taken; O_EXCL makes a clash fail rather than overwrite.
std::string UniqueSuffix() {
  static uint32_t counter = 0;
  return std::to_string(getpid()) + "." + std::to_string(GetTimeMs()) + "." + std::to_string(++counter);
}

// Letters and digits that differ between processes, calls and moments, so
// that a temporary name is short whatever the name it stands in for: the
// file's own name may already be as long as the file system allows.
std::string ShortUniqueSuffix() {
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
  std::string out(kReplacementLetters, '0');
  for (char& c : out) {
    c = kLetters[mix & 31];
    mix >>= 5;
  }
  return out;
}

// A new file beside path (same folder, so that it can be renamed onto path),
// named prefix and ten letters, opened for writing; its descriptor (-1, errno
// set, when none could be made) and its name.
int MakeFileBeside(const std::string& path, std::string_view prefix, mode_t mode, std::string* temp) {
  const std::string folder = FolderOf(path);
  for (int attempt = 0; attempt < 16; ++attempt) {
    *temp = folder + std::string(prefix) + ShortUniqueSuffix();
    const int fd = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Flushes and closes the new file; removes it when that or an earlier write
// failed (error, when not 0). True when it is whole on the disk.
bool FinishFileBeside(int fd, const std::string& temp, int error) {
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0) return true;
  unlink(temp.c_str());
  errno = error;
  return false;
}

// The data in a new file beside path; its name, or empty (errno set) when it
// could not be written whole.
std::string WriteBeside(const std::string& path, const void* data, size_t size, mode_t mode) {
  std::string temp;
  const int fd = MakeFileBeside(path, ".vt", mode, &temp);
  if (fd < 0) return {};
  return FinishFileBeside(fd, temp, WriteAll(fd, data, size) ? 0 : errno) ? temp : std::string();
}

// Makes the renames in the folder durable; the new file is in place either way.
void SyncFolder(const std::string& path) {
  const std::string folder = FolderOf(path);
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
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
  // The object the name leads to, reached as opening it would reach it
  // (O_PATH opens nothing: a FIFO does not wait for a writer).
  const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return false;  // a link that leads nowhere, or one the kernel will not follow here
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
  if (ok && S_ISLNK(link.st_mode)) {
    std::array<char, 4096> buffer{};
    const ssize_t n = readlink(opened.c_str(), buffer.data(), buffer.size() - 1);
    if (n > 0 && buffer[0] == '/') {
      target->assign(buffer.data(), static_cast<size_t>(n));
    } else if (char* real = realpath(path.c_str(), nullptr)) {
      target->assign(real);
      free(real);
    } else {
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

FileReplacement::FileReplacement(const std::string& path, const ReplaceOptions& options) {
  struct stat st {};
  bool exists = false;
  newNameOnly_ = options.newNameOnly;
  if (newNameOnly_ && !path.empty() && lstat(path.c_str(), &st) == 0) {
    errno = EEXIST;
    return;
  }
  if (!ReplaceableTarget(path, &target_, &st, &exists)) {
    TraceNotReplaced(path);
    return;
  }
  const mode_t mode = static_cast<mode_t>(options.mode & 07777);
  fd_ = MakeFileBeside(target_, options.prefix, exists || options.exactMode ? 0600 : mode, &temp_);
  if (fd_ < 0) {
    TraceNotReplaced(target_);
    return;
  }
  if (exists && !options.exactMode) {
    // The owner and group first: changing them clears set-id bits.
    if (st.st_uid != geteuid() || st.st_gid != getegid()) (void)!fchown(fd_, st.st_uid, st.st_gid);
    (void)!fchmod(fd_, st.st_mode & 07777);
  } else if (options.exactMode) {
    (void)!fchmod(fd_, mode);
  }
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : fd_(other.fd_),
      error_(other.error_),
      newNameOnly_(other.newNameOnly_),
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

bool FileReplacement::Commit() {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  const int fd = fd_;
  fd_ = -1;
  if (!FinishFileBeside(fd, temp_, error_)) {
    TraceNotReplaced(target_);
    return false;
  }
  if (newNameOnly_ ? !RenameNoReplace(temp_, target_) : rename(temp_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    unlink(temp_.c_str());
    errno = error;
    TraceNotReplaced(target_);
    return false;
  }
  SyncFolder(target_);
  return true;
}

void FileReplacement::Abandon() {
  if (fd_ < 0) return;
  const int error = errno;
  close(fd_);
  fd_ = -1;
  unlink(temp_.c_str());
  errno = error;
}

bool WriteWholeFile(const std::string& path, const void* data, size_t size, const ReplaceOptions& options) {
  FileReplacement replacement(path, options);
  if (!replacement.IsOpen()) return false;
  replacement.Write(data, size);  // a failed write fails the commit
  return replacement.Commit();
}

bool CreateFilesTogether(const std::vector<NewFile>& files, bool* taken) {
  std::vector<std::string> temps, placed;
  bool ok = true, nameTaken = false;
  for (const NewFile& file : files) {
    if (!ok) break;
    // Anything under the name takes it: a folder, or a link even when it
    // leads nowhere (the rename would not go over it either).
    struct stat st {};
    const int found = file.path.empty() ? -1 : lstat(file.path.c_str(), &st);
    nameTaken = found == 0;
    ok = found != 0 && !file.path.empty() && errno == ENOENT;
    if (ok) temps.push_back(WriteBeside(file.path, file.data, file.size, 0644));
    ok = ok && !temps.back().empty();
  }
  for (size_t i = 0; ok && i < files.size(); ++i) {
    ok = RenameNoReplace(temps[i], files[i].path);
    nameTaken = !ok && errno == EEXIST;  // made meanwhile
    if (ok) placed.push_back(files[i].path);
  }
  if (taken != nullptr) *taken = nameTaken;
  if (ok) return true;
  // None of the files existed before: taking back the placed ones restores
  // what was there.
  for (const std::string& path : placed) unlink(path.c_str());
  for (const std::string& temp : temps)
    if (!temp.empty()) unlink(temp.c_str());
  return false;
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
