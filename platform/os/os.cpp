#include "platform/os/os.h"

#include "platform/os/files.h"
#include "platform/os/files_internal.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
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

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
  const int fd = OpenRegularFile(path, O_RDONLY);
  if (fd < 0) return std::nullopt;
  std::vector<uint8_t> data;
  struct stat st {};
  if (fstat(fd, &st) == 0) data.reserve(static_cast<size_t>(st.st_size));
  std::array<uint8_t, 65536> chunk{};
  for (;;) {
    ssize_t n = read(fd, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    data.insert(data.end(), chunk.begin(), chunk.begin() + n);
  }
  close(fd);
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

// Ten letters and digits that differ between processes, calls and moments,
// so that a temporary name is short whatever the name it stands in for: the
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
  std::string out(10, '0');
  for (char& c : out) {
    c = kLetters[mix & 31];
    mix >>= 5;
  }
  return out;
}

// The data in a new file beside path (same folder, so that it can be renamed
// onto path), named ".vt" and ten letters; its name, or empty (errno set)
// when it could not be written whole.
std::string WriteBeside(const std::string& path, const void* data, size_t size, mode_t mode) {
  const std::string folder = FolderOf(path);
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string temp = folder + ".vt" + ShortUniqueSuffix();
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return {};
    }
    bool ok = WriteAll(fd, data, size) && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    if (ok) return temp;
    unlink(temp.c_str());
    return {};
  }
  return {};
}

// Renames from onto to unless to exists (also when it appears meanwhile).
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link is made only where no file is.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  unlink(from.c_str());
  return true;
}

}  // namespace

bool WriteWholeFile(const std::string& path, const void* data, size_t size) {
  if (path.empty()) return false;
  mode_t mode = 0644;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  const std::string temp = WriteBeside(path, data, size, mode);
  if (temp.empty()) return false;
  if (rename(temp.c_str(), path.c_str()) == 0) return true;
  unlink(temp.c_str());
  return false;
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

bool UsablePrivateFolder(const std::string& folder) {
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) return false;
  return true;
}

}  // namespace

std::string PrivateTempFolder() {
  static std::string cached;
  if (!cached.empty() && UsablePrivateFolder(cached.substr(0, cached.size() - 1))) return cached;
  std::string folder;
  if (const char* run = getenv("XDG_RUNTIME_DIR"); run && *run == '/') {
    folder = std::string(run) + "/zrbdata";
    if (UsablePrivateFolder(folder)) return cached = folder + "/";
  }
  const char* tmp = getenv("TMPDIR");
  std::string base = (tmp && *tmp == '/') ? tmp : "/tmp";
  folder = base + "/zrbdata-" + std::to_string(geteuid());
  if (UsablePrivateFolder(folder)) return cached = folder + "/";
  return "";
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

std::string InstalledFolder() {
  std::string folder = VANTREL_INSTALLED_HOME;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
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
