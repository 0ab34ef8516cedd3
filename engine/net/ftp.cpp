#include "engine/net/ftp.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/ascii.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/display/display_setup.h"
#include "engine/net/ftp_internal.h"
#include "engine/net/ftp_module.h"
#include "platform/ftp/ftp.h"
#include "platform/os/os.h"
#include "platform/os/secure_memory.h"

namespace engine::ftp {

namespace {

// Fixed text buffers of the module: 255 characters and the terminator.
constexpr size_t kTextSize = 256;
constexpr size_t kSharedTextSize = 260;
constexpr size_t kUploadNameSize = 260;
// A stepped download moves on by this much at most per step, in reads of
// kReadBlock bytes.
constexpr size_t kStepBytes = 3072;
constexpr size_t kReadBlock = 1024;
constexpr int32_t kDisplayFullScreen = 3;

using Text = std::array<char, kTextSize>;

struct FtpState {
  CoreData* core = nullptr;
  platform::ftp::Connection connection;
  // The open listing ("find handle"): its entries and the next to take.
  bool listing = false;
  std::vector<platform::ftp::ListEntry> entries;
  size_t nextEntry = 0;
  // The stepped download: the remote side is the connection's, the local
  // file is ours.
  bool downloadOpen = false;
  bool downloadAtEnd = false;  // the last bytes have come; the next step closes
  // The local file's new contents, written beside it; they replace it only
  // when the whole file has come, so a failed download leaves it as it was.
  platform::os::FileReplacement localFile;
  // Sizes and totals are 64-bit: a download may pass 4 GiB.
  uint64_t writtenTotal = 0;
  uint64_t lastWrittenTotal = 0;
  int32_t connected = 0;
  int32_t entryKind = -1;
  uint32_t entrySize = 0;   // 0 when the listed size needs more than 32 bits
  uint64_t listedSize = 0;  // the current entry's size as listed
  int32_t progress = -1;
  int32_t lastProgress = -1;
  uint32_t lastChangeTime = 0;
  uint64_t downloadedTotal = 0;
  int64_t expectedSize = 0;
  int32_t failureFlag = 0;
  int32_t windowFlag = 0;
  Text server{}, user{}, password{};
  Text response{};
  Text entryName{};
  Text localName{};
  std::array<char, kSharedTextSize> sharedText{};

