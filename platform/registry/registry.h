#pragma once

// Settings store in place of the system registry.
//
// Each root lives in one text file in the registry export format, named after
// the root ("HKEY_CURRENT_USER.reg", "HKEY_LOCAL_MACHINE.reg"), in the folder
// named by $ZORBO_REGISTRY_DIR, else $XDG_CONFIG_HOME/zorbo, else
// ~/.config/zorbo. The folder is looked up again at every open, so tests can
// give each case a folder of its own.
//
// Key paths and value names are data: they are written into the file and never
// take part in a file-system path. Paths use '\' between keys; keys and value
// names compare ASCII case-insensitively and keep the spelling they were first
// stored with. Strings at this interface are Windows-1252 (the engine's 8-bit
// text); the files hold UTF-8.
//
// Every change rewrites the root's file atomically, as the platform replaces
// every file (temporary file beside it, fsync, rename; a root file that is a
// symbolic link has its target rewritten; a read-only one is never
// replaced), so a crash or a full disk leaves the previous file in place and
// the call that failed reports it (CantWrite). A change that would take the
// file past the 4 MiB the reader reads is refused the same way. Programs that
// change a root's file at once take turns: each holds an advisory lock (flock
// on the store's folder itself) from reading the file to renaming the new one
// over it, so every value each of them stores is kept; a reader never sees a
// half-written file. A writer waits at most 5 seconds for the lock, then
// fails with CantWrite and changes nothing; only on a file system that keeps
// no locks at all does it write without one. Temporary files left by a
// writer that was killed are removed by the next.
// A key handle owns no system resource: each call reads the file afresh, so
// values set through one handle are seen by all.
// Keys opened in a snapshot (ReadSnapshot) are the exception: they read the
// root's file as it was when the snapshot was taken.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {

/// \addtogroup platform_services
/// The settings store (`engine::registry::`): keys and typed values under
/// two roots, each kept in a text file in the registry export format (see
/// the README's Settings section for where).
/// @{

enum class Root { CurrentUser, LocalMachine };

// Results; the numbers are the system error numbers the engine's callers know.
enum class Status : std::int32_t {
  Success = 0,
  FileNotFound = 2,        // the key or the value does not exist
  AccessDenied = 5,        // the key was not opened for this kind of access
  InvalidHandle = 6,       // the key is not open
  InvalidParameter = 87,   // a bad argument (line breaks in a name, a bad size)
  MoreData = 234,          // the buffer is too small; the size needed is returned
  CantRead = 1012,         // the root's file exists but cannot be read
  CantWrite = 1013,        // the root's file could not be rewritten; the old one stands
  UnsupportedType = 1630,  // a typed query found a value of another type
};

// The value types the store keeps, with their stored numbers.
enum class ValueType : std::uint32_t {
  String = 1,  // REG_SZ: text and its terminator
  Dword = 4,   // REG_DWORD: 4 bytes, little-endian
};

// Access a key is opened with. The numbers are the usual access masks; the
// store checks the query-value bit for reads and the set-value bit for writes.
enum class Access : std::uint32_t {
  QueryValue = 0x0001,
  SetValue = 0x0002,
  Read = 0x20019,
  Write = 0x20006,
  All = 0xF003F,
};

enum class Disposition : std::uint32_t {
  CreatedNewKey = 1,
  OpenedExistingKey = 2,
};

struct FileContents;

// An open key. Plain record: closing it (or dropping it) releases nothing.
struct Key {
  bool open = false;
  Root root = Root::CurrentUser;
  Access access = Access::Read;
  std::vector<std::string> path;  // key names below the root, UTF-8
  std::string file;               // the root's file, fixed when the key was opened
  // Hash of the file bytes whose malformed-line messages were last printed, so
  // that many queries on one key report a bad line once.
  std::size_t reported_hash = 0;
  bool reported = false;
  // Set for a key opened in a snapshot: its values come from there.
  std::shared_ptr<const FileContents> snapshot;
};

/// Opens the key, creating it and any missing parents. `disposition`, when
/// given, tells whether the key was created or already existed.
Status CreateKey(Root root, std::string_view path, Access access, Key& key, Disposition* disposition = nullptr);
/// Opens an existing key; FileNotFound when it does not exist. An empty path
/// opens the root itself.
Status OpenKey(Root root, std::string_view path, Access access, Key& key);
/// Closes the key (it holds no system resource); InvalidHandle for a key
/// that is not open.
Status CloseKey(Key& key);

