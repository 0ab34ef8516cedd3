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
void SleepMs(uint32_t milliseconds);

// One line on standard error (a trailing newline in text is not doubled).
void DebugOutput(std::string_view text);

// True when path names a regular file that can be opened for reading.
bool FileExists(const std::string& path);

// The whole content of a file, or nothing when it cannot be opened or read.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path);

// Replaces the file atomically: the data goes to a new file in the same folder
// that is then renamed over the old one, so a failed write leaves the old file
// as it was. Returns false on any failure.
bool WriteWholeFile(const std::string& path, const void* data, size_t size);

// Creates the files together or none of them: each is written whole to a
// new file in its own folder, then all are renamed into place, none over a
// file that exists. False (no file made, nothing replaced) when one of the
// names exists or any step fails; `taken`, when given, tells whether a name
// was taken (by a file, a folder or a link, even one that leads nowhere).
struct NewFile {
  std::string path;
  const void* data = nullptr;
  size_t size = 0;
};
bool CreateFilesTogether(const std::vector<NewFile>& files, bool* taken = nullptr);

// Removes the file (not a folder); false when it could not be removed.
bool RemoveFile(const std::string& path);

// Compares at most count characters of a and b (both ending at their
// terminator) with ASCII letters folded to lower case, whatever the locale:
// below 0, 0 or above 0, as strncasecmp in the C locale.
int CompareNoCase(const char* a, const char* b, size_t count = SIZE_MAX);

// The engine's private temporary folder ("zrbdata"), created with mode 0700
// under $XDG_RUNTIME_DIR, else $TMPDIR or /tmp with the user id in its name.
// Its owner and mode are checked; empty when no safe folder can be had.
// The path ends with '/'.
std::string PrivateTempFolder();

// Creates a new file in the private temporary folder (O_CREAT | O_EXCL |
// O_NOFOLLOW, mode 0600) holding data. Returns its path, or empty on failure.
std::string CreatePrivateTempFile(std::string_view stem, const void* data, size_t size);

// The running program's process id: no two running programs share it, so it
// keeps per-program names in the shared private folder apart.
int64_t ProcessId();

// The folder holding the running program, ending with '/'.
std::string ProgramFolder();

// The folder the engine's modules and media are installed to, ending with
// '/': fixed when the engine is built (its install prefix), never taken from
// the environment. The engine looks there for what is not beside the
// program.
std::string InstalledFolder();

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