  uint16_t port = platform::ftp::kDefaultPort;
  uint32_t stallMs = 10000;
  uint32_t stepWaitMs = 100;
};

FtpState g_ftp;

// Copies text into a fixed buffer, cut to fit.
template <size_t N>
void CopyText(std::array<char, N>& to, std::string_view text) {
  size_t n = std::min(text.size(), N - 1);
  memcpy(to.data(), text.data(), n);
  to[n] = 0;
}

// A null text reads as empty.
std::string_view View(const char* text) { return text ? std::string_view(text) : std::string_view(""); }
template <size_t N>
std::string_view View(const std::array<char, N>& text) {
  return std::string_view(text.data(), strnlen(text.data(), N));
}

void WipeLogin() { platform::os::WipeBytes(g_ftp.password.data(), g_ftp.password.size()); }

// The first failure's response text stays until the flag is taken.
void RecordFailure() {
  if (g_ftp.failureFlag) return;
  CopyText(g_ftp.response, g_ftp.connection.last_response());
  g_ftp.failureFlag = 1;
  g_ftp.entryKind = -1;
}

// A failure of this side (the local file): its own text, kept as the
// server's are.
void RecordLocalFailure(std::string_view text) {
  if (g_ftp.failureFlag) return;
  CopyText(g_ftp.response, text);
  g_ftp.failureFlag = 1;
  g_ftp.entryKind = -1;
}

// Ends the local side of a stepped download: with keep, the new contents
// replace the local file (a failure to put them in place is recorded);
// otherwise they go and the local file stays as it was.
void CloseLocalFile(bool keep) {
  if (!g_ftp.localFile.IsOpen()) return;
  if (!keep) {
    g_ftp.localFile.Abandon();
  } else if (!g_ftp.localFile.Commit()) {
    RecordLocalFailure("Cannot write local file");
  }
  g_ftp.writtenTotal = 0;
  g_ftp.localName[0] = 0;
}

void CloseDownload() {
  if (!g_ftp.downloadOpen) return;
  g_ftp.connection.EndDownload();
  g_ftp.downloadOpen = false;
  g_ftp.downloadAtEnd = false;
  g_ftp.progress = -1;
}

// Closes everything and resets the state; the stored log-in stays, so that
// a connection dropped by the folder fallback can be made again.
void Disconnect() {
  FtpCancelDownload();
  g_ftp.connection.Close();
  g_ftp.listing = false;
  g_ftp.entries.clear();
  g_ftp.nextEntry = 0;
  g_ftp.writtenTotal = 0;
  g_ftp.entryName[0] = 0;
  g_ftp.localName[0] = 0;
  g_ftp.entryKind = -1;
  g_ftp.entrySize = 0;
  g_ftp.listedSize = 0;
  g_ftp.progress = g_ftp.lastProgress = -1;
  g_ftp.connected = 0;
  g_ftp.failureFlag = 0;
  g_ftp.response[0] = 0;
  g_ftp.windowFlag = 0;
  g_ftp.lastChangeTime = platform::os::GetTimeMs();
}

// After most failures: back to the current folder, or off when even that fails.
void DirectoryFallback() {
  if (!g_ftp.connection.ChangeDir(".")) Disconnect();
}

bool FullScreenWithWindowFlag() {
  return g_ftp.core && g_ftp.core->windowMode == kDisplayFullScreen && g_ftp.windowFlag == 1;
}

void TakeEntry(const platform::ftp::ListEntry& entry) {
  g_ftp.entryKind = entry.directory ? 1 : 0;
  CopyText(g_ftp.entryName, entry.name);
  g_ftp.entrySize = entry.size <= 0xFFFFFFFFu ? static_cast<uint32_t>(entry.size) : 0;
  g_ftp.listedSize = entry.size;
}

void CloseListing() {
  g_ftp.listing = false;
  g_ftp.entries.clear();
  g_ftp.nextEntry = 0;
}

// An engine string holding the shared text buffer, made through the core's
// allocator.
char* ReturnSharedText(char* previous) {
  if (!g_ftp.core || !g_ftp.core->allocateString) return nullptr;
  if (previous) g_ftp.core->allocateString(&previous, 0);
  std::string_view kept = View(g_ftp.sharedText);
  char* result = nullptr;
  g_ftp.core->allocateString(&result, static_cast<uint32_t>(kept.size() + 1));
  if (result) memcpy(result, kept.data(), kept.size());
  return result;
}

// The part of a path after its last separator.
std::string_view BaseName(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// ---- Protocol ------------------------------------------------------------------

void Constructor(InstanceHandle) {}

void Destructor() {
  Disconnect();
  WipeLogin();
}

void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }
void PassCoreData(CoreData* core) { g_ftp.core = core; }

// ---- Connection ----------------------------------------------------------------

int32_t FtpOpenConnection(const char* server, const char* user, const char* password, int32_t windowFlag) {
  CopyText(g_ftp.server, View(server));
  CopyText(g_ftp.user, View(user));
  WipeLogin();
  CopyText(g_ftp.password, View(password));
  if (g_ftp.connection.is_open()) return 0;
  g_ftp.windowFlag = windowFlag;
  g_ftp.connected = 0;
  // The machine is online: there is no dial-up step.
  if (g_ftp.connection.Open(View(g_ftp.server), g_ftp.port, View(g_ftp.user), View(g_ftp.password))) {
    g_ftp.connected = 1;
  } else {
    RecordFailure();
  }
  if (FullScreenWithWindowFlag()) display::MaximiseDisplayWindow();
  return g_ftp.connected ? 1 : 0;
}

int32_t FtpOpenConnection(const char* server, const char* user, const char* password) {
  int32_t result = FtpOpenConnection(server, user, password, 0);
  if (!result) SkipRunTimeSoftError(errors::kFtpConnectFailed);
  return result;
}

int32_t FtpCloseConnection(int32_t) {
  // No dial-up connection is ever made, so there is none to hang up.
  Disconnect();
  WipeLogin();
  return 1;
}

int32_t Reconnect() {
  // The texts are copied first: the open call overwrites the stored ones.
  Text server = g_ftp.server, user = g_ftp.user, password = g_ftp.password;
  int32_t result = FtpOpenConnection(server.data(), user.data(), password.data(), 0);
  platform::os::WipeBytes(password.data(), password.size());
  return result;
}

bool HoldsPassword() { return g_ftp.password[0] != 0; }

int32_t FtpIsConnected() { return g_ftp.connected; }

int32_t FtpTakeFailureFlag() {
  int32_t flag = g_ftp.failureFlag;
  g_ftp.failureFlag = 0;
  return flag;
}

// ---- Remote folder and files ---------------------------------------------------

int32_t FtpChangeDir(const char* directory) {
  if (g_ftp.connection.ChangeDir(View(directory))) return 1;
  RecordFailure();
  DirectoryFallback();
  SkipRunTimeSoftError(errors::kFtpChangeDirFailed);
  return 0;
}

int32_t FtpUploadFile(const char* localName) {
  std::array<char, kUploadNameSize> name{};
  CopyText(name, View(localName));
  if (g_ftp.core && g_ftp.core->resolveMediaPath) g_ftp.core->resolveMediaPath(name.data(), name.size());
  // The remote file takes the local file's own name, never its local path.
  const std::string remote(BaseName(View(name)));
  if (g_ftp.core && g_ftp.core->decipherFile) g_ftp.core->decipherFile(name.data(), name.size());
  bool sent = g_ftp.connection.Put(name.data(), remote);
  if (g_ftp.core && g_ftp.core->encipherFile) g_ftp.core->encipherFile(name.data(), name.size());
  if (sent) return 1;
  RecordFailure();
  SkipRunTimeSoftError(errors::kFtpUploadFailed);
  return 0;
}

int32_t FtpRemoveFile(const char* remoteName) {
  if (g_ftp.connection.Delete(View(remoteName))) return 1;
  SkipRunTimeSoftError(errors::kFtpRemoveFailed);
  return 0;
}

// ---- Listing ---------------------------------------------------------------------

int32_t FtpListFirst() {
  CloseListing();
  if (g_ftp.connection.List(&g_ftp.entries) && !g_ftp.entries.empty()) {
    g_ftp.listing = true;
    g_ftp.nextEntry = 1;
    TakeEntry(g_ftp.entries[0]);
    return 1;
  }
  // An empty folder counts as a failed first look-up, as the system has it.
  RecordFailure();
  DirectoryFallback();
  return 0;
}

int32_t FtpListNext() {
  if (!g_ftp.listing) return 0;
  if (g_ftp.nextEntry < g_ftp.entries.size()) {
    TakeEntry(g_ftp.entries[g_ftp.nextEntry++]);
    return 1;
  }
  CloseListing();
  g_ftp.entryKind = -1;
  DirectoryFallback();
  return 0;
}

int32_t FtpEntryKind() { return g_ftp.entryKind; }
uint32_t FtpEntrySize() { return g_ftp.entrySize; }

// ---- Downloads -------------------------------------------------------------------

int32_t FtpDownloadFile(const char* remoteName, const char* localName) {
  if (g_ftp.connection.Get(View(remoteName), std::string(View(localName)))) return 1;
  RecordFailure();
  SkipRunTimeSoftError(errors::kFtpDownloadFailed);
  return 0;
}

int32_t FtpDownloadFile(const char* remoteName, const char* localName, int32_t sizeFlag) {
  // The listed size of the file, when the current folder lists it, in
  // full: a size of 2 GiB or more still gives a percentage.
  int64_t expected = sizeFlag;
  const std::string_view remote = View(remoteName);
  if (FtpListFirst()) {
    do {
      std::string_view name = View(g_ftp.entryName);
      if (EqualNoCaseAscii(name, remote)) {
        expected = static_cast<int64_t>(std::min<uint64_t>(g_ftp.listedSize, INT64_MAX));
        break;
      }
    } while (FtpListNext());
  }
  CloseListing();
  g_ftp.entryKind = -1;
  DirectoryFallback();

  // A download already running is ended first: one runs at a time.
  FtpCancelDownload();
  if (!g_ftp.connection.BeginDownload(remote)) {
    RecordFailure();
    DirectoryFallback();
    SkipRunTimeSoftError(errors::kFtpDownloadFailed);
    return 0;
  }
  g_ftp.downloadOpen = true;
  g_ftp.downloadAtEnd = false;
  CopyText(g_ftp.localName, View(localName));
  g_ftp.localFile = platform::os::FileReplacement(g_ftp.localName.data());
  g_ftp.writtenTotal = 0;
  g_ftp.lastWrittenTotal = 0;
  if (!g_ftp.localFile.IsOpen()) {
    g_ftp.localName[0] = 0;
    return 0;
  }
  g_ftp.progress = 0;
  g_ftp.lastProgress = 0;
  g_ftp.expectedSize = expected;
  g_ftp.lastChangeTime = platform::os::GetTimeMs();
  g_ftp.downloadedTotal = 0;
  return 1;
}

int32_t DownloadProgress(int64_t expectedSize, uint64_t downloadedTotal) {
  if (expectedSize <= 0) return 1;
  return platform::os::TruncateToInt32(100.0 / static_cast<double>(expectedSize) *
                                       static_cast<double>(downloadedTotal));
}

void FtpDownloadStep() {
  if (!g_ftp.downloadOpen) return;
  if (g_ftp.downloadAtEnd) {
    // End of file: the download closes and the whole file takes the local
    // file's place.
    CloseDownload();
    CloseLocalFile(true);
    return;
  }
  uint8_t buffer[kStepBytes];
  size_t got = 0;
  platform::ftp::ReadStatus status = platform::ftp::ReadStatus::kNothingYet;
  for (size_t read = 0; read < kStepBytes / kReadBlock; ++read) {
    size_t n = 0;
    status = g_ftp.connection.ReadDownload(buffer + got, kReadBlock, g_ftp.stepWaitMs, &n);
    got += n;
    if (status != platform::ftp::ReadStatus::kData || n < kReadBlock) break;
  }
  if (status == platform::ftp::ReadStatus::kFailed) {
    // The transfer is gone: what came in this step is not written, and the
    // partial file is removed as after a stall.
    RecordFailure();
    CloseDownload();
    CloseLocalFile(false);
    DirectoryFallback();
    return;
  }
  if (status == platform::ftp::ReadStatus::kEnd) g_ftp.downloadAtEnd = true;
  if (got > 0) {
    if (!g_ftp.localFile.Write(buffer, got)) {
      RecordLocalFailure("Cannot write local file");
      CloseDownload();
      CloseLocalFile(false);
      return;
    }
    g_ftp.writtenTotal += got;
    g_ftp.downloadedTotal += got;
    g_ftp.progress = DownloadProgress(g_ftp.expectedSize, g_ftp.downloadedTotal);
  } else if (g_ftp.downloadAtEnd) {
    CloseDownload();
    CloseLocalFile(true);
    return;
  }
  // Stall watch.
  uint32_t now = platform::os::GetTimeMs();
  if (g_ftp.writtenTotal == g_ftp.lastWrittenTotal) {
    if (now - g_ftp.lastChangeTime > g_ftp.stallMs) {
      CloseDownload();
      CloseLocalFile(false);
      DirectoryFallback();
    }
  } else {
    g_ftp.lastWrittenTotal = g_ftp.writtenTotal;
    g_ftp.lastProgress = g_ftp.progress;
    g_ftp.lastChangeTime = now;
  }
}

void FtpCancelDownload() {
  CloseLocalFile(false);
  CloseDownload();
}

int32_t FtpDownloadProgress() { return g_ftp.progress; }

// ---- Texts -----------------------------------------------------------------------

// The two text commands fill the shared buffer and return it, so that it
// always holds the text one of them returned last (empty before either).
char* FtpLastResponse(char* previous) {
  CopyText(g_ftp.sharedText, View(g_ftp.response));
  return ReturnSharedText(previous);
}
char* FtpEntryName(char* previous) {
  CopyText(g_ftp.sharedText, View(g_ftp.entryName));
  return ReturnSharedText(previous);
}
char* FtpSharedText(char* previous) { return ReturnSharedText(previous); }

// ---- Settings for tests ----------------------------------------------------------

void SetServerPort(uint16_t port) { g_ftp.port = port; }
void SetReplyTimeout(uint32_t ms) { g_ftp.connection.set_timeout_ms(ms); }
void SetCommandDeadline(uint32_t ms) { g_ftp.connection.set_call_deadline_ms(ms); }
void SetStallTimeout(uint32_t ms) { g_ftp.stallMs = ms; }
void SetStepWait(uint32_t ms) { g_ftp.stepWaitMs = ms; }
uint64_t DownloadedTotal() { return g_ftp.downloadedTotal; }
void SetDownloadedTotal(uint64_t total) { g_ftp.downloadedTotal = total; }

}  // namespace engine::ftp
