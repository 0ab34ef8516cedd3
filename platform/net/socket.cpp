/*
 * Wraps the system's socket calls for TCP streams and UDP datagrams behind two types: one that
 * owns a descriptor and one that holds an IPv4 or IPv6 address with its port. Names become
 * endpoints through the resolver, and endpoints are then connected to, bound or sent to. Sockets
 * made here are non-blocking, so the transfer functions try the call first and poll only when it
 * would block, which is how their timeouts work. Failure comes back as an invalid socket, an empty
 * endpoint or list, false or a negative number, never as an exception of this code's own.
 */
#include "platform/net/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform::net {

// Closes the descriptor held so far, then takes the other's and leaves it -1, so that one object
// owns it. Without the self check, a move onto itself would close the descriptor and lose it.
Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

// Can be called repeatedly: the -1 left behind keeps a second call from closing a number the
// system may have given out again.
void Socket::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

uint16_t Endpoint::port() const {
  if (family() == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
  if (family() == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
  return 0;
}

void Endpoint::set_port(uint16_t port) {
  if (family() == AF_INET) reinterpret_cast<sockaddr_in*>(&storage)->sin_port = htons(port);
  if (family() == AF_INET6) reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port = htons(port);
}

// Compares family, port and address rather than the raw storage, so an IPv6 scope or flow label
// makes no difference. An IPv4 address and its IPv4-mapped IPv6 form are unequal; bring both into
// one family with InFamily first. Endpoints of other families equal nothing, not even themselves.
bool Endpoint::operator==(const Endpoint& other) const {
  if (family() != other.family() || port() != other.port()) return false;
  if (family() == AF_INET) {
    return reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr.s_addr ==
           reinterpret_cast<const sockaddr_in*>(&other.storage)->sin_addr.s_addr;
  }
  if (family() == AF_INET6) {
    return memcmp(&reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_addr,
                  &reinterpret_cast<const sockaddr_in6*>(&other.storage)->sin6_addr, sizeof(in6_addr)) == 0;
  }
  return false;
}

// Takes address and port in host byte order, the address's first octet in the highest byte.
Endpoint Ipv4Endpoint(uint32_t address, uint16_t port) {
  Endpoint e;
  auto* a = reinterpret_cast<sockaddr_in*>(&e.storage);
  a->sin_family = AF_INET;
  a->sin_addr.s_addr = htonl(address);
  a->sin_port = htons(port);
  e.length = sizeof(sockaddr_in);
  return e;
}

std::string FormatEndpoint(const Endpoint& endpoint) {
  char text[INET6_ADDRSTRLEN] = {};
  if (endpoint.family() == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&endpoint.storage)->sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(endpoint.port());
  }
  if (endpoint.family() == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&endpoint.storage)->sin6_addr, text, sizeof text);
    // The brackets keep the port's colon apart from those of the address.
    return '[' + std::string(text) + "]:" + std::to_string(endpoint.port());
  }
  return "?";
}

std::vector<Endpoint> Resolve(std::string_view host, uint16_t port, int socketType) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = socketType;
  hints.ai_flags = AI_NUMERICSERV;
  const std::string name(host);
  const std::string service = std::to_string(port);
  addrinfo* list = nullptr;
  std::vector<Endpoint> result;
  // A null name without AI_PASSIVE resolves to the loopback address, so an empty host means this
  // machine here, whereas BindUdp takes it as all addresses.
  if (getaddrinfo(name.empty() ? nullptr : name.c_str(), service.c_str(), &hints, &list) != 0) return result;
  for (addrinfo* a = list; a; a = a->ai_next) {
    // The length check keeps the copy below within storage.
    if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) || a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Endpoint e;
    memcpy(&e.storage, a->ai_addr, a->ai_addrlen);
    e.length = a->ai_addrlen;
    result.push_back(e);
  }
  freeaddrinfo(list);
  return result;
}

namespace {

bool SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL, 0);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Waits for events on fd; true when they came in time.
bool WaitFor(int fd, short events, uint32_t timeoutMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    // Clamped because a larger value would turn negative as an int, and poll takes a negative
    // timeout as waiting forever.
    int n = poll(&p, 1, static_cast<int>(timeoutMs > 0x7FFFFFFF ? 0x7FFFFFFF : timeoutMs));
    if (n < 0 && errno == EINTR) continue;
    // An error or hang-up also counts as an event, so true means only that the next call will not
    // block, not that it will succeed.
    return n > 0;
  }
}

}  // namespace

