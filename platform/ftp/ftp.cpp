#include "platform/ftp/ftp.h"

#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>

#include "platform/net/socket.h"
#include "platform/os/files.h"
#include "platform/os/os.h"
#include "platform/os/secure_memory.h"

namespace platform::ftp {

namespace {

using net::Socket;

// A reply line longer than this, or a reply of more lines, comes from a
// server that is not speaking FTP: the connection is dropped.
constexpr size_t kMaxLineLength = 8192;
constexpr size_t kMaxReplyLines = 1000;
// A listing larger than this is refused rather than held in memory.
constexpr size_t kMaxListingBytes = 64u * 1024 * 1024;
// How long closing waits for the replies that end a transfer or the session.
constexpr uint32_t kClosingWaitMs = 2000;

bool HasLineBreak(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != text.npos; }

int ReplyClass(int code) { return code / 100; }

uint64_t NowMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

struct Connection::Impl {
  Socket control;
  Socket data;
  std::string pending;  // control bytes received but not yet taken as lines
  bool noEpsv = false;
  bool noMlsd = false;
  bool transferOpen = false;  // a RETR whose final reply has not been read
  // The end of the running call (steady-clock ms), while one runs.
  bool timed = false;
  uint64_t deadline = 0;

  // The wait allowed for one step of I/O: timeoutMs, cut to what the running
  // call has left; false once the call's deadline has passed.
  bool Wait(uint32_t timeoutMs, uint32_t* wait) const {
    *wait = timeoutMs;
    if (!timed) return true;
    const uint64_t now = NowMs();
    if (now >= deadline) return false;
    *wait = static_cast<uint32_t>(std::min<uint64_t>(timeoutMs, deadline - now));
    return true;
  }

  // One line of the control connection without its CR LF; false on time-out,
  // a closed connection or an overlong line.
  bool ReadLine(uint32_t timeoutMs, std::string* line) {
    for (;;) {
      size_t end = pending.find('\n');
      if (end != std::string::npos) {
        line->assign(pending, 0, end);
        if (!line->empty() && line->back() == '\r') line->pop_back();
        pending.erase(0, end + 1);
        return true;
      }
      if (pending.size() > kMaxLineLength) return false;
      char buffer[1024];
      uint32_t wait = 0;
      if (!Wait(timeoutMs, &wait)) return false;
      long n = net::ReceiveSome(control, buffer, sizeof buffer, wait);
      if (n <= 0) return false;
      pending.append(buffer, static_cast<size_t>(n));
    }
  }

  // One whole reply (single or multi-line): its code, or 0 when none came.
  int ReadReply(uint32_t timeoutMs, std::string* text) {
    std::string line;
    if (!ReadLine(timeoutMs, &line)) return 0;
    int code = 0;
    if (line.size() < 3 || std::from_chars(line.data(), line.data() + 3, code).ptr != line.data() + 3 || code < 100 ||
        code > 599) {
      return 0;
    }
    *text = line;
    if (line.size() > 3 && line[3] == '-') {
      const std::string closing = line.substr(0, 3) + " ";
      for (size_t lines = 1;; ++lines) {
        if (lines > kMaxReplyLines || !ReadLine(timeoutMs, &line)) return 0;
        *text += "\r\n" + line;
        if (line.compare(0, 4, closing) == 0 || line == closing.substr(0, 3)) break;
      }
    }
    return code;
  }

  // Takes replies that are already waiting and belong to nothing asked (the
  // end of an abandoned transfer), so that the next command reads its own.
  void DrainPending() {
    std::string ignored;
    while (control.valid() && net::WaitReadable(control, 0)) {
      if (ReadReply(0, &ignored) == 0) break;
    }
  }
};

Connection::Connection() : impl_(std::make_unique<Impl>()) {}
Connection::~Connection() { Close(); }

bool Connection::is_open() const { return impl_->control.valid(); }
bool Connection::downloading() const { return impl_->data.valid() && impl_->transferOpen; }

namespace {

// Starts the deadline of one call of the connection (the outermost, when a
// call makes others) and ends it with the call.
class CallClock {
 public:
  CallClock(Connection::Impl& c, uint32_t ms) : c_(c), outer_(!c.timed) {
    if (!outer_) return;
    c.timed = true;
    c.deadline = NowMs() + ms;
  }
  ~CallClock() {
    if (outer_) c_.timed = false;
  }
  CallClock(const CallClock&) = delete;
  CallClock& operator=(const CallClock&) = delete;

