// The few socket operations the FTP client and the session protocol share:
// an owning descriptor, name resolution, TCP connect and transfers with
// time-outs, and UDP datagram sockets. Used only inside platform/.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::net {

// Owns one socket descriptor; closes it when destroyed.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket& operator=(Socket&& other) noexcept;
  ~Socket() { Close(); }

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Close();

 private:
  int fd_ = -1;
};

// A socket address of either family.
struct Endpoint {
  sockaddr_storage storage{};
  socklen_t length = 0;

  int family() const { return storage.ss_family; }
  uint16_t port() const;
  void set_port(uint16_t port);
  bool operator==(const Endpoint& other) const;
};

// The IPv4 endpoint of address (in host byte order) and port.
Endpoint Ipv4Endpoint(uint32_t address, uint16_t port);

// Text of an endpoint ("127.0.0.1:21", "[::1]:21").
std::string FormatEndpoint(const Endpoint& endpoint);

// The addresses of host (a name or a numeric address) for the socket type
// (SOCK_STREAM or SOCK_DGRAM). An empty host gives this machine's loopback
// addresses. Empty when the name cannot be resolved.
std::vector<Endpoint> Resolve(std::string_view host, uint16_t port, int socketType);

// Connects a TCP socket to the first of the host's addresses that answers
// within timeoutMs each. Invalid on failure.
Socket ConnectTcp(std::string_view host, uint16_t port, uint32_t timeoutMs);
Socket ConnectTcp(const Endpoint& endpoint, uint32_t timeoutMs);

// The address of the peer, or of the socket itself.
Endpoint PeerEndpoint(const Socket& socket);
Endpoint LocalEndpoint(const Socket& socket);

// Sends every byte, waiting at most timeoutMs for each chunk to leave.
bool SendAll(const Socket& socket, const void* data, size_t size, uint32_t timeoutMs);

// Waits up to timeoutMs for bytes and reads at most size of them.
inline constexpr long kTimedOut = -2;
// > 0: bytes read; 0: the peer closed; -1: error; kTimedOut: nothing came.
long ReceiveSome(const Socket& socket, void* buffer, size_t size, uint32_t timeoutMs);

// A non-blocking UDP socket bound to host:port (an empty host binds every
// address, IPv6 with IPv4 mapped where the machine has IPv6; port 0 takes a
// free port). Invalid on failure.
Socket BindUdp(std::string_view host, uint16_t port);

// One datagram to endpoint; false when the system refused it.
bool SendDatagram(const Socket& socket, const Endpoint& to, const void* data, size_t size);
// One waiting datagram, or -1 when none is waiting (or on error). A datagram
// longer than size is cut and reported with its cut length.
long ReceiveDatagram(const Socket& socket, void* buffer, size_t size, Endpoint* from);
// One datagram of a batch: its sender and its length (longer than the room
// it had when it was cut).
struct Received {
  Endpoint from;
  size_t size = 0;
};
// As many waiting datagrams as batch has room for, in as few system calls as
// the system allows: datagram i goes to the size bytes of buffers from
// i * size, its sender and length to batch[i]. How many were read (0 when
// none waits, or on error).
size_t ReceiveDatagrams(const Socket& socket, std::span<uint8_t> buffers, size_t size, std::span<Received> batch);
// Waits up to timeoutMs until the socket is readable; true when it is.
bool WaitReadable(const Socket& socket, uint32_t timeoutMs);

// The family of the socket's own address.
int SocketFamily(const Socket& socket);
// endpoint in the given family: an IPv4 address becomes IPv4-mapped IPv6 for
// an AF_INET6 socket and a mapped address plain IPv4 for an AF_INET one. An
// endpoint with length 0 when it cannot be had in that family.
Endpoint InFamily(const Endpoint& endpoint, int family);

}  // namespace platform::net
