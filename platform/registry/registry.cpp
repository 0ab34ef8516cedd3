// The store: where the root files live, reading them, rewriting them
// atomically under a lock shared by every program, and the key and value
// calls on top.

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/os/os.h"
#include "platform/os/trace.h"
#include "platform/registry/registry.h"

namespace platform::registry {
namespace {

// Settings files are small; anything bigger is not one and is not loaded.
constexpr std::size_t kMaxFileSize = 4u << 20;

void Report(const std::string& what) { platform::os::Trace(platform::os::TraceArea::kRegistry, what); }

std::string SystemError(int error) { return std::strerror(error); }

bool HasAccess(Access granted, Access needed) {
  return (static_cast<std::uint32_t>(granted) & static_cast<std::uint32_t>(needed)) != 0;
}

// Line breaks (and zero bytes) in a name would break the file's lines.
bool IsStorableName(std::string_view name) {
  return name.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// "Software\\Vendor\\" -> {"Software", "Vendor"}, converted to UTF-8.
bool SplitKeyPath(std::string_view path, std::vector<std::string>& names) {
  if (!IsStorableName(path)) return false;
  names.clear();
  while (true) {
    const std::size_t slash = path.find('\\');
    if (!path.substr(0, slash).empty()) names.push_back(Windows1252ToUtf8(path.substr(0, slash)));
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

std::string FolderOf(const std::string& file) { return file.substr(0, file.rfind('/')); }

enum class ReadResult { Read, Missing, Failed };

ReadResult ReadWholeFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  if (path.empty()) return ReadResult::Missing;  // no folder: nothing is stored
  const auto read = platform::os::ReadWholeFile(path, kMaxFileSize);
  if (!read) {
    const int error = errno;
    if (error == ENOENT) return ReadResult::Missing;
    if (error == EFBIG) {
      Report(path + " is larger than a settings file can be; not loaded");
    } else if (error == EISDIR || error == EINVAL) {
      Report(path + " is not a regular file");
    } else {
      Report("cannot read " + path + ": " + SystemError(error));
    }
    return ReadResult::Failed;
  }
  bytes.assign(read->begin(), read->end());
  return ReadResult::Read;
}

// Creates the folder and any missing parents, each private to the user.
bool MakeFolder(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      Report("cannot create the folder " + part + ": " + SystemError(errno));
      return false;
    }
    if (slash == std::string::npos) break;
  }
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    Report(folder + " is not a folder");
    return false;
  }
  return true;
}

// The temporary files of a rewrite are the platform writer's side files
// ("." + the file's name + "." and its letters); older versions made six
// letters (mkostemp's pattern), which count as the file's side files too.
constexpr std::size_t kOldTemporaryLetters = 6;

// Replaces `file` by a file holding `bytes`, as the platform replaces every
// file (a new file beside it, mode 0600, flushed, then renamed over it; a
// link is written through to its target; a read-only file is left alone).
// Whatever fails, the old file stays as it was; the temporary files of
// rewrites that were killed go as the writer starts. The caller holds the
// lock.
bool WriteAtomically(const std::string& file, std::string_view bytes) {
  platform::os::ReplaceOptions options;
  options.mode = 0600;
  options.exactMode = true;
  options.olderLetters = kOldTemporaryLetters;
  if (!platform::os::WriteWholeFile(file, bytes.data(), bytes.size(), options)) {
    Report("cannot write " + file + ": " + SystemError(errno) + "; the stored settings are unchanged");
    return false;
  }
  return true;
}

// How long a writer waits for another program's lock before it gives up.
constexpr int kLockWaitMs = 5000;

// Waits up to kLockWaitMs for the lock on fd (flock, exclusive): 0, or the
// error (ETIMEDOUT when the wait ran out). The wait itself is a blocking
// flock, which the kernel hands on in turn, so a writer is not starved by
// others that take the lock again and again; it runs on a thread of its own
// that is left to finish when the time is up (it then lets the lock go at
// once, through its own descriptor of the same open folder).
int LockWithin(int fd) {
  int locked = -1;
  do {
    locked = flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked == 0) return 0;
  if (errno != EWOULDBLOCK) return errno;
  struct Wait {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false, abandoned = false;
    int error = 0;
    int fd = -1;
  };
  auto wait = std::make_shared<Wait>();
  wait->fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (wait->fd < 0) return errno;
  try {
    std::thread([wait] {
      int result = -1;
      do {
        result = flock(wait->fd, LOCK_EX);
      } while (result != 0 && errno == EINTR);
      const int error = result == 0 ? 0 : errno;
      const std::lock_guard<std::mutex> hold(wait->mutex);
      wait->finished = true;
      wait->error = error;
      if (wait->abandoned) {
        close(wait->fd);  // the last descriptor: the lock goes with it
      }
      wait->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    close(wait->fd);
    return EAGAIN;
  }
  std::unique_lock<std::mutex> hold(wait->mutex);
  if (wait->done.wait_for(hold, std::chrono::milliseconds(kLockWaitMs), [&] { return wait->finished; })) {
    close(wait->fd);
    return wait->error;
  }
  wait->abandoned = true;
  return ETIMEDOUT;
}

// The lock every program holds while it reads, changes and replaces a root's
// file: an advisory lock (flock) on the store's folder itself, which no other
// program can replace as it could a lock file (and which a stray folder or
// link cannot take the place of). Without it two programs that change the
// file at once each rename their own version over the other's, and the
// values of one are lost. Readers take no lock: the file is only ever
// replaced whole, so they see the old or the new. A folder that is not this
// user's own is not locked, nor written.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder) {
    fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info {};
    if (fd_ < 0 || fstat(fd_, &info) != 0 || info.st_uid != geteuid()) {
      Report("cannot lock " + folder + ": " + (fd_ < 0 ? SystemError(errno) : "not this user's folder"));
      Release();
      return;
    }
    const int error = LockWithin(fd_);
    if (error == 0) {
      held_ = true;
    } else if (error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS) {
      // A file system that keeps no locks at all: written as before there
      // were any.
      Report("cannot lock " + folder + ": " + SystemError(error) + "; writing without a lock");
      unlocked_ = true;
      Release();
    } else {
      Report("cannot lock " + folder + ": " +
             (error == ETIMEDOUT ? "another program holds the lock" : SystemError(error)) +
             "; the stored settings are unchanged");
      Release();
    }
  }
  ~FolderLock() { Release(); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  // True when the write may go ahead: the lock is held, or the file system
  // keeps none.
  bool may_write() const { return held_ || unlocked_; }

 private:
  void Release() {
    if (fd_ >= 0) close(fd_);  // closing the last descriptor releases the lock
    fd_ = -1;
  }
  int fd_ = -1;
  bool held_ = false;
  bool unlocked_ = false;
};

struct Loaded {
  std::string bytes;  // the file as read (empty when there is none)
  FileContents contents;
};

// Reads the key's root file afresh. Its problems are printed once for each
// version of the file that this key sees.
Status Load(Key& key, Loaded& loaded) {
  switch (ReadWholeFile(key.file, loaded.bytes)) {
    case ReadResult::Missing: loaded.contents = {}; return Status::Success;
    case ReadResult::Failed: return Status::CantRead;
    case ReadResult::Read: break;
  }
  loaded.contents = ParseRegistryFile(loaded.bytes, key.root, key.file);
  const std::size_t hash = std::hash<std::string_view>{}(loaded.bytes);
  if (!key.reported || key.reported_hash != hash) {
    for (const std::string& message : loaded.contents.messages) Report(message);
    key.reported = true;
    key.reported_hash = hash;
  }
  return Status::Success;
}

// Writes the changed contents, unless they come out as the file already is.
Status Save(Key& key, const Loaded& before, const FileContents& after) {
  const std::string bytes = FormatRegistryFile(after, key.root);
  if (bytes == before.bytes) return Status::Success;
  // Never more than the reader reads back: such a write is refused and the
  // file stays as it is.
  if (bytes.size() > kMaxFileSize) {
    Report("cannot write " + key.file + ": the settings would pass " + std::to_string(kMaxFileSize) +
           " bytes; the stored settings are unchanged");
    return Status::CantWrite;
  }
  if (!WriteAtomically(key.file, bytes)) return Status::CantWrite;
  key.reported = true;  // a file we wrote has nothing to report
  key.reported_hash = std::hash<std::string_view>{}(bytes);
  return Status::Success;
}

// Reads the key's root file, lets `change` change its contents and writes the
// result, all under the file's lock, so that what other programs store
// meanwhile is neither lost nor lost over.
template <typename Change>
Status Rewrite(Key& key, Change change) {
  if (key.file.empty()) {
    Report("no home folder and no ZORBO_REGISTRY_DIR: settings cannot be stored");
    return Status::CantWrite;
  }
  if (!MakeFolder(FolderOf(key.file))) return Status::CantWrite;
  // A folder whose file system keeps no locks is still written, as before
  // there were any; a lock that cannot be had in time fails the write.
  const FolderLock lock(FolderOf(key.file));
  if (!lock.may_write()) return Status::CantWrite;
  Loaded loaded;
  if (const Status status = Load(key, loaded); status != Status::Success) return status;
  FileContents after = loaded.contents;
  change(after);
  return Save(key, loaded, after);
}

// The value as the file stores it; InvalidParameter when it cannot be stored.
Status MakeFileValue(const ValueData& given, FileValue& value) {
  if (!IsStorableName(given.name) || (given.data == nullptr && given.size != 0)) return Status::InvalidParameter;
  const std::string_view bytes(static_cast<const char*>(given.data), given.data != nullptr ? given.size : 0);
  value = FileValue{};
  value.name = Windows1252ToUtf8(given.name);
  if (given.type == ValueType::Dword) {
    if (bytes.size() != 4) return Status::InvalidParameter;
    value.kind = FileValueKind::Dword;
    for (int i = 3; i >= 0; --i)
      value.dword = (value.dword << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
  } else if (given.type == ValueType::String) {
    value.kind = FileValueKind::String;
    value.text = Windows1252ToUtf8(bytes.substr(0, bytes.find('\0')));
  } else {
    return Status::InvalidParameter;
  }
  return Status::Success;
}

// A closed key for the root and path, its file fixed from the folder in use now.
Status PrepareKey(Root root, std::string_view path, Access access, Key& key) {
  key = Key{};
  key.root = root;
  key.access = access;
  if (!SplitKeyPath(path, key.path)) return Status::InvalidParameter;
  const std::string folder = StoreFolder();
  if (!folder.empty()) key.file = folder + "/" + std::string(RootName(root)) + ".reg";
  return Status::Success;
}

// The value's type and the bytes a query returns for it.
Status ReadValue(Key& key, std::string_view name, ValueType& type, std::string& bytes) {
  if (!key.open) return Status::InvalidHandle;
  if (!HasAccess(key.access, Access::QueryValue)) return Status::AccessDenied;
  Loaded loaded;
  if (!key.snapshot) {
    if (const Status status = Load(key, loaded); status != Status::Success) return status;
  }
  const FileContents& contents = key.snapshot ? *key.snapshot : loaded.contents;
  const FileKey* stored = FindFileKey(contents, key.path);
  const FileValue* value = stored ? FindFileValue(*stored, Windows1252ToUtf8(name)) : nullptr;
  if (value == nullptr || value->kind == FileValueKind::Other) return Status::FileNotFound;
  if (value->kind == FileValueKind::Dword) {
    type = ValueType::Dword;
    bytes.clear();
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((value->dword >> shift) & 0xFF);
  } else {
    type = ValueType::String;
    bytes = Utf8ToWindows1252(value->text);
    bytes += '\0';
  }
  return Status::Success;
}

}  // namespace

std::string StoreFolder() {
  if (const char* dir = std::getenv("ZORBO_REGISTRY_DIR"); dir != nullptr && *dir != '\0') return dir;
  // The base directory specification ignores a relative XDG_CONFIG_HOME.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
    return std::string(config) + "/zorbo";
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    const passwd* user = getpwuid(getuid());
    home = user != nullptr ? user->pw_dir : nullptr;
  }
  if (home == nullptr || *home == '\0') return {};
  return std::string(home) + "/.config/zorbo";
}

Status CreateKey(Root root, std::string_view path, Access access, Key& key, Disposition* disposition) {
  Key opened;
  key = Key{};
  if (const Status status = PrepareKey(root, path, access, opened); status != Status::Success) return status;
  Loaded loaded;
  if (const Status status = Load(opened, loaded); status != Status::Success) return status;
  bool existed = FileKeyExists(loaded.contents, opened.path);
  if (!existed) {
    // Looked at again under the lock: another program may have made it since.
    const Status status = Rewrite(opened, [&](FileContents& contents) {
      existed = FileKeyExists(contents, opened.path);
      AddFileKey(contents, opened.path);
    });
    if (status != Status::Success) return status;
  }
  if (disposition != nullptr) {
    *disposition = existed ? Disposition::OpenedExistingKey : Disposition::CreatedNewKey;
  }
  opened.open = true;
  key = std::move(opened);
  return Status::Success;
}

Status OpenKey(Root root, std::string_view path, Access access, Key& key) {
  Key opened;
  key = Key{};
  if (const Status status = PrepareKey(root, path, access, opened); status != Status::Success) return status;
  Loaded loaded;
  if (const Status status = Load(opened, loaded); status != Status::Success) return status;
  if (!FileKeyExists(loaded.contents, opened.path)) return Status::FileNotFound;
  opened.open = true;
  key = std::move(opened);
  return Status::Success;
}

Snapshot ReadSnapshot(Root root) {
  Snapshot snapshot;
  snapshot.root = root;
  Key reader;
  Loaded loaded;
  if (PrepareKey(root, "", Access::Read, reader) == Status::Success) snapshot.status = Load(reader, loaded);
  snapshot.contents = std::make_shared<const FileContents>(std::move(loaded.contents));
  return snapshot;
}

Status OpenKey(const Snapshot& snapshot, std::string_view path, Key& key) {
  Key opened;
  key = Key{};
  if (snapshot.status != Status::Success) return snapshot.status;
  if (const Status status = PrepareKey(snapshot.root, path, Access::Read, opened); status != Status::Success)
    return status;
  if (!snapshot.contents || !FileKeyExists(*snapshot.contents, opened.path)) return Status::FileNotFound;
  opened.snapshot = snapshot.contents;
  opened.open = true;
  key = std::move(opened);
  return Status::Success;
}

Status CloseKey(Key& key) {
  if (!key.open) return Status::InvalidHandle;
  key = Key{};
  return Status::Success;
}

Status QueryValue(Key& key, std::string_view name, ValueType* type, void* data, std::uint32_t* size) {
  if (data != nullptr && size == nullptr) return Status::InvalidParameter;
  ValueType found = ValueType::String;
  std::string bytes;
  if (const Status status = ReadValue(key, name, found, bytes); status != Status::Success) return status;
  if (type != nullptr) *type = found;
  const auto needed = static_cast<std::uint32_t>(bytes.size());
  if (data != nullptr) {
    if (*size < needed) {
      *size = needed;
      return Status::MoreData;
    }
    std::memcpy(data, bytes.data(), needed);
  }
  if (size != nullptr) *size = needed;
  return Status::Success;
}

Status SetValue(Key& key, std::string_view name, ValueType type, const void* data, std::uint32_t size) {
  return SetValues(key, {ValueData{name, type, data, size}});
}

Status SetValues(Key& key, const std::vector<ValueData>& values) {
  if (!key.open) return Status::InvalidHandle;
  if (!HasAccess(key.access, Access::SetValue)) return Status::AccessDenied;
  std::vector<FileValue> made(values.size());
  for (std::size_t i = 0; i < values.size(); ++i)
    if (const Status status = MakeFileValue(values[i], made[i]); status != Status::Success) return status;
  return Rewrite(key, [&](FileContents& contents) {
    FileKey& stored = AddFileKey(contents, key.path);
    for (FileValue& value : made) PutFileValue(stored, std::move(value));
  });
}

Status QueryDword(Key& key, std::string_view name, std::uint32_t& value) {
  ValueType type = ValueType::Dword;
  std::string bytes;
  if (const Status status = ReadValue(key, name, type, bytes); status != Status::Success) return status;
  if (type != ValueType::Dword) return Status::UnsupportedType;
  value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
  return Status::Success;
}

Status QueryString(Key& key, std::string_view name, std::string& text) {
  ValueType type = ValueType::String;
  std::string bytes;
  if (const Status status = ReadValue(key, name, type, bytes); status != Status::Success) return status;
  if (type != ValueType::String) return Status::UnsupportedType;
  bytes.pop_back();  // the terminator
  text = std::move(bytes);
  return Status::Success;
}

Status SetDword(Key& key, std::string_view name, std::uint32_t value) {
  const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                  static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  return SetValue(key, name, ValueType::Dword, bytes, 4);
}

Status SetString(Key& key, std::string_view name, std::string_view text) {
  return SetValue(key, name, ValueType::String, text.data(), static_cast<std::uint32_t>(text.size()));
}

}  // namespace platform::registry