Socket ConnectTcp(const Endpoint& endpoint, uint32_t timeoutMs) {
  Socket s(::socket(endpoint.family(), SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.valid() || !SetNonBlocking(s.fd())) return {};
  if (::connect(s.fd(), reinterpret_cast<const sockaddr*>(&endpoint.storage), endpoint.length) != 0) {
    if (errno != EINPROGRESS || !WaitFor(s.fd(), POLLOUT, timeoutMs)) return {};
    int error = 0;
    socklen_t length = sizeof error;
    // The socket turns writable when the attempt ends either way; only SO_ERROR tells a connection
    // from a refusal.
    if (getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return {};
  }
  return s;
}

// Tries the addresses in the resolver's order until one connects. The timeout holds for each:
// three silent addresses at 1000 ms take about 3000 ms.
Socket ConnectTcp(std::string_view host, uint16_t port, uint32_t timeoutMs) {
  for (const Endpoint& e : Resolve(host, port, SOCK_STREAM)) {
    Socket s = ConnectTcp(e, timeoutMs);
    if (s.valid()) return s;
  }
  return {};
}

Endpoint PeerEndpoint(const Socket& socket) {
  Endpoint e;
  e.length = sizeof e.storage;
  if (getpeername(socket.fd(), reinterpret_cast<sockaddr*>(&e.storage), &e.length) != 0) e = {};
  return e;
}

Endpoint LocalEndpoint(const Socket& socket) {
  Endpoint e;
  e.length = sizeof e.storage;
  if (getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&e.storage), &e.length) != 0) e = {};
  return e;
}

// The timeout bounds each wait for room, not the whole transfer. After false, part of the data may
// already be sent, so the stream cannot simply be retried from the start.
bool SendAll(const Socket& socket, const void* data, size_t size, uint32_t timeoutMs) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the process.
    ssize_t n = ::send(socket.fd(), bytes, size, MSG_NOSIGNAL);
    if (n > 0) {
      bytes += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(socket.fd(), POLLOUT, timeoutMs)) continue;
    return false;
  }
  return true;
}

// Returns as soon as there are any bytes, perhaps fewer than size; 0 means the other end closed
// the stream, -1 an error and kTimedOut that nothing came.
long ReceiveSome(const Socket& socket, void* buffer, size_t size, uint32_t timeoutMs) {
  for (;;) {
    ssize_t n = ::recv(socket.fd(), buffer, size, 0);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    if (!WaitFor(socket.fd(), POLLIN, timeoutMs)) return kTimedOut;
    timeoutMs = 0;  // readable now: the next recv answers at once
  }
}