 private:
  Connection::Impl& c_;
  bool outer_;
};

// Sends all bytes on socket within the wait the running call allows.
bool Send(const Connection::Impl& c, const Socket& socket, const void* data, size_t size, uint32_t timeoutMs) {
  uint32_t wait = 0;
  return c.Wait(timeoutMs, &wait) && net::SendAll(socket, data, size, wait);
}

// Sends one command line and reads its reply into the connection's response
// text; the reply code, or 0 when none came (the response text then says so).
int Command(Connection::Impl& c, std::string_view line, uint32_t timeoutMs, std::string* response) {
  if (!c.control.valid()) {
    *response = "Not connected";
    return 0;
  }
  c.DrainPending();
  // Reserved first, so that no reallocation leaves a copy of the line (it
  // may hold the password) behind in freed memory.
  std::string wire;
  wire.reserve(line.size() + 2);
  wire.append(line);
  wire.append("\r\n");
  bool sent = Send(c, c.control, wire.data(), wire.size(), timeoutMs);
  os::WipeBytes(wire.data(), wire.size());  // it may hold the password
  if (!sent) {
    *response = "Connection lost";
    c.control.Close();
    return 0;
  }
  int code = c.ReadReply(timeoutMs, response);
  if (code == 0) {
    *response = "No reply from server";
    c.control.Close();
    c.data.Close();
  }
  return code;
}

// The port of a "229 ... (|||port|)" reply.
bool ParseEpsv(const std::string& reply, uint16_t* port) {
  size_t open = reply.find('(');
  if (open == std::string::npos || open + 4 >= reply.size()) return false;
  char d = reply[open + 1];
  if (reply[open + 2] != d || reply[open + 3] != d) return false;
  const char* first = reply.data() + open + 4;
  const char* last = reply.data() + reply.size();
  unsigned value = 0;
  auto r = std::from_chars(first, last, value);
  if (r.ec != std::errc() || r.ptr == last || *r.ptr != d || value == 0 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

bool ParsePasvReply(std::string_view reply, uint16_t* port) {
  // The numbers follow the code and its separator; a reply of the code
  // alone has none.
  size_t at = std::min<size_t>(4, reply.size());
  while (at < reply.size() && (reply[at] < '0' || reply[at] > '9')) ++at;
  unsigned numbers[6];
  const char* p = reply.data() + at;
  const char* last = reply.data() + reply.size();
  for (int i = 0; i < 6; ++i) {
    auto r = std::from_chars(p, last, numbers[i]);
    if (r.ec != std::errc() || numbers[i] > 255) return false;
    p = r.ptr;
    if (i < 5) {
      if (p == last || *p != ',') return false;
      ++p;
    }
  }
  *port = static_cast<uint16_t>(numbers[4] * 256 + numbers[5]);
  return *port != 0;
}

namespace {

// Opens the passive data connection to the control connection's peer.
bool OpenData(Connection::Impl& c, uint32_t timeoutMs, std::string* response) {
  c.data.Close();
  uint16_t port = 0;
  bool have = false;
  if (!c.noEpsv) {
    int code = Command(c, "EPSV", timeoutMs, response);
    if (code == 229) have = ParseEpsv(*response, &port);
    if (!have && code != 0) c.noEpsv = true;
    if (code == 0) return false;
  }
  if (!have) {
    if (Command(c, "PASV", timeoutMs, response) != 227 || !ParsePasvReply(*response, &port)) return false;
  }
  net::Endpoint peer = net::PeerEndpoint(c.control);
  peer.set_port(port);
  uint32_t wait = 0;
  if (c.Wait(timeoutMs, &wait)) c.data = net::ConnectTcp(peer, wait);
  if (!c.data.valid()) {
    *response = "Cannot open data connection";
    return false;
  }
  return true;
}

// Opens a data connection and starts the transfer command on it.
bool StartTransfer(Connection::Impl& c, std::string_view command, uint32_t timeoutMs, std::string* response) {
  if (!OpenData(c, timeoutMs, response)) return false;
  int code = Command(c, command, timeoutMs, response);
  if (code != 125 && code != 150) {
    c.data.Close();
    return false;
  }
  return true;
}

// After the data connection has closed: the transfer's final reply.
bool FinishTransfer(Connection::Impl& c, uint32_t timeoutMs, std::string* response) {
  c.data.Close();
  int code = c.ReadReply(timeoutMs, response);
  if (code == 0) {
    *response = "No reply from server";
    return false;
  }
  return ReplyClass(code) == 2;
}

// Reads the data connection to its end into sink(bytes, n); false on a stall
// longer than timeoutMs, past the call's deadline, or when sink refuses.
template <typename Sink>
bool ReadAll(Connection::Impl& c, uint32_t timeoutMs, Sink sink) {
  char buffer[16384];
  for (uint32_t wait = 0;;) {
    if (!c.Wait(timeoutMs, &wait)) return false;
    long n = net::ReceiveSome(c.data, buffer, sizeof buffer, wait);
    if (n == 0) return true;
    if (n < 0 || !sink(buffer, static_cast<size_t>(n))) return false;
  }
}

bool RefuseName(std::string_view name, std::string* response) {
  if (!HasLineBreak(name) && !name.empty()) return false;
  *response = "Invalid name";
  return true;
}

}  // namespace

bool Connection::Open(std::string_view host, uint16_t port, std::string_view user, std::string_view password) {
  Impl& c = *impl_;
  const CallClock clock(c, callDeadlineMs_);
  Close();
  if (HasLineBreak(user) || HasLineBreak(password)) {
    lastResponse_ = "Invalid user name or password";
    return false;
  }
  uint32_t wait = 0;
  if (c.Wait(timeoutMs_, &wait)) c.control = net::ConnectTcp(host, port, wait);
  if (!c.control.valid()) {
    lastResponse_ = "Cannot connect to server";
    return false;
  }
  int code = c.ReadReply(timeoutMs_, &lastResponse_);
  if (code != 220) {
    if (code == 0) lastResponse_ = "No reply from server";
    Close();
    return false;
  }
  code = Command(c, "USER " + std::string(user.empty() ? "anonymous" : user), timeoutMs_, &lastResponse_);
  if (code == 331) {
    std::string line;
    line.reserve(5 + password.size());
    line.append("PASS ");
    line.append(password);
    code = Command(c, line, timeoutMs_, &lastResponse_);
    os::WipeBytes(line.data(), line.size());
  }
  if (code != 230 && code != 202) {
    Close();
    return false;
  }
  std::string typeReply;
  if (ReplyClass(Command(c, "TYPE I", timeoutMs_, &typeReply)) != 2) {
    lastResponse_ = typeReply;
    Close();
    return false;
  }
  return true;
}

void Connection::Close() {
  Impl& c = *impl_;
  const CallClock clock(c, callDeadlineMs_);
  c.data.Close();
  c.transferOpen = false;
  if (c.control.valid()) {
    std::string ignored;
    Command(c, "QUIT", kClosingWaitMs, &ignored);
  }
  c.control.Close();
  c.pending.clear();
  c.noEpsv = c.noMlsd = false;
}

bool Connection::ChangeDir(std::string_view path) {
  const CallClock clock(*impl_, callDeadlineMs_);
  if (RefuseName(path, &lastResponse_)) return false;
  return ReplyClass(Command(*impl_, "CWD " + std::string(path), timeoutMs_, &lastResponse_)) == 2;
}

bool Connection::Delete(std::string_view remote) {
  const CallClock clock(*impl_, callDeadlineMs_);
  if (RefuseName(remote, &lastResponse_)) return false;
  return ReplyClass(Command(*impl_, "DELE " + std::string(remote), timeoutMs_, &lastResponse_)) == 2;
}

bool Connection::List(std::vector<ListEntry>* entries) {
  Impl& c = *impl_;
  const CallClock clock(c, callDeadlineMs_);
  entries->clear();
  bool mlsd = !c.noMlsd;
  if (!StartTransfer(c, mlsd ? "MLSD" : "LIST", timeoutMs_, &lastResponse_)) {
    if (!mlsd || !c.control.valid()) return false;
    c.noMlsd = true;
    mlsd = false;
    if (!StartTransfer(c, "LIST", timeoutMs_, &lastResponse_)) return false;
  }
  std::string text;
  bool read = ReadAll(c, timeoutMs_, [&](const char* bytes, size_t n) {
    if (text.size() + n > kMaxListingBytes) return false;
    text.append(bytes, n);
    return true;
  });
  bool finished = FinishTransfer(c, read ? timeoutMs_ : kClosingWaitMs, &lastResponse_);
  if (!read || !finished) return false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ListEntry entry;
    if (mlsd ? ParseMlsdLine(line, &entry) : ParseListLine(line, &entry)) entries->push_back(std::move(entry));
    start = end + 1;
  }
  return true;
}

bool Connection::Get(std::string_view remote, const std::string& localPath) {
  Impl& c = *impl_;
  const CallClock clock(c, callDeadlineMs_);
  if (RefuseName(remote, &lastResponse_)) return false;
  // The bytes go beside the local file, which is replaced only by a whole
  // download: a missing remote file, a cut transfer or a full disk leave it
  // as it was.
  os::FileReplacement local(localPath);
  if (!local.IsOpen()) {
    lastResponse_ = "Cannot create local file";
    return false;
  }
  if (!StartTransfer(c, "RETR " + std::string(remote), timeoutMs_, &lastResponse_)) return false;
  bool read = ReadAll(c, timeoutMs_, [&](const char* bytes, size_t n) { return local.Write(bytes, n); });
  bool finished = FinishTransfer(c, read ? timeoutMs_ : kClosingWaitMs, &lastResponse_);
  if (!read && finished) lastResponse_ = "Transfer failed";
  if (!read || !finished) return false;
  if (!local.Commit()) {
    lastResponse_ = "Cannot write local file";
    return false;
  }
  return true;
}

bool Connection::Put(const std::string& localPath, std::string_view remote) {
  Impl& c = *impl_;
  const CallClock clock(c, callDeadlineMs_);
  if (RefuseName(remote, &lastResponse_)) return false;
  // Opened as every file is read: at once, and only a regular file.
  os::File file = os::File::Open(localPath, os::File::Mode::kRead);
  if (!file.IsOpen()) {
    lastResponse_ = "Cannot open local file";
    return false;
  }
  if (!StartTransfer(c, "STOR " + std::string(remote), timeoutMs_, &lastResponse_)) return false;
  bool sent = true;
  char buffer[16384];
  for (int64_t n = 0; sent && (n = file.Read(buffer, sizeof buffer)) != 0;) {
    sent = n > 0 && Send(c, c.data, buffer, static_cast<size_t>(n), timeoutMs_);
  }
  file.Close();
  ::shutdown(c.data.fd(), SHUT_WR);
  bool finished = FinishTransfer(c, timeoutMs_, &lastResponse_);
  return sent && finished;
}

bool Connection::BeginDownload(std::string_view remote) {
  Impl& c = *impl_;
  const CallClock clock(c, callDeadlineMs_);
  EndDownload();
  if (RefuseName(remote, &lastResponse_)) return false;
  if (!StartTransfer(c, "RETR " + std::string(remote), timeoutMs_, &lastResponse_)) return false;
  c.transferOpen = true;
  return true;
}

ReadStatus Connection::ReadDownload(void* buffer, size_t size, uint32_t waitMs, size_t* got) {
  Impl& c = *impl_;
  const CallClock clock(c, callDeadlineMs_);
  *got = 0;
  if (!downloading()) return ReadStatus::kFailed;
  uint32_t wait = 0;
  c.Wait(waitMs, &wait);
  long n = net::ReceiveSome(c.data, buffer, size, wait);
  if (n == net::kTimedOut) return ReadStatus::kNothingYet;
  if (n > 0) {
    *got = static_cast<size_t>(n);
    return ReadStatus::kData;
  }
  c.transferOpen = false;
  bool finished = n == 0 && FinishTransfer(c, timeoutMs_, &lastResponse_);
  c.data.Close();
  return finished ? ReadStatus::kEnd : ReadStatus::kFailed;
}

void Connection::EndDownload() {
  Impl& c = *impl_;
  const CallClock clock(c, callDeadlineMs_);
  if (!c.transferOpen) return;
  c.transferOpen = false;
  c.data.Close();
  // ABOR ends the transfer on the server's side. Its answers: 426 for the
  // transfer and 226 for the abort, or (when the transfer had already ended
  // with its own 226 or 426) 225. Replies are read until one of these ends
  // the exchange, so that the next command reads its own reply.
  std::string reply;
  int code = Command(c, "ABOR", kClosingWaitMs, &reply);
  bool aborted = false;
  while (code != 0 && code != 225 && !(code == 226 && aborted)) {
    aborted = aborted || code == 426 || code == 451;
    if (code == 226 && !aborted) aborted = true;  // the transfer's own end; the abort answers next
    code = c.ReadReply(kClosingWaitMs, &reply);
  }
}

bool ParseMlsdLine(std::string_view line, ListEntry* entry) {
  size_t space = line.find(' ');
  if (space == std::string_view::npos || space + 1 >= line.size()) return false;
  std::string_view facts = line.substr(0, space);
  *entry = {};
  entry->name = std::string(line.substr(space + 1));
  bool typed = false;
  while (!facts.empty()) {
    size_t semi = facts.find(';');
    std::string_view fact = facts.substr(0, semi);
    facts = semi == std::string_view::npos ? std::string_view() : facts.substr(semi + 1);
    size_t eq = fact.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key(fact.substr(0, eq));
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char ch) { return std::tolower(ch); });
    std::string value(fact.substr(eq + 1));
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char ch) { return std::tolower(ch); });
    if (key == "type") {
      if (value == "cdir" || value == "pdir") return false;
      entry->directory = value == "dir";
      typed = true;
    } else if (key == "size") {
      uint64_t size = 0;
      if (std::from_chars(value.data(), value.data() + value.size(), size).ec == std::errc()) entry->size = size;
    }
  }
  return typed && entry->name != "." && entry->name != "..";
}

bool ParseListLine(std::string_view line, ListEntry* entry) {
  // "drwxr-xr-x 2 owner group 4096 Jan  1 00:00 name": nine fields, the name
  // being the rest of the line.
  std::string_view rest = line;
  std::string_view fields[8];
  for (auto& field : fields) {
    size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return false;
    rest = rest.substr(start);
    size_t end = rest.find(' ');
    if (end == std::string_view::npos) return false;
    field = rest.substr(0, end);
    rest = rest.substr(end);
  }
  size_t start = rest.find_first_not_of(' ');
  if (start == std::string_view::npos || fields[0].size() < 10) return false;
  std::string_view name = rest.substr(start);
  if (fields[0][0] == 'l') name = name.substr(0, name.find(" -> "));
  if (name.empty() || name == "." || name == "..") return false;
  *entry = {};
  entry->name = std::string(name);
  entry->directory = fields[0][0] == 'd';
  uint64_t size = 0;
  if (std::from_chars(fields[4].data(), fields[4].data() + fields[4].size(), size).ec == std::errc())
    entry->size = size;
  return true;
}

}  // namespace platform::ftp