// A root's file read once (see ReadSnapshot).
struct Snapshot {
  Root root = Root::CurrentUser;
  Status status = Status::Success;  // CantRead when the file exists but cannot be read
  std::shared_ptr<const FileContents> contents;
};
/// Reads a root's file once, with its problems reported once. A program
/// that reads many values at start takes one snapshot and opens its keys in
/// it, so the file is read (and a bad line reported) once per start, however
/// many keys and values it reads.
Snapshot ReadSnapshot(Root root);
/// Opens an existing key of the snapshot for reading (Access::Read): its
/// queries answer from the snapshot, and it cannot set values.
Status OpenKey(const Snapshot& snapshot, std::string_view path, Key& key);

/// Reads a value as the system call does: `type` receives its type; with `data`
/// null, `size` receives the bytes needed; with `data` given, `*size` is the
/// buffer size on entry and the bytes copied on return, and a short buffer
/// gives MoreData with the size needed. Strings come with their terminator.
/// The empty name is the key's default value.
Status QueryValue(Key& key, std::string_view name, ValueType* type, void* data, std::uint32_t* size);
/// Stores a value: a DWORD takes exactly 4 bytes; a string is the bytes up to
/// the first 0 within `size`. The root's file is rewritten before the call
/// returns.
Status SetValue(Key& key, std::string_view name, ValueType type, const void* data, std::uint32_t size);

/// Typed forms of the two calls above: a query of a value of another type
/// gives UnsupportedType.
/// @{
Status QueryDword(Key& key, std::string_view name, std::uint32_t& value);
Status QueryString(Key& key, std::string_view name, std::string& text);
Status SetDword(Key& key, std::string_view name, std::uint32_t value);
Status SetString(Key& key, std::string_view name, std::string_view text);
/// @}

// One value of SetValues, as SetValue takes it.
struct ValueData {
  std::string_view name;
  ValueType type = ValueType::Dword;
  const void* data = nullptr;
  std::uint32_t size = 0;
};
/// Stores several values in one rewrite of the root's file: after a failure
/// or a crash the file holds all of them or none. Each value as for
/// SetValue; one that cannot be stored (InvalidParameter) leaves all
/// unstored.
Status SetValues(Key& key, const std::vector<ValueData>& values);

/// The folder the store uses now (empty when no home folder is known).
std::string StoreFolder();
/// "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE": the root's name in its file
/// and, with ".reg", the file's name.
std::string_view RootName(Root root);

// ---------------------------------------------------------------------------
// The file format, used by the store and by its fuzz target.

/// Text conversions at the file boundary (`text` of Utf8ToWindows1252 is
/// valid UTF-8). Bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D (unassigned in
/// Windows-1252) map to the control characters of the same number;
/// characters Windows-1252 cannot hold read as '?'.
/// @{
std::string Windows1252ToUtf8(std::string_view text);
std::string Utf8ToWindows1252(std::string_view text);
/// @}

enum class FileValueKind {
  String,  // `text` holds the string (UTF-8)
  Dword,   // `dword` holds the number
  Other,   // another kind ("hex:", "hex(2):", ...): `text` holds its data as written
};

struct FileValue {
  std::string name;  // UTF-8; empty for the default value ("@")
  FileValueKind kind = FileValueKind::String;
  std::string text;
  std::uint32_t dword = 0;
};

struct FileKey {
  std::vector<std::string> path;  // key names below the root, UTF-8
  std::vector<FileValue> values;  // in the order they were first stored
};

struct FileContents {
  std::vector<FileKey> keys;          // in file order
  std::vector<std::string> messages;  // one line per problem: "file:line: what"
};

/// Reads a root's file: UTF-8, or UTF-16 (LE or BE) with a byte-order mark.
/// Never fails: lines it cannot use are skipped with a message naming
/// `file_name` and the line number, and everything else counts.
FileContents ParseRegistryFile(std::string_view bytes, Root root, std::string_view file_name);
/// Writes the contents as UTF-8 text without a byte-order mark.
std::string FormatRegistryFile(const FileContents& contents, Root root);

/// Look-ups by key path and value name, ASCII case-insensitive (null when
/// there is none).
/// @{
FileKey* FindFileKey(FileContents& contents, const std::vector<std::string>& path);
const FileKey* FindFileKey(const FileContents& contents, const std::vector<std::string>& path);
const FileValue* FindFileValue(const FileKey& key, std::string_view name);
/// @}
/// True for the root, for a stored key and for every key above a stored one.
bool FileKeyExists(const FileContents& contents, const std::vector<std::string>& path);
/// Finds the key or appends it; a new key takes the spelling already stored
/// for the keys above it.
FileKey& AddFileKey(FileContents& contents, const std::vector<std::string>& path);
/// Replaces the value of the same name (keeping its spelling and place) or
/// appends it.
void PutFileValue(FileKey& key, FileValue value);

/// @}

}  // namespace platform::registry