Socket BindUdp(std::string_view host, uint16_t port) {
  std::vector<Endpoint> addresses;
  if (host.empty()) {
    // Every address: IPv6 with IPv4 mapped, else IPv4 alone.
    Endpoint six;
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&six.storage);
    a6->sin6_family = AF_INET6;
    a6->sin6_addr = in6addr_any;
    a6->sin6_port = htons(port);
    six.length = sizeof(sockaddr_in6);
    // The IPv4 endpoint gets its turn only when the IPv6 socket cannot be made or bound.
    addresses = {six, Ipv4Endpoint(INADDR_ANY, port)};
  } else {
    addresses = Resolve(host, port, SOCK_DGRAM);
  }
  for (const Endpoint& e : addresses) {
    Socket s(::socket(e.family(), SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!s.valid()) continue;
    if (e.family() == AF_INET6) {
      int off = 0;
      // Must come before bind. With it off, IPv4 peers reach the IPv6 socket and show up as mapped
      // addresses.
      setsockopt(s.fd(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    }
    // Room for bursts of large messages.
    int buffer = 4 * 1024 * 1024;
    // The kernel may grant less than asked, so the results are not checked.
    setsockopt(s.fd(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    setsockopt(s.fd(), SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    if (::bind(s.fd(), reinterpret_cast<const sockaddr*>(&e.storage), e.length) == 0) return s;
  }
  return {};
}

bool SendDatagram(const Socket& socket, const Endpoint& to, const void* data, size_t size) {
  for (;;) {
    ssize_t n =
        ::sendto(socket.fd(), data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to.storage), to.length);
    // True means the kernel took the whole datagram, not that it arrived.
    if (n >= 0) return static_cast<size_t>(n) == size;
    if (errno == EINTR) continue;
    // A full send buffer: wait a moment for it to drain rather than lose the
    // datagram at once.
    if ((errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) && WaitFor(socket.fd(), POLLOUT, 50)) continue;
    return false;
  }
}

long ReceiveDatagram(const Socket& socket, void* buffer, size_t size, Endpoint* from) {
  for (;;) {
    Endpoint e;
    e.length = sizeof e.storage;
    // With MSG_TRUNC the result is the datagram's real length: 1500 bytes into a 1200-byte buffer
    // return 1500 with only 1200 stored. Callers must compare it with size before reading.
    ssize_t n = ::recvfrom(socket.fd(), buffer, size, MSG_TRUNC, reinterpret_cast<sockaddr*>(&e.storage), &e.length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (from) *from = e;
    return static_cast<long>(n);
  }
}

// Fills batch without waiting and returns how many entries are valid; the bytes of entry i start
// at i * size in buffers.
size_t ReceiveDatagrams(const Socket& socket, std::span<uint8_t> buffers, size_t size, std::span<Received> batch) {
  // recvmmsg, a chunk of headers at a time on the stack.
  constexpr size_t kChunk = 64;
  size_t count = 0;
  // Whole slots only: 64000 bytes at size 1500 give 42. A size of 0 gives no room instead of a
  // division by zero.
  const size_t room = std::min(batch.size(), size == 0 ? 0 : buffers.size() / size);
  while (count < room) {
    const size_t want = std::min(kChunk, room - count);
    mmsghdr headers[kChunk];
    iovec vectors[kChunk];
    memset(headers, 0, sizeof(mmsghdr) * want);
    for (size_t i = 0; i < want; ++i) {
      vectors[i].iov_base = buffers.data() + (count + i) * size;
      vectors[i].iov_len = size;
      headers[i].msg_hdr.msg_iov = &vectors[i];
      headers[i].msg_hdr.msg_iovlen = 1;
      // The kernel writes the sender straight into the batch entry; its length is copied over
      // after the call.
      headers[i].msg_hdr.msg_name = &batch[count + i].from.storage;
      headers[i].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
    }
    int n = ::recvmmsg(socket.fd(), headers, static_cast<unsigned>(want), MSG_DONTWAIT | MSG_TRUNC, nullptr);
    if (n < 0 && errno == EINTR) continue;
    // An error ends the loop like an empty socket does, and what earlier rounds received still
    // counts.
    if (n <= 0) break;
    for (int i = 0; i < n; ++i) {
      Received& r = batch[count + static_cast<size_t>(i)];
      r.from.length = headers[i].msg_hdr.msg_namelen;
      r.size = headers[i].msg_len;
      // Makes a cut datagram always report more than size, so that comparing the two is enough to
      // detect it.
      if ((headers[i].msg_hdr.msg_flags & MSG_TRUNC) && r.size <= size) r.size = size + 1;
    }
    count += static_cast<size_t>(n);
    if (static_cast<size_t>(n) < want) break;  // the socket is empty
  }
  return count;
}

bool WaitReadable(const Socket& socket, uint32_t timeoutMs) { return WaitFor(socket.fd(), POLLIN, timeoutMs); }

int SocketFamily(const Socket& socket) { return LocalEndpoint(socket).family(); }

// Rewrites an endpoint for a socket of the given family, since an IPv6 socket needs IPv4 peers in
// mapped form. Ports are copied as they are, both sides being in network order.
Endpoint InFamily(const Endpoint& endpoint, int family) {
  if (endpoint.family() == family) return endpoint;
  Endpoint result;
  if (endpoint.family() == AF_INET && family == AF_INET6) {
    const auto* a4 = reinterpret_cast<const sockaddr_in*>(&endpoint.storage);
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&result.storage);
    a6->sin6_family = AF_INET6;
    a6->sin6_port = a4->sin_port;
    // A mapped address is ten zero bytes, two of 0xFF, then the four IPv4 bytes. The zeros are not
    // written here, so result has to start out zeroed.
    a6->sin6_addr.s6_addr[10] = 0xFF;
    a6->sin6_addr.s6_addr[11] = 0xFF;
    memcpy(&a6->sin6_addr.s6_addr[12], &a4->sin_addr, 4);
    result.length = sizeof(sockaddr_in6);
  } else if (endpoint.family() == AF_INET6 && family == AF_INET) {
    const auto* a6 = reinterpret_cast<const sockaddr_in6*>(&endpoint.storage);
    // A genuine IPv6 address has no IPv4 form, so the caller gets an empty endpoint.
    if (!IN6_IS_ADDR_V4MAPPED(&a6->sin6_addr)) return {};
    auto* a4 = reinterpret_cast<sockaddr_in*>(&result.storage);
    a4->sin_family = AF_INET;
    a4->sin_port = a6->sin6_port;
    memcpy(&a4->sin_addr, &a6->sin6_addr.s6_addr[12], 4);
    result.length = sizeof(sockaddr_in);
  }
  return result;
}

}  // namespace platform::net
