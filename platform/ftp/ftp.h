// One FTP connection (RFC 959) over a control socket of our own, in place of
// the system's internet library: log-in, the current remote folder, listings,
// whole-file get and put, delete, and a download read in steps so that the
// caller keeps control between them.
//
// Every transfer is binary and passive. Passive data connections go to the
// control connection's own peer: the address a server names in its PASV
// answer is ignored (only its port is used), so a server cannot point the
// client at a third machine. EPSV is tried first, PASV after it.
//
// Differences from what it replaces, kept small on purpose:
// - No proxy, no dial-up, no cache: the machine is taken to be online.
// - Listings come from MLSD where the server has it, else from LIST in the
//   usual Unix layout; "." and ".." are not listed.
// - The password is held only while the log-in is sent (the caller keeps it
//   for a reconnect if it needs one); no text of this client ever contains
//   it. Nothing is logged.
// - The last response is the server's last reply (its lines joined by CR LF),
//   or a short text of ours when no reply came (cannot connect, time-out).
// - Besides the wait for each read, every call has an overall deadline, so a
//   server that trickles its replies cannot hold the caller for long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ftp {

struct ListEntry {
  std::string name;
  bool directory = false;
  uint64_t size = 0;
};

inline constexpr uint16_t kDefaultPort = 21;

// Result of one read of a stepped download.
enum class ReadStatus { kData, kEnd, kNothingYet, kFailed };

class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // How long a reply or a transfer may stay silent before the call fails.
  void set_timeout_ms(uint32_t ms) { timeoutMs_ = ms; }
  // How long one call may take in all, however steadily the server sends:
  // past it the call fails as a silent server makes it fail. It covers the
  // replies and a whole-file transfer; each read of a stepped download is a
  // call of its own.
  void set_call_deadline_ms(uint32_t ms) { callDeadlineMs_ = ms; }

  // Connects and logs in; on success the transfer type is binary.
  bool Open(std::string_view host, uint16_t port, std::string_view user, std::string_view password);
  // Says QUIT (without waiting long) and closes every socket.
  void Close();
  bool is_open() const;

  bool ChangeDir(std::string_view path);
  bool List(std::vector<ListEntry>* entries);
  bool Delete(std::string_view remote);
  // Whole files between localPath and the remote name.
  bool Get(std::string_view remote, const std::string& localPath);
  bool Put(const std::string& localPath, std::string_view remote);

  // A download read in steps: Begin opens it, Read gives what has come
  // (waiting up to waitMs), End closes it (an unfinished transfer is
  // abandoned and its reply taken, so the connection stays usable).
  bool BeginDownload(std::string_view remote);
  ReadStatus ReadDownload(void* buffer, size_t size, uint32_t waitMs, size_t* got);
  void EndDownload();
  bool downloading() const;

  const std::string& last_response() const { return lastResponse_; }

  struct Impl;  // the sockets and the reply reader, in ftp.cpp

 private:
  std::unique_ptr<Impl> impl_;
  uint32_t timeoutMs_ = 30000;
  uint32_t callDeadlineMs_ = 120000;
  std::string lastResponse_;
};

// Parses one MLSD fact line or one Unix-style LIST line into entry; false for
// lines that are not an entry (totals, ".", "..", malformed lines).
bool ParseMlsdLine(std::string_view line, ListEntry* entry);
bool ParseListLine(std::string_view line, ListEntry* entry);
// The port of a "227 ... (h1,h2,h3,h4,p1,p2)" passive reply (the address is
// not used); false for a reply that does not hold six numbers of 0 to 255
// after its code, or names port 0.
bool ParsePasvReply(std::string_view reply, uint16_t* port);

}  // namespace platform::ftp
