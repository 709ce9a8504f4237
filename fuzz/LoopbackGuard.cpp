/*
 * Defines connect and getaddrinfo itself, so calls that resolve to them pass through this filter.
 * The allowed port and the connection count are atomics, as connections may be opened on threads
 * other than the reader's.
 */
#include "LoopbackGuard.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>

namespace {

std::atomic<std::uint16_t> AllowedPort{0};
std::atomic<int> ConnectionCount{0};

using TConnect = int (*)(int, const sockaddr *, socklen_t);

TConnect RealConnect() {
  // RTLD_NEXT skips the connect defined here; a plain lookup could find it again and recurse
  // without end.
  static const TConnect Real = reinterpret_cast<TConnect>(dlsym(RTLD_NEXT, "connect"));
  return Real;
}

}  // namespace

namespace LoopbackGuard {

void AllowPort(std::uint16_t APort) { AllowedPort = APort; }

int Connections() { return ConnectionCount.load(); }

}  // namespace LoopbackGuard

// These replace the C library's functions for the whole program.
extern "C" int connect(int AFd, const sockaddr *AAddress, socklen_t ALength) {
  if (AAddress && AAddress->sa_family == AF_UNIX) return RealConnect()(AFd, AAddress, ALength);
  const std::uint16_t Port = AllowedPort.load();
  bool Allowed = false;
  // The length is checked before the cast, so no field beyond the given address is read. IPv6 is
  // refused too, even ::1.
  if (Port != 0 && AAddress && AAddress->sa_family == AF_INET &&
      ALength >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    const auto *In = reinterpret_cast<const sockaddr_in *>(AAddress);
    Allowed = In->sin_addr.s_addr == htonl(INADDR_LOOPBACK) && ntohs(In->sin_port) == Port;
  }
  if (!Allowed) {
    errno = ECONNREFUSED;
    return -1;
  }
  const int Result = RealConnect()(AFd, AAddress, ALength);
  // A non-blocking connect reports EINPROGRESS, which counts as made.
  if (Result == 0 || errno == EINPROGRESS) ++ConnectionCount;
  return Result;
}

extern "C" int getaddrinfo(const char *, const char *, const struct addrinfo *, struct addrinfo **AResult) {
  if (AResult) *AResult = nullptr;
  return EAI_NONAME;
}
